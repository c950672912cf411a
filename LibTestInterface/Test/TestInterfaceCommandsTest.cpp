/*
 * Drives the test-interface message proxy directly through its receiver, with no socket, and
 * checks how each command type is answered and which hook or observer call it makes. One table row
 * per command holds the parameters, the answer and recorded calls when every hook and one observer
 * are set, and the answer when none are. A single HookRecorder stands in for every hook and
 * observer and records each call as text, so expectations compare whole call lists. Further tests
 * cover failing hooks, bad input that closes the connection, and edge cases of single commands.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Source/IoController.h"
#include "LibTestInterface/Source/MessageProxy.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"
#include "LibTestInterface/Test/TestHookRecorder.h"

namespace zarn {
namespace sco {
namespace {

// Short names for the receiver results; CLOSE is the result bad input and unknown types get.
typedef IoControllerServer::Receiver::Result Result;
const Result ACK = IoControllerServer::Receiver::RESULT_ACK;
const Result NAK = IoControllerServer::Receiver::RESULT_NAK;
const Result CLOSE = IoControllerServer::Receiver::RESULT_CLOSE_CONNECTION;

// Parameters as ordered name/value text pairs, set on the message in this order.
typedef std::vector<std::pair<std::string, std::string>> Params;

// Every request gets id 7; the relay row and the relay edge case expect that id to come through,
// as in relayMessage(Delete databases and restart,7).
pos::XmlMessage makeMessage(const std::string& type, const Params& params)
{
    pos::XmlMessage message;
    message.setType(type);
    message.setId(7);
    for (const auto& p : params)
    {
        message.setParameter(p.first, p.second);
    }
    return message;
}

// One command type with its parameters and its outcome in the two setups.
struct Row
{
    std::string type;
    Params params;
    Result withHooks;
    std::vector<std::string> calls;   // with every hook set and one observer
    Result withoutHooks;              // no hook, no observer: nothing is called
};

// Built once in a function-local static and shared by every test. The first 22 rows answer NAK
// when their hook is missing; the other 28 answer ACK either way. Parameters are looked up by
// name, not position: Insert currency sets number_of_units, money_type and denomination but
// expects insertCurrency(200,1,3). Some values are converted before the hook: min_pos 70000
// arrives as 4464, and sensor_activated true arrives as 0.
const std::vector<Row>& dispatchRows()
{
    const Params sensor{{"sensor_id", "LC1"}};
    static const std::vector<Row> rows = {
        {"Set weight", {{"goal_weight", "1500"}, {"transition_duration", "2000"}}, ACK, {"setWeight(ControlScale_1,1500,2000)"}, NAK},
        {"Set unstable", {{"peak_weight", "30"}, {"unstable_duration", "4"}}, ACK, {"setUnstable(ControlScale_1,30,4)"}, NAK},
        {"LC object enter", {{"lc_id", "2"}}, ACK, {"simulateObjectEnter(2)"}, NAK},
        {"LC object leave", {{"lc_id", "3"}}, ACK, {"simulateObjectLeave(3)"}, NAK},
        {"LC object details", {{"min_pos", "70000"}, {"lc_id", "1"}}, ACK, {"setObjectDetails(1,4464)"}, NAK},
        {"LC contour path", {{"contour_path", "/tmp/c"}}, ACK, {"setContourDataPath(/tmp/c)"}, NAK},
        {"Set cam image", {{"img_filepath", "a.png"}, {"cam_name", "cam1"}}, ACK, {"setCamImage(cam1,a.png)"}, NAK},
        {"Set cam stream", {{"img_filepath", "b.png"}, {"cam_name", "cam2"}}, ACK, {"setCamStreamImage(cam2,b.png)"}, NAK},
        {"Cam connerror", {{"cam_connect", "true"}, {"cam_name", "cam3"}}, ACK, {"setCamConnection(cam3,true)"}, NAK},
        {"Set lsc image", {{"lsc_filepath", "l.png"}, {"lsc_name", "lsc"}}, ACK, {"setLscImage(lsc,l.png)"}, NAK},
        {"NIR sample", {{"notify_now", "true"}, {"sample_path", "s"}, {"is_air", "false"}, {"depth", "9"}}, ACK, {"setNirSample(9,false,s,true)"}, NAK},
        {"VIS sample", {{"notify_now", "false"}, {"sample_path", "v"}, {"is_air", "true"}, {"depth", "8"}}, ACK, {"setVisSample(8,true,v,false)"}, NAK},
        {"NIR white ref", {{"ref_timeout", "5"}, {"sample_path", "w"}, {"depth", "1"}}, ACK, {"setNirWhiteRef(1,w,5)"}, NAK},
        {"VIS white ref", {{"ref_timeout", "6"}, {"sample_path", "x"}, {"depth", "2"}}, ACK, {"setVisWhiteRef(2,x,6)"}, NAK},
        {"NIR dark ref", {{"ref_timeout", "7"}, {"sample_path", "y"}, {"depth", "3"}}, ACK, {"setNirDarkRef(3,y,7)"}, NAK},
        {"VIS dark ref", {{"ref_timeout", "8"}, {"sample_path", "z"}, {"depth", "4"}}, ACK, {"setVisDarkRef(4,z,8)"}, NAK},
        {"Reader found barcode", {{"barcode", "4001"}, {"id", "r1"}}, ACK, {"setFoundBarcode(r1,4001)"}, NAK},
        {"Cash hw connection status", {{"connection_status", "2"}}, ACK, {"setConnectionStatus(2)"}, NAK},
        {"Insert currency", {{"number_of_units", "3"}, {"money_type", "1"}, {"denomination", "200"}}, ACK, {"insertCurrency(200,1,3)"}, NAK},
        {"Cash operation failure", {{"failure_details", "jam"}, {"failure_id", "4"}}, ACK, {"setCashOperationFailure(4,jam)"}, NAK},
        {"Set photo sensor state", {{"sensor_activated", "true"}, {"sensor_id", "10"}}, ACK, {"setPhotoSensorState(10,0)"}, NAK},
        {"Delete databases and restart", {}, ACK, {"relayMessage(Delete databases and restart,7)"}, NAK},
        {"Start test flow", {}, ACK, {}, ACK},
        {"Trig weightdatabase", {{"selection_type", "1"}, {"timestamp", "2026"}}, ACK, {"triggerDatabaseSynchronization(2026)"}, ACK},
        {"Sample Nir", {}, ACK, {"nirSampleRequest()"}, ACK},
        {"Sample Vis", {}, ACK, {"visSampleRequest()"}, ACK},
        {"Stop Spectro sampling", {}, ACK, {"stopSpectroSamplingRequest()"}, ACK},
        {"Sample Spectro with belt run", {}, ACK, {"spectrometerSampleRequestWithBeltRun()"}, ACK},
        {"Sample Line scanner with belt run", sensor, ACK, {"lineScannerSampleRequestWithBeltRun(LC1)"}, ACK},
        {"Sample Camera", sensor, ACK, {"cameraSampleRequest(LC1)"}, ACK},
        {"Sample Camera with belt run", sensor, ACK, {"cameraSampleRequestWithBeltRun(LC1)"}, ACK},
        {"Sample Light curtain with belt run", sensor, ACK, {"lightCurtainSampleRequestWithBeltRun(LC1)"}, ACK},
        {"Control belt", {{"run", "true"}, {"sensor_id", "b1"}}, ACK, {"beltControlRequest(b1,true)"}, ACK},
        {"Control all belts", {{"run", "false"}}, ACK, {"beltControlAllRequest(false)"}, ACK},
        {"Sample all with belt run", {}, ACK, {"sampleAllRequest()"}, ACK},
        {"Move reference arm", {}, ACK, {"moveReferenceArmRequest()"}, ACK},
        {"Move divider arm", {}, ACK, {"moveDividerArmRequest()"}, ACK},
        {"Show timestamp pictures", {{"timestamp", "t1"}}, ACK, {"showTimestampPicturesRequest(t1)"}, ACK},
        {"Get firmware versions", {}, ACK, {"getFirmwareVersionsRequest()"}, ACK},
        {"Automatic calibration request", {}, ACK, {"automaticCalibrationRequest()"}, ACK},
        {"Control light tower", {{"optional_output", "true"}, {"state", "5"}}, ACK, {"lightTowerControlRequest(5,true)"}, ACK},
        {"Start accepting currency", {}, ACK, {"startAcceptingCurrencyRequest()"}, ACK},
        {"Stop accepting currency", {}, ACK, {"stopAcceptingCurrencyRequest()"}, ACK},
        {"Unload currency", {{"unload_type", "1"}, {"number_of_units", "2"}, {"denomination", "50"}, {"money_type", "3"}}, ACK, {"unloadCurrencyRequest(3,50,2,1)"}, ACK},
        {"Administrator control request", {{"admin_control_operation", "4"}, {"admin_control_target", "6"}}, ACK, {"administratorControlRequest(6,4)"}, ACK},
        {"Get internal inventory structure", {}, ACK, {"getInternalInventoryStructureRequest()"}, ACK},
        {"Reset", {}, ACK, {"resetRequest()"}, ACK},
        {"Get version", {}, ACK, {"versionRequest()"}, ACK},
        {"Control speaker", {{"command", "2"}}, ACK, {"controlSpeakerRequest(2)"}, ACK},
        {"Toggle service mode", {}, ACK, {}, ACK},
    };
    return rows;
}

class TestCommandsTest : public ::testing::Test
{
protected:
    // proxy is built from server and status, which are declared before it and so already exist
    // when members are constructed in declaration order.
    TestCommandsTest() : proxy(server, status) {}

    // Points every hardware test interface of the proxy at the one recorder; observers are added
    // separately with addTestInterfaceObserver.
    void setAllHooks()
    {
        proxy.setScaleTestInterface(&hooks);
        proxy.setLightCurtainTestInterface(&hooks);
        proxy.setCameraModuleTestInterface(&hooks);
        proxy.setSpectrometerTestInterface(&hooks);
        proxy.setBarcodeReaderTestInterface(&hooks);
        proxy.setPayHWTestInterface(&hooks);
        proxy.setControlboardMKIITestInterface(&hooks);
        proxy.setLineScanCameraTestInterface(&hooks);
        proxy.setTormelControlInterface(&hooks);
        proxy.setWeightDatabaseTestInterface(&hooks);
    }
    // Calls the proxy's receiver functor on a freshly made message and returns its result, as the
    // server would for an incoming document.
    Result receive(const std::string& type, const Params& params = Params())
    {
        return (*proxy.getReceiver())(makeMessage(type, params));
    }

    // Declared first, so the log directory is in place before the other members are built; tests
    // read its text to check log lines.
    test::ScopedLogDirectory logs;
    test::IoController server;
    TestInterfaceHardwareStatus status;
    test::MessageProxy proxy;
    testlink::HookRecorder hooks;
};

TEST_F(TestCommandsTest, EveryRowWithItsHookCallsItWithTheMessagesParameters)
{
    setAllHooks();
    proxy.addTestInterfaceObserver(&hooks);
    // Guards the table size: adding or removing a row must also change this count.
    ASSERT_EQ(50u, dispatchRows().size());
    for (const Row& row : dispatchRows())
    {
        SCOPED_TRACE(row.type);
        // Each row is checked against its own calls only, so the recorder is emptied first.
        hooks.clear();
        EXPECT_EQ(row.withHooks, receive(row.type, row.params));
        EXPECT_EQ(row.calls, hooks.calls());
    }
}

TEST_F(TestCommandsTest, EveryRowWithoutItsHookCallsNothing)
{
    // No hook and no observer set: every row must give its withoutHooks answer, and the recorder
    // must see nothing.
    for (const Row& row : dispatchRows())
    {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(row.withoutHooks, receive(row.type, row.params));
    }
    EXPECT_TRUE(hooks.calls().empty());
    // A missing weight database interface is only logged, yet Trig weightdatabase still answers
    // ACK; Toggle service mode logs its signal even with no observer.
    EXPECT_NE(std::string::npos, logs.text().find("Weight database test interface is NULL"));
    EXPECT_NE(std::string::npos, logs.text().find("Send toggle service mode signal"));
}

TEST_F(TestCommandsTest, FailingHooksAnswerNakWhereTheRowUsesTheirResult)
{
    setAllHooks();
    // Every recorded hook now reports failure.
    hooks.answer = false;
    for (const Row& row : dispatchRows())
    {
        SCOPED_TRACE(row.type);
        // Only these rows pass the hook's result on as the answer: Set weight, Set unstable, the
        // three LC object rows matched by their 10-character prefix, and the relay. LC contour
        // path does not share the prefix and keeps its withHooks answer like every other row.
        const bool usesResult = row.type == "Set weight" || row.type == "Set unstable" ||
                                row.type.compare(0, 10, "LC object ") == 0 || row.type == "Delete databases and restart";
        EXPECT_EQ(usesResult ? NAK : row.withHooks, receive(row.type, row.params));
    }
}

// A malformed request, and whether an observer is added so that observer commands read their
// parameters.
struct BadCase
{
    const char* type;
    Params params;
    bool observer;
};

// Missing or malformed parameters and unknown types close without a reply.
TEST_F(TestCommandsTest, BadInputClosesTheConnection)
{
    setAllHooks();
    // In order: missing goal_weight, non-numeric transition_duration, missing lc_id, missing
    // sensor_id, missing selection_type, missing command, Control belt without sensor_id once an
    // observer makes it read parameters, and a type the table does not have.
    const std::vector<BadCase> cases = {
        {"Set weight", {{"transition_duration", "2000"}}, false},
        {"Set weight", {{"transition_duration", "x"}, {"goal_weight", "1"}}, false},
        {"LC object enter", {}, false},
        {"Set photo sensor state", {{"sensor_activated", "true"}}, false},
        {"Trig weightdatabase", {}, false},
        {"Control speaker", {}, false},
        {"Control belt", {{"run", "true"}}, true},
        {"Start session", {}, false},
    };
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        // A fresh server, status and proxy per case, wired with only the scale, light curtain,
        // control board and weight database hooks these commands use.
        test::IoController otherServer;
        TestInterfaceHardwareStatus otherStatus;
        test::MessageProxy other(otherServer, otherStatus);
        other.setScaleTestInterface(&hooks);
        other.setLightCurtainTestInterface(&hooks);
        other.setControlboardMKIITestInterface(&hooks);
        other.setWeightDatabaseTestInterface(&hooks);
        if (c.observer)
        {
            other.addTestInterfaceObserver(&hooks);
        }
        EXPECT_EQ(CLOSE, (*other.getReceiver())(makeMessage(c.type, c.params)));
    }
    // At least one of the closes is logged with this text.
    EXPECT_NE(std::string::npos, logs.text().find("Exception handling input"));
}

TEST_F(TestCommandsTest, EdgeCasesOfTheCommands)
{
    setAllHooks();
    // Any text other than "true" reads as false: sensor off.
    EXPECT_EQ(ACK, receive("Set photo sensor state", {{"sensor_activated", "yes"}, {"sensor_id", "3"}}));
    EXPECT_EQ(ACK, receive("Set photo sensor state", {{"sensor_activated", "false"}, {"sensor_id", "3"}}));
    // selection_type 2 calls triggerWeightRangeCalculator with no timestamp; 3 is no known type,
    // is only logged, and is still answered ACK.
    EXPECT_EQ(ACK, receive("Trig weightdatabase", {{"selection_type", "2"}}));
    EXPECT_EQ(ACK, receive("Trig weightdatabase", {{"selection_type", "3"}}));
    // Both photo sensor calls get 1, for "yes" as for "false"; the unknown trigger type adds no
    // call.
    EXPECT_EQ((std::vector<std::string>{"setPhotoSensorState(3,1)", "setPhotoSensorState(3,1)",
                                        "triggerWeightRangeCalculator()"}),
              hooks.calls());
    EXPECT_NE(std::string::npos, logs.text().find("Unknown trigger type=3"));

    // Without observers no parameter is read.
    EXPECT_EQ(ACK, receive("Control belt"));

    // The relay carries the whole message.
    hooks.clear();
    // extra is a parameter no row uses: the relayed message must keep it along with the id 7 from
    // makeMessage.
    EXPECT_EQ(ACK, receive("Delete databases and restart", {{"extra", "1"}}));
    ASSERT_EQ(1u, hooks.relayed().size());
    EXPECT_EQ(7, hooks.relayed()[0].getId());
    EXPECT_EQ("1", hooks.relayed()[0].getStringParameter("extra"));

    // Start test flow twice: released and stays released.
    EXPECT_EQ(HardwareStatusType::OFF, status.getHardwareStatus("").m_type);
    EXPECT_EQ(ACK, receive("Start test flow"));
    EXPECT_EQ(ACK, receive("Start test flow"));
    // The second start leaves the status as the first left it, and m_block stays true, so OK does
    // not lift the block.
    EXPECT_EQ(HardwareStatusType::OK, status.getHardwareStatus("").m_type);
    EXPECT_TRUE(status.getHardwareStatus("").m_block);
}

TEST_F(TestCommandsTest, AnObserverAddedTwiceIsCalledTwiceAndHearsConnections)
{
    // The same recorder added twice is not deduplicated: each request and each connection change
    // reaches it once per addition.
    proxy.addTestInterfaceObserver(&hooks);
    proxy.addTestInterfaceObserver(&hooks);
    EXPECT_EQ(ACK, receive("Control speaker", {{"command", "1"}}));
    proxy.getReceiver()->notifyConnection(true);
    EXPECT_EQ((std::vector<std::string>{"controlSpeakerRequest(1)", "controlSpeakerRequest(1)",
                                        "notifyConnection(true)", "notifyConnection(true)"}),
              hooks.calls());
    const std::string log = logs.text();
    EXPECT_NE(std::string::npos, log.find("Connection status: 1"));
    // The request is logged once per message, not once per observer, so its first and last
    // positions in the log are the same.
    EXPECT_EQ(log.find("Control speaker request command: 1"), log.rfind("Control speaker request command: 1"));
}

} // namespace
} // namespace sco
} // namespace zarn
