#pragma once

namespace zarn {
namespace sco {

// Statistics of the payment link; nothing reports them in this station.
class PayInterfaceStatisticsObserverInterface
{
public:
    virtual ~PayInterfaceStatisticsObserverInterface() {}
};

} // namespace sco
} // namespace zarn
