// Device, configuration and information requests of the POS: gates, the
// checks on POS-given values, the configuration write-backs and the reply gate.
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/ConfigurationImplementation.h"
#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibConfiguration/Test/TestFolder.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"
#include "LibLightCurtain/Source/LightCurtainInterface.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibUtilities/Source/IoService.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

// Short name for the receiver's result type, which the cases compare with plain int expectations.
typedef IoControllerServer::Receiver::Result Result;

// Builds one POS request frame for the receiver. Version, type and parameters are pasted in
// unescaped, so a case can put XML elements or character references such as &#10; into the
// parameters; the id lets each case find its own error record.
pos::XmlMessage request(const std::string& type, const std::string& version, const std::string& parameters,
                        int id)
{
    return pos::XmlMessage("<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>" + version +
                           "</interface_version><message><id>" + std::to_string(id) + "</id><type>" + type +
                           "</type><parameters>" + parameters + "</parameters></message></ZARN_SCO>");
}

// Renders the record filed for a message id as 'code description [index=text]...'. For a NAK, the
// pending record is first tied to the id with category 3, the value kNakCategory has in
// ReceiverSupport.h; for other results nothing is tied. E.g. a refused blue light gives '200 Nak
// due to non supported color parameter [1=color] [2=blue] [3=Light on]', and an id with no record
// gives the NONE text.
std::string recordFor(Result result, int id)
{
    if (result == IoControllerServer::Receiver::RESULT_NAK)
    {
        ExtendedErrorInfoLoggerSingleton()->addMessageIdToPendingExtendedErrorInfo(3, id);
    }
    const auto record = ExtendedErrorInfoLoggerSingleton()->getExtendedErrorInfo(id);
    std::string text = std::to_string(record->m_errorCode) + " " + record->m_description.str();
    for (const auto& item : *record)
    {
        text += " [" + std::to_string(item.first) + "=" + item.second + "]";
    }
    return text;
}

// A scale that records the ports it is moved to.
class PortScale : public test::FakeScale
{
public:
    explicit PortScale(test::Transcript& t) : test::FakeScale(t), m_t(t) {}
    // Records 'scale setSerialPort <id> <port>' and accepts every port, so any refusal in the
    // dispatch cases comes from the proxy's own checks, not from the device.
    bool setSerialPort(const std::string& id, const std::string& port) override
    {
        m_t.add("scale setSerialPort " + id + " " + port);
        return true;
    }

private:
    test::Transcript& m_t;
};

// What recordFor gives for an id with no record filed.
const char* const NONE = "0 No error information available for this message id";

// One dispatch case. tower says whether a light tower is handed to the proxy, result is the
// receiver's expected result as an int, transcript holds the device calls, flowCalls the calls the
// fake flow logic saw, and record the expected recordFor text.
struct Case
{
    const char* name;
    const char* type;
    const char* version;
    const char* parameters;
    const char* systemType;
    bool tower;
    int result;
    std::vector<std::string> transcript;
    std::vector<std::string> flowCalls;
    const char* record;
};

