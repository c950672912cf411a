#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The total weight check failed.
struct AbuseTotalWeightCheckEvent : boost::statechart::event<AbuseTotalWeightCheckEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
