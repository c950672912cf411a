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