// Each case builds a fresh server, proxy and set of fakes and calls the receiver directly; the
// server is never started, so no socket is involved.
TEST(POSLinkDeviceTest, DispatchTable)
{
    test::ScopedLogDirectory logs;
    // The cases cover the model gates (belt, tare) and the light-tower switch and colour check.
    // They also cover the serial-port checks: a path leaving /dev through '..', an embedded
    // newline given as &#10; and a device that is not a terminal all get 206, while /dev/pts/7 is
    // taken. The rest cover config keys refused by name, bad host and port-range values, and
    // result codes passed straight back.
    const std::vector<Case> cases = {
        {"belt on Zelkan", "Move belt", "2.0", "", "ZK", false, 1, {}, {}, "203 Nak due to message not valid for Zelkan"},
        {"belt on Quobel", "Move belt", "2.0", "<belt_speed>Low</belt_speed><belt_id>2</belt_id>", "QB", false, 0, {}, {"controlBelt 2 Low"}, NONE},
        {"all belts on Quobel", "Move all belts", "1.8", "", "QB", false, 0, {}, {"startAllBelts"}, NONE},
        {"tare on Quobel", "Tare", "1.8", "", "QB", false, 1, {}, {}, "203 Nak due to message not valid for Quobel"},
        {"tare on Varnet", "Tare", "1.8", "", "VN", false, 0, {"scale tare ControlScale_1"}, {}, NONE},
        {"light without tower", "Light on", "3.0", "<color>RED</color><flash>true</flash>", "ZK", false, 1, {}, {},
         "204 Nak due to light tower functionality not activated in configuration file"},
        {"light blue", "Light on", "3.0", "<color>blue</color><flash>false</flash>", "ZK", true, 1, {}, {},
         "200 Nak due to non supported color parameter [1=color] [2=blue] [3=Light on]"},
        {"light off by colour", "Light on", "3.0", "<color>OFF</color><flash>true</flash>", "ZK", true, 0, {"tower lightOn 1"}, {}, NONE},
        {"light red flashing", "Light on", "3.0", "<color>RED</color><flash>true</flash>", "ZK", true, 0, {"tower lightOn 7"}, {}, NONE},
        {"scale port outside /dev", "Set serial port zk", "1.8", "<scale_port>/etc/../dev/ttyS1</scale_port>", "ZK", false, 1, {}, {},
         "206 Nak due to failing to set serial ports in hardware"},
        {"scale port with control character", "Set serial port zk", "1.8", "<scale_port>/dev/tty&#10;S1</scale_port>", "ZK", false, 1, {}, {},
         "206 Nak due to failing to set serial ports in hardware"},
        {"scale port not a terminal", "Set serial port zk", "1.8", "<scale_port>/dev/watchdog</scale_port>", "ZK", false, 1, {}, {},
         "206 Nak due to failing to set serial ports in hardware"},
        {"scale port moved", "Set serial port zk", "1.8", "<scale_port>/dev/pts/7</scale_port>", "ZK", false, 0,
         {"scale setSerialPort ControlScale_1 /dev/pts/7"}, {}, NONE},
        {"config command key refused", "Set config", "3.1", "<value>rm -rf /</value><name>BACKUP_COMMAND</name><category>STORAGE</category>", "ZK", false, 1, {}, {},
         "200 Nak due to non supported config parameter [1=name] [2=STORAGE.BACKUP_COMMAND] [3=Set config]"},
        {"config allowed peers refused", "Set config", "3.1", "<value>0.0.0.0/0</value><name>ALLOWED_PEERS</name><category>POS_INTERFACE</category>", "ZK", false, 1, {}, {},
         "200 Nak due to non supported config parameter [1=name] [2=POS_INTERFACE.ALLOWED_PEERS] [3=Set config]"},
        {"config port outside /dev", "Set config", "3.1", "<value>/tmp/x</value><name>1_COMPORT</name><category>SCALE</category>", "ZK", false, 1, {}, {},
         "200 Nak due to non supported config parameter [1=name] [2=SCALE.1_COMPORT] [3=Set config]"},
        {"config port a disk", "Set config", "3.1", "<value>/dev/sda</value><name>1_COMPORT</name><category>CONTROL_BOARD</category>", "ZK", false, 1, {}, {},
         "200 Nak due to non supported config parameter [1=name] [2=CONTROL_BOARD.1_COMPORT] [3=Set config]"},
        {"config port tried on the scale", "Set config", "3.1", "<value>/dev/pts/7</value><name>1_COMPORT</name><category>SCALE</category>", "ZK", false, 1,
         {"scale setSerialPort ControlScale_1 /dev/pts/7"}, {}, NONE}, // this configuration takes no writes
        {"attend server bad host", "Set attend server", "3.0",
         "<ip_number>a;b</ip_number><start_port_number>4000</start_port_number><number_of_ports>2</number_of_ports>", "ZK", false, 1, {}, {}, NONE},
        {"attend server range past 65535", "Set attend server", "3.0",
         "<ip_number>10.0.0.1</ip_number><start_port_number>65535</start_port_number><number_of_ports>2</number_of_ports>", "ZK", false, 1, {}, {}, NONE},
        {"master database bad host", "Set master database", "1.8", "<ip_number>$(reboot)</ip_number>", "ZK", false, 1, {}, {}, NONE},
        {"master database bad zone", "Set master database", "1.8", "<ip_number>fe80::1%$(id)</ip_number>", "ZK", false, 1, {}, {}, NONE},
        {"restart for test", "Restart", "4.0", "<restart_for_test>true</restart_for_test>", "ZK", false, 4, {}, {}, NONE},
        {"soft restart", "Soft restart", "6.3", "", "ZK", false, 3, {}, {}, NONE},
        {"get config", "Get config", "3.1", "<category>A</category><name>B</name>", "ZK", false, 0, {}, {}, NONE},
    };
    // Ids start at 9001 and grow with each case, so each case reads only the record filed for its
    // own request.
    int id = 9000;
    for (const Case& c : cases)
    {
        // Names the failing case in gtest's output.
        SCOPED_TRACE(c.name);
        ++id;
        test::Transcript transcript;
        PortScale scale(transcript);
        test::FakeWeightDatabase database(transcript);
        test::FakeLightTower tower(transcript);
        postest::FakeFlowLogic flow;
        postest::FakeSystemMonitor monitor;
        test::FakeConfigurationInterface config;
        pos::IoController server;
        pos::MessageProxy proxy(server);
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&scale);
        proxy.setWeightDatabaseControlInterface(&database);
        proxy.setConfigurationInterface(&config);
        proxy.setSystemMonitorControlInterface(&monitor);
        // A null tower is what produces the 204 'not activated' refusal.
        proxy.setLightTowerControlInterface(c.tower ? &tower : nullptr);
        // The system type decides which model-specific requests pass: ZK refuses belt moves, QB
        // refuses tare, and VN takes it.
        ASSERT_TRUE(proxy.init(c.systemType, false));
        // Drops anything recorded during init, so only the request's own device calls are
        // compared.
        transcript.take();
        const Result result = (*proxy.getReceiver())(request(c.type, c.version, c.parameters, id));
        // Stopped before the checks, so any write-back the request queued is done by then.
        proxy.stop();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.transcript, transcript.take());
        EXPECT_EQ(c.flowCalls, flow.log.calls());
        // Checked last, after stop; recordFor ties the pending record to the id only for a NAK.
        EXPECT_EQ(c.record, recordFor(result, id));
    }
}

// The write-back is done when stop returns, even right after the ack.
TEST(POSLinkDeviceTest, ScalePortIsWrittenAndTheSystemTypeSwitchRestarts)
{
    // Runs two passes on one proxy over a real configuration file. The first acks a ZK scale move;
    // the second, after stop and a new init, asks for the QB ports on a ZK system and gets a
    // restart. A fresh configuration object rereads the file after the first is gone, so only what
    // reached disk counts: machine type QB and the three ports.
    test::TestFolder folder;
    // The file starts with the scale on /dev/ttyS1, so the values read back show the writes
    // replaced it.
    test::TestFolder::write(folder.cfg() + "config.ini",
                            "[CONFIG]\nDATA_DIRECTORY=" + folder.hw() + "\n[SCALE]\n1_COMPORT=/dev/ttyS1\n");
    {
        ConfigurationImplementation config(false);
        ASSERT_TRUE(config.init(folder.cfg(), ""));
        test::Transcript transcript;
        PortScale scale(transcript);
        test::FakeWeightDatabase database(transcript);
        postest::FakeFlowLogic flow;
        postest::FakeSystemMonitor monitor;
        pos::IoController server;
        pos::MessageProxy proxy(server);
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&scale);
        proxy.setWeightDatabaseControlInterface(&database);
        proxy.setConfigurationInterface(&config);
        proxy.setSystemMonitorControlInterface(&monitor);
        ASSERT_TRUE(proxy.init("ZK", false));
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK,
                  (*proxy.getReceiver())(request("Set serial port zk", "1.8", "<scale_port>/dev/pts/9</scale_port>", 1)));
        proxy.stop();
        // The device moves during the request; the file write is checked only after the scope
        // ends.
        EXPECT_EQ(std::vector<std::string>{"scale setSerialPort ControlScale_1 /dev/pts/9"}, transcript.take());

        // A second pass on the same proxy and server after stop.
        ASSERT_TRUE(proxy.init("ZK", false));
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_RESTART,
                  (*proxy.getReceiver())(request("Set serial ports qb", "1.8",
                                                 "<scale_port>/dev/pts/1</scale_port><controlboard_port>/dev/pts/2</controlboard_port>"
                                                 "<lightcurtain_port>/dev/pts/3</lightcurtain_port>",
                                                 2)));
        proxy.stop();
    }
    // A separate object reading the same folder, made after the first configuration object was
    // destroyed.
    ConfigurationImplementation reread(false);
    ASSERT_TRUE(reread.init(folder.cfg(), ""));
    EXPECT_EQ("QB", reread.getValue(ConfigurationKey("FLOW", "MACHINE_TYPE"), std::string()));
    EXPECT_EQ("/dev/pts/1", reread.getValue(ConfigurationKey("SCALE", "1_COMPORT"), std::string()));
    EXPECT_EQ("/dev/pts/2", reread.getValue(ConfigurationKey("CONTROL_BOARD", "1_COMPORT"), std::string()));
    EXPECT_EQ("/dev/pts/3", reread.getValue(ConfigurationKey("LIGHTCURTAIN", "1_COM_PORT"), std::string()));
}

