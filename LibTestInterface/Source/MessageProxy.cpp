/*
 * Turns outgoing test-interface events into typed XmlMessage notifications and hands each one to
 * the IoController for the connected test client. Every send method follows the same path: typed()
 * creates a message with only its type set, the method adds named parameters, and the private
 * send() forwards the message. The setters only store hook pointers, which start null, and the
 * nested Receiver consults those pointers when commands arrive. init succeeds only after a
 * non-null configuration interface has been stored.
 */
#include "LibTestInterface/Source/MessageProxy.h"

#include <iomanip>
#include <sstream>

#include <boost/property_tree/ptree.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Source/IoController.h"

namespace zarn {
namespace sco {
namespace test {

namespace {

// Sets just the type on a default-constructed message, and callers add their parameters
// afterwards.
pos::XmlMessage typed(const char* type)
{
    pos::XmlMessage message;
    message.setType(type);
    return message;
}

// Gives the text form for parameters sent as strings rather than bools, so true becomes "true" and
// false becomes "false".
const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Writes the four parameters shared by the accepted, dispensed and recycled currency
// notifications, with the money type sent as its integer enum value.
void setCurrency(pos::XmlMessage& message, int denomination, PayLogicTypes::MoneyTypes moneyType,
                 const std::string& currency, int numberOfUnits)
{
    message.setParameter("denomination", denomination);
    message.setParameter("money_type", static_cast<int>(moneyType));
    message.setParameter("currency", currency);
    message.setParameter("number_of_units", numberOfUnits);
}

} // namespace

// Every hook starts null and changes only through the setters, so the Receiver refuses commands
// for a hook that was never set. m_receiver keeps this pointer, which is why copying the proxy is
// deleted.
MessageProxy::MessageProxy(IoController& ioController, TestInterfaceHardwareStatus& hardwareStatus)
    : m_receiver(this)
    , m_ioController(ioController)
    , m_scaleTestInterface(nullptr)
    , m_lightCurtainTestInterface(nullptr)
    , m_cameraModuleTestInterface(nullptr)
    , m_spectrometerTestInterface(nullptr)
    , m_barcodeReaderTestInterface(nullptr)
    , m_payHWTestInterface(nullptr)
    , m_controlboardMKIITestInterface(nullptr)
    , m_lineScanCameraTestInterface(nullptr)
    , m_payControlInterface(nullptr)
    , m_weightDatabaseTestInterface(nullptr)
    , m_configurationInterface(nullptr)
    , m_hardwareStatus(hardwareStatus)
{
}

MessageProxy::~MessageProxy() {}

// The system type argument is ignored, so setConfigurationInterface must be given a non-null
// pointer before this call for it to return true.
bool MessageProxy::init(const std::string&)
{
    return m_configurationInterface != nullptr;
}

// Returns the proxy's own Receiver, which the server calls for each incoming command and each
// connection change; it lives exactly as long as the proxy.
IoControllerServer::Receiver* MessageProxy::getReceiver()
{
    return &m_receiver;
}

// Each setter overwrites the stored pointer without any check, so passing nullptr disables the
// matching commands again.
void MessageProxy::setScaleTestInterface(ScaleTestInterface* hook)
{
    m_scaleTestInterface = hook;
}

void MessageProxy::setLightCurtainTestInterface(LightCurtainTestInterface* hook)
{
    m_lightCurtainTestInterface = hook;
}

void MessageProxy::setCameraModuleTestInterface(CameraModuleTestInterface* hook)
{
    m_cameraModuleTestInterface = hook;
}

void MessageProxy::setSpectrometerTestInterface(SpectrometerTestInterface* hook)
{
    m_spectrometerTestInterface = hook;
}

void MessageProxy::setBarcodeReaderTestInterface(BarcodeReaderTestInterface* hook)
{
    m_barcodeReaderTestInterface = hook;
}

void MessageProxy::setPayHWTestInterface(pay::PayHWTestInterface* hook)
{
    m_payHWTestInterface = hook;
}

void MessageProxy::setControlboardMKIITestInterface(ControlBoardMKIITestInterface* hook)
{
    m_controlboardMKIITestInterface = hook;
}

void MessageProxy::setLineScanCameraTestInterface(LineScanCameraTestInterface* hook)
{
    m_lineScanCameraTestInterface = hook;
}

void MessageProxy::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

// Stores the pay control hook that receives the relayed "Delete databases and restart" command.
void MessageProxy::setTormelControlInterface(PayControlInterface* pay)
{
    m_payControlInterface = pay;
}

// Without this hook, weight database trigger commands are still acknowledged, unlike the commands
// for the other hooks.
void MessageProxy::setWeightDatabaseTestInterface(WeightDatabaseTestInterface* hook)
{
    m_weightDatabaseTestInterface = hook;
}

// There is no duplicate check, so an observer added twice is called twice for each broadcast
// request and each connection change.
void MessageProxy::addTestInterfaceObserver(TestInterfaceObserverInterface* observer)
{
    m_observers.push_back(observer);
}

// The single exit point for all notifications; delivery itself is left to the IoController.
void MessageProxy::send(pos::XmlMessage& message)
{
    m_ioController.send(message);
}

void MessageProxy::sendSystemState(TestLogicControlInterface::SystemMode mode)
{
    pos::XmlMessage message = typed("System state");
    // The mode goes out as its integer enum value, so the client has to share the enum numbering.
    message.setParameter("system_mode", static_cast<int>(mode));
    send(message);
}

void MessageProxy::sendVersion(float version)
{
    std::ostringstream text;
    // Uses fixed notation with one decimal place, so a version of 3 is sent as "3.0" and 1.5 as
    // "1.5".
    text << std::fixed << std::setprecision(1) << version;
    pos::XmlMessage message = typed("Version");
    message.setParameter("interface_version", text.str());
    send(message);
}

void MessageProxy::sendSensorState(const std::string& sensorName, const ControlBoardTypes::SensorStateType& state)
{
    pos::XmlMessage message = typed("Photo sensor trigger");
    message.setParameter("sensor_id", sensorName);
    // Only SS_on counts as triggered; every other sensor state is reported as the string "false".
    message.setParameter("triggered_state", std::string(boolText(state == ControlBoardTypes::SS_on)));
    send(message);
}

void MessageProxy::sendNirPicturePath(const std::string& path)
{
    pos::XmlMessage message = typed("Nir picture path");
    message.setParameter("picture_path", path);
    send(message);
}

void MessageProxy::sendVisPicturePath(const std::string& path)
{
    pos::XmlMessage message = typed("Vis picture path");
    message.setParameter("picture_path", path);
    send(message);
}

void MessageProxy::sendSpectrometerTemperatureStatus(bool status)
{
    pos::XmlMessage message = typed("Nir temperature status");
    // Passed as a bool, unlike the trigger states, which are sent as the strings from boolText.
    message.setParameter("temp_status", status);
    send(message);
}

void MessageProxy::sendCameraPicturePath(const std::string& sensorName, const std::string& path)
{
    pos::XmlMessage message = typed("Camera picture path");
    message.setParameter("sensor_id", sensorName);
    message.setParameter("picture_path", path);
    send(message);
}

void MessageProxy::sendLightCurtainTriggerStatus(const std::string& sensorName, bool triggered)
{
    pos::XmlMessage message = typed("Light curtain trigger");
    message.setParameter("sensor_id", sensorName);
    message.setParameter("triggered_state", std::string(boolText(triggered)));
    send(message);
}

void MessageProxy::sendLightCurtainContourPicturePath(const std::string& path)
{
    pos::XmlMessage message = typed("Light curtain picture path");
    message.setParameter("picture_path", path);
    send(message);
}

// Scale id and weight are copied into the message unchanged; the scale id is taken by value.
void MessageProxy::sendStableWeight(std::string scaleId, int weight)
{
    pos::XmlMessage message = typed("Stable weight");
    message.setParameter("scale_id", scaleId);
    message.setParameter("stable_weight", weight);
    send(message);
}

void MessageProxy::sendScaleOverload(std::string scaleId, bool overload)
{
    pos::XmlMessage message = typed("Scale overload");
    message.setParameter("scale_id", scaleId);
    // The overload flag is passed as a bool, like the temperature status.
    message.setParameter("overload", overload);
    send(message);
}

void MessageProxy::sendLineScannerBarcode(const std::string& sensorName, const std::string& barcode)
{
    pos::XmlMessage message = typed("Line scanner barcode");
    message.setParameter("sensor_id", sensorName);
    // Uses the same parameter name as the barcode reader notification, so the client tells the two
    // apart only by message type and sensor id.
    message.setParameter("found_tunnel_barcode", barcode);
    send(message);
}

void MessageProxy::sendLineScannerDistance(const std::string& sensorName, const float& distance)
{
    pos::XmlMessage message = typed("Line scanner distance");
    message.setParameter("sensor_id", sensorName);
    // The distance is written as a float parameter with no rounding done here.
    message.setParameter("distance_from_wall", distance);
    send(message);
}

void MessageProxy::sendLineScannerPicturePath(const std::string& sensorName, const std::string& path)
{
    pos::XmlMessage message = typed("Line scanner picture path");
    message.setParameter("sensor_id", sensorName);
    message.setParameter("picture_path", path);
    send(message);
}

void MessageProxy::sendBarcodeReaderBarcode(const std::string& sensorName, const std::string& barcode)
{
    pos::XmlMessage message = typed("Barcode reader barcode");
    message.setParameter("sensor_id", sensorName);
    message.setParameter("found_tunnel_barcode", barcode);
    send(message);
}

void MessageProxy::sendSystemStatus(const std::string& hardwareName, const HardwareStatus& status, bool systemBlocked)
{
    // Indexed by the status type value, so the table order must follow HardwareStatusType with OK
    // at index 0 through OFF.
    static const char* const kStatusIds[] = {"OK", "COMM", "POWER", "SAFETY", "SENSOR", "OFF"};
    pos::XmlMessage message = typed("System status");
    // The details combine name and text, so "Scale" with the text "timeout" gives "Scale:
    // timeout".
    message.setParameter("status_details", hardwareName + ": " + status.m_text);
    // An out-of-range type is logged, and the message is still sent, only without status_id.
    if (status.m_type >= HardwareStatusType::OK && status.m_type <= HardwareStatusType::OFF)
    {
        message.setParameter("status_id", std::string(kStatusIds[status.m_type]));
    }
    else
    {
        SCO_LOG("MessageProxy", ERROR) << "Wrong system status type: " << status.m_type;
    }
    message.setParameter("system_blocked", systemBlocked);
    send(message);
}

void MessageProxy::sendTimestamp(std::string timestamp)
{
    pos::XmlMessage message = typed("Available timestamp");
    message.setParameter("timestamp", timestamp);
    send(message);
}

void MessageProxy::sendFirmwareVersions(const std::map<std::string, std::string>& versions)
{
    pos::XmlMessage message = typed("Firmware versions");
    // Calls setNode once per entry in ascending name order, because std::map is sorted, and fills
    // name and version on the returned block. An empty map sends the message with no blocks.
    for (const auto& entry : versions)
    {
        boost::property_tree::ptree& block = message.setNode("hw");
        message.setParameterAtNode("name", entry.first, block);
        message.setParameterAtNode("firmware_version", entry.second, block);
    }
    send(message);
}

void MessageProxy::sendCashOperationFailure(pay::PayHWObserverInterface::CashOperationFailures failure,
                                            std::string details)
{
    pos::XmlMessage message = typed("Cash operation failure notification");
    // The failure reason is sent as its integer enum value together with the free-text details.
    message.setParameter("failure_id", static_cast<int>(failure));
    message.setParameter("failure_details", details);
    send(message);
}

void MessageProxy::sendCurrencyAccepted(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                        int numberOfUnits)
{
    pos::XmlMessage message = typed("Currency accepted");
    setCurrency(message, denomination, moneyType, currency, numberOfUnits);
    send(message);
}

void MessageProxy::sendCurrencyDispensed(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                         int numberOfUnits, PayLogicTypes::UnloadVariants unloadVariant)
{
    pos::XmlMessage message = typed("Currency dispensed");
    setCurrency(message, denomination, moneyType, currency, numberOfUnits);
    // Dispensing adds the unload variant as an integer on top of the shared currency fields.
    message.setParameter("unload_variant", static_cast<int>(unloadVariant));
    send(message);
}

void MessageProxy::sendCurrencyRecycled(int denomination, PayLogicTypes::MoneyTypes moneyType, std::string currency,
                                        int numberOfUnits)
{
    pos::XmlMessage message = typed("Currency recycled");
    setCurrency(message, denomination, moneyType, currency, numberOfUnits);
    send(message);
}

void MessageProxy::sendInternalInventoryStructure(std::set<PayLogicTypes::InventoryBlock> blocks,
                                                  std::set<PayLogicTypes::UniqueDenominationKey> keys,
                                                  std::list<std::string> currencies)
{
    pos::XmlMessage message = typed("Internal inventory structure");
    // Cash blocks follow the set's own ordering and carry a unit count; the dropbox blocks below
    // repeat the key fields without a count.
    for (const PayLogicTypes::InventoryBlock& item : blocks)
    {
        boost::property_tree::ptree& block = message.setNode("cash_inventory_block");
        message.setParameterAtNode("money_type", static_cast<int>(item.moneyType), block);
        message.setParameterAtNode("denomination", item.denomination, block);
        message.setParameterAtNode("currency", item.currency, block);
        message.setParameterAtNode("number_of_units", item.numberOfUnits, block);
    }
    for (const PayLogicTypes::UniqueDenominationKey& key : keys)
    {
        boost::property_tree::ptree& block = message.setNode("dropbox_inventory_block");
        message.setParameterAtNode("money_type", static_cast<int>(key.moneyType), block);
        message.setParameterAtNode("denomination", key.denomination, block);
        message.setParameterAtNode("currency", key.currency, block);
    }
    // Only the first currency in list order is marked primary. For EUR then SEK, EUR gets "true"
    // and SEK gets "false"; an empty list adds no currency blocks.
    bool first = true;
    for (const std::string& currency : currencies)
    {
        boost::property_tree::ptree& block = message.setNode("currency_block");
        message.setParameterAtNode("name", currency, block);
        message.setParameterAtNode("primary", boolText(first), block);
        first = false;
    }
    send(message);
}

void MessageProxy::sendPayHardwareStatusChangeNotification(PayLogicTypes::PayHardwareStatusChange change)
{
    pos::XmlMessage message = typed("Pay hardware status change");
    // The status change goes out as its integer enum value.
    message.setParameter("status", static_cast<int>(change));
    send(message);
}

void MessageProxy::sendHWButtonPressed(LightTowerObserverInterface::HWButtonType button)
{
    pos::XmlMessage message = typed("HW button pressed");
    // The button type's integer value is sent as the light tower IO port number.
    message.setParameter("light_tower_io_port", static_cast<int>(button));
    send(message);
}

} // namespace test
} // namespace sco
} // namespace zarn
