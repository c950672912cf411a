// The POS link's request dispatch driven directly with fakes: result, calls
// and the explanation queued for each type and gate.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace {

// Result of one call to the proxy's receiver.
typedef IoControllerServer::Receiver::Result Result;

// Builds the full request envelope around the given type, version and id. The parameters are
// inserted unescaped, so callers pass XML fragments, and entity references such as &#9; reach the
// message parser as written.
pos::XmlMessage request(const std::string& type, const std::string& version, const std::string& parameters,
                        int id)
{
    return pos::XmlMessage("<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>" + version +
                           "</interface_version><message><id>" + std::to_string(id) + "</id><type>" + type +
                           "</type><parameters>" + parameters + "</parameters></message></ZARN_SCO>");
}

// Renders a record as its error code, its description and then each item as " [key=value]", which
// is the form of the expected strings in the tests below.
std::string describe(const boost::shared_ptr<const ExtendedErrorInfo>& record)
{
    std::string text = std::to_string(record->m_errorCode) + " " + record->m_description.str();
    for (const auto& item : *record)
    {
        text += " [" + std::to_string(item.first) + "=" + item.second + "]";
    }
    return text;
}

class POSLinkReceiverTest : public ::testing::Test
{
protected:
    // Scale and weight database share one transcript, and m_proxy is bound to m_server. Pending
    // records left by earlier tests are discarded, and the logger's mode and state texts are fixed
    // here, which is why a state-gate Nak reads "[1=SCO] [2=CLOSED]" even when the fake flow logic
    // reports OPEN.
    POSLinkReceiverTest() : m_scale(m_transcript), m_weightDatabase(m_transcript), m_proxy(m_server)
    {
        ExtendedErrorInfoLoggerSingleton()->discardPendingExtendedErrorInfo(3);
        ExtendedErrorInfoLoggerSingleton()->setCurrentMode("SCO");
        ExtendedErrorInfoLoggerSingleton()->setCurrentState("CLOSED");
    }

    // Wires every fake into m_proxy. Passing attend = false leaves the attendant slot null, and
    // the TORMEL flag is written before init. The ASSERT_TRUE only returns from this helper, not
    // from the calling test, so a failed init is reported but the test body still runs.
    void initProxy(const std::string& systemType, bool attend, bool tormel)
    {
        m_config.set("EXTENDED_FUNCTION", "TORMEL", tormel ? "1" : "0");
        m_proxy.setFlowLogicControlInterface(&m_flow);
        m_proxy.setScaleInterface(&m_scale);
        m_proxy.setWeightDatabaseControlInterface(&m_weightDatabase);
        m_proxy.setConfigurationInterface(&m_config);
        m_proxy.setSystemMonitorControlInterface(&m_monitor);
        m_proxy.setHalvekControlInterface(attend ? &m_attend : nullptr);
        m_proxy.setTormelControlInterface(&m_pay);
        ASSERT_TRUE(m_proxy.init(systemType, false));
    }