// A configuration that records what is written to it and, when it keeps it,
// answers it from then on, as a new pass reads the stored configuration.
class WrittenConfiguration : public test::FakeConfigurationInterface
{
public:
    using test::FakeConfigurationInterface::setValue;
    // Records every write as 'CATEGORY.NAME=value' under the mutex, since write-backs can run on
    // the process-wide service's thread as well as the test's, and always reports success.
    bool setValue(const ConfigurationKey& key, const std::string& value, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written.push_back(key.getCategory() + "." + key.getName() + "=" + value);
        // Only with keep set does a write change what getValue answers later, the way a fresh pass
        // would read it from storage.
        if (keep)
        {
            set(key.getCategory(), key.getName(), value);
        }
        return true;
    }
    // Off by default, so reads keep returning the configuration the case set up.
    bool keep = false;
    // Returns a copy taken under the lock.
    std::vector<std::string> written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_written;
};

// A write-back queued at a restart while the process-wide service is busy:
// stop writes it, and the service, running after the pass's configuration is
// gone, touches nothing of it.
TEST(POSLinkDeviceTest, AWriteBackQueuedAtStopIsWrittenBeforeItsConfigurationGoes)
{
    test::ScopedLogDirectory logs;
    // Held by pointer so it can be destroyed while the service still has jobs queued.
    std::unique_ptr<WrittenConfiguration> config(new WrittenConfiguration);
    postest::FakeFlowLogic flow;
    test::Transcript transcript;
    test::FakeScale scale(transcript);
    test::FakeWeightDatabase database(transcript);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the process-wide service on this job until release is set, so the posted write-backs
    // cannot run there and only stop can write them.
    IoService::getInstance()->getIoService().post([released] { released.wait(); });
    // The service is released however the test ends.
    std::shared_ptr<void> releaseAtEnd(nullptr, [&release](void*) {
        try
        {
            release.set_value();
        }
        catch (const std::future_error&)
        {
        }
    });
    {
        pos::IoController server;
        pos::MessageProxy proxy(server);
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&scale);
        proxy.setWeightDatabaseControlInterface(&database);
        proxy.setConfigurationInterface(config.get());
        ASSERT_TRUE(proxy.init("ZK", false));
        // Two write-backs queued while the service is blocked; they must come out in this order.
        proxy.postWriteBack({{ConfigurationKey("EXTENDED_FUNCTION", "BARCODE"), "AB12"}});
        proxy.postWriteBack({{ConfigurationKey("LIGHTTOWER", "COMPORT"), "/dev/ttyS3"}});
        // stop writes both before returning, while the configuration is still alive.
        proxy.stop();
    }
    EXPECT_EQ((std::vector<std::string>{"EXTENDED_FUNCTION.BARCODE=AB12", "LIGHTTOWER.COMPORT=/dev/ttyS3"}),
              config->written());
    // The configuration is destroyed while the service still holds whatever was queued for the
    // write-backs.
    config.reset();
    std::promise<void> ran;
    // A marker job posted after everything queued. It runs only once the service has gone through
    // the earlier jobs, so reaching it within 60 seconds shows those jobs ran with the
    // configuration gone and did not hang.
    IoService::getInstance()->getIoService().post([&ran] { ran.set_value(); });
    release.set_value();
    EXPECT_EQ(std::future_status::ready, ran.get_future().wait_for(std::chrono::seconds(60)));
}

// An ack followed by stop is enough for the new scale port to reach the file, even with no SCALE
// section in it beforehand.
TEST(POSLinkDeviceTest, ScalePortWriteBackBeforeStop)
{
    test::TestFolder folder;
    test::TestFolder::write(folder.cfg() + "config.ini", "[CONFIG]\nDATA_DIRECTORY=" + folder.hw() + "\n");
    {
        ConfigurationImplementation config(false);
        ASSERT_TRUE(config.init(folder.cfg(), ""));
        test::Transcript transcript;
        PortScale scale(transcript);
        test::FakeWeightDatabase database(transcript);
        postest::FakeFlowLogic flow;
        pos::IoController server;
        pos::MessageProxy proxy(server);
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&scale);
        proxy.setWeightDatabaseControlInterface(&database);
        proxy.setConfigurationInterface(&config);
        ASSERT_TRUE(proxy.init("ZK", false));
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK,
                  (*proxy.getReceiver())(request("Set serial port zk", "1.8", "<scale_port>/dev/pts/4</scale_port>", 1)));
        proxy.stop();
    }
    ConfigurationImplementation reread(false);
    ASSERT_TRUE(reread.init(folder.cfg(), ""));
    EXPECT_EQ("/dev/pts/4", reread.getValue(ConfigurationKey("SCALE", "1_COMPORT"), std::string()));
}

// Refuses the ports under /dev/ttyUSB9 (names the device check admits that do not open).
bool opens(const std::string& port)
{
    // rfind(prefix, 0) matches only at position 0, which makes this a prefix test: '/dev/ttyUSB97'
    // and '/dev/ttyUSB90' do not open, while '/dev/ttyS5' and '/dev/ttyUSB1' do.
    return port.rfind("/dev/ttyUSB9", 0) != 0;
}

// A light curtain that accepts everything; it takes a Transcript only so that Refusing can build
// it like the other devices.
class FakeCurtain : public LightCurtainInterface
{
public:
    explicit FakeCurtain(test::Transcript&) {}
    bool setSerialPort(const std::string&) override { return true; }
    bool closeCurrentSerialPort() override { return true; }
    void setContourDataSampling(int, bool) override {}
    void setTimestamp(const std::string&) override {}
};

