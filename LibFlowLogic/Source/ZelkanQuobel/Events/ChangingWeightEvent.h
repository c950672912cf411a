#pragma once


#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// A changing weight; diff in grams as the weight logic reported it.
struct ChangingWeightEvent : boost::statechart::event<ChangingWeightEvent>
{
    explicit ChangingWeightEvent(int diff = 0) : diff(diff) {}

    int diff;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