    // What the server does for a nak: binds the oldest pending record to the id.
    std::string recordFor(Result result, int id)
    {
        // Only a Nak binds the pending record to the id; for any other result the id is looked up
        // unbound, so those cases expect NONE.
        if (result == IoControllerServer::Receiver::RESULT_NAK)
        {
            ExtendedErrorInfoLoggerSingleton()->addMessageIdToPendingExtendedErrorInfo(3, id);
        }
        return describe(ExtendedErrorInfoLoggerSingleton()->getExtendedErrorInfo(id));
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    test::ScopedLogDirectory m_logs;
    // Lives as long as the fixture; the version tests expect the highest API version to read 3.5
    // unless a request changes it.
    nettest::NegotiatedVersion m_version{3.5f};
    test::FakeConfigurationInterface m_config;
    test::Transcript m_transcript;
    test::FakeScale m_scale;
    test::FakeWeightDatabase m_weightDatabase;
    postest::FakeFlowLogic m_flow;
    postest::FakeAttend m_attend;
    postest::FakePay m_pay;
    postest::FakeSystemMonitor m_monitor;
    // Declared before m_proxy because members are initialised in declaration order and the proxy's
    // constructor takes the server.
    pos::IoController m_server;
    pos::MessageProxy m_proxy;
};

// One request sent through a freshly built proxy, with the expected result, fake calls and error
// record.
struct Case
{
    const char* name;
    const char* type;
    const char* version;
    const char* parameters;
    // Copied into FakeFlowLogic::answer before the request is sent.
    bool flowAnswer;
    // Returned by the fake's getSessionState, which the state gates read.
    SessionStateType state;
    // Passed to MessageProxy::init.
    const char* systemType;
    bool attend;
    bool tormel;
    // Compared with the receiver's Result as a plain integer.
    int result;
    // Expected logs in call order; an empty list means the fake was not called.
    std::vector<std::string> flowCalls;
    std::vector<std::string> attendCalls;
    // NONE when no error record is expected to be bound to the message id.
    const char* record; // "0 No error..." when none is expected
};

const SessionStateType CLOSED = SessionStateType::CLOSED;
const SessionStateType OPEN = SessionStateType::OPEN;
const SessionStateType PAY = SessionStateType::PAY;
// Description the tests expect when no error record is bound to a message id.
const char* const NONE = "0 No error information available for this message id";

// The table is a function-local static, built once on the first call and reused afterwards.
const std::vector<Case>& cases()
{
    // Rows often come in pairs that differ in one field, such as the flow answer, the session
    // state, the system type or the version. The receipt id rows differ only in the bytes between
    // R and 1, and each expects either a code 200 Nak naming receipt_id with no call to the flow
    // logic, or the id passed verbatim to startSession. The two "relayed" rows differ only in the
    // TORMEL flag.
    static const std::vector<Case> table = {
        {"cashier enter mirrored", "Cashier enter", "2.0", "", true, CLOSED, "ZK", true, false, 0, {"cashierEnter"}, {"cashierEnter"}, NONE},
        {"cashier enter refused", "Cashier enter", "2.0", "", false, CLOSED, "ZK", true, false, 1, {"cashierEnter"}, {}, NONE},
        {"start session 1.8", "Start session", "1.8", "", true, CLOSED, "ZK", true, false, 0, {"startSession "}, {"startSession "}, NONE},
        {"start session 3.0", "Start session", "3.0", "<receipt_id>R1</receipt_id>", true, CLOSED, "ZK", false, false, 0, {"startSession R1"}, {}, NONE},
        {"start session control character", "Start session", "3.0", "<receipt_id>R&#9;1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session C1 control", "Start session", "3.0", "<receipt_id>R\xC2\x85" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session line separator", "Start session", "3.0", "<receipt_id>R\xE2\x80\xA8" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session other text", "Start session", "3.0", "<receipt_id>R\xC3\xA9\xE2\x80\xA6" "1</receipt_id>", true, CLOSED, "ZK", false, false, 0,
         {"startSession R\xC3\xA9\xE2\x80\xA6" "1"}, {}, NONE},
        {"start session raw C1 byte", "Start session", "3.0", "<receipt_id>R\x85" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session raw CSI byte", "Start session", "3.0", "<receipt_id>R\x9B" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session overlong C1", "Start session", "3.0", "<receipt_id>R\xE0\x82\x85" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session overlong slash", "Start session", "3.0", "<receipt_id>R\xC0\xAF" "1</receipt_id>", true, CLOSED, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported receipt id parameter [1=receipt_id] [3=Start session]"},
        {"start session four-byte text", "Start session", "3.0", "<receipt_id>R\xF0\x9F\x98\x80" "1</receipt_id>", true, CLOSED, "ZK", false, false, 0,
         {"startSession R\xF0\x9F\x98\x80" "1"}, {}, NONE},
        {"start session missing receipt", "Start session", "3.0", "", true, CLOSED, "ZK", false, false, 2, {}, {},
         "200 Nak due to undefined parameter parsing error [3=Start session]"},
        {"pack direction refused", "Start session with pack direction", "1.8", "", true, CLOSED, "ZK", false, false, 1, {}, {}, NONE},
        {"end session card", "End session", "3.0", "<pay_method>CARD</pay_method>", true, PAY, "ZK", true, false, 0, {"endSession"}, {"endSession 1"}, NONE},
        {"end session lower case", "End session", "3.0", "<pay_method>card</pay_method>", true, PAY, "ZK", true, false, 1, {}, {},
         "200 Nak due to non supported pay method [1=pay_method] [2=card] [3=End session]"},
        {"cancel valid article on VN", "Cancel valid article", "5.0", "<article_barcode>123</article_barcode>", true, OPEN, "VN", false, false, 1, {}, {},
         "203 Nak due to message not valid for Varnet"},
        {"cancel valid article on VN without barcode", "Cancel valid article", "5.0", "", true, OPEN, "VN", false, false, 1, {}, {},
         "203 Nak due to message not valid for Varnet"},
        {"cancel valid article", "Cancel valid article", "5.0", "<article_barcode>123</article_barcode>", false, OPEN, "ZK", false, false, 0, {"cancelValidArticle 123"}, {}, NONE},
        {"sign on closed", "Sign on", "3.0", "", true, CLOSED, "ZK", true, false, 0, {"signedOn on"}, {"signOn"}, NONE},
        {"sign on in session", "Sign on", "3.0", "", true, OPEN, "ZK", true, false, 1, {}, {}, "201 Nak due to invalid state [1=SCO] [2=CLOSED]"},
        {"age accepted in pay", "Age accepted", "3.0", "", true, PAY, "ZK", true, false, 0, {"ageAccepted -1"}, {"ageAccepted"}, NONE},
        {"age accepted closed", "Age accepted", "3.0", "", true, CLOSED, "ZK", true, false, 1, {}, {}, "201 Nak due to invalid state [1=SCO] [2=CLOSED]"},
        {"help refused", "Help", "3.0", "", false, OPEN, "ZK", true, false, 1, {"help on"}, {}, NONE},
        {"resume tells attendant first", "Resume", "1.8", "", false, OPEN, "ZK", true, false, 1, {"resume"}, {"resumeAttend"}, NONE},
        {"pause tunnel 3.7 clears", "Pause tunnel processing", "3.7", "<clear_tunnel>false</clear_tunnel>", true, OPEN, "ZK", false, false, 0, {"pauseTunnel clear"}, {}, NONE},
        {"pause tunnel 4.0 keeps", "Pause tunnel processing", "4.0", "<clear_tunnel>false</clear_tunnel>", true, OPEN, "ZK", false, false, 0, {"pauseTunnel keep"}, {}, NONE},
        {"pos status warn", "POS status", "3.5", "<status>WARN</status><status_details>d</status_details><status_id>7</status_id>", true, OPEN, "ZK", true, false, 0, {}, {"posStatus 7 1 d"}, NONE},
        {"pos status wrong", "POS status", "3.5", "<status>BAD</status>", true, OPEN, "ZK", false, false, 1, {}, {},
         "200 Nak due to non supported status parameter [1=status] [2=BAD] [3=POS status]"},
        {"learning enter defaults", "Learning enter", "3.3", "<article_barcode>55</article_barcode>", false, OPEN, "ZK", false, false, 1, {"learningEnter 55 - 1"}, {}, NONE},
        {"set weight security level", "Set weight security level", "5.0",
         "<random_check_level>2</random_check_level><random_check_percentage>10</random_check_percentage><total_weight_check>true</total_weight_check><security_level>4</security_level>",
         true, OPEN, "ZK", false, false, 0, {"setWeightSecurityLevel 4 1 10 2 1"}, {}, NONE},
        {"relayed while tormel off", "Get cash inventory", "3.2", "", true, OPEN, "ZK", false, false, 1, {}, {},
         "204 Nak due to tormel functionality not activated in configuration file"},
        {"relayed", "Get cash inventory", "3.2", "", true, OPEN, "ZK", false, true, 5, {}, {}, NONE},
        {"unknown type closes", "Session state", "3.5", "", true, OPEN, "ZK", false, false, 2, {}, {},
         "200 Nak due to non supported message type [3=Session state]"},
        {"valid article 1.8", "Valid article", "1.8",
         "<article_barcode>7310865004703</article_barcode><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>",
         true, OPEN, "ZK", false, false, 0, {"validArticle 7310865004703 priced=0 weight=0 name= tol=0 count=1 low=0 accept=0 age=0 attention=0 ranges="}, {}, NONE},
        {"valid article 3.1", "Valid article", "3.1",
         "<article_barcode>1</article_barcode><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>"
         "<article_name>A</article_name><age>false</age><bypass>false</bypass><low_weight>true</low_weight><accept>true</accept><age_level>3</age_level>",
         true, OPEN, "ZK", false, false, 0, {"validArticle 1 priced=0 weight=0 name=A tol=0 count=1 low=1 accept=1 age=0 attention=0 ranges="}, {}, NONE},
        {"valid article 3.3", "Valid article", "3.3",
         "<article_barcode>1</article_barcode><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>"
         "<article_name>A</article_name><age>true</age><bypass>false</bypass><age_level>18</age_level><attention>true</attention>"
         "<weight_range><min>1</min><max>2</max></weight_range>",
         true, OPEN, "ZK", false, false, 0, {"validArticle 1 priced=0 weight=0 name=A tol=0 count=1 low=0 accept=0 age=18 attention=1 ranges="}, {}, NONE},
        {"valid article 5.0 ranges", "Valid article", "5.0",
         "<article_barcode>1</article_barcode><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>"
         "<article_name>A</article_name><age>false</age><bypass>false</bypass><age_level>0</age_level>"
         "<weight_range><min>10</min><max>20</max></weight_range><weight_range><min>30</min><max>40</max></weight_range>",
         false, OPEN, "ZK", false, false, 1, {"validArticle 1 priced=0 weight=0 name=A tol=0 count=1 low=0 accept=0 age=0 attention=0 ranges=10-20;30-40;"}, {}, NONE},
        {"valid article missing barcode", "Valid article", "5.0", "<weight_suppression>false</weight_suppression>", true, OPEN, "ZK", false, false, 2, {}, {},
         "200 Nak due to undefined parameter parsing error [3=Valid article]"},
    };
    // Returned by reference; callers must not outlive the static.
    return table;
}

// Each row gets its own server, proxy, fakes and configuration, so every log starts empty; only
// the scale and weight database come from the fixture. The ids count up from 7001, so each row's
// record lookup uses an id no earlier row used.
TEST_F(POSLinkReceiverTest, DispatchTable)
{
    int id = 7000;
    for (const Case& c : cases())
    {
        SCOPED_TRACE(c.name);
        ++id;
        pos::IoController server;
        pos::MessageProxy proxy(server);
        postest::FakeFlowLogic flow;
        postest::FakeAttend attend;
        postest::FakePay pay;
        test::FakeConfigurationInterface config;
        // Written before init, which reads the configuration.
        config.set("EXTENDED_FUNCTION", "TORMEL", c.tormel ? "1" : "0");
        flow.answer = c.flowAnswer;
        flow.state = c.state;
        proxy.setFlowLogicControlInterface(&flow);
        proxy.setScaleInterface(&m_scale);
        proxy.setWeightDatabaseControlInterface(&m_weightDatabase);
        proxy.setConfigurationInterface(&config);
        // A null attendant is how a row exercises the behaviour without an attendant link.
        proxy.setHalvekControlInterface(c.attend ? &attend : nullptr);
        proxy.setTormelControlInterface(&pay);
        ASSERT_TRUE(proxy.init(c.systemType, false));
        // Discarded after init, so a record produced while starting up cannot be bound to this
        // row's Nak.
        ExtendedErrorInfoLoggerSingleton()->discardPendingExtendedErrorInfo(3);

        const pos::XmlMessage message = request(c.type, c.version, c.parameters, id);
        // The receiver is called directly as a function object, without a network connection.
        const Result result = (*proxy.getReceiver())(message);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.flowCalls, flow.log.calls());
        EXPECT_EQ(c.attendCalls, attend.log.calls());
        // For a Nak this binds the pending record to the id before it is read, as the server
        // would.
        EXPECT_EQ(c.record, recordFor(result, id));
        // Stopped before the local fakes it points to are destroyed at the end of the iteration.
        proxy.stop();
    }
}