// A device that records each port it is moved to and refuses those that do not open.
template <typename Device>
class Refusing : public Device
{
public:
    // Device(t) requires every wrapped device to be buildable from a Transcript.
    Refusing(test::Transcript& t, const std::string& name) : Device(t), m_t(t), m_name(name) {}
    // Records '<name> <port>' even for a refused port, so a refusal shows as the tried port
    // followed by the line the proxy reopens.
    bool setSerialPort(const std::string& port) override
    {
        m_t.add(m_name + " " + port);
        return opens(port);
    }

private:
    test::Transcript& m_t;
    std::string m_name;
};

class RefusingScale : public test::FakeScale
{
public:
    // certified decides which scale is listed first, and so the id seen in transcripts and in the
    // monitor's status key.
    RefusingScale(test::Transcript& t, bool certified) : test::FakeScale(t), m_t(t), m_certified(certified) {}
    // Records 'scale <id> <port>' and refuses ports under /dev/ttyUSB9.
    bool setSerialPort(const std::string& id, const std::string& port) override
    {
        m_t.add("scale " + id + " " + port);
        return opens(port);
    }
    // The first entry is CertScale_1 (certified) or ControlScale_1 (not); the second is always an
    // uncertified ControlScale_1.
    std::list<std::pair<std::string, bool>> listScales() override
    {
        return {{m_certified ? "CertScale_1" : "ControlScale_1", m_certified}, {"ControlScale_1", false}};
    }

private:
    test::Transcript& m_t;
    bool m_certified;
};

// Holds the process-wide service, so that the posted write-backs are written
// only by the proxy's stop: they lag behind the requests that follow.
class HeldService
{
public:
    // Posts a job that blocks the service until the destructor sets the promise.
    HeldService()
    {
        std::shared_future<void> released = m_release.get_future().share();
        IoService::getInstance()->getIoService().post([released] { released.wait(); });
    }
    // Releases the service; as the first member of PortStation, this runs after every other member
    // of the station is gone.
    ~HeldService() { m_release.set_value(); }

private:
    std::promise<void> m_release;
};

// Picks the interface version a request type is sent with: 3.1 for 'Set config', 3.0 for the light
// tower port request and 1.8 otherwise, the versions the dispatch cases use.
const char* versionOf(const std::string& type)
{
    return type == "Set config" ? "3.1" : type == "Set serial port light tower" ? "3.0" : "1.8";
}

// A station's port devices, which refuse the ports under /dev/ttyUSB9, over a
// proxy with the ports configured: scale /dev/ttyS3, control board
// /dev/ttyS0, light curtain /dev/ttyS1, light tower /dev/ttyS2.
struct PortStation
{
    // towerType goes into LIGHTTOWER.HARDWARE_INTERFACE_TYPE (the cases use CB and LT_CB);
    // certifiedScale picks the scale's name, and scaleOk its monitor status.
    PortStation(const char* towerType, bool certifiedScale, bool scaleOk)
        : scale(transcript, certifiedScale)
        , board(transcript, "board")
        , curtain(transcript, "curtain")
        , tower(transcript, "tower")
        , database(transcript)
        , proxy(server)
    {
        // The status key is 'Scale_' plus the name of the first listed scale, with OK or COMM by
        // scaleOk; the curtain and the board are always OK.
        monitor.statuses["Scale_" + std::string(certifiedScale ? "CertScale_1" : "ControlScale_1")] =
            HardwareStatus(scaleOk ? HardwareStatusType::OK : HardwareStatusType::COMM, "", false);
        monitor.statuses["Light Curtain"] = HardwareStatus(HardwareStatusType::OK, "", false);
        monitor.statuses["ControlBoard"] = HardwareStatus(HardwareStatusType::OK, "", false);
        config.set("SCALE", "1_COMPORT", "/dev/ttyS3");
        config.set("CONTROL_BOARD", "1_COMPORT", "/dev/ttyS0");
        config.set("LIGHTCURTAIN", "1_COM_PORT", "/dev/ttyS1");
        config.set("LIGHTTOWER", "COMPORT", "/dev/ttyS2");
        config.set("LIGHTTOWER", "HARDWARE_INTERFACE_TYPE", towerType);
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&scale);
        proxy.setControlBoardControlInterface(&board);
        proxy.setLightCurtainInterface(&curtain);
        proxy.setLightTowerControlInterface(&tower);
        proxy.setWeightDatabaseControlInterface(&database);
        proxy.setConfigurationInterface(&config);
        proxy.setSystemMonitorControlInterface(&monitor);
        // No pause between port switches, so the cases run without waiting.
        proxy.setPortSwitchPause(std::chrono::milliseconds(0));
    }
    // Each call goes to the receiver directly, with the version versionOf picks for the type.
    Result send(const std::string& type, const std::string& parameters, int id)
    {
        return (*proxy.getReceiver())(request(type, versionOf(type), parameters, id));
    }

    // First member, built before and destroyed after all others, so the service stays blocked for
    // the whole life of the station.
    HeldService held;
    // Declared before the devices, which keep references to it.
    test::Transcript transcript;
    RefusingScale scale;
    Refusing<test::FakeControlBoard> board;
    Refusing<FakeCurtain> curtain;
    Refusing<test::FakeLightTower> tower;
    test::FakeWeightDatabase database;
    postest::FakeFlowLogic flow;
    postest::FakeSystemMonitor monitor;
    WrittenConfiguration config;
    pos::IoController server;
    // Last, after the server it refers to and the interfaces it is handed.
    pos::MessageProxy proxy;
};

// Parameters of a 'Set config' request setting category.name to value.
std::string setConfig(const std::string& category, const std::string& name, const std::string& value)
{
    return "<value>" + value + "</value><name>" + name + "</name><category>" + category + "</category>";
}

// Parameters of 'Set serial ports qb', in the order scale, control board, light curtain.
std::string qbPorts(const std::string& scale, const std::string& board, const std::string& curtain)
{
    return "<scale_port>" + scale + "</scale_port><controlboard_port>" + board +
           "</controlboard_port><lightcurtain_port>" + curtain + "</lightcurtain_port>";
}

// The record filed when a 'Set config' port change is refused; the light tower's own request files
// none.
const char* const PORT_NAK = "206 Nak due to failing to set serial ports in hardware";

