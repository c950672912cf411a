#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Explains the error or abuse that a weight leads to (codes 4, 102, 103).
inline void fileWeightRecord(int code, int diff)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << "Invalid weight difference detected: " << diff;
    record->push_back(1, diff);
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
}

// Explains error SCAN: the scanned article nearest to the weight difference
// and how far the difference lies outside its range (code 100).
inline void fileScanRecord(const std::string& barcode, int rangeDifference)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(100));
    record->m_description << "Weight difference does not match any scanned article";
    record->push_back(1, barcode);
    record->push_back(2, rangeDifference);
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
}

// Explains a refused request with a code and its text only.
inline void fileTextRecord(int code, const std::string& text)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << text;
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
