#pragma once

#include "main/ApplicationImplementationBase.h"

namespace zarn {
namespace sco {

// The application of system type "QB": the Quobel model: scanner tunnel, infeed belt, light curtains, control board and exit belts.
class ApplicationImplementationQB : public ApplicationImplementationBase
{
public:
    explicit ApplicationImplementationQB(bool testMode);

protected:
    const Switch* switchReadOrder() const override;
    void createModules() override;
    void wire() override;
    bool skipConfigurationInInitLoop() const override;
};

} // namespace sco
} // namespace zarn
