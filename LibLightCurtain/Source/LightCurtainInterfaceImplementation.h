#pragma once

#include <map>
#include <memory>

#include "LibLightCurtain/Source/LightCurtainInterface.h"

namespace zarn {
namespace sco {

class LightCurtainController;

// The light-curtain module's control interface. The serial curtain is the
// first one, by id, connected by a serial line ("COM"); only it is moved or
// closed. The map is set once during the module's init and read afterwards.
class LightCurtainInterfaceImplementation : public LightCurtainInterface
{
public:
    typedef std::map<int, std::shared_ptr<LightCurtainController>> Controllers;

    LightCurtainInterfaceImplementation();
    ~LightCurtainInterfaceImplementation() override;

    bool setSerialPort(const std::string& port) override;
    bool closeCurrentSerialPort() override;
    void setContourDataSampling(int id, bool on) override;
    void setTimestamp(const std::string& timestamp) override;
    virtual void setLightCurtainControllers(const Controllers& controllers);

private:
    std::shared_ptr<LightCurtainController> serialCurtain(int& id) const;

    Controllers m_lightCurtainControllers;
};

} // namespace sco
} // namespace zarn
