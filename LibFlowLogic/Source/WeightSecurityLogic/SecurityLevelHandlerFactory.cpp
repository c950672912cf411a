/*
 * Maps a security level number to a newly built handler of that level, handed back in a shared
 * pointer, and passes the system type on. Levels 1 to 3 share one handler class that is given the
 * level it was asked for; every other listed level builds a class that sets its own level.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerFactory.h"

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelLateValidation.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelNWC.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelWeightIncrease.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

SecurityLevelHandlerFactory::~SecurityLevelHandlerFactory() {}

boost::shared_ptr<SecurityLevelHandlerBase> SecurityLevelHandlerFactory::create(SecurityLevelType level,
                                                                               std::string& systemType)
{
    switch (level)
    {
    case 0:
        return boost::shared_ptr<SecurityLevelHandlerBase>(new SecurityLevelNWC(systemType));
    case 1:
    case 2:
    case 3:
        return boost::shared_ptr<SecurityLevelHandlerBase>(new SecurityLevelWeightIncrease(level, systemType));
    case 5:
        return boost::shared_ptr<SecurityLevelHandlerBase>(new SecurityLevelLateValidation(systemType));
    case 6:
        return boost::shared_ptr<SecurityLevelHandlerBase>(new SecurityLevelFull(systemType));
    // Any unlisted level, 4 among them, gets the full handler, and a warning naming the level is
    // logged first.
    default:
        SCO_LOG("StateMachineImplementation", WARNING)
            << "Unimplemented security level: " << level << ", create full level: " << 6 << " as default";
        return boost::shared_ptr<SecurityLevelHandlerBase>(new SecurityLevelFull(systemType));
    }
}

} // namespace sco
} // namespace zarn
