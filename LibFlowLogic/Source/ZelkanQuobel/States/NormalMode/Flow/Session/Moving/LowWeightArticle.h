#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"

namespace zarn {
namespace sco {
namespace flowLogic {
namespace moving {

// A low-weight article has passed: takes it off the article and light curtain
// counts, lowers the low-weight allowance by the configured maximum (leaving
// the low-weight mode once nothing is left) and stops the entry belt.
void consumeLowWeightArticle(StateMachineImplementation::Machine& machine);

} // namespace moving
} // namespace flowLogic
} // namespace sco
} // namespace zarn
