#pragma once

// Verdict of the weight security handler on one stable weight.
typedef int SecurityReportType;

namespace SecurityReport {
const SecurityReportType Discard = 1;
const SecurityReportType ErrorScan = 2;
const SecurityReportType ErrorInc = 3;
const SecurityReportType AbuseTwc = 4;
const SecurityReportType ArticleHandle = 5;
const SecurityReportType ErrorScanRemoved = 6;
const SecurityReportType NoReport = 7;
} // namespace SecurityReport
