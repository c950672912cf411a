#pragma once

namespace zarn {
namespace sco {
namespace flowLogic {

// The stop-entry-belt filter: weights in grams, lengths in changing weights.
struct StopEntryBeltFilterParams
{
    int lowThresholdWeight = 0;
    int highThresholdWeight = 0;
    int lowThresholdFilterLength = 0;
    int highThresholdFilterLength = 0;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
