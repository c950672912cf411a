#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelNWC.h"

namespace zarn {
namespace sco {

SecurityLevelNWC::SecurityLevelNWC(std::string& systemType) : SecurityLevelHandlerBase(0, systemType) {}

SecurityLevelNWC::~SecurityLevelNWC() {}

} // namespace sco
} // namespace zarn