// Sign on, sign off and a removed article reach every POS-interface observer
// and the statistics sink, and only when the state gate lets them through.
TEST_F(POSLinkReceiverTest, OperatorEventsReachTheObserversAndTheStatisticsSink)
{
    // Two observers and a separate sink instance, so each delivery path has its own log.
    postest::RecordingPOSObserver first;
    postest::RecordingPOSObserver second;
    postest::RecordingPOSObserver sink;
    // Observers and sink are registered before init.
    m_proxy.setPOSInterfaceObservers({&first, &second});
    m_proxy.setScoStatisticsInterface(&sink);
    initProxy("ZK", false, false);
    // Each row lists the full log expected so far. The third and fifth rows repeat the row before
    // them, so a sign on in OPEN and a remove article in CLOSED must reach none of the three.
    const struct
    {
        const char* type;
        const char* parameters;
        SessionStateType state;
        std::vector<std::string> events;
    } steps[] = {
        {"Sign on", "", CLOSED, {"signedOn"}},
        {"Sign off", "", CLOSED, {"signedOn", "signedOff"}},
        {"Sign on", "", OPEN, {"signedOn", "signedOff"}},
        {"Remove article", "<article_barcode>7310865004703</article_barcode>", OPEN,
         {"signedOn", "signedOff", "removeArticle 7310865004703"}},
        {"Remove article", "<article_barcode>1</article_barcode>", CLOSED,
         {"signedOn", "signedOff", "removeArticle 7310865004703"}},
    };
    int id = 8200;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.type);
        // Set before each request because the gate reads the fake's session state at dispatch
        // time.
        m_flow.state = step.state;
        (*m_proxy.getReceiver())(request(step.type, "3.0", step.parameters, ++id));
        // All three must match, so an event delivered to only some of them fails the step.
        EXPECT_EQ(step.events, first.log.calls());
        EXPECT_EQ(step.events, second.log.calls());
        EXPECT_EQ(step.events, sink.log.calls());
    }
}

