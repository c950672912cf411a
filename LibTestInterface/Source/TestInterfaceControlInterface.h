/*
 * Declares the notifications the station sends to the test client: system state and version,
 * sensor readings such as picture paths, weights and barcodes, hardware status, and pay hardware
 * events. Every method is pure virtual, so an implementation must override each one.
 * TestInterfaceControlInterfaceImplementation does so by handing each call to the message proxy.
 */
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibLightTower/Source/LightTowerObserverInterface.h"
#include "LibTestInterface/Source/TestTypes.h"

namespace zarn {
namespace sco {

// Notifications to the test client about the station's devices.
class TestInterfaceControlInterface
{
public:
    // Virtual so that an implementation can be deleted through a pointer to this interface.
    virtual ~TestInterfaceControlInterface() {}
    virtual void sendSystemState(TestLogicControlInterface::SystemMode mode) = 0;
    virtual void sendVersion(float version) = 0;
    virtual void sendSensorState(const std::string& sensorName, const ControlBoardTypes::SensorStateType& state) = 0;
    virtual void sendNirPicturePath(const std::string& path) = 0;
    virtual void sendVisPicturePath(const std::string& path) = 0;
    virtual void sendSpectrometerTemperatureStatus(bool status) = 0;
    virtual void sendCameraPicturePath(const std::string& sensorName, const std::string& path) = 0;
    virtual void sendLightCurtainTriggerStatus(const std::string& sensorName, bool triggered) = 0;
    virtual void sendLightCurtainContourPicturePath(const std::string& path) = 0;
    // scaleId is taken by value, so each call copies the string; no unit for weight is stated by
    // this interface.
    virtual void sendStableWeight(std::string scaleId, int weight) = 0;
    virtual void sendScaleOverload(std::string scaleId, bool overload) = 0;
    virtual void sendLineScannerBarcode(const std::string& sensorName, const std::string& barcode) = 0;
    // The distance is passed as a const reference to float; the implementation forwards it
    // unchanged.
    virtual void sendLineScannerDistance(const std::string& sensorName, const float& distance) = 0;
    virtual void sendLineScannerPicturePath(const std::string& sensorName, const std::string& path) = 0;
    virtual void sendBarcodeReaderBarcode(const std::string& sensorName, const std::string& barcode) = 0;
    // hardwareName names the device that status belongs to; systemBlocked is passed beside the
    // status object, not inside it.
    virtual void sendSystemStatus(const std::string& hardwareName, const HardwareStatus& status,
                                  bool systemBlocked) = 0;
    virtual void sendTimestamp(std::string timestamp) = 0;
    // A std::map holds the versions ordered by key, and each key appears at most once.
    virtual void sendFirmwareVersions(const std::map<std::string, std::string>& versions) = 0;
    virtual void sendCashOperationFailure(pay::PayHWObserverInterface::CashOperationFailures failure,
                                          std::string details) = 0;
    virtual void sendCurrencyAccepted(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                      int numberOfUnits) = 0;
    virtual void sendCurrencyDispensed(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                       int numberOfUnits, PayLogicTypes::UnloadVariants unloadVariant) = 0;
    virtual void sendCurrencyRecycled(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                      int numberOfUnits) = 0;
    // All three containers are taken by value, so each call copies them; the two sets hold their
    // entries ordered and without duplicates.
    virtual void sendInternalInventoryStructure(std::set<PayLogicTypes::InventoryBlock> blocks,
                                                std::set<PayLogicTypes::UniqueDenominationKey> keys,
                                                std::list<std::string> currencies) = 0;
    virtual void sendPayHardwareStatusChangeNotification(PayLogicTypes::PayHardwareStatusChange change) = 0;
    // Adding a notification means adding a pure virtual here and an override in every
    // implementation.
    virtual void sendHWButtonPressed(LightTowerObserverInterface::HWButtonType button) = 0;
};

} // namespace sco
} // namespace zarn
