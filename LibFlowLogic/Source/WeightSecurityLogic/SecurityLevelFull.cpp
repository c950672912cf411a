#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"

namespace zarn {
namespace sco {

SecurityLevelFull::SecurityLevelFull(std::string& systemType) : SecurityLevelHandlerBase(6, systemType) {}

SecurityLevelFull::~SecurityLevelFull() {}

} // namespace sco
} // namespace zarn
