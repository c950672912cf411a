/*
 * Tests the attendant message proxy together with the flow logic observer, control and exit
 * observer adapters that feed it. The proxy is wired to a recorder in place of the network link.
 * Outgoing cases call an adapter and compare the one frame recorded, by type and parameters.
 * Incoming cases pass a server frame to the proxy's receiver, then check its result and the calls
 * seen by recording observers and a fake flow logic. The recorder locks its lists because the
 * proxy can send from a worker thread while the test reads them. Each fixture sets the
 * configuration and flow logic before the proxy's init and stops the proxy when it is torn down.
 */
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibAttendInterface/Source/AttendControlImpl.h"
#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibAttendInterface/Source/ExitLogicObserver.h"
#include "LibAttendInterface/Source/FlowLogicObserverImpl.h"
#include "LibAttendInterface/Test/AttendTestSupport.h"
#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"

namespace zarn {
namespace sco {
namespace {

using nettest::eventually;

// Keeps what the proxy hands over, as it would go on the wire.
class WireRecorder : public attend::AttendIoController
{
public:
    // Only records the message, as the frame its wire form would be and its type; nothing reaches
    // a socket. The lock is needed because a reply can be sent from the proxy's worker while the
    // test thread reads.
    void send(pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(nettest::frameOf(message));
        m_types.push_back(message.getType());
    }
    // Returns a copy taken under the lock, so the caller can go through it while sends go on.
    std::vector<std::string> types()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }
    std::vector<std::string> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // Empties both lists together, so types()[i] keeps naming frames()[i].
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.clear();
        m_types.clear();
    }

private:
    // Guards both lists; every member that touches them takes it.
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_types;
};

// The flow logic fake of the POS link's tests, refusing security levels out of range.
class FlowLogic : public postest::FakeFlowLogic
{
public:
    // Calls the base first so the attempt is logged even when refused, then accepts only levels 0
    // to 6. For example, level 9 in the incoming cases is logged as "setWeightSecurityLevel 9 0 20
    // 3 0", yet the receiver answers 1.
    bool setWeightSecurityLevel(const SecurityLevelParametersType& p, bool persist) override
    {
        postest::FakeFlowLogic::setWeightSecurityLevel(p, persist);
        return p.level >= 0 && p.level <= 6;
    }
    void remoteArticleCanceled(const std::string& barcode, int count, const std::string& operatorId) override
    {
        // One line per call, in the same form as the expected flowCalls, such as
        // "remoteArticleCanceled 55 2 op".
        log.add("remoteArticleCanceled " + barcode + " " + std::to_string(count) + " " + operatorId);
    }
};

// The proxy and its adapters over a recorder, as the module wires them.
class AttendMessagesTest : public ::testing::Test
{
public:
    // Members are built in declaration order, so wire exists before proxy takes it, and proxy
    // exists before the three adapters that hold it. The flow logic and configuration must be set
    // before init, which reads them.
    explicit AttendMessagesTest(const std::string& systemType = "ZK")
        : proxy(wire), flowObserver(proxy), control(proxy), exitObserver(proxy)
    {
        // These two values come back as the default_security level 3 and percentage 20 in
        // kSecurity.
        configuration.set("FLOW", "WEIGHT_SECURITY_LEVEL", "3");
        configuration.set("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_PERCENTAGE", "20");
        proxy.setFlowLogicControlInterface(&flow);
        EXPECT_TRUE(proxy.init(systemType, &configuration));
    }
    // Stops the proxy in the destructor body, which runs while the recorder, flow logic and
    // configuration it uses still exist.
    ~AttendMessagesTest() override { proxy.stop(); }

    // Parses the frame and hands it to the proxy's receiver; the result is the same 0 or 1 that
    // the incoming cases expect.
    int receive(const std::string& frame) { return (*proxy.getReceiver())(pos::XmlMessage(frame)); }

