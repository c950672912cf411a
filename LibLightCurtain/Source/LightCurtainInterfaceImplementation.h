#pragma once

#include "LibLightCurtain/Source/LightCurtainInterface.h"

namespace zarn {
namespace sco {

// The light-curtain module's control interface. No curtain exists yet: there
// is no serial curtain to move or close, and no curtain to sample or stamp.
class LightCurtainInterfaceImplementation : public LightCurtainInterface
{
public:
    ~LightCurtainInterfaceImplementation() override;

    bool setSerialPort(const std::string& port) override;
    bool closeCurrentSerialPort() override;
    void setContourDataSampling(int id, bool on) override;
    void setTimestamp(const std::string& timestamp) override;
};

} // namespace sco
} // namespace zarn
