/*
 * Declares the forwarding implementation of the test client notifications and its only state, a
 * proxy pointer that starts null. setMessageProxy binds that pointer; until it is bound, every
 * notification is a no-op.
 */
#pragma once

#include "LibTestInterface/Source/TestInterfaceControlInterface.h"

namespace zarn {
namespace sco {

namespace test {
// Forward declared so this header does not need MessageProxy.h; only the implementation file
// includes it.
class MessageProxy;
}

// Forwards every notification to the test link's message proxy.
class TestInterfaceControlInterfaceImplementation : public TestInterfaceControlInterface
{
public:
    // Starting at null makes each send method a no-op until setMessageProxy is called.
    TestInterfaceControlInterfaceImplementation() : m_messageProxy(nullptr) {}
    ~TestInterfaceControlInterfaceImplementation() override {}

    // Each override keeps the interface's parameter types exactly, including the strings and
    // containers taken by value.
    void sendSystemState(TestLogicControlInterface::SystemMode mode) override;
    void sendVersion(float version) override;
    void sendSensorState(const std::string& sensorName, const ControlBoardTypes::SensorStateType& state) override;
    void sendNirPicturePath(const std::string& path) override;
    void sendVisPicturePath(const std::string& path) override;
    void sendSpectrometerTemperatureStatus(bool status) override;
    void sendCameraPicturePath(const std::string& sensorName, const std::string& path) override;
    void sendLightCurtainTriggerStatus(const std::string& sensorName, bool triggered) override;
    void sendLightCurtainContourPicturePath(const std::string& path) override;
    void sendStableWeight(std::string scaleId, int weight) override;
    void sendScaleOverload(std::string scaleId, bool overload) override;
    void sendLineScannerBarcode(const std::string& sensorName, const std::string& barcode) override;
    void sendLineScannerDistance(const std::string& sensorName, const float& distance) override;
    void sendLineScannerPicturePath(const std::string& sensorName, const std::string& path) override;
    void sendBarcodeReaderBarcode(const std::string& sensorName, const std::string& barcode) override;
    void sendSystemStatus(const std::string& hardwareName, const HardwareStatus& status, bool systemBlocked) override;
    void sendTimestamp(std::string timestamp) override;
    void sendFirmwareVersions(const std::map<std::string, std::string>& versions) override;
    void sendCashOperationFailure(pay::PayHWObserverInterface::CashOperationFailures failure, std::string details) override;
    void sendCurrencyAccepted(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits) override;
    void sendCurrencyDispensed(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits, PayLogicTypes::UnloadVariants unloadVariant) override;
    void sendCurrencyRecycled(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits) override;
    void sendInternalInventoryStructure(std::set<PayLogicTypes::InventoryBlock> blocks, std::set<PayLogicTypes::UniqueDenominationKey> keys, std::list<std::string> currencies) override;
    void sendPayHardwareStatusChangeNotification(PayLogicTypes::PayHardwareStatusChange change) override;
    void sendHWButtonPressed(LightTowerObserverInterface::HWButtonType button) override;

    // Passing nullptr unbinds the proxy and turns the sends back into no-ops. The pointer is not
    // owned and must outlive its use here; TestInterface binds its own member proxy during init.
    void setMessageProxy(test::MessageProxy* messageProxy) { m_messageProxy = messageProxy; }

private:
    // The only state of this class; it is never deleted here.
    test::MessageProxy* m_messageProxy;
};

} // namespace sco
} // namespace zarn
