#pragma once

#include <string>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of full validation (level 6).
class SecurityLevelFull : public SecurityLevelHandlerBase
{
public:
    explicit SecurityLevelFull(std::string& systemType);
    ~SecurityLevelFull() override;
};

} // namespace sco
} // namespace zarn
