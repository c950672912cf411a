#pragma once


#include <boost/statechart/event.hpp>

#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// A stable weight: weight and its difference to the previous stable weight,
// grams. A held weight sent again carries result and delayed; its promise is
// set when the machine lets go of the event.
struct StableWeightEvent : boost::statechart::event<StableWeightEvent>
{
    StableWeightEvent(int weight = 0, int diff = 0,
                      const boost::shared_ptr<boost::promise<bool>>& result = boost::shared_ptr<boost::promise<bool>>(),
                      bool delayed = false)
        : weight(weight), diff(diff), result(result), delayed(delayed)
    {
    }
    StableWeightEvent(const StableWeightEvent&) = default;
    StableWeightEvent& operator=(const StableWeightEvent&) = default;
    ~StableWeightEvent() override;

    int weight;
    int diff;
    boost::shared_ptr<boost::promise<bool>> result;
    bool delayed;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
