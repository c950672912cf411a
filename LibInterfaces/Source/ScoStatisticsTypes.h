#pragma once

namespace zarn {
namespace sco {

// Records that only travel to the statistics sink. No part of the station fills
// or reads them; they carry no fields until one does.
struct CalibrationResult
{
};

struct Result
{
};

struct SpectrometerCalibrationResult
{
};

namespace PayLogicTypes {

struct StatisticsPayReport
{
};

struct StatisticsDenominationBlock
{
};

} // namespace PayLogicTypes
} // namespace sco
} // namespace zarn
