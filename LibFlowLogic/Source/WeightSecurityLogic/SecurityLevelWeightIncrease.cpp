#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelWeightIncrease.h"

namespace zarn {
namespace sco {

SecurityLevelWeightIncrease::SecurityLevelWeightIncrease(SecurityLevelType level, std::string& systemType)
    : SecurityLevelHandlerBase(level, systemType)
{
}

SecurityLevelWeightIncrease::~SecurityLevelWeightIncrease() {}

} // namespace sco
} // namespace zarn
