#pragma once

#include <cstdint>
#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibTestInterface/Source/IoController.h"
#include "LibTestInterface/Source/MessageProxy.h"
#include "LibTestInterface/Source/TestInterfaceControlInterfaceImplementation.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

namespace zarn {
namespace sco {

class BarcodeReaderTestInterface;
class CameraModuleTestInterface;
class ConfigurationInterface;
class ControlBoardMKIITestInterface;
class LightCurtainTestInterface;
class LineScanCameraTestInterface;
class PayControlInterface;
class ScaleTestInterface;
class SpectrometerTestInterface;
class TestInterfaceObserverInterface;
class WeightDatabaseTestInterface;

namespace pay {
class PayHWTestInterface;
}

// The test link module, registered as "TestInterface": a test client drives the
// simulated devices of test mode through the hooks handed in here. A hook never
// handed in stays null; none is owned.
class TestInterface : public Module
{
public:
    TestInterface();
    ~TestInterface() override;
    TestInterface(const TestInterface&) = delete;
    TestInterface& operator=(const TestInterface&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    // Reads TEST_INTERFACE/SOCKET_PORT (65014) and TEST_INTERFACE/ALLOWED_PEERS
    // (addresses or CIDR blocks separated by '|'; empty: loopback only).
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual void setLightCurtainTestInterface(LightCurtainTestInterface* lightCurtain);
    virtual void setCameraModuleTestInterface(CameraModuleTestInterface* camera);
    virtual void setScaleTestInterface(ScaleTestInterface* scale);
    virtual void setSpectrometerTestInterface(SpectrometerTestInterface* spectrometer);
    virtual void setBarcodeReaderTestInterface(BarcodeReaderTestInterface* barcodeReader);
    virtual void setPayHWTestInterface(pay::PayHWTestInterface* payHardware);
    virtual void setControlboardMKIITestInterface(ControlBoardMKIITestInterface* controlBoard);
    virtual void setLineScanCameraTestInterface(LineScanCameraTestInterface* lineScanCamera);
    virtual void setWeightDatabaseTestInterface(WeightDatabaseTestInterface* weightDatabase);
    virtual void setPayControlInterface(PayControlInterface* pay);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual HardwareStatusInterface* getHardwareStatusInterface();

    // Valid once init has bound it to the proxy.
    TestInterfaceControlInterface* getTestInterfaceControlInterface();
    void addTestInterfaceObserver(TestInterfaceObserverInterface* observer);
    // The port listened on; 0 when not listening.
    uint16_t getListeningPort();

private:
    TestInterfaceHardwareStatus m_hardwareStatus;
    test::IoController m_ioController;
    test::MessageProxy m_messageProxy;
    TcpAcceptorStarter m_tcpAcceptorStarter;
    ConfigurationInterface* m_configurationInterface;
    TestInterfaceControlInterfaceImplementation m_testInterfaceControl;
    bool m_running;
};

} // namespace sco
} // namespace zarn
