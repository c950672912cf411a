#pragma once

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// The fixed description of one pack belt, as its line creates the machine.
struct BeltHardwareConfig
{
    ControlBoardTypes::BeltIdType beltId;
    ControlBoardTypes::SensorIdType sensor1Id; // belt begin, -1 for none
    ControlBoardTypes::SensorIdType sensor2Id; // belt end
    ControlBoardTypes::SensorIdType sensor3Id; // angled
    boost::posix_time::time_duration beltLength;
    boost::posix_time::time_duration beltFullTimeout;
    boost::posix_time::time_duration beltEmptyTimeout;
    boost::posix_time::time_duration partialRunLength;
    boost::posix_time::time_duration beltSyncTime;
    BeltNameType beltType;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