// Every route that changes a port tries the new one first; a refused port
// gives the device the line it had (the control board's, for a tower wired to
// it) and nothing is written. A scale already working on the port is left alone.
TEST(POSLinkDeviceTest, PortChangesTryTheNewPortAndReopenThePreviousLine)
{
    test::ScopedLogDirectory logs;
    // result is the receiver's expected result as an int, written the writes seen after stop, and
    // record the recordFor text.
    struct PortCase
    {
        const char* name;
        const char* type;
        std::string parameters;
        const char* towerType;
        bool certifiedScale;
        bool scaleOk;
        int result;
        std::vector<std::string> transcript;
        std::vector<std::string> written;
        const char* record;
        // Port changes made before, which succeed.
        std::vector<std::pair<std::string, std::string>> before = {};
    };
    // E.g. 'tower on the board refused' with tower type CB reopens /dev/ttyS0, the board's
    // configured line, while with LT_CB the tower reopens its own /dev/ttyS2.
    const std::vector<PortCase> cases = {
        {"board refused", "Set config", setConfig("CONTROL_BOARD", "1_COMPORT", "/dev/ttyUSB97"), "LT_CB", false, true,
         1, {"board /dev/ttyUSB97", "board /dev/ttyS0"}, {}, PORT_NAK},
        {"curtain refused", "Set config", setConfig("LIGHTCURTAIN", "1_COM_PORT", "/dev/ttyUSB97"), "LT_CB", false, true,
         1, {"curtain /dev/ttyUSB97", "curtain /dev/ttyS1"}, {}, PORT_NAK},
        {"tower on the board refused", "Set config", setConfig("LIGHTTOWER", "COMPORT", "/dev/ttyUSB97"), "CB", false,
         true, 1, {"tower /dev/ttyUSB97", "tower /dev/ttyS0"}, {}, PORT_NAK},
        {"tower board refused", "Set config", setConfig("LIGHTTOWER", "COMPORT", "/dev/ttyUSB97"), "LT_CB", false, true,
         1, {"tower /dev/ttyUSB97", "tower /dev/ttyS2"}, {}, PORT_NAK},
        {"tower on the board refused, own request", "Set serial port light tower",
         "<light_tower_port>/dev/ttyUSB97</light_tower_port>", "CB", false, true, 1,
         {"tower /dev/ttyUSB97", "tower /dev/ttyS0"}, {}, NONE},
        {"tower board refused, own request", "Set serial port light tower",
         "<light_tower_port>/dev/ttyUSB97</light_tower_port>", "LT_CB", false, true, 1,
         {"tower /dev/ttyUSB97", "tower /dev/ttyS2"}, {}, NONE},
        {"tower board moved", "Set serial port light tower", "<light_tower_port>/dev/ttyS5</light_tower_port>", "LT_CB",
         false, true, 0, {"tower /dev/ttyS5"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}, NONE},
        {"scale on its port", "Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS3"), "LT_CB", false, true, 0, {},
         {"SCALE.1_COMPORT=/dev/ttyS3"}, NONE},
        {"scale on its port, not ok", "Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS3"), "LT_CB", false, false,
         0, {"scale ControlScale_1 /dev/ttyS3"}, {"SCALE.1_COMPORT=/dev/ttyS3"}, NONE},
        {"certified scale on its port", "Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS3"), "LT_CB", true, true,
         0, {}, {"SCALE.1_COMPORT=/dev/ttyS3"}, NONE},
        {"certified scale moved", "Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS6"), "LT_CB", true, true, 0,
         {"scale CertScale_1 /dev/ttyS6"}, {"SCALE.1_COMPORT=/dev/ttyS6"}, NONE},
        {"scale on its port, zk request", "Set serial port zk", "<scale_port>/dev/ttyS3</scale_port>", "LT_CB", false,
         true, 0, {}, {}, NONE},
        // The tower moved the board without writing the board's key: a refusal
        // gives the board the line it was moved to, on every route.
        {"tower on the board refused after a move", "Set config", setConfig("LIGHTTOWER", "COMPORT", "/dev/ttyUSB97"),
         "CB", false, true, 1, {"tower /dev/ttyUSB97", "tower /dev/ttyS5"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}, PORT_NAK,
         {{"Set serial port light tower", "<light_tower_port>/dev/ttyS5</light_tower_port>"}}},
        {"board refused after a tower move", "Set config", setConfig("CONTROL_BOARD", "1_COMPORT", "/dev/ttyUSB97"), "CB",
         false, true, 1, {"board /dev/ttyUSB97", "board /dev/ttyS5"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}, PORT_NAK,
         {{"Set serial port light tower", "<light_tower_port>/dev/ttyS5</light_tower_port>"}}},
    };
    // Ids start at 9501; the before steps take ids too, so every request in the test has its own.
    int id = 9500;
    for (const PortCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++id;
        // A new station per case, so no port change carries over from one case to the next.
        PortStation station(c.towerType, c.certifiedScale, c.scaleOk);
        ASSERT_TRUE(station.proxy.init("ZK", false));
        for (const auto& change : c.before)
        {
            // Each earlier change must be acked, or the case would not test what it names.
            EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK, station.send(change.first, change.second, ++id));
        }
        // Drops the before steps' device calls.
        station.transcript.take();
        // Sent with the id the before loop left.
        const Result result = station.send(c.type, c.parameters, id);
        // Stopped before the writes are read because, with the service held, only stop writes the
        // queued write-backs.
        station.proxy.stop();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.transcript, station.transcript.take());
        EXPECT_EQ(c.written, station.config.written());
        EXPECT_EQ(c.record, recordFor(result, id));
    }
}

