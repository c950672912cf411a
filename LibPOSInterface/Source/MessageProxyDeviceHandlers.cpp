/*
 * Builds the table that maps each device or configuration request from the POS to a handler. Each
 * handler receives a Context holding the proxy, the message, the flow logic and the attendant
 * interface. It answers ACK, NAK, a nakWith explanation, or a restart result. Serial-port changes
 * go through lineOpener, which records a device's new line in the proxy only after the open
 * succeeds. deviceLine then prefers that record to the configured key, and a refused port sends
 * the device back through reopenPrevious. Successful moves post their keys as write-backs, while
 * machine-type switches and "Set config" first write what is already queued and then write at
 * once.
 */
#include <cctype>
#include <chrono>
#include <functional>
#include <list>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibLightCurtain/Source/LightCurtainInterface.h"
#include "LibLightTower/Source/LightTowerControlInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Source/ReceiverSupport.h"
#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibScale/Source/ScaleInterface.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/Network/AddressLiteral.h"
#include "LibUtilities/Source/TerminalDevice.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

// All log lines of these handlers carry the "MessageProxy" source name.
#define RECEIVER_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {
namespace receiver {

namespace {

// These results ask the server for a restart instead of a plain ack. "Restart" with
// restart_for_test yields the test variant, and every other restart path yields RESTART.
constexpr Result RESTART = IoControllerServer::Receiver::RESULT_RESTART;
constexpr Result RESTART_TEST = IoControllerServer::Receiver::RESULT_RESTART_TEST;
// This scale id is used for every scale call here except the port change made by "Set config",
// which asks firstScaleId.
const char* const kScaleId = "ControlScale_1";

// Answers a 203 nak when the running system type equals model, so a handler guarded with ("ZK",
// "Zelkan") is refused on a ZK system. Callers only compare the result with ACK and then answer
// NAK themselves.
Result notOn(Context& c, const char* model, const char* name)
{
    if (c.proxy.getSystemType() == model)
    {
        return nakWith(203, std::string("Nak due to message not valid for ") + name);
    }
    return ACK;
}

// Naks with 204 when no light tower interface was set. Handlers that pass this gate call
// getLightTowerControlInterface() without checking it again.
Result lightTowerGate(Context& c)
{
    if (c.proxy.getLightTowerControlInterface() == nullptr)
    {
        return nakWith(204, "Nak due to light tower functionality not activated in configuration file");
    }
    return ACK;
}

// The refusal is logged without the port text. The answer is the same 206 nak as portNak.
Result badPort(const std::string& port)
{
    RECEIVER_LOG(ERROR) << "Refused serial port parameter: not a terminal device";
    (void)port;
    return nakWith(206, "Nak due to failing to set serial ports in hardware");
}

Result portNak()
{
    return nakWith(206, "Nak due to failing to set serial ports in hardware");
}

// A device's port change that failed: the device goes back to the line it
// had, when it has let go of it.
void reopenPrevious(const char* device, const std::string& previous, const std::string& refused,
                    const std::function<bool(const std::string&)>& open)
{
    // There is nothing to return to when no line was known. Reopening the very line just refused
    // would only repeat that failure.
    if (previous.empty() || previous == refused)
    {
        return;
    }
    RECEIVER_LOG(WARNING) << device << ": new serial port refused, reopening the previous one";
    // A failed reopen is only logged, because the caller naks the request anyway.
    if (!open(previous))
    {
        RECEIVER_LOG(ERROR) << device << ": previous serial port could not be reopened";
    }
}

// The port key of a device's line, by the section that names the device.
const char* portKeyName(const std::string& device)
{
    // Maps "LIGHTCURTAIN" to "1_COM_PORT" and "LIGHTTOWER" to "COMPORT". Any other section, such
    // as "SCALE" or "CONTROL_BOARD", maps to "1_COMPORT". These are the same keys serialPortKey
    // accepts.
    return device == "LIGHTCURTAIN" ? "1_COM_PORT" : device == "LIGHTTOWER" ? "COMPORT" : "1_COMPORT";
}

// The line a device is on: where a port change of this pass left it, else the
// configured one.
std::string deviceLine(Context& c, const std::string& device)
{
    const std::string line = c.proxy.getDeviceLine(device);
    if (!line.empty())
    {
        return line;
    }
    // Without a configuration interface the line is empty, which reopenPrevious treats as nothing
    // to go back to.
    ConfigurationInterface* config = c.proxy.getConfigurationInterface();
    return config ? config->getValue(ConfigurationKey(device, portKeyName(device)), std::string()) : std::string();
}

// Opens a line for a device (the control board's also through a tower wired
// to it) and remembers the line the device is on.
std::function<bool(const std::string&)> lineOpener(Context& c, const std::string& device,
                                                   std::function<bool(const std::string&)> open)
{
    // The lambda captures the Context by reference, so it must not outlive the handler call that
    // built it; every caller uses it within that call. The line is recorded only after a
    // successful open, so a failed try keeps the earlier record as the previous line.
    return [&c, device, open](const std::string& line) {
        if (!open(line))
        {
            return false;
        }
        c.proxy.setDeviceLine(device, line);
        return true;
    };
}

// An IP literal or a host name of letters, digits, dots and hyphens.
bool validHost(const std::string& host)
{
    if (isAddressLiteral(host))
    {
        return true;
    }
    // 253 characters is the longest DNS name in text form. An empty host is refused here unless
    // isAddressLiteral accepted it first.
    if (host.empty() || host.size() > 253)
    {
        return false;
    }
    for (char ch : host)
    {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-')
        {
            return false;
        }
    }
    return true;
}

// A decimal number of at most five digits, else -1.
int portNumber(const std::string& text)
{
    // The five-digit limit keeps std::stoi within int range. For example, "08080" gives 8080 and
    // "65536" gives 65536, which callers refuse by range. An empty string, "-1" or "123456" gives
    // -1.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return -1;
    }
    return std::stoi(text);
}

// Returns true only when every named device reports OK. The status call comes before && ok, so
// each device is still queried after one has failed.
bool busy(Context& c, std::initializer_list<const char*> devices)
{
    bool ok = true;
    for (const char* device : devices)
    {
        ok = c.proxy.getDeviceIsOk(device) && ok;
    }
    return ok;
}

// Refused on ZK systems and when there is no flow logic; otherwise acks only if the flow-logic
// call returned true.
Result moveOnQuobel(Context& c, const std::function<bool(FlowLogicControlInterface*)>& call)
{
    if (notOn(c, "ZK", "Zelkan") != ACK)
    {
        return NAK;
    }
    if (c.flow == nullptr)
    {
        return NAK;
    }
    return ackIf(call(c.flow));
}

// Scale 1 already works on the port: moving it there again would restart it
// (and tare whatever lies on it), so the request changes nothing.
bool scaleWorksOnPort(Context& c, const std::string& statusName, const std::string& port)
{
    // Compares with the line the scale is on now, which may be a line this pass moved it to,
    // rather than only the configured key. A true result makes callers ack without touching the
    // scale.
    if (port == deviceLine(c, "SCALE") && c.proxy.getDeviceIsOk(statusName))
    {
        RECEIVER_LOG(INFO) << "Port in command equals configured port and scale is Ok, hence command is ignored";
        return true;
    }
    RECEIVER_LOG(INFO)
        << "Port in command differs from configured port or device is not Ok, hence close old port and open new port";
    return false;
}

// The id of the first configured scale: each kind numbers its scales from 1.
std::string firstScaleId(ScaleInterface& scale)
{
    const std::list<std::pair<std::string, bool>> scales = scale.listScales();
    // Example: if listScales() returns an entry flagged true first, the id is "CertScale_1". An
    // empty list, or a first entry flagged false, gives kScaleId.
    return !scales.empty() && scales.front().second ? "CertScale_1" : kScaleId;
}

Result setSerialPortZk(Context& c)
{
    const std::string port = c.message.getStringParameter("scale_port");
    if (!isTerminalDevicePath(port))
    {
        return badPort(port);
    }
    ConfigurationInterface* config = c.proxy.getConfigurationInterface();
    // On a QB station this request switches the machine type to ZK rather than moving a port. The
    // result is a restart when MACHINE_TYPE was written; otherwise it is still a plain ack. The
    // Zelkan port keys are written in both cases.
    if (c.proxy.getSystemType() == "QB")
    {
        // Its keys are written at once: after what earlier requests queued.
        c.proxy.writeQueuedWriteBacks();
        Result result = ACK;
        if (config && config->setValue(ConfigurationKey("FLOW", "MACHINE_TYPE"), std::string("ZK"), true))
        {
            RECEIVER_LOG(INFO) << "System Type changed to ZK. System will be restarted";
            result = RESTART;
        }
        else
        {
            RECEIVER_LOG(ERROR) << "Failed to change System Type to ZK. System will not be restarted";
        }
        c.proxy.writeConfigSerialPortZelkan(port);
        return result;
    }
    // On ZK, the same line with an OK ControlScale leaves the scale untouched.
    if (scaleWorksOnPort(c, "ControlScale", port))
    {
        return ACK;
    }
    ScaleInterface* scale = c.proxy.getScaleInterface();
    const auto openScale =
        lineOpener(c, "SCALE", [scale](const std::string& line) { return scale->setSerialPort(kScaleId, line); });
    // The null check comes before the call, so the lambda's captured scale is never used when it
    // is null.
    if (scale == nullptr || !openScale(port))
    {
        return nakWith(206, "Nak due to failing to set serial ports in hardware");
    }
    // The key is stored only once the scale runs on the new line, and it is posted to the I/O
    // service rather than written here.
    c.proxy.postWriteBack({{ConfigurationKey("SCALE", "1_COMPORT"), port}});
    return ACK;
}

// The devices are on these ports already, but a refused request or a tower's
// move may have left them there unstored: the POS takes an ack as these ports
// being in force, so the keys that name other lines are written, and the log
// says which. What earlier requests queued is written first, so that the keys
// compared are final. Only a request that stores nothing is ignored.
void storeDifferingPorts(Context& c, const std::vector<std::pair<ConfigurationKey, std::string>>& ports)
{
    // Example: if the configuration already holds the scale and curtain ports but a different
    // board port, only CONTROL_BOARD.1_COMPORT is posted, and the log lists that key alone.
    // Without a configuration interface, every port counts as differing.
    c.proxy.writeQueuedWriteBacks();
    ConfigurationInterface* config = c.proxy.getConfigurationInterface();
    std::vector<std::pair<ConfigurationKey, std::string>> differing;
    std::string stored;
    for (const auto& port : ports)
    {
        if (config == nullptr || config->getValue(port.first, std::string()) != port.second)
        {
            differing.push_back(port);
            stored += " " + port.first.getCategory() + "." + port.first.getName() + "=" + peerLogText(port.second);
        }
    }
    if (differing.empty())
    {
        RECEIVER_LOG(INFO) << "Ports in command equals configured ports and devices are Ok, hence command is ignored";
        return;
    }
    RECEIVER_LOG(INFO) << "Devices are Ok on the ports in command, hence ports are only stored:" << stored;
    c.proxy.postWriteBack(differing);
}

Result setSerialPortsQb(Context& c)
{
    const std::string scalePort = c.message.getStringParameter("scale_port");
    const std::string boardPort = c.message.getStringParameter("controlboard_port");
    const std::string curtainPort = c.message.getStringParameter("lightcurtain_port");
    // All three ports are checked before any device is touched; the first invalid one naks the
    // whole request.
    for (const std::string* port : {&scalePort, &boardPort, &curtainPort})
    {
        if (!isTerminalDevicePath(*port))
        {
            return badPort(*port);
        }
    }
    ConfigurationInterface* config = c.proxy.getConfigurationInterface();
    // On a ZK station this request switches the machine type to QB, with the same ack-or-restart
    // rule as the ZK request on a QB station.
    if (c.proxy.getSystemType() == "ZK")
    {
        // Its keys are written at once: after what earlier requests queued.
        c.proxy.writeQueuedWriteBacks();
        Result result = ACK;
        if (config && config->setValue(ConfigurationKey("FLOW", "MACHINE_TYPE"), std::string("QB"), true))
        {
            RECEIVER_LOG(INFO) << "System Type changed to QB. System will be restarted";
            result = RESTART;
        }
        else
        {
            RECEIVER_LOG(ERROR) << "Failed to change System Type to QB. System will not be restarted";
        }
        c.proxy.writeConfigSerialPortsQuobel(scalePort, boardPort, curtainPort);
        return result;
    }
    // The lines the devices are on, not those configured: a device moved by
    // this pass may have left its configured line.
    const std::string scaleLine = deviceLine(c, "SCALE");
    const std::string boardLine = deviceLine(c, "CONTROL_BOARD");
    const std::string curtainLine = deviceLine(c, "LIGHTCURTAIN");
    // Queries all three statuses; a single device that is not OK forces the full close-and-reopen
    // path.
    const bool ok = busy(c, {"ControlScale", "Light Curtain", "ControlBoard"});
    // Identical lines with all devices OK means nothing is reopened; only the differing keys are
    // stored.
    if (scalePort == scaleLine && boardPort == boardLine && curtainPort == curtainLine && ok)
    {
        storeDifferingPorts(c, {{ConfigurationKey("SCALE", "1_COMPORT"), scalePort},
                                {ConfigurationKey("CONTROL_BOARD", "1_COMPORT"), boardPort},
                                {ConfigurationKey("LIGHTCURTAIN", "1_COM_PORT"), curtainPort}});
        return ACK;
    }
    RECEIVER_LOG(INFO) << "Ports in command differs from configured ports or devices are not ok, hence close old "
                          "ports and open new ports";
    ScaleInterface* scale = c.proxy.getScaleInterface();
    ControlBoardControlInterface* board = c.proxy.getControlBoardControlInterface();
    LightCurtainInterface* curtain = c.proxy.getLightCurtainInterface();
    // Starts false when any interface is missing, so a missing device also logs the warning below.
    // The present devices are still closed, and the close result only decides that log.
    bool closed = scale && board && curtain;
    if (scale)
    {
        closed = scale->closeCurrentSerialPort(kScaleId) && closed;
    }
    if (board)
    {
        closed = board->closeCurrentSerialPort() && closed;
    }
    if (curtain)
    {
        closed = curtain->closeCurrentSerialPort() && closed;
    }
    if (!closed)
    {
        RECEIVER_LOG(WARNING) << "Failed to close all open serial ports for Scale, LC and Control Board";
    }
    // The pause between closing all three ports and opening the new ones is set through
    // setPortSwitchPause.
    std::this_thread::sleep_for(c.proxy.getPortSwitchPause());
    // A missing interface makes the request nak even when every present device opened, and then no
    // key is posted.
    bool opened = scale && board && curtain;
    const auto openScale =
        lineOpener(c, "SCALE", [scale](const std::string& port) { return scale->setSerialPort(kScaleId, port); });
    if (scale && !openScale(scalePort))
    {
        opened = false;
        // The previous line is the one read before this request. Since lineOpener records only
        // successes, the record still names that line here.
        reopenPrevious("Scale", scaleLine, scalePort, openScale);
    }
    const auto openBoard =
        lineOpener(c, "CONTROL_BOARD", [board](const std::string& port) { return board->setSerialPort(port); });
    if (board && !openBoard(boardPort))
    {
        opened = false;
        reopenPrevious("Control board", boardLine, boardPort, openBoard);
    }
    const auto openCurtain =
        lineOpener(c, "LIGHTCURTAIN", [curtain](const std::string& port) { return curtain->setSerialPort(port); });
    if (curtain && !openCurtain(curtainPort))
    {
        opened = false;
        reopenPrevious("Light curtain", curtainLine, curtainPort, openCurtain);
    }
    // If any device failed, devices that did move stay recorded through setDeviceLine, but the
    // configuration is unchanged. deviceLine lets later requests see where they really are.
    if (!opened)
    {
        return portNak();
    }
    c.proxy.postWriteBack({{ConfigurationKey("SCALE", "1_COMPORT"), scalePort},
                           {ConfigurationKey("CONTROL_BOARD", "1_COMPORT"), boardPort},
                           {ConfigurationKey("LIGHTCURTAIN", "1_COM_PORT"), curtainPort}});
    return ACK;
}

// Tries the new port; a device that refuses it goes back to its previous line.
template <typename SetPort>
bool tryPortOrReopen(const char* device, const std::string& previous, const std::string& port, SetPort setPort)
{
    // Returns false after the fallback, so the request still naks even when the previous line
    // reopened.
    if (setPort(port))
    {
        return true;
    }
    reopenPrevious(device, previous, port, setPort);
    return false;
}

// A tower wired to the control board has no line of its own: its port change
// moves the control board, and a refused port gives the board its line back.
bool changeLightTowerPort(Context& c, const std::string& port)
{
    LightTowerControlInterface* tower = c.proxy.getLightTowerControlInterface();
    ConfigurationInterface* config = c.proxy.getConfigurationInterface();
    if (tower == nullptr)
    {
        return false;
    }
    // A tower is treated as wired to the board when LIGHTTOWER.HARDWARE_INTERFACE_TYPE is "CB".
    // Its previous line and its new record are then the control board's.
    const bool onBoard =
        config && config->getValue(ConfigurationKey("LIGHTTOWER", "HARDWARE_INTERFACE_TYPE"), std::string()) == "CB";
    const std::string device = onBoard ? "CONTROL_BOARD" : "LIGHTTOWER";
    const auto open = [tower](const std::string& line) { return tower->setSerialPort(line); };
    return tryPortOrReopen("Light tower", deviceLine(c, device), port, lineOpener(c, device, open));
}

// A serial-port key of "Set config" goes through its device's own port
// change: tried first, and only a port that opens is written. Devices that
// close their line to try another get the line they were on back on failure.
bool changeConfiguredPort(Context& c, const std::string& category, const std::string& port)
{
    if (category == "SCALE")
    {
        // The scale keeps its line while it tries the new one.
        ScaleInterface* scale = c.proxy.getScaleInterface();
        if (scale == nullptr)
        {
            return false;
        }
        // The id follows the first configured scale, so a "CertScale_1" station checks and moves
        // that scale's status and line.
        const std::string id = firstScaleId(*scale);
        // The same line with an OK scale counts as success without reopening. On failure no
        // previous line is reopened.
        return scaleWorksOnPort(c, id, port) ||
               lineOpener(c, "SCALE", [scale, id](const std::string& line) { return scale->setSerialPort(id, line); })(
                   port);
    }
    if (category == "CONTROL_BOARD")
    {
        ControlBoardControlInterface* board = c.proxy.getControlBoardControlInterface();
        return board != nullptr && tryPortOrReopen("Control board", deviceLine(c, category), port,
                                                   lineOpener(c, category, [board](const std::string& line) {
                                                       return board->setSerialPort(line);
                                                   }));
    }
    if (category == "LIGHTCURTAIN")
    {
        LightCurtainInterface* curtain = c.proxy.getLightCurtainInterface();
        return curtain != nullptr && tryPortOrReopen("Light curtain", deviceLine(c, category), port,
                                                     lineOpener(c, category, [curtain](const std::string& line) {
                                                         return curtain->setSerialPort(line);
                                                     }));
    }
    // Only the four serial-port keys reach this function, so the remaining category here is
    // LIGHTTOWER.
    return changeLightTowerPort(c, port);
}

bool serialPortKey(const std::string& category, const std::string& name)
{
    // These are the four port keys, matching what portKeyName returns for each section.
    static const std::set<std::pair<std::string, std::string>> ports = {
        {"SCALE", "1_COMPORT"}, {"CONTROL_BOARD", "1_COMPORT"}, {"LIGHTCURTAIN", "1_COM_PORT"}, {"LIGHTTOWER", "COMPORT"}};
    return ports.count({category, name}) != 0;
}

// The keys the POS may set, those its own requests write, and so read back;
// the others (commands and credentials among them) stay inside the station.
bool writableConfigKey(const std::string& category, const std::string& name)
{
    // These nine keys are the only ones "Set config" may write and the only ones "Get config"
    // reads back.
    static const std::set<std::pair<std::string, std::string>> keys = {
        {"SCALE", "1_COMPORT"},          {"CONTROL_BOARD", "1_COMPORT"},
        {"LIGHTCURTAIN", "1_COM_PORT"},  {"LIGHTTOWER", "COMPORT"},
        {"EXTENDED_FUNCTION", "BARCODE"}, {"ATTEND_INTERFACE", "ATTEND_SERVER_IP"},
        {"ATTEND_INTERFACE", "ATTEND_START_PORT"}, {"ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS"},
        {"FLOW", "MACHINE_TYPE"}};
    return keys.count({category, name}) != 0;
}

// A writable key with a value its check accepts.
bool allowedConfigValue(const std::string& category, const std::string& name, const std::string& value)
{
    if (!writableConfigKey(category, name))
    {
        return false;
    }
    // Port keys must name a terminal device. Whether the device actually accepts the port is
    // checked later, in changeConfiguredPort.
    if (serialPortKey(category, name))
    {
        return isTerminalDevicePath(value);
    }
    if (category == "EXTENDED_FUNCTION" && name == "BARCODE")
    {
        // One to sixteen ASCII letters, digits or underscores; for example, "SE_2" passes and
        // "SE-2" does not.
        return !value.empty() && value.size() <= 16 &&
               value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                   std::string::npos;
    }
    if (category == "ATTEND_INTERFACE" && name == "ATTEND_SERVER_IP")
    {
        return validHost(value);
    }
    if (category == "ATTEND_INTERFACE" && (name == "ATTEND_START_PORT" || name == "ATTEND_NBR_OF_PORTS"))
    {
        const int number = portNumber(value);
        // The -1 from portNumber and a value of 0 both fail, while "65535" passes.
        return number >= 1 && number <= 65535;
    }
    // Only FLOW.MACHINE_TYPE is left at this point, and it accepts exactly "ZK" or "QB".
    return value == "ZK" || value == "QB";
}

} // namespace

