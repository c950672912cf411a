#pragma once

#include <string>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of no weight check (level 0).
class SecurityLevelNWC : public SecurityLevelHandlerBase
{
public:
    explicit SecurityLevelNWC(std::string& systemType);
    ~SecurityLevelNWC() override;
};

} // namespace sco
} // namespace zarn