TEST_F(POSLinkReceiverTest, UnsupportedVersionIsRefusedAndStatusStillReported)
{
    // The request asks for 3.4 in a 3.3 envelope; it must be refused, leave the version at 3.5,
    // still trigger one status report and leave the version-received flag false.
    initProxy("ZK", false, false);
    const Result result =
        (*m_proxy.getReceiver())(request("Set highest api version", "3.3", "<api_version>3.4</api_version>", 8100));
    EXPECT_EQ(IoControllerServer::Receiver::RESULT_NAK, result);
    EXPECT_EQ(3.5f, pos::XmlMessage::getHighestAPIVersion());
    EXPECT_EQ("200 Nak due to non supported interface version parameter [1=api_version] [2=3.4] [3=Set highest api version]",
              recordFor(result, 8100));
    EXPECT_EQ(std::vector<std::string>{"reportAllSystemStatus"}, m_monitor.log.calls());
    EXPECT_FALSE(m_server.isHighestAPIVersionMessageReceived());
}

TEST_F(POSLinkReceiverTest, SupportedVersionOpensTheGateAndReachesFlowLogicAndPaymentServer)
{
    // TORMEL is on here, so the accepted request is also relayed to the payment fake.
    initProxy("ZK", false, true);
    const Result result =
        (*m_proxy.getReceiver())(request("Set highest api version", "3.3", "<api_version>5.0</api_version>", 8101));
    EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK, result);
    EXPECT_EQ(5.0f, pos::XmlMessage::getHighestAPIVersion());
    EXPECT_TRUE(m_server.isHighestAPIVersionMessageReceived());
    EXPECT_EQ(std::vector<std::string>{"setHighestAPIVersion 5.0"}, m_flow.log.calls());
    EXPECT_EQ(std::vector<std::string>{"relay Set highest api version 8101"}, m_pay.log.calls());
    EXPECT_EQ(std::vector<std::string>{"reportAllSystemStatus"}, m_monitor.log.calls());
    // Losing the connection clears the received flag but keeps the negotiated 5.0.
    m_proxy.getReceiver()->notifyConnection(false);
    EXPECT_FALSE(m_server.isHighestAPIVersionMessageReceived());
    EXPECT_EQ(5.0f, pos::XmlMessage::getHighestAPIVersion());
}