const std::unordered_map<std::string, Handler>& deviceHandlers()
{
    // The table is keyed by message type. It is a function-local static, so it is built once, on
    // the first call.
    static const std::unordered_map<std::string, Handler> handlers = {
        {"Move all belts", [](Context& c) { return moveOnQuobel(c, [](FlowLogicControlInterface* f) { return f->startAllBelts(); }); }},
        {"Stop move all belts", [](Context& c) { return moveOnQuobel(c, [](FlowLogicControlInterface* f) { return f->stopAllBelts(); }); }},
        {"Move belt",
         [](Context& c) {
             // Move belt checks the system type itself before reading its parameters, and
             // moveOnQuobel checks it again.
             if (notOn(c, "ZK", "Zelkan") != ACK)
             {
                 return NAK;
             }
             const std::string speed = c.message.getStringParameter("belt_speed");
             const int belt = c.message.getIntParameter("belt_id");
             return moveOnQuobel(c, [&](FlowLogicControlInterface* f) { return f->controlBelt(belt, speed); });
         }},
        {"Move divider arm", [](Context& c) { return moveOnQuobel(c, [](FlowLogicControlInterface* f) { return f->moveDividerArm(); }); }},
        {"Remove weight",
         [](Context& c) {
             std::string barcode = c.message.getStringParameter("article_barcode");
             // A weight-priced barcode is removed with its variable field masked, not as scanned.
             if (Barcode::isWeightPriced(barcode, false))
             {
                 barcode = Barcode::maskVarField(barcode);
             }
             WeightDatabaseControlInterface* database = c.proxy.getWeightDatabaseControlInterface();
             if (database == nullptr || !database->remove(barcode))
             {
                 return nakWith(208, "Nak due to undefined weight database error");
             }
             return ACK;
         }},
        {"Get weight",
         [](Context& c) {
             // weight() returns false when its reply gate is still closed, so a second request
             // within the interval gets this 203 nak.
             if (!c.proxy.weight(RefIdElement(c.message.getId())))
             {
                 return nakWith(203, "Nak due to sending message too frequent");
             }
             return ACK;
         }},
        {"Get stored article weight",
         [](Context& c) {
             // Always acks at once. The answer is a separate message that the proxy sends with the
             // request's id as its RefId.
             c.proxy.storedAricleWeight(c.message.getStringParameter("article_barcode"), RefIdElement(c.message.getId()));
             return ACK;
         }},
        {"Get system info",
         [](Context& c) {
             c.proxy.systemInfo(RefIdElement(c.message.getId()));
             return ACK;
         }},
        {"Set master database",
         [](Context& c) {
             const std::string address = c.message.getStringParameter("ip_number");
             WeightDatabaseControlInterface* database = c.proxy.getWeightDatabaseControlInterface();
             if (database == nullptr)
             {
                 return NAK;
             }
             // The address is validated only after a weight database is known to exist; either
             // failure gives a plain NAK.
             if (!validHost(address))
             {
                 RECEIVER_LOG(ERROR) << "Refused master database address: not an IP address or host name";
                 return NAK;
             }
             return ackIf(database->setAddress(address));
         }},
        {"Set serial port zk", setSerialPortZk},
        {"Set serial ports qb", setSerialPortsQb},
        {"Tare",
         [](Context& c) {
             if (notOn(c, "QB", "Quobel") != ACK)
             {
                 return NAK;
             }
             ScaleInterface* scale = c.proxy.getScaleInterface();
             if (scale == nullptr || !scale->tare(kScaleId))
             {
                 return nakWith(206, "Nak due to scale error");
             }
             return ACK;
         }},
        {"Get photo sensors status",
         [](Context& c) {
             if (notOn(c, "ZK", "Zelkan") != ACK)
             {
                 return NAK;
             }
             c.proxy.photoSensorsStatus();
             return ACK;
         }},
        {"Get firmware versions",
         [](Context& c) {
             c.proxy.firmwareVersions();
             return ACK;
         }},
        {"Get article info",
         [](Context& c) {
             return ackIf(c.proxy.getArticleInfo(c.message.getStringParameter("article_barcode"),
                                                 RefIdElement(c.message.getId())));
         }},
        {"Set ean country",
         [](Context& c) {
             const std::string code = c.message.getStringParameter("country_code");
             // The code definition is applied before anything is stored. A code it refuses naks
             // with 204 and leaves the configuration as it was.
             if (!Barcode::setCodeDefinition(code))
             {
                 return nakWith(204, "Nak due to EAN country code not correctly configured");
             }
             c.proxy.postWriteBack({{ConfigurationKey("EXTENDED_FUNCTION", "BARCODE"), code}});
             return ACK;
         }},
        {"Light on",
         [](Context& c) {
             if (lightTowerGate(c) != ACK)
             {
                 return NAK;
             }
             const std::string color = c.message.getStringParameter("color");
             const bool flash = c.message.getBoolParameter("flash");
             // Maps the color to a light value: OFF gives 1, GREEN 2 or 3, YELLOW 4 or 5, RED 6 or
             // 7, with the odd value when flash is set. For example, YELLOW with flash gives 5.
             // Flash has no effect on OFF.
             int value = 0;
             if (color == "OFF")
             {
                 value = 1;
             }
             else if (color == "GREEN")
             {
                 value = flash ? 3 : 2;
             }
             else if (color == "YELLOW")
             {
                 value = flash ? 5 : 4;
             }
             else if (color == "RED")
             {
                 value = flash ? 7 : 6;
             }
             else
             {
                 // An unknown color naks with 200 and names the parameter, the received value and
                 // the message type.
                 return nakWith(200, "Nak due to non supported color parameter",
                                {{1, "color"}, {2, color}, {3, c.message.getType()}});
             }
             c.proxy.getLightTowerControlInterface()->lightOn(
                 static_cast<LightTowerControlInterface::LightColorDefinitions_t>(value),
                 static_cast<LightTowerControlInterface::LightTowerOperator_t>(1));
             return ACK;
         }},
        {"Light off",
         [](Context& c) {
             if (lightTowerGate(c) != ACK)
             {
                 return NAK;
             }
             c.proxy.getLightTowerControlInterface()->lightOff(static_cast<LightTowerControlInterface::LightTowerOperator_t>(1));
             return ACK;
         }},
        {"Set serial port light tower",
         [](Context& c) {
             if (lightTowerGate(c) != ACK)
             {
                 return NAK;
             }
             const std::string port = c.message.getStringParameter("light_tower_port");
             if (!isTerminalDevicePath(port))
             {
                 return badPort(port);
             }
             // A refused tower port answers a plain NAK, not the 206 port nak, and stores no key.
             if (!changeLightTowerPort(c, port))
             {
                 return NAK;
             }
             // The tower's own key is posted even when the tower is wired to the board; the
             // board's key is not written.
             c.proxy.postWriteBack({{ConfigurationKey("LIGHTTOWER", "COMPORT"), port}});
             return ACK;
         }},
        {"Bell on",
         [](Context& c) {
             if (lightTowerGate(c) != ACK)
             {
                 return NAK;
             }
             const int sound = c.message.getIntParameter("sound");
             c.proxy.getLightTowerControlInterface()->setBell(
                 true, static_cast<LightTowerControlInterface::LightTowerOperator_t>(1), static_cast<unsigned>(sound));
             return ACK;
         }},
        {"Bell off",
         [](Context& c) {
             if (lightTowerGate(c) != ACK)
             {
                 return NAK;
             }
             c.proxy.getLightTowerControlInterface()->setBell(
                 false, static_cast<LightTowerControlInterface::LightTowerOperator_t>(1), 0);
             return ACK;
         }},
        {"Set attend server",
         [](Context& c) {
             // Accepted only while the session state is CLOSED.
             if (!stateIn(c.flow, {SessionStateType::CLOSED}))
             {
                 return NAK;
             }
             const std::string address = c.message.getStringParameter("ip_number");
             const std::string start = c.message.getStringParameter("start_port_number");
             const std::string count = c.message.getStringParameter("number_of_ports");
             const int startPort = portNumber(start);
             const int ports = portNumber(count);
             // For example, start 65000 with 600 ports ends at 65599 and is refused, while start
             // 65535 with 1 port is accepted. Both values have at most five digits, so the sum
             // cannot overflow an int.
             if (!validHost(address) || startPort < 1 || ports < 1 || startPort + ports - 1 > 65535)
             {
                 RECEIVER_LOG(ERROR) << "Refused attendant server address or port range";
                 return NAK;
             }
             // Without an attendant interface the address is only stored. The keys keep the text
             // as received, so "08080" is stored as written.
             if (c.attend)
             {
                 c.attend->setAddress(address, static_cast<unsigned short>(startPort), static_cast<unsigned>(ports));
             }
             c.proxy.postWriteBack({{ConfigurationKey("ATTEND_INTERFACE", "ATTEND_SERVER_IP"), address},
                                    {ConfigurationKey("ATTEND_INTERFACE", "ATTEND_START_PORT"), start},
                                    {ConfigurationKey("ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS"), count}});
             return ACK;
         }},
        {"Set config",
         [](Context& c) {
             const std::string value = c.message.getStringParameter("value");
             const std::string name = c.message.getStringParameter("name");
             const std::string category = c.message.getStringParameter("category");
             ConfigurationInterface* config = c.proxy.getConfigurationInterface();
             if (config == nullptr)
             {
                 return NAK;
             }
             if (!allowedConfigValue(category, name, value))
             {
                 // Peer-supplied category and name go through peerLogText before logging.
                 RECEIVER_LOG(WARNING) << "Set config refused for " << peerLogText(category) << "."
                                       << peerLogText(name);
                 return nakWith(200, "Nak due to non supported config parameter",
                                {{1, "name"}, {2, category + "." + name}, {3, c.message.getType()}});
             }
             // A port key is written only after its device runs on the new line. Other keys go
             // straight to the write.
             if (serialPortKey(category, name) && !changeConfiguredPort(c, category, value))
             {
                 return portNak();
             }
             // Written after what earlier requests still have queued.
             c.proxy.writeQueuedWriteBacks();
             // The ack follows the result of this immediate write.
             return ackIf(config->setValue(ConfigurationKey(category, name), value, true));
         }},
        {"Get config",
         [](Context& c) {
             const std::string category = c.message.getStringParameter("category");
             const std::string name = c.message.getStringParameter("name");
             if (c.proxy.getConfigurationInterface() == nullptr)
             {
                 return NAK;
             }
             // Keys outside the writable set are asked as not readable, so the POS gets
             // UNKNOWN_CONFIG for them instead of their value.
             c.proxy.getConfig(ConfigurationKey(category, name), writableConfigKey(category, name));
             return ACK;
         }},
        {"Restart",
         [](Context& c) {
             // A missing restart_for_test parameter counts as "false".
             if (c.message.getOptionalBoolParameter("restart_for_test", "false"))
             {
                 RECEIVER_LOG(INFO) << "System has been requested to be restarted for test";
                 return RESTART_TEST;
             }
             RECEIVER_LOG(INFO) << "System has been requested to be restarted";
             return RESTART;
         }},
        {"Soft restart",
         [](Context&) {
             // Gives the same RESTART result as a plain "Restart".
             RECEIVER_LOG(INFO) << "System has been requested to be restarted";
             return RESTART;
         }},
    };
    return handlers;
}

} // namespace receiver
} // namespace pos
} // namespace sco
} // namespace zarn