// Each device's port change remembers the line the device is on, whatever
// route moved it and before its key is written: a refused change reopens that
// line, the shortcut of a request for the ports the devices are on compares
// with it, and a "Set config" write follows what earlier requests queued. A
// new pass starts from the configuration. An acked change leaves its ports
// stored, even where the devices were on them already, and the writes made at
// once (a model switch, "Set config") come after those queued before them:
// a new pass on the stored configuration finds the devices on the ports the
// POS was told are in force.
TEST(POSLinkDeviceTest, ARefusedChangeReopensTheLineTheDeviceIsOn)
{
    // Each case runs its steps, optionally restarts the proxy, then checks the step's result,
    // device calls and writes. When stored ports are given, the configuration keeps writes. The
    // same ports are then asked for again in this pass and after a restart on the stored model,
    // and neither request moves a device or writes anything more.
    test::ScopedLogDirectory logs;
    struct Step
    {
        std::string type;
        std::string parameters;
        int result;
    };
    // newPass restarts the same proxy; a non-empty stored also turns on keeping writes.
    struct LineCase
    {
        const char* name;
        const char* systemType;
        const char* towerType;
        std::vector<Step> before;
        bool newPass; // the proxy restarts after the steps before
        Step step;
        std::vector<std::string> transcript;
        std::vector<std::string> written;
        // The scale's, the board's and the curtain's port read by a new pass
        // after the step; the configuration then keeps what is written.
        std::vector<std::string> stored = {};
    };
    // Ports a full QB move puts the scale, the board and the curtain on.
    const std::string moved = qbPorts("/dev/ttyS7", "/dev/ttyS6", "/dev/ttyS8");
    // The writes that move produces, in scale, board, curtain order.
    const std::string movedWritten[] = {"SCALE.1_COMPORT=/dev/ttyS7", "CONTROL_BOARD.1_COMPORT=/dev/ttyS6",
                                        "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS8"};
    // The board refuses its port: the scale and the curtain stay on theirs.
    const Step halfMoved{"Set serial ports qb", qbPorts("/dev/ttyS7", "/dev/ttyUSB97", "/dev/ttyS8"), 1};
    // Moves the tower to /dev/ttyS5; with tower type CB this also moves the board there without
    // writing the board's key.
    const Step towerMoved{"Set serial port light tower", "<light_tower_port>/dev/ttyS5</light_tower_port>", 0};
    // E.g. in 'curtain refused after a refused request', the half move left the curtain on
    // /dev/ttyS8 with nothing written, so the refused 'Set config' reopens /dev/ttyS8, not the
    // configured /dev/ttyS1. In 'tower refused in a new pass', the restart begins again from the
    // configuration, which did not keep /dev/ttyS5, so /dev/ttyS2 is reopened.
    const std::vector<LineCase> cases = {
        {"configured ports while the tower holds the board elsewhere", "QB", "CB", {towerMoved}, false,
         {"Set serial ports qb", qbPorts("/dev/ttyS3", "/dev/ttyS0", "/dev/ttyS1"), 0},
         {"scale ControlScale_1 /dev/ttyS3", "board /dev/ttyS0", "curtain /dev/ttyS1"},
         {"LIGHTTOWER.COMPORT=/dev/ttyS5", "SCALE.1_COMPORT=/dev/ttyS3", "CONTROL_BOARD.1_COMPORT=/dev/ttyS0",
          "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS1"}},
        {"the ports the devices were moved to", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set serial ports qb", moved, 0}, {}, {movedWritten[0], movedWritten[1], movedWritten[2]},
         {"/dev/ttyS7", "/dev/ttyS6", "/dev/ttyS8"}},
        {"curtain refused after a move", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set config", setConfig("LIGHTCURTAIN", "1_COM_PORT", "/dev/ttyUSB98"), 1},
         {"curtain /dev/ttyUSB98", "curtain /dev/ttyS8"}, {movedWritten[0], movedWritten[1], movedWritten[2]}},
        {"curtain refused after a refused request", "QB", "LT_CB", {halfMoved}, false,
         {"Set config", setConfig("LIGHTCURTAIN", "1_COM_PORT", "/dev/ttyUSB98"), 1},
         {"curtain /dev/ttyUSB98", "curtain /dev/ttyS8"}, {}},
        {"scale refused after a refused request", "QB", "LT_CB", {halfMoved}, false,
         {"Set serial ports qb", qbPorts("/dev/ttyUSB98", "/dev/ttyS0", "/dev/ttyS8"), 1},
         {"scale ControlScale_1 /dev/ttyUSB98", "scale ControlScale_1 /dev/ttyS7", "board /dev/ttyS0",
          "curtain /dev/ttyS8"},
         {}},
        {"scale set back to its configured port", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS3"), 0}, {"scale ControlScale_1 /dev/ttyS3"},
         {movedWritten[0], movedWritten[1], movedWritten[2], "SCALE.1_COMPORT=/dev/ttyS3"}},
        {"scale set back by its own request", "VN", "LT_CB",
         {{"Set serial port zk", "<scale_port>/dev/ttyS7</scale_port>", 0}}, false,
         {"Set serial port zk", "<scale_port>/dev/ttyS3</scale_port>", 0}, {"scale ControlScale_1 /dev/ttyS3"},
         {"SCALE.1_COMPORT=/dev/ttyS7", "SCALE.1_COMPORT=/dev/ttyS3"}},
        {"tower refused after its own move", "QB", "LT_CB", {towerMoved}, false,
         {"Set config", setConfig("LIGHTTOWER", "COMPORT", "/dev/ttyUSB98"), 1},
         {"tower /dev/ttyUSB98", "tower /dev/ttyS5"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}},
        {"tower refused by its own request after its move", "QB", "LT_CB", {towerMoved}, false,
         {"Set serial port light tower", "<light_tower_port>/dev/ttyUSB98</light_tower_port>", 1},
         {"tower /dev/ttyUSB98", "tower /dev/ttyS5"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}},
        {"tower refused in a new pass", "QB", "LT_CB", {towerMoved}, true,
         {"Set serial port light tower", "<light_tower_port>/dev/ttyUSB98</light_tower_port>", 1},
         {"tower /dev/ttyUSB98", "tower /dev/ttyS2"}, {"LIGHTTOWER.COMPORT=/dev/ttyS5"}},
        {"ports a refused request left the devices on", "QB", "LT_CB", {halfMoved}, false,
         {"Set serial ports qb", qbPorts("/dev/ttyS7", "/dev/ttyS0", "/dev/ttyS8"), 0}, {},
         {"SCALE.1_COMPORT=/dev/ttyS7", "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS8"},
         {"/dev/ttyS7", "/dev/ttyS0", "/dev/ttyS8"}},
        {"ports a tower on the board left it on", "QB", "CB", {towerMoved}, false,
         {"Set serial ports qb", qbPorts("/dev/ttyS3", "/dev/ttyS5", "/dev/ttyS1"), 0}, {},
         {"LIGHTTOWER.COMPORT=/dev/ttyS5", "CONTROL_BOARD.1_COMPORT=/dev/ttyS5"},
         {"/dev/ttyS3", "/dev/ttyS5", "/dev/ttyS1"}},
        {"switch to Zelkan after a move", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set serial port zk", "<scale_port>/dev/ttyS9</scale_port>", 3}, {},
         {movedWritten[0], movedWritten[1], movedWritten[2], "FLOW.MACHINE_TYPE=ZK", "SCALE.1_COMPORT=/dev/ttyS9"},
         {"/dev/ttyS9", "/dev/ttyS6", "/dev/ttyS8"}},
        {"switch to Quobel after a move", "ZK", "LT_CB",
         {{"Set serial port zk", "<scale_port>/dev/ttyS7</scale_port>", 0}}, false,
         {"Set serial ports qb", qbPorts("/dev/ttyS9", "/dev/ttyS6", "/dev/ttyS8"), 3}, {},
         {"SCALE.1_COMPORT=/dev/ttyS7", "FLOW.MACHINE_TYPE=QB", "SCALE.1_COMPORT=/dev/ttyS9",
          "CONTROL_BOARD.1_COMPORT=/dev/ttyS6", "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS8"},
         {"/dev/ttyS9", "/dev/ttyS6", "/dev/ttyS8"}},
        // After a move, so that the line a device was moved to by "Set config"
        // is the one asked about next, not the one of the move before.
        {"scale moved by Set config after a move", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set config", setConfig("SCALE", "1_COMPORT", "/dev/ttyS4"), 0}, {"scale ControlScale_1 /dev/ttyS4"},
         {movedWritten[0], movedWritten[1], movedWritten[2], "SCALE.1_COMPORT=/dev/ttyS4"},
         {"/dev/ttyS4", "/dev/ttyS6", "/dev/ttyS8"}},
        {"board moved by Set config after a move", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set config", setConfig("CONTROL_BOARD", "1_COMPORT", "/dev/ttyS4"), 0}, {"board /dev/ttyS4"},
         {movedWritten[0], movedWritten[1], movedWritten[2], "CONTROL_BOARD.1_COMPORT=/dev/ttyS4"},
         {"/dev/ttyS7", "/dev/ttyS4", "/dev/ttyS8"}},
        {"curtain moved by Set config after a move", "QB", "LT_CB", {{"Set serial ports qb", moved, 0}}, false,
         {"Set config", setConfig("LIGHTCURTAIN", "1_COM_PORT", "/dev/ttyS4"), 0}, {"curtain /dev/ttyS4"},
         {movedWritten[0], movedWritten[1], movedWritten[2], "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS4"},
         {"/dev/ttyS7", "/dev/ttyS6", "/dev/ttyS4"}},
    };
    // Ids start at 9701, and every request, repeats included, takes the next one.
    int id = 9700;
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An uncertified scale reported OK.
        PortStation station(c.towerType, false, true);
        // Writes are kept only where the case checks stored ports, so the other cases keep reading
        // the original configuration.
        station.config.keep = !c.stored.empty();
        ASSERT_TRUE(station.proxy.init(c.systemType, false));
        for (const Step& step : c.before)
        {
            EXPECT_EQ(step.result, station.send(step.type, step.parameters, ++id)) << step.type;
        }
        // A new pass on the same station: stop, then init with the same model.
        if (c.newPass)
        {
            station.proxy.stop();
            ASSERT_TRUE(station.proxy.init(c.systemType, false));
        }
        // Drops the before steps' device calls.
        station.transcript.take();
        EXPECT_EQ(c.step.result, station.send(c.step.type, c.step.parameters, ++id));
        EXPECT_EQ(c.transcript, station.transcript.take());
        // The request for the stored ports, on the model it is for: the
        // devices are on them already.
        auto askForStored = [&](const std::string& model) {
            // QB asks for all three stored ports and any other model only the scale's; each
            // request is expected to give 0.
            const Step again = model == "QB"
                                   ? Step{"Set serial ports qb", qbPorts(c.stored[0], c.stored[1], c.stored[2]), 0}
                                   : Step{"Set serial port zk", "<scale_port>" + c.stored[0] + "</scale_port>", 0};
            EXPECT_EQ(again.result, station.send(again.type, again.parameters, ++id));
        };
        // Only for cases that store ports and whose step is expected to give 0; a step with
        // another result, such as a model switch, is checked only after a restart.
        if (!c.stored.empty() && c.step.result == 0)
        {
            // In this pass, on the lines the steps left the devices on.
            askForStored(c.systemType);
            EXPECT_EQ(std::vector<std::string>{}, station.transcript.take()) << "the devices were moved in this pass";
        }
        // Stop writes what is queued before the comparison; the repeat request just made must have
        // added nothing.
        station.proxy.stop();
        EXPECT_EQ(c.written, station.config.written());
        // Cases without stored ports end here.
        if (c.stored.empty())
        {
            continue;
        }
        // A restart: the new pass, of the model stored, takes the devices as
        // on the stored ports, so a request for them changes nothing.
        auto stored = [&station](const char* section, const char* key, const char* otherwise) {
            // Reads through the keeping configuration, falling back to otherwise when the key was
            // never set.
            return station.config.getValue(ConfigurationKey(section, key), std::string(otherwise));
        };
        // The stored ports must match the case's, read in scale, board, curtain order.
        EXPECT_EQ(c.stored, (std::vector<std::string>{stored("SCALE", "1_COMPORT", ""),
                                                      stored("CONTROL_BOARD", "1_COMPORT", ""),
                                                      stored("LIGHTCURTAIN", "1_COM_PORT", "")}));
        // The model a restart would run: the written FLOW.MACHINE_TYPE after a switch, otherwise
        // the case's own. E.g. 'switch to Zelkan after a move' gives ZK, so the repeat is a zk
        // request for /dev/ttyS9.
        const std::string model = stored("FLOW", "MACHINE_TYPE", c.systemType);
        // A new pass on the stored configuration with the same devices.
        ASSERT_TRUE(station.proxy.init(model, false));
        askForStored(model);
        station.proxy.stop();
        // The repeat in the new pass moved no device.
        EXPECT_EQ(std::vector<std::string>{}, station.transcript.take()) << "the devices were moved in the new pass";
        // The repeat also wrote nothing, so the list is still exactly the case's.
        EXPECT_EQ(c.written, station.config.written()) << "written in the new pass";
    }
}

