#pragma once

#include "main/ApplicationImplementationBase.h"

namespace zarn {
namespace sco {

// The application of system type "ZK": the Zelkan model: no belts; the scales are watched where articles are put down.
class ApplicationImplementationZK : public ApplicationImplementationBase
{
public:
    explicit ApplicationImplementationZK(bool testMode);

protected:
    const Switch* switchReadOrder() const override;
    void createModules() override;
    void wire() override;
    bool skipConfigurationInInitLoop() const override;
};

} // namespace sco
} // namespace zarn
