/*
 * Implements each notification the same way. If a message proxy has been bound through
 * setMessageProxy, the call and its arguments go unchanged to the proxy method of the same name;
 * otherwise the notification is dropped with no log, no queue and no error. Nothing is returned,
 * so a caller cannot tell a delivered notification from a dropped one. TestInterface binds the
 * proxy in init, so notifications sent before init are lost.
 */
#include "LibTestInterface/Source/TestInterfaceControlInterfaceImplementation.h"

#include "LibTestInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {

void TestInterfaceControlInterfaceImplementation::sendSystemState(TestLogicControlInterface::SystemMode mode)
{
    // This null check is repeated in every method. The proxy is not owned, so it must stay alive
    // while it is bound.
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendSystemState(mode);
    }
}

// The version is forwarded as a float, with no rounding or formatting here.
void TestInterfaceControlInterfaceImplementation::sendVersion(float version)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendVersion(version);
    }
}

// state is read by reference and only for the length of the call.
void TestInterfaceControlInterfaceImplementation::sendSensorState(const std::string& sensorName, const ControlBoardTypes::SensorStateType& state)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendSensorState(sensorName, state);
    }
}

void TestInterfaceControlInterfaceImplementation::sendNirPicturePath(const std::string& path)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendNirPicturePath(path);
    }
}

void TestInterfaceControlInterfaceImplementation::sendVisPicturePath(const std::string& path)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendVisPicturePath(path);
    }
}

void TestInterfaceControlInterfaceImplementation::sendSpectrometerTemperatureStatus(bool status)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendSpectrometerTemperatureStatus(status);
    }
}

void TestInterfaceControlInterfaceImplementation::sendCameraPicturePath(const std::string& sensorName, const std::string& path)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendCameraPicturePath(sensorName, path);
    }
}

void TestInterfaceControlInterfaceImplementation::sendLightCurtainTriggerStatus(const std::string& sensorName, bool triggered)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendLightCurtainTriggerStatus(sensorName, triggered);
    }
}

void TestInterfaceControlInterfaceImplementation::sendLightCurtainContourPicturePath(const std::string& path)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendLightCurtainContourPicturePath(path);
    }
}

// Neither the scale id nor the weight is checked here; an empty id or a negative weight is
// forwarded as given.
void TestInterfaceControlInterfaceImplementation::sendStableWeight(std::string scaleId, int weight)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendStableWeight(scaleId, weight);
    }
}

void TestInterfaceControlInterfaceImplementation::sendScaleOverload(std::string scaleId, bool overload)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendScaleOverload(scaleId, overload);
    }
}

void TestInterfaceControlInterfaceImplementation::sendLineScannerBarcode(const std::string& sensorName, const std::string& barcode)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendLineScannerBarcode(sensorName, barcode);
    }
}

// The distance is forwarded by reference, so the proxy reads the caller's float.
void TestInterfaceControlInterfaceImplementation::sendLineScannerDistance(const std::string& sensorName, const float& distance)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendLineScannerDistance(sensorName, distance);
    }
}

void TestInterfaceControlInterfaceImplementation::sendLineScannerPicturePath(const std::string& sensorName, const std::string& path)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendLineScannerPicturePath(sensorName, path);
    }
}

void TestInterfaceControlInterfaceImplementation::sendBarcodeReaderBarcode(const std::string& sensorName, const std::string& barcode)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendBarcodeReaderBarcode(sensorName, barcode);
    }
}

// systemBlocked is forwarded separately from the status object, in the same order as received.
void TestInterfaceControlInterfaceImplementation::sendSystemStatus(const std::string& hardwareName, const HardwareStatus& status, bool systemBlocked)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendSystemStatus(hardwareName, status, systemBlocked);
    }
}

void TestInterfaceControlInterfaceImplementation::sendTimestamp(std::string timestamp)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendTimestamp(timestamp);
    }
}

// An empty map is forwarded like any other.
void TestInterfaceControlInterfaceImplementation::sendFirmwareVersions(const std::map<std::string, std::string>& versions)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendFirmwareVersions(versions);
    }
}

// details may be empty; it is forwarded as given.
void TestInterfaceControlInterfaceImplementation::sendCashOperationFailure(pay::PayHWObserverInterface::CashOperationFailures failure, std::string details)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendCashOperationFailure(failure, details);
    }
}

void TestInterfaceControlInterfaceImplementation::sendCurrencyAccepted(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendCurrencyAccepted(denomination, moneyType, currency, numberOfUnits);
    }
}

// All five arguments keep their order in the proxy call, with the unload variant last.
void TestInterfaceControlInterfaceImplementation::sendCurrencyDispensed(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits, PayLogicTypes::UnloadVariants unloadVariant)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendCurrencyDispensed(denomination, moneyType, currency, numberOfUnits, unloadVariant);
    }
}

void TestInterfaceControlInterfaceImplementation::sendCurrencyRecycled(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency, int numberOfUnits)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendCurrencyRecycled(denomination, moneyType, currency, numberOfUnits);
    }
}

// The three containers were copied on entry, and these copies are what the proxy receives.
void TestInterfaceControlInterfaceImplementation::sendInternalInventoryStructure(std::set<PayLogicTypes::InventoryBlock> blocks, std::set<PayLogicTypes::UniqueDenominationKey> keys, std::list<std::string> currencies)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendInternalInventoryStructure(blocks, keys, currencies);
    }
}

void TestInterfaceControlInterfaceImplementation::sendPayHardwareStatusChangeNotification(PayLogicTypes::PayHardwareStatusChange change)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendPayHardwareStatusChangeNotification(change);
    }
}

// Last of the forwards. A new notification needs its own method with the same null check.
void TestInterfaceControlInterfaceImplementation::sendHWButtonPressed(LightTowerObserverInterface::HWButtonType button)
{
    if (m_messageProxy != nullptr)
    {
        m_messageProxy->sendHWButtonPressed(button);
    }
}

} // namespace sco
} // namespace zarn
