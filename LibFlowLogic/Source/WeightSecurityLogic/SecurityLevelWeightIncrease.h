#pragma once

#include <string>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of the weight-increase levels 1 to 3.
class SecurityLevelWeightIncrease : public SecurityLevelHandlerBase
{
public:
    SecurityLevelWeightIncrease(SecurityLevelType level, std::string& systemType);
    ~SecurityLevelWeightIncrease() override;
};

} // namespace sco
} // namespace zarn
