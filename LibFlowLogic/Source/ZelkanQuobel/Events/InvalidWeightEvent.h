#pragma once


#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The scale reports an invalid weight; overload when it is overloaded.
struct InvalidWeightEvent : boost::statechart::event<InvalidWeightEvent>
{
    explicit InvalidWeightEvent(bool overload = false) : overload(overload) {}

    bool overload;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