TEST_F(POSLinkReceiverTest, AStaleRecordDoesNotExplainTheNextNak)
{
    initProxy("ZK", false, false);
    // A code 205 record is left pending before the request; recordFor would bind the oldest
    // pending record on a Nak, so the expected NONE requires that this stale record is no longer
    // pending by then.
    boost::shared_ptr<ExtendedErrorInfo> stale(new ExtendedErrorInfo(205));
    stale->m_description << "left over";
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(stale);
    // Makes the flow logic refuse the pay session, so the receiver answers with a Nak.
    m_flow.answer = false;
    const Result result = (*m_proxy.getReceiver())(request("Pay session", "1.8", "", 8102));
    EXPECT_EQ(IoControllerServer::Receiver::RESULT_NAK, result);
    EXPECT_EQ(NONE, recordFor(result, 8102));
}

TEST_F(POSLinkReceiverTest, AttendantWeightAcceptedAbortsFromVersion5)
{
    initProxy("ZK", true, false);
    {
        // Raises the version to 5.0 only inside this block; afterwards the fixture's version
        // applies again.
        nettest::NegotiatedVersion version(5.0f);
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK,
                  (*m_proxy.getReceiver())(request("Attendant weight accepted", "3.3", "", 8103)));
        EXPECT_EQ(std::vector<std::string>{"abort"}, m_flow.log.calls());
        EXPECT_EQ(std::vector<std::string>{"abortAttend"}, m_attend.log.calls());
    }
    // Cleared so the second request's logs are compared on their own.
    m_flow.log.clear();
    m_attend.log.clear();
    EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK,
              (*m_proxy.getReceiver())(request("Attendant weight accepted", "3.3", "", 8104)));
    // The trailing space shows the flow logic was called with an empty barcode.
    EXPECT_EQ(std::vector<std::string>{"attendantWeightAccepted "}, m_flow.log.calls());
    EXPECT_EQ(std::vector<std::string>{"attendantWeightAccepted"}, m_attend.log.calls());
}