    test::ScopedLogDirectory logs;
    test::FakeConfigurationInterface configuration;
    FlowLogic flow;
    WireRecorder wire;
    attend::AttendMessageProxy proxy;
    attend::FlowLogicObserverImpl flowObserver;
    attend::AttendControlImpl control;
    attend::ExitLogicObserver exitObserver;
};

struct OutgoingCase
{
    const char* name;
    std::function<void(AttendMessagesTest&)> act;
    const char* type;  // nullptr: nothing is sent
    // The parameter elements in wire order, as attendtest::parametersOf extracts them; empty when
    // the message has none.
    std::string parameters;
};

// The current block comes from the securityLevel case: level 5, true total check written as 1,
// percentage 10 and check level 3. The default block comes from the configuration and the proxy's
// own values.
const std::string kSecurity =
    "<current_security><security_level>5</security_level><total_weight_check>1</total_weight_check>"
    "<random_check_percentage>10</random_check_percentage><random_check_level>3</random_check_level>"
    "</current_security><default_security><security_level>3</security_level><total_weight_check>0"
    "</total_weight_check><random_check_percentage>20</random_check_percentage><random_check_level>6"
    "</random_check_level></default_security>";

TEST_F(AttendMessagesTest, OutgoingTypesAndParametersOnTheWire)
{
    // Short alias for the enums of the control interface used in the cases.
    typedef AttendControlInterface C;
    const std::vector<FlowLogicTypes::ManualSelectionOptionType> options = {{"111", "a.png", 1}, {"222", "b.png", 2},
                                                                           {"333", "c.png", 3}};
    // All cases run in turn on one fixture. The casts to out-of-range values show each fallback.
    // endSession 9 sends "true" like NONE, posStatus 3 and reportMode 4 send nothing, and abuse 0
    // and error 0 send the message without a parameter; each of these is logged.
    const std::vector<OutgoingCase> cases = {
        {"signOn", [](AttendMessagesTest& t) { EXPECT_TRUE(t.control.signOn()); }, "Sign on", ""},
        {"signOff", [](AttendMessagesTest& t) { t.control.signOff(); }, "Sign off", ""},
        {"help", [](AttendMessagesTest& t) { t.control.help(); }, "Help", ""},
        {"helpEnd", [](AttendMessagesTest& t) { t.control.helpEnd(); }, "Help end", ""},
        {"ageAccepted", [](AttendMessagesTest& t) { t.control.ageAccepted(); }, "Age accepted", ""},
        {"removeArticle", [](AttendMessagesTest& t) { t.control.removeArticle("4711"); }, "Remove article",
         "<article_barcode>4711</article_barcode>"},
        {"resumeAttend", [](AttendMessagesTest& t) { t.control.resumeAttend(); }, "Resume", ""},
        {"startSession ZK", [](AttendMessagesTest& t) { t.control.startSession("R1"); }, "Start session",
         "<receipt_id>R1</receipt_id>"},
        {"paySession", [](AttendMessagesTest& t) { t.control.paySession(); }, "Pay session", ""},
        {"abortPaySession", [](AttendMessagesTest& t) { t.control.abortPaySession(); }, "Abort pay session", ""},
        {"endSession none", [](AttendMessagesTest& t) { t.control.endSession(C::NONE); }, "End session",
         "<pay_method>true</pay_method>"},
        {"endSession card", [](AttendMessagesTest& t) { t.control.endSession(C::CARD); }, "End session",
         "<pay_method>CARD</pay_method>"},
        {"endSession cash", [](AttendMessagesTest& t) { t.control.endSession(C::CASH); }, "End session",
         "<pay_method>CASH</pay_method>"},
        {"endSession store", [](AttendMessagesTest& t) { t.control.endSession(C::STORE); }, "End session",
         "<pay_method>STORE</pay_method>"},
        {"endSession cancel", [](AttendMessagesTest& t) { t.control.endSession(C::CANCEL); }, "End session",
         "<pay_method>CANCEL</pay_method>"},
        {"endSession 9", [](AttendMessagesTest& t) { t.control.endSession(static_cast<C::PayMethodType>(9)); },
         "End session", "<pay_method>true</pay_method>"},
        {"cashierEnter", [](AttendMessagesTest& t) { t.control.cashierEnter(); }, "Cashier enter", ""},
        {"cashierEnd", [](AttendMessagesTest& t) { t.control.cashierEnd(); }, "Cashier end", ""},
        {"attendantWeightAccepted", [](AttendMessagesTest& t) { t.control.attendantWeightAccepted(); },
         "Attendant weight accepted", ""},
        {"abortAttend", [](AttendMessagesTest& t) { t.control.abortAttend(); }, "Abort", ""},
        {"posStatus", [](AttendMessagesTest& t) { t.control.posStatus("printer", C::WARN, "paper low"); },
         "POS status", "<status>WARN</status><status_id>printer</status_id><status_details>paper low</status_details>"},
        {"posStatus critical", [](AttendMessagesTest& t) { t.control.posStatus("x", C::CRITICAL, ""); }, "POS status",
         "<status>CRITICAL</status><status_id>x</status_id><status_details/>"},
        {"posStatus 3", [](AttendMessagesTest& t) { t.control.posStatus("x", static_cast<C::PosStatusType>(3), ""); },
         nullptr, ""},
        {"validArticle", [](AttendMessagesTest& t) {
             // validArticle only stores a record for later reports, so nothing goes on the wire
             // yet.
             EXPECT_TRUE(t.control.validArticle("1", false, 0, "", "", false, false, 1, false, false, 0, false, {}));
         }, nullptr, ""},
        {"abuse", [](AttendMessagesTest& t) { t.flowObserver.abuse(AbuseType::TBA, "ignored"); }, "Abuse alert",
         "<abuse_type>TBA</abuse_type>"},
        {"abuse IB", [](AttendMessagesTest& t) { t.flowObserver.abuse(AbuseType::IB, ""); }, "Abuse alert",
         "<abuse_type>IB</abuse_type>"},
        {"abuse 0", [](AttendMessagesTest& t) { t.flowObserver.abuse(static_cast<AbuseType>(0), ""); },
         "Abuse alert", ""},
        {"error", [](AttendMessagesTest& t) { t.flowObserver.error(ErrorType::OVERLOAD); }, "Error",
         "<error_id>OVERLOAD</error_id>"},
        {"error 0", [](AttendMessagesTest& t) { t.flowObserver.error(static_cast<ErrorType>(0)); }, "Error", ""},
        {"autoResume", [](AttendMessagesTest& t) { t.flowObserver.autoResume(); }, "Resume", ""},
        {"reportMode", [](AttendMessagesTest& t) { t.flowObserver.reportMode(ModeType::MANUAL_CALIBRATION); },
         "Report mode", "<mode>MANUAL_CALIBRATION</mode>"},
        {"reportMode 4", [](AttendMessagesTest& t) { t.flowObserver.reportMode(static_cast<ModeType>(4)); }, nullptr,
         ""},
        {"manualSelectionNeeded none",
         [](AttendMessagesTest& t) { t.flowObserver.manualSelectionNeeded({}, false, "u", static_cast<URLType>(2), "v"); },
         "Manual selection needed",
         "<selection_type>CUSTOMER</selection_type><url>u</url><url_type>2</url_type><url_video_stream>v"
         "</url_video_stream>"},
        {"manualSelectionNeeded three",
         [options](AttendMessagesTest& t) {
             // With attendant true the selection type is ATTENDANT, and each option becomes one
             // article_info in the given order. Empty strings become empty elements such as
             // <url/>.
             t.flowObserver.manualSelectionNeeded(options, true, "", static_cast<URLType>(0), "");
         },
         "Manual selection needed",
         "<selection_type>ATTENDANT</selection_type><url/><url_type>0</url_type><url_video_stream/>"
         "<article_info><rating>1</rating><article_barcode>111</article_barcode><count>1</count><thumbnail>a.png"
         "</thumbnail></article_info><article_info><rating>2</rating><article_barcode>222</article_barcode><count>2"
         "</count><thumbnail>b.png</thumbnail></article_info><article_info><rating>3</rating><article_barcode>333"
         "</article_barcode><count>3</count><thumbnail>c.png</thumbnail></article_info>"},
        {"attendantWeightVerification",
         [](AttendMessagesTest& t) { t.flowObserver.attendantWeightVerification("7", 250, -3); },
         "Attendant weight verification",
         "<article_barcode>7</article_barcode><weight>250</weight><stored_weight>-3</stored_weight>"},
        {"articleCanceled", [](AttendMessagesTest& t) { t.flowObserver.notifyArticleCanceled(); }, "Article canceled",
         ""},
        {"securityLevel",
         [](AttendMessagesTest& t) {
             // Every field is set, so each value can be traced into the current_security block of
             // kSecurity.
             SecurityLevelParametersType p;
             p.level = 5;
             p.totalWeightCheck = true;
             p.randomCheckPercentage = 10;
             p.randomCheckLevel = 3;
             t.flowObserver.notifySecurityLevelChanged(p);
         },
         "Weight security level", kSecurity},
        {"quiet flow reports",
         [](AttendMessagesTest& t) {
             // These reports concern no attendant and must produce no frame at all.
             t.flowObserver.reportSessionState(SessionStateType::OPEN);
             t.flowObserver.occupied(true);
             t.flowObserver.articleIdentified("1", 2);
             t.flowObserver.articleReminderTimeout("1");
             t.flowObserver.initiationStart();
         },
         nullptr, ""},
        {"dividerArmMoved", [](AttendMessagesTest& t) { t.exitObserver.dividerArmMoved(); }, "Arm moved", ""},
        {"quiet exit reports",
         [](AttendMessagesTest& t) {
             t.exitObserver.occupied(true);
             t.exitObserver.notifyExitBeltFull(false);
             t.exitObserver.sessionExitBelt(ExitLogicTypes::BOTTOM_RIGHT, "c", "r");
         },
         nullptr, ""},
        {"connected",
         [](AttendMessagesTest& t) {
             // The slot takes its flag by reference, so a named variable is needed. Up sends
             // System info, while down sends nothing and is logged as "Ostrum Connection status
             // 0".
             bool up = true;
             t.proxy.connectedSlot(up);
         },
         "System info",
         "<system_type>ZK</system_type><driver_version>6.3.28.0</driver_version><database>LOCAL</database>"},
        {"disconnected",
         [](AttendMessagesTest& t) {
             bool up = false;
             t.proxy.connectedSlot(up);
         },
         nullptr, ""},
        {"alive tick",
         [](AttendMessagesTest& t) {
             // The alive timer sends the same System info frame as a new connection does.
             bool alive = true;
             t.proxy.aliveTimeoutSlot(alive);
         },
         "System info",
         "<system_type>ZK</system_type><driver_version>6.3.28.0</driver_version><database>LOCAL</database>"},
    };
    for (const OutgoingCase& c : cases)
    {
        // Cleared before each case, so the frames checked are only those that case produced.
        wire.clear();
        c.act(*this);
        const std::vector<std::string> frames = wire.frames();
        if (c.type == nullptr)
        {
            EXPECT_TRUE(frames.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(1u, frames.size()) << c.name;
        EXPECT_EQ(std::string(c.type), wire.types()[0]) << c.name;
        EXPECT_EQ(c.parameters, attendtest::parametersOf(frames[0])) << c.name;
        // Messages from the station never carry a ref_id parameter.
        EXPECT_EQ(std::string::npos, frames[0].find("ref_id")) << c.name;
    }
    const std::string log = logs.text();
    // Checked once after the loop: each line comes from one of the out-of-range cases above.
    for (const char* line : {"Wrong abuse type: 0", "Wrong error type: 0", "unkown Mode received from logic : 4",
                             "unkown status type in POS Status : 3", "Ostrum Connection status 0"})
    {
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    }
}

class AttendMessagesQBTest : public AttendMessagesTest
{
protected:
    // The QB system type makes startSession add the exit belt, which ZK does not.
    AttendMessagesQBTest() : AttendMessagesTest("QB") {}
};

TEST_F(AttendMessagesQBTest, StartSessionCarriesTheLastReportedExitBelt)
{
    // Before any belt is reported, the start carries belt A.
    control.startSession("R1");
    exitObserver.sessionExitBelt(ExitLogicTypes::BOTTOM_RIGHT, "c", "r");
    control.startSession("R2");
    // No new report comes, so R3 gets the stored belt B again.
    control.startSession("R3");  // the belt is kept
    // TOP is logged as "Wrong Exit Belt Id : 2", and the following start sends no frame, which
    // leaves three frames for four starts.
    exitObserver.sessionExitBelt(ExitLogicTypes::TOP, "c", "r");
    control.startSession("R4");
    const std::vector<std::string> frames = wire.frames();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ("<receipt_id>R1</receipt_id><exit_belt>A</exit_belt>", attendtest::parametersOf(frames[0]));
    EXPECT_EQ("<receipt_id>R2</receipt_id><exit_belt>B</exit_belt>", attendtest::parametersOf(frames[1]));
    EXPECT_EQ("<receipt_id>R3</receipt_id><exit_belt>B</exit_belt>", attendtest::parametersOf(frames[2]));
    EXPECT_NE(std::string::npos, logs.text().find("Wrong Exit Belt Id : 2"));
}

// The report expected for the Milk record below. Its count 3 and its weight ranges do not appear
// in it; the count only decides how many reports are sent.
const std::string kMilkReport =
    "<article_barcode>111</article_barcode><article_name>Milk</article_name><weight_suppression>false"
    "</weight_suppression><weight_priced>true</weight_priced><weight>250</weight><weight_tolerance>HIGH"
    "</weight_tolerance><age>true</age><age_level>18</age_level><bypass>false</bypass><low_weight>true"
    "</low_weight><accept>false</accept><attention>true</attention>";

TEST_F(AttendMessagesTest, ValidArticlesBecomeHandledAndNotHandledReports)
{
    const std::vector<WeightRangeMinMax> ranges = {{240, 260}};
    // Count 3: one articleHandled call later yields three identical reports.
    control.validArticle("111", false, 250, "Milk", "HIGH", true, false, 3, true, false, 18, true, ranges);
    // The same barcode is recorded twice, with counts 1 and 2, and the records are kept apart in
    // order.
    control.validArticle("222", true, 0, "Bag", "", false, true, 1, false, true, 0, false, {});
    control.validArticle("222", true, 0, "Bag", "", false, true, 2, false, true, 0, false, {});
    EXPECT_TRUE(wire.frames().empty());

    flowObserver.articleHandled("111", "", 250);
    std::vector<std::string> frames = wire.frames();
    ASSERT_EQ(3u, frames.size()) << "one report per counted article";
    for (const std::string& frame : frames)
    {
        EXPECT_EQ("Report article handled", pos::XmlMessage(frame).getType());
        EXPECT_EQ(kMilkReport, attendtest::parametersOf(frame));
    }
    wire.clear();
    // The record was removed once reported, so a second call finds none and logs the unknown
    // barcode.
    flowObserver.articleHandled("111", "", 250);
    EXPECT_TRUE(wire.frames().empty()) << "the record went with its reports";
    EXPECT_NE(std::string::npos, logs.text().find("articleHandled called with unknown barcode:  111"));

    // Only the first record of 222 is reported, one frame for its count 1. The next timeout
    // reports the second record, two frames for its count 2.
    flowObserver.articleNotHandledTimeout("222");
    ASSERT_EQ(1u, wire.frames().size()) << "the first record of the barcode";
    EXPECT_EQ("Report article not handled", wire.types()[0]);
    EXPECT_NE(std::string::npos, wire.frames()[0].find("<weight_priced>false</weight_priced>"));
    wire.clear();
    flowObserver.articleNotHandledTimeout("222");
    EXPECT_EQ(2u, wire.frames().size()) << "then the second";

    // Calling the proxy directly with a barcode never recorded takes another path, with its own
    // log line.
    proxy.articleHandled("999", "", 0);
    EXPECT_NE(std::string::npos,
              logs.text().find("Barcodes doesen't match any Valid article and Article handled message (999)"));
}

TEST_F(AttendMessagesTest, StartSessionForgetsTheLastSessionsArticles)
{
    control.validArticle("111", false, 250, "Milk", "HIGH", true, false, 1, true, false, 18, true, {});
    // Starting a session drops the stored records, so the handled report below finds nothing.
    control.startSession("R2");
    wire.clear();
    flowObserver.articleHandled("111", "", 250);
    EXPECT_TRUE(wire.frames().empty());
}

// Records from the POS link's thread while the flow logic's thread reports
// and a session starts: each report is whole.
TEST_F(AttendMessagesTest, RecordsAreSharedSafelyBetweenThreads)
{
    // Plays the POS link's thread, recording and starting sessions while the test thread reports
    // the same barcodes.
    std::thread pos([this] {
        for (int i = 0; i < 300; ++i)
        {
            // Every record has the name "A" and count 2, so any report built from a half-written
            // or cleared record would show a different name.
            control.validArticle(std::to_string(i % 7), false, 10, "A", "", false, false, 2, false, false, 0, false,
                                 {{1, 2}});
            if (i % 50 == 0)
            {
                // Every 50th pass clears the records while reports may be reading them.
                control.startSession("R");
            }
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        flowObserver.articleHandled(std::to_string(i % 7), "", 10);
    }
    pos.join();
    // Only the report type is checked, because how many reports appear depends on timing.
    for (const std::string& frame : wire.frames())
    {
        pos::XmlMessage message(frame);
        if (message.getType() == "Report article handled")
        {
            EXPECT_EQ("A", message.getStringParameter("article_name"));
        }
    }
}

struct IncomingCase
{
    const char* type;
    const char* version;
    std::string parameters;
    bool observers;  // two observers registered, the second refusing weights
    // The receiver's answer: 0 when handled, 1 for a refusal, a malformed parameter, or an unknown
    // type or version.
    int result;
    std::vector<std::string> observerCalls;  // of the first; the second sees the same
    std::vector<std::string> flowCalls;
};

// Version decides the parameters read. 3.0 ignores operator_id, 3.1 reads it, and 3.5 also reads
// verification_type and age_level, with a missing type recorded like OTHER. "3.50" is not a known
// version, and "Sign on" is not accepted from the server.
TEST(AttendReceiverTest, IncomingTypesAndVersions)
{
    const std::vector<IncomingCase> cases = {
        {"Remote age accepted", "3.0", "<operator_id>op</operator_id>", true, 0, {"age  0 3"}, {}},
        {"Remote age accepted", "3.1", "<operator_id>op</operator_id>", true, 0, {"age op 0 3"}, {}},
        {"Remote age accepted", "3.1", "", true, 0, {"age 0 0 3"}, {}},
        {"Remote age accepted", "3.5",
         "<verification_type>KNOWN</verification_type><age_level>18</age_level><operator_id>op</operator_id>", true,
         0, {"age op 18 1"}, {}},
        {"Remote age accepted", "3.5", "<verification_type>ID</verification_type><age_level>16</age_level>", true, 0,
         {"age 0 16 0"}, {}},
        {"Remote age accepted", "3.5", "<verification_type>APPEARANCE</verification_type><age_level>1</age_level>",
         true, 0, {"age 0 1 2"}, {}},
        {"Remote age accepted", "3.5", "<verification_type>OTHER</verification_type><age_level>21</age_level>", true,
         0, {"age 0 21 3"}, {}},
        {"Remote age accepted", "3.5", "<age_level>21</age_level>", true, 0, {"age 0 21 3"}, {}},
        {"Remote age accepted", "3.5", "<verification_type>ID</verification_type>", true, 1, {}, {}},
        {"Remote age accepted", "3.50", "<age_level>21</age_level>", true, 1, {}, {}},
        {"Remote accept weight", "3.5",
         "<weight_accepted>OK</weight_accepted><article_barcode>123</article_barcode><operator_id>op</operator_id>",
         true, 1, {"weight op 123 OK"}, {}},
        {"Remote accept weight", "3.5", "<article_barcode>123</article_barcode>", true, 1, {}, {}},
        {"Remote accept weight", "3.5", "", false, 0, {}, {}},
        {"Remote resume", "3.5", "<operator_id>op</operator_id>", true, 0, {"resume op"}, {}},
        {"Remote resume", "3.5", "", true, 0, {"resume 0"}, {}},
        {"Remote article canceled", "4.3",
         "<operator_id>op</operator_id><count>2</count><article_barcode>55</article_barcode>", true, 0, {},
         {"remoteArticleCanceled 55 2 op"}},
        {"Remote article canceled", "4.3", "<count>x</count><article_barcode>55</article_barcode>", true, 1, {}, {}},
        {"Get weight security level", "5.0", "", true, 0, {}, {"getWeightSecurityLevel"}},
        {"Set weight security level", "5.0",
         "<random_check_level>3</random_check_level><random_check_percentage>20</random_check_percentage>"
         "<total_weight_check>true</total_weight_check><security_level>5</security_level>",
         true, 0, {}, {"setWeightSecurityLevel 5 1 20 3 0"}},
        {"Set weight security level", "5.0",
         "<random_check_level>3</random_check_level><random_check_percentage>20</random_check_percentage>"
         "<total_weight_check>maybe</total_weight_check><security_level>9</security_level>",
         true, 1, {}, {"setWeightSecurityLevel 9 0 20 3 0"}},
        {"Set weight security level", "5.0", "<security_level>5</security_level>", true, 1, {}, {}},
        {"Sign on", "3.0", "", true, 1, {}, {}},
    };
    // Each case builds fresh objects, so no calls, records or log lines carry over between cases.
    for (const IncomingCase& c : cases)
    {
        const std::string name = std::string(c.type) + " " + c.version + " " + c.parameters;
        test::ScopedLogDirectory logs;
        FlowLogic flow;
        WireRecorder wire;
        attend::AttendMessageProxy proxy(wire);
        attendtest::RecordingAttendObserver first;
        // Prefixes its calls with "2:" and refuses weights. "Remote accept weight" therefore
        // reaches both observers but answers 1, and with no observers registered it answers 0.
        attendtest::RecordingAttendObserver second("2:", false);
        if (c.observers)
        {
            proxy.addAttendObserverInterface(&first);
            proxy.addAttendObserverInterface(&second);
        }
        proxy.setFlowLogicControlInterface(&flow);
        // Init succeeds with no configuration here.
        ASSERT_TRUE(proxy.init("ZK", nullptr));
        // The id 3 is arbitrary; the result is all that is compared.
        const int result =
            (*proxy.getReceiver())(pos::XmlMessage(attendtest::serverFrame(c.type, c.version, c.parameters, 3)));
        EXPECT_EQ(c.result, result) << name;
        EXPECT_EQ(c.observerCalls, first.calls()) << name;
        std::vector<std::string> secondCalls;
        for (const std::string& call : c.observerCalls)
        {
            secondCalls.push_back("2:" + call);
        }
        EXPECT_EQ(secondCalls, second.calls()) << name;
        EXPECT_EQ(c.flowCalls, flow.log.calls()) << name;
        if (std::string(c.type) == "Get weight security level")
        {
            // The reply to "Get weight security level" is sent from the proxy's worker, so the
            // test waits for it rather than checking at once.
            ASSERT_TRUE(eventually([&] { return !wire.types().empty(); })) << "sent from the worker";
            EXPECT_EQ(std::vector<std::string>{"Weight security level"}, wire.types());
        }
        // Stopped before checking the wire, so no send still pending from the worker can arrive
        // after the check.
        proxy.stop();
        if (std::string(c.type) != "Get weight security level")
        {
            EXPECT_TRUE(wire.types().empty()) << name;
        }
        const std::string log = logs.text();
        // A refusal that reached neither an observer nor the flow logic must have logged one of
        // the three reasons.
        if (c.result == 1 && c.flowCalls.empty() && c.observerCalls.empty())
        {
            EXPECT_TRUE(log.find("Exception handling input") != std::string::npos ||
                        log.find("Unknown message version, " + std::string(c.version) + ", received from Ostrum : ") !=
                            std::string::npos ||
                        log.find("Unknown message received from Ostrum : " + std::string(c.type)) != std::string::npos)
                << name;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
