#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelLateValidation.h"

namespace zarn {
namespace sco {

SecurityLevelLateValidation::SecurityLevelLateValidation(std::string& systemType) : SecurityLevelHandlerBase(5, systemType) {}

SecurityLevelLateValidation::~SecurityLevelLateValidation() {}

} // namespace sco
} // namespace zarn