// The shortcut of a request for the ports the devices are on logs what it
// does: the command ignored when every key names its port already, otherwise
// the keys it stores.
TEST(POSLinkDeviceTest, TheShortcutForThePortsTheDevicesAreOnLogsWhatItStores)
{
    test::ScopedLogDirectory logs;
    // Logged when every key already holds its port.
    const std::string ignored = "Ports in command equals configured ports and devices are Ok, hence command is ignored";
    // Start of the log line that names the stored keys; the keys follow on the same line.
    const std::string stored = "Devices are Ok on the ports in command, hence ports are only stored:";
    struct ShortcutCase
    {
        const char* name;
        const char* towerType;
        std::pair<std::string, std::string> before;
        std::string ports;
        std::string line;
        std::vector<std::string> written;
    };
    // The first case uses the configured ports, so only the ignored line appears. The others
    // follow a change that left devices on lines never written, so the shortcut stores just those
    // keys, e.g. the scale and the curtain after a half move.
    const std::vector<ShortcutCase> cases = {
        {"the configured ports", "LT_CB", {}, qbPorts("/dev/ttyS3", "/dev/ttyS0", "/dev/ttyS1"), ignored, {}},
        {"ports a refused request left the devices on", "LT_CB",
         {"Set serial ports qb", qbPorts("/dev/ttyS7", "/dev/ttyUSB97", "/dev/ttyS8")},
         qbPorts("/dev/ttyS7", "/dev/ttyS0", "/dev/ttyS8"),
         stored + " SCALE.1_COMPORT=/dev/ttyS7 LIGHTCURTAIN.1_COM_PORT=/dev/ttyS8",
         {"SCALE.1_COMPORT=/dev/ttyS7", "LIGHTCURTAIN.1_COM_PORT=/dev/ttyS8"}},
        {"ports a tower on the board left it on", "CB",
         {"Set serial port light tower", "<light_tower_port>/dev/ttyS5</light_tower_port>"},
         qbPorts("/dev/ttyS3", "/dev/ttyS5", "/dev/ttyS1"), stored + " CONTROL_BOARD.1_COMPORT=/dev/ttyS5",
         {"LIGHTTOWER.COMPORT=/dev/ttyS5", "CONTROL_BOARD.1_COMPORT=/dev/ttyS5"}},
    };
    int id = 9900;
    for (const ShortcutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PortStation station(c.towerType, false, true);
        ASSERT_TRUE(station.proxy.init("QB", false));
        // Optional setup request; its result is not checked.
        if (!c.before.first.empty())
        {
            station.send(c.before.first, c.before.second, ++id);
        }
        station.transcript.take();
        // Log length before the request, so only what this request logs is searched.
        const std::size_t from = logs.text().size();
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK, station.send("Set serial ports qb", c.ports, ++id));
        station.proxy.stop();
        // Neither branch of the shortcut moves a device.
        EXPECT_EQ(std::vector<std::string>{}, station.transcript.take()) << "a device was moved";
        EXPECT_EQ(c.written, station.config.written());
        const std::string log = logs.text().substr(from);
        // The expected line must end at a newline, so a key listed beyond the expected ones fails
        // the match.
        EXPECT_NE(std::string::npos, log.find(c.line + "\n")) << log;
        // Exactly one of the two messages appears, the one the case expects.
        EXPECT_EQ(c.line == ignored, log.find(ignored) != std::string::npos) << log;
        EXPECT_EQ(c.line != ignored, log.find(stored) != std::string::npos) << log;
    }
}

