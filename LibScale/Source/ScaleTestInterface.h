#pragma once

#include <list>
#include <string>

namespace zarn {
namespace sco {

// Hook through which the test link drives the simulated scales of test mode;
// false when no simulated scale has the id.
class ScaleTestInterface
{
public:
    virtual ~ScaleTestInterface() {}

    // Moves the scale to the weight (grams) over the time (milliseconds).
    virtual bool setWeight(const std::string& scaleId, int weight, unsigned int time) = 0;
    // Oscillates the weight by the amplitude (grams); a positive duration ends
    // it after that many seconds, 0 never, a negative one at once.
    virtual bool setUnstable(const std::string& scaleId, int amplitude, int duration) = 0;
    virtual std::list<std::string> listScales() = 0;
};

} // namespace sco
} // namespace zarn