TEST_F(POSLinkReceiverTest, InitNeedsItsInterfaces)
{
    // A separate server and proxy with nothing wired, so each init sees only the interfaces set so
    // far: it fails without flow logic, fails for ZK without a configuration, and succeeds for
    // VELDRIN once both are set.
    pos::IoController server;
    pos::MessageProxy proxy(server);
    EXPECT_FALSE(proxy.init("VELDRIN", false));
    proxy.setFlowLogicControlInterface(&m_flow);
    EXPECT_FALSE(proxy.init("ZK", false));
    proxy.setConfigurationInterface(&m_config);
    EXPECT_TRUE(proxy.init("VELDRIN", false));
    proxy.stop();
}

TEST_F(POSLinkReceiverTest, ModeAndStateTextsReachTheStore)
{
    // The cast value is expected to be reported to the store as UNKNOWN.
    m_proxy.reportMode(static_cast<ModeType>(7));
    m_proxy.reportSessionState(SessionStateType::PAY);
    EXPECT_EQ("UNKNOWN", ExtendedErrorInfoLoggerSingleton()->getCurrentMode());
    EXPECT_EQ("PAY", ExtendedErrorInfoLoggerSingleton()->getCurrentState());
}

TEST_F(POSLinkReceiverTest, DeviceIsOkAnswersForTheFirstNameThatContainsTheText)
{
    m_proxy.setSystemMonitorControlInterface(&m_monitor);
    // The first entry is down and the second is default; std::map keeps names in sorted order, so
    // "ControlScale" matches _1 first and answers false, "ControlScale_2" matches only the second,
    // and a text matching no name answers false.
    m_monitor.statuses["Scale_ControlScale_1"] = HardwareStatus(HardwareStatusType::COMM, "down", true);
    m_monitor.statuses["Scale_ControlScale_2"] = HardwareStatus();
    EXPECT_FALSE(m_proxy.getDeviceIsOk("ControlScale"));
    EXPECT_TRUE(m_proxy.getDeviceIsOk("ControlScale_2"));
    EXPECT_FALSE(m_proxy.getDeviceIsOk("Light Curtain"));
}

} // namespace
} // namespace sco
} // namespace zarn
