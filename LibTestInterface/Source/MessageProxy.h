/*
 * Declares the bridge between the test-interface TCP server and the machine's test hooks. Outgoing
 * events go out through the virtual send methods, each of which maps to one client notification.
 * Incoming commands reach the nested Receiver, which the server obtains through getReceiver and
 * which routes each command to a hook or to the registered observers. The hooks, the observers and
 * both constructor references must outlive the proxy, because only their addresses are kept.
 */
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibLightTower/Source/LightTowerObserverInterface.h"
#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibTestInterface/Source/TestTypes.h"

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
class TestInterfaceHardwareStatus;
class TestInterfaceObserverInterface;
class WeightDatabaseTestInterface;

namespace pay {
class PayHWTestInterface;
}

namespace test {

class IoController;

// Builds the notifications to the test client and dispatches its commands to
// the hooks handed in; none of the hooks is owned.
class MessageProxy
{
public:
    // The adapter handed to the server: it reads the enclosing proxy's private members and turns
    // hook results into ACK, NAK or a closed connection.
    class Receiver : public IoControllerServer::Receiver
    {
    public:
        // Only stores the back pointer; the proxy builds this receiver in its own constructor.
        explicit Receiver(MessageProxy* proxy) : m_proxy(proxy) {}
        virtual ~Receiver() {}
        Result operator()(const pos::XmlMessage& message) override;
        void notifyConnection(bool connected) override;

    private:
        // Does the actual routing; operator() wraps it so that an exception becomes a closed
        // connection.
        Result dispatch(const pos::XmlMessage& message);

        // A non-owning back pointer to the enclosing proxy, whose private hooks and observers it
        // reads as a nested class.
        MessageProxy* m_proxy;
    };

    MessageProxy(IoController& ioController, TestInterfaceHardwareStatus& hardwareStatus);
    virtual ~MessageProxy();
    // Copying is deleted because m_receiver points back at this instance.
    MessageProxy(const MessageProxy&) = delete;
    MessageProxy& operator=(const MessageProxy&) = delete;

    // True once a configuration interface is set; nothing is read from it.
    virtual bool init(const std::string& systemType);
    // The server keeps this pointer, so the proxy must outlive the server's use of it.
    virtual IoControllerServer::Receiver* getReceiver();
    virtual void setScaleTestInterface(ScaleTestInterface* hook);
    virtual void setLightCurtainTestInterface(LightCurtainTestInterface* hook);
    virtual void setCameraModuleTestInterface(CameraModuleTestInterface* hook);
    virtual void setSpectrometerTestInterface(SpectrometerTestInterface* hook);
    virtual void setBarcodeReaderTestInterface(BarcodeReaderTestInterface* hook);
    virtual void setPayHWTestInterface(pay::PayHWTestInterface* hook);
    virtual void setControlboardMKIITestInterface(ControlBoardMKIITestInterface* hook);
    virtual void setLineScanCameraTestInterface(LineScanCameraTestInterface* hook);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Stores the PayControlInterface hook that the delete-databases command is relayed to.
    virtual void setTormelControlInterface(PayControlInterface* pay);
    virtual void setWeightDatabaseTestInterface(WeightDatabaseTestInterface* hook);

    // Each send method builds one notification and sends it at once; the proxy itself does no
    // connection check first.
    virtual void sendSystemState(TestLogicControlInterface::SystemMode mode);
    virtual void sendVersion(float version);
    virtual void sendSensorState(const std::string& sensorName, const ControlBoardTypes::SensorStateType& state);
    virtual void sendNirPicturePath(const std::string& path);
    virtual void sendVisPicturePath(const std::string& path);
    virtual void sendSpectrometerTemperatureStatus(bool status);
    virtual void sendCameraPicturePath(const std::string& sensorName, const std::string& path);
    virtual void sendLightCurtainTriggerStatus(const std::string& sensorName, bool triggered);
    virtual void sendLightCurtainContourPicturePath(const std::string& path);
    virtual void sendStableWeight(std::string scaleId, int weight);
    virtual void sendScaleOverload(std::string scaleId, bool overload);
    virtual void sendLineScannerBarcode(const std::string& sensorName, const std::string& barcode);
    virtual void sendLineScannerDistance(const std::string& sensorName, const float& distance);
    virtual void sendLineScannerPicturePath(const std::string& sensorName, const std::string& path);
    virtual void sendBarcodeReaderBarcode(const std::string& sensorName, const std::string& barcode);
    virtual void sendSystemStatus(const std::string& hardwareName, const HardwareStatus& status, bool systemBlocked);
    virtual void sendTimestamp(std::string timestamp);
    virtual void sendFirmwareVersions(const std::map<std::string, std::string>& versions);
    virtual void sendCashOperationFailure(pay::PayHWObserverInterface::CashOperationFailures failure, std::string details);
    virtual void sendCurrencyAccepted(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits);
    virtual void sendCurrencyDispensed(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits, PayLogicTypes::UnloadVariants unloadVariant);
    virtual void sendCurrencyRecycled(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits);
    virtual void sendInternalInventoryStructure(std::set<PayLogicTypes::InventoryBlock> blocks, std::set<PayLogicTypes::UniqueDenominationKey> keys, std::list<std::string> currencies);
    virtual void sendPayHardwareStatusChangeNotification(PayLogicTypes::PayHardwareStatusChange change);
    virtual void sendHWButtonPressed(LightTowerObserverInterface::HWButtonType button);

    // Observers can only be added. Each one receives broadcast requests and connection changes in
    // registration order.
    void addTestInterfaceObserver(TestInterfaceObserverInterface* observer);

private:
    // A private funnel to the IoController, shared by every send method.
    void send(pos::XmlMessage& message);

    // Declared first, so it is built before the other members; its constructor only stores this.
    Receiver m_receiver;
    IoController& m_ioController;
    // Hook pointers start null. A null hook makes its commands answer NAK, except the weight
    // database hook, whose commands are still acknowledged.
    ScaleTestInterface* m_scaleTestInterface;
    LightCurtainTestInterface* m_lightCurtainTestInterface;
    CameraModuleTestInterface* m_cameraModuleTestInterface;
    SpectrometerTestInterface* m_spectrometerTestInterface;
    BarcodeReaderTestInterface* m_barcodeReaderTestInterface;
    pay::PayHWTestInterface* m_payHWTestInterface;
    ControlBoardMKIITestInterface* m_controlboardMKIITestInterface;
    LineScanCameraTestInterface* m_lineScanCameraTestInterface;
    PayControlInterface* m_payControlInterface;
    WeightDatabaseTestInterface* m_weightDatabaseTestInterface;
    ConfigurationInterface* m_configurationInterface;
    // A reference fixed at construction, so "Start test flow" needs no null check.
    TestInterfaceHardwareStatus& m_hardwareStatus;
    // Raw, non-owned pointers that are dereferenced on every broadcast; each must stay valid while
    // the proxy receives messages.
    std::vector<TestInterfaceObserverInterface*> m_observers;
};

} // namespace test
} // namespace sco
} // namespace zarn
