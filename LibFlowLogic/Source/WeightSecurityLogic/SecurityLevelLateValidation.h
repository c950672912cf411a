#pragma once

#include <string>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of late validation (level 5).
class SecurityLevelLateValidation : public SecurityLevelHandlerBase
{
public:
    explicit SecurityLevelLateValidation(std::string& systemType);
    ~SecurityLevelLateValidation() override;
};

} // namespace sco
} // namespace zarn
