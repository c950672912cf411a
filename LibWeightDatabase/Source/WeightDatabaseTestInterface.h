#pragma once

#include <string>

namespace zarn {
namespace sco {

// Maintenance triggers of the weight database for the test link.
class WeightDatabaseTestInterface
{
public:
    virtual ~WeightDatabaseTestInterface() {}

    virtual void triggerDatabaseSynchronization(const std::string& text) = 0;
    virtual void triggerWeightRangeCalculator(const std::string& text) = 0;
};

} // namespace sco
} // namespace zarn