// Runs a full module over TCP. A first 'Get weight' is acked and answered with the reported
// weight; a second sent right after the POS's reply gets a nak 203 for sending too often.
TEST(POSLinkDeviceTest, TwoWeightRequestsWithinASecond)
{
    test::ScopedLogDirectory logs;
    nettest::NegotiatedVersion version(5.0f);
    test::FakeConfigurationInterface config;
    // Default API version 5.0 and a single bind retry, so a taken port fails quickly and the next
    // free port is tried.
    config.set("POS_INTERFACE", "DEFAULT_API_VERSION", "5.0");
    config.set("POS_INTERFACE", "SERVER_SOCKET_BIND_RETRIES", "1");
    test::Transcript transcript;
    test::FakeScale scale(transcript);
    test::FakeWeightDatabase database(transcript);
    postest::FakeFlowLogic flow;
    // Holds the current module across the retries of the port search.
    std::unique_ptr<POS_Interface> started;
    // Again on another port when the one chosen was taken before the bind.
    const uint16_t port = nettest::startOnFreePort([&](uint16_t chosen) {
        // Stops the previous attempt's module before a new one replaces it.
        if (started)
        {
            started->stop();
        }
        started.reset(new POS_Interface());
        config.set("POS_INTERFACE", "POS_PORT", std::to_string(chosen));
        started->setConfigurationInterface(&config);
        started->setFlowLogicControlInterface(&flow);
        started->setScaleInterface(&scale);
        started->setWeightDatabaseControlInterface(&database);
        if (!started->init("ZK"))
        {
            return false;
        }
        started->start();
        // A port taken by someone else between choosing and binding shows up as a different
        // listening port, and the attempt fails.
        return started->getIoController().getListeningPort() == chosen;
    });
    // 0 means every attempt failed.
    ASSERT_NE(0, port);
    POS_Interface& module = *started;
    // The weight is reported through the scale adapter before the POS connects; the proxy answers
    // 'Get weight' with it.
    module.getScaleObserverInterface()->notifyWeight("ControlScale_1", 1234);
    nettest::TestPeer pos;
    ASSERT_TRUE(pos.connect(port));
    // Frames sent raw over the socket, with interface version 3.8 and empty parameters.
    auto frame = [](int id) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.8</interface_version><message><id>" +
               std::to_string(id) + "</id><type>Get weight</type><parameters/></message></ZARN_SCO>";
    };
    // The first request gets an ack, then a 'Weight' message whose ref id is the request's id 1
    // and whose weight_scale_1 is 1234.
    ASSERT_TRUE(pos.send(frame(1)));
    std::unique_ptr<pos::XmlMessage> reply = nettest::readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    std::unique_ptr<pos::XmlMessage> weight = nettest::readMessage(pos);
    ASSERT_NE(nullptr, weight);
    EXPECT_EQ("Weight", weight->getType());
    EXPECT_EQ(1234, weight->getIntParameter("weight_scale_1"));
    EXPECT_EQ(1, weight->getRefId().m_value);
    // The POS replies to the weight message before asking again.
    ASSERT_TRUE(pos.send(nettest::replyFrame(true, weight->getId())));
    // The second request, sent at once, is refused with a nak carrying error 203.
    ASSERT_TRUE(pos.send(frame(2)));
    reply = nettest::readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("nak", reply->getType());
    EXPECT_EQ(203, reply->getIntParameter("error_code"));
    EXPECT_EQ("Nak due to sending message too frequent", reply->getStringParameter("description"));
    // Explicit stop; the destructor then finds the module stopped and does not stop it again.
    module.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
