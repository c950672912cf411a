// Reports to the POS through a real server and a loopback client: builders by
// interface version, posting order, the article hold while tunnel processing
// is halted, and a worker that survives a throwing report.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

// Each test gets a freshly built module wired to fakes. The scale and the weight database are both
// given m_transcript, and members are built in declaration order, so the transcript must stay
// declared above them.
class POSLinkReportTest : public ::testing::Test
{
protected:
    // The scale and the weight database are bound to the same transcript, so both record into one
    // log.
    POSLinkReportTest() : m_scale(m_transcript), m_weightDatabase(m_transcript) {}

    // Starts the module on a free port, again on another one when the port
    // was taken before the bind, and connects the POS.
    void start(const std::string& systemType = "ZK")
    {
        // False only on the first attempt. On every later attempt, the module built for the
        // previous port has already been through init and perhaps start, so it is stopped and
        // replaced by a fresh one before it is rewired.
        bool again = false;
        const uint16_t port = nettest::startOnFreePort([&](uint16_t chosen) {
            if (again)
            {
                m_module->stop();
                m_module.reset(new POS_Interface());
            }
            again = true;
            m_config.set("POS_INTERFACE", "POS_PORT", std::to_string(chosen));
            // With a single bind retry, a port taken before the bind fails at once, and
            // startOnFreePort can move on to another port.
            m_config.set("POS_INTERFACE", "SERVER_SOCKET_BIND_RETRIES", "1");
            m_module->setConfigurationInterface(&m_config);
            m_module->setFlowLogicControlInterface(&m_flow);
            m_module->setScaleInterface(&m_scale);
            m_module->setWeightDatabaseControlInterface(&m_weightDatabase);
            m_module->setAttendControlInterface(&m_attend);
            // Null unless useArticles ran before start. The module then runs without an article
            // database, which is the case that ArticleInfoWithoutArticleDatabaseHasNoFlags relies
            // on.
            if (m_articlesGiven != nullptr)
            {
                m_module->setArticleDatabaseControlInterface(m_articlesGiven);
            }
            if (!m_module->init(systemType))
            {
                return false;
            }
            m_module->start();
            // An attempt counts only if the module really listens on the port chosen. A false
            // return, like a failed init, makes startOnFreePort try another port.
            return m_module->getIoController().getListeningPort() == chosen;
        });
        // A port of 0 means that no attempt produced a listening module.
        ASSERT_NE(0, port);
        ASSERT_TRUE(m_pos.connect(port));
        // Reports are only checked after the module has seen the connection, so a report is never
        // made before there is a POS to receive it.
        ASSERT_TRUE(nettest::eventually([&] { return m_module->getIoController().getConnectionStatus(); }));
    }

    // Stopping the module here ends its work before the fakes it points to are destroyed with the
    // fixture.
    void TearDown() override { m_module->stop(); }

    // The article database the module is started with.
    void useArticles(ArticleDatabaseControlInterface* articles) { m_articlesGiven = articles; }

    // The next message of the station, acked; null when none came in time.
    std::unique_ptr<pos::XmlMessage> next(int timeoutMs = 3000)
    {
        std::unique_ptr<pos::XmlMessage> message = nettest::readMessage(m_pos, timeoutMs);
        // An ack or nak is itself a reply and gets none. Every other message is acked with its own
        // id, so the module's ack wait ends and its next message can follow.
        if (message && message->getType() != "ack" && message->getType() != "nak")
        {
            m_pos.send(nettest::replyFrame(true, message->getId()));
        }
        return message;
    }

    pos::MessageProxy& proxy() { return m_module->getMessageProxy(); }
    FlowLogicObserverInterface& flow() { return *m_module->getFlowLogicObserverInterface(); }

    // Declared first, so it is built before and destroyed after the module and every fake that
    // writes logs.
    test::ScopedLogDirectory m_logs;
    nettest::NegotiatedVersion m_version{3.5f};
    test::FakeConfigurationInterface m_config;
    test::Transcript m_transcript;
    test::FakeScale m_scale;
    test::FakeWeightDatabase m_weightDatabase;
    postest::FakeFlowLogic m_flow;
    postest::FakeAttend m_attend;
    postest::FakeArticleDatabase m_articles;
    // Built with the fixture. start() may stop it and build another when a port attempt fails.
    std::unique_ptr<POS_Interface> m_module{new POS_Interface()};
    // Handed to the module in start() only when it is not null.
    ArticleDatabaseControlInterface* m_articlesGiven = nullptr;
    nettest::TestPeer m_pos;
};

// One row of the builder table: the interface version set before the call, the proxy call to make,
// the message type expected, the parameters that must carry the given values, and the names that
// must be missing.
struct ReportCase
{
    const char* name;
    float version;
    std::function<void(pos::MessageProxy&)> report;
    const char* type; // nullptr: nothing is sent
    // Maps a parameter name to its expected text, compared as the string read back from the
    // message.
    std::map<std::string, std::string> present;
    // Names that must not appear at all. The "<absent>" default tells a missing parameter apart
    // from an empty one.
    std::vector<std::string> absent;
};

// "Get config" reads back only the keys "Set config" may write: the others,
// commands and credentials among them, answer UNKNOWN_CONFIG.
TEST_F(POSLinkReportTest, GetConfigReadsOnlyTheWritableKeys)
{
    // Three stored keys, of which only the scale's port is readable. The shutdown command's value
    // is also used below to check the communication log.
    m_config.set("SCALE", "1_COMPORT", "/dev/ttyS3");
    m_config.set("PAY_INTERFACE", "PAY_SERVER_IP", "10.0.0.9");
    m_config.set("SYSTEM", "SHUTDOWN_COMMAND", "/sbin/poweroff");
    start();
    const struct
    {
        const char* category;
        const char* name;
        const char* value;
    } cases[] = {
        {"SCALE", "1_COMPORT", "/dev/ttyS3"},
        {"PAY_INTERFACE", "PAY_SERVER_IP", "UNKNOWN_CONFIG"},
        {"SYSTEM", "SHUTDOWN_COMMAND", "UNKNOWN_CONFIG"},
        {"ATTEND_INTERFACE", "ATTEND_SERVER_IP", "UNKNOWN_CONFIG"},  // writable, but not set
    };
    // Each request gets a fresh id, starting at 601, so the replies of different cases cannot be
    // confused.
    int id = 600;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The request is built inside an immediately called lambda, so frameOf receives a finished
        // message.
        ASSERT_TRUE(m_pos.send(nettest::frameOf([&] {
            pos::XmlMessage request;
            request.setType("Get config");
            request.setId(++id);
            request.setParameter("category", std::string(c.category));
            request.setParameter("name", std::string(c.name));
            return request;
        }())));
        std::unique_ptr<pos::XmlMessage> config;
        // Skips the ack and any other message until a "Config" reply arrives. It gives up when
        // next() returns null after its time-out.
        for (std::unique_ptr<pos::XmlMessage> message = next(); message && !config; message = next())
        {
            if (message->getType() == "Config")
            {
                config = std::move(message);
            }
        }
        ASSERT_TRUE(config);
        EXPECT_EQ(c.value, config->getStringParameter("value"));
    }
    // A key that is not readable must not leak through the communication log either, so the value
    // must not appear anywhere in it.
    EXPECT_EQ(std::string::npos, m_logs.text(Logger::COMM_LOG).find("/sbin/poweroff"));
}

TEST_F(POSLinkReportTest, BuildersByInterfaceVersion)
{
    start();
    m_flow.state = SessionStateType::OPEN;
    // Each row pairs a version with its expected wire form. For example, FULL is sent as JAM at
    // 3.8 but as FULL from 3.9, and IB is sent as MISSTB until 5.1. "Article handled" adds
    // modifier_barcode and then weight as the version rises, and a weight of -1 is left out. At
    // 5.0, manual selection swaps url_video_stream for url and url_type. Values outside the enums
    // still send their message, only without the parameter.
    const std::vector<ReportCase> cases = {
        {"FULL at 3.8", 3.8f, [](pos::MessageProxy& p) { p.abuse(AbuseType::FULL); }, "Abuse alert", {{"abuse_type", "JAM"}}, {}},
        {"FULL at 3.9", 3.9f, [](pos::MessageProxy& p) { p.abuse(AbuseType::FULL); }, "Abuse alert", {{"abuse_type", "FULL"}}, {}},
        {"IB at 5.0", 5.0f, [](pos::MessageProxy& p) { p.abuse(AbuseType::IB); }, "Abuse alert", {{"abuse_type", "MISSTB"}}, {}},
        {"IB at 5.1", 5.1f, [](pos::MessageProxy& p) { p.abuse(AbuseType::IB); }, "Abuse alert", {{"abuse_type", "IB"}}, {}},
        {"TWC at 4.9 outside pay", 4.9f, [](pos::MessageProxy& p) { p.abuse(AbuseType::TWC); }, nullptr, {}, {}},
        {"TWC at 5.0", 5.0f, [](pos::MessageProxy& p) { p.abuse(AbuseType::TWC); }, "Abuse alert", {{"abuse_type", "TWC"}}, {}},
        {"abuse 0", 5.0f, [](pos::MessageProxy& p) { p.abuse(static_cast<AbuseType>(0)); }, "Abuse alert", {}, {"abuse_type"}},
        {"error 9", 5.0f, [](pos::MessageProxy& p) { p.error(static_cast<ErrorType>(9)); }, "Error", {}, {"error_id"}},
        {"error away", 5.0f, [](pos::MessageProxy& p) { p.error(ErrorType::AWAY); }, "Error", {{"error_id", "AWAY"}}, {}},
        {"handled at 3.2", 3.2f, [](pos::MessageProxy& p) { p.articleHandled("4006381333931", "M", 250); }, "Article handled",
         {{"article_barcode", "4006381333931"}}, {"modifier_barcode", "weight"}},
        {"handled at 4.9", 4.9f, [](pos::MessageProxy& p) { p.articleHandled("4006381333931", "M", 250); }, "Article handled",
         {{"modifier_barcode", "M"}}, {"weight"}},
        {"handled at 5.0", 5.0f, [](pos::MessageProxy& p) { p.articleHandled("4006381333931", "M", 250); }, "Article handled",
         {{"weight", "250"}}, {}},
        {"handled without weight", 5.0f, [](pos::MessageProxy& p) { p.articleHandled("4006381333931", "M", -1); }, "Article handled",
         {}, {"weight"}},
        {"initiation at 3.5", 3.5f, [](pos::MessageProxy& p) { p.initiationStart(); }, nullptr, {}, {}},
        {"initiation at 3.6", 3.6f, [](pos::MessageProxy& p) { p.initiationStart(); }, "SCO initiation start", {}, {}},
        {"selection below 5.0", 4.9f,
         [](pos::MessageProxy& p) { p.manualSelectionNeeded({{"111", "t1", 2}}, true, "u", URLType(), "v"); },
         "Manual selection needed", {{"selection_type", "ATTENDANT"}, {"url_video_stream", "v"}}, {"url", "url_type"}},
        {"selection at 5.0", 5.0f,
         [](pos::MessageProxy& p) { p.manualSelectionNeeded({}, false, "u", URLType(), "v"); },
         "Manual selection needed", {{"selection_type", "CUSTOMER"}, {"url", "u"}, {"url_type", "0"}}, {"url_video_stream"}},
        {"verification not on ZK", 5.0f, [](pos::MessageProxy& p) { p.attendantWeightVerification("1", 2, 3); }, nullptr, {}, {}},
        {"reminder", 3.5f, [](pos::MessageProxy& p) { p.articleReminderTimeout("123"); }, "Article reminder", {{"article_barcode", "123"}}, {}},
        {"canceled", 3.5f, [](pos::MessageProxy& p) { p.articleCanceled(); }, "Article canceled", {}, {}},
    };
    for (const ReportCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The highest API version is set through a static call, so it holds for the whole process
        // until the next case changes it.
        pos::XmlMessage::setHighestAPIVersion(c.version);
        m_flow.log.clear();
        c.report(proxy());
        // When nothing must be sent, silence is proven by a time-out, so a short 300 ms wait is
        // used instead of 3 s.
        std::unique_ptr<pos::XmlMessage> message = next(c.type ? 3000 : 300);
        if (c.type == nullptr)
        {
            EXPECT_EQ(nullptr, message);
            continue;
        }
        ASSERT_NE(nullptr, message);
        EXPECT_EQ(c.type, message->getType());
        for (const auto& parameter : c.present)
        {
            EXPECT_EQ(parameter.second, message->getOptionalStringParameter(parameter.first, "<absent>")) << parameter.first;
        }
        for (const std::string& name : c.absent)
        {
            EXPECT_EQ("<absent>", message->getOptionalStringParameter(name, "<absent>")) << name;
        }
    }
    // Abuse reports that were sent leave the proxy's abuse state set, unlike the untranslatable
    // report in the next test.
    EXPECT_TRUE(proxy().isAbuseActive());
}

TEST_F(POSLinkReportTest, UntranslatableAbuseResumesTheFlowLogic)
{
    start();
    // TWC has no wire name at 4.9, so no alert can be sent. The proxy then tells the flow logic to
    // resume and leaves no abuse active.
    pos::XmlMessage::setHighestAPIVersion(4.9f);
    m_flow.state = SessionStateType::OPEN;
    proxy().abuse(AbuseType::TWC);
    EXPECT_EQ(std::vector<std::string>{"resume"}, m_flow.log.calls());
    EXPECT_FALSE(proxy().isAbuseActive());
}

TEST_F(POSLinkReportTest, FlowReportsKeepTheirOrderWithConsecutiveIds)
{
    start();
    // The 200 reports are queued back to back from the test thread, faster than the POS acks them.
    for (int i = 0; i < 200; ++i)
    {
        flow().articleReminderTimeout(std::to_string(i));
    }
    int previousId = -1;
    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<pos::XmlMessage> message = next();
        ASSERT_NE(nullptr, message) << i;
        EXPECT_EQ(std::to_string(i), message->getStringParameter("article_barcode"));
        // The first message has no predecessor. After it, each id must be exactly one above the
        // last, so any reordering or gap fails the test.
        if (previousId >= 0)
        {
            EXPECT_EQ(previousId + 1, message->getId());
        }
        previousId = message->getId();
    }
}

TEST_F(POSLinkReportTest, AThrowingReportIsLoggedAndTheNextGoesOut)
{
    start();
    // The throwing handler runs on the proxy's worker ahead of the report. The report still
    // arriving shows that the worker kept running after the exception.
    proxy().getIO_service()->post([] { throw std::runtime_error("report failed"); });
    flow().articleReminderTimeout("42");
    std::unique_ptr<pos::XmlMessage> message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("42", message->getStringParameter("article_barcode"));
}

TEST_F(POSLinkReportTest, ArticleMessagesAreHeldWhileHaltedAndReleasedInOrder)
{
    start();
    m_flow.state = SessionStateType::OPEN;
    // From here on, article reports from the flow logic and article requests from the POS are held
    // instead of being passed through.
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::HALTED);
    // Builds a "Valid article" request at interface version 1.8, with the given id and barcode.
    auto valid = [](int id, const std::string& barcode) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>1.8</interface_version><message><id>" +
               std::to_string(id) + "</id><type>Valid article</type><parameters><article_barcode>" + barcode +
               "</article_barcode><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>"
               "</parameters></message></ZARN_SCO>";
    };
    // Posted after the halt: held like the report below.
    flow().articleIdentified("probe", 1);
    // The marker is posted after the probe. The test takes the marker's run as the sign that the
    // probe was taken in, and held, before the POS sends anything.
    std::atomic<bool> settled(false);
    proxy().getIO_service()->post([&settled] { settled = true; });
    ASSERT_TRUE(nettest::eventually([&] { return settled.load(); }));
    // Held requests are still acked at once, so the POS gets an ack even though the flow logic
    // sees nothing yet.
    ASSERT_TRUE(m_pos.send(valid(1, "111")));
    std::unique_ptr<pos::XmlMessage> reply = next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    ASSERT_TRUE(m_pos.send(valid(2, "222")));
    reply = next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    flow().articleIdentified("333", 1);
    EXPECT_EQ(nullptr, next(300)) << "reports held";
    EXPECT_TRUE(m_flow.log.calls().empty()) << "requests held";

    // Moving through PAUSED to RUNNING lifts the hold. PAUSED may itself be reported as "Tunnel
    // processing paused", which is skipped below when it arrives first.
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::PAUSED);
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::RUNNING);
    std::unique_ptr<pos::XmlMessage> first = next();
    ASSERT_NE(nullptr, first);
    if (first->getType() == "Tunnel processing paused")
    {
        first = next();
        ASSERT_NE(nullptr, first);
    }
    // The held reports come out in the order they were made: the probe from before the requests,
    // then 333.
    EXPECT_EQ("probe", first->getStringParameter("article_barcode"));
    std::unique_ptr<pos::XmlMessage> second = next();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("333", second->getStringParameter("article_barcode"));
    // The replay of held requests runs asynchronously, so the test waits for both calls before
    // reading the log.
    ASSERT_TRUE(nettest::eventually([&] { return m_flow.log.calls().size() == 2; }));
    const std::vector<std::string> calls = m_flow.log.calls();
    // A find result of 0 means the recorded call starts with that text, whatever follows it.
    EXPECT_EQ(0u, calls[0].find("validArticle 111"));
    EXPECT_EQ(0u, calls[1].find("validArticle 222"));
}

// The replay of held requests drops the explanations it queued itself, and
// only those: one a request of the POS was just naked with, not yet bound to
// its id, stays.
TEST_F(POSLinkReportTest, TheReplayKeepsAnotherRequestsNakRecord)
{
    start();
    m_flow.state = SessionStateType::OPEN;
    // As in the test above, the marker posted after the halt shows that the halt has been taken in
    // before the request is sent.
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::HALTED);
    std::atomic<bool> halted(false);
    proxy().getIO_service()->post([&halted] { halted = true; });
    ASSERT_TRUE(nettest::eventually([&] { return halted.load(); }));
    // Held, and unreadable when replayed: age_level is missing.
    ASSERT_TRUE(m_pos.send(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.3</interface_version><message><id>1</id>"
        "<type>Valid article</type><parameters><article_barcode>5</article_barcode><weight_suppression>false</weight_suppression>"
        "<weight_priced>false</weight_priced><article_name>A</article_name><age>false</age><bypass>false</bypass>"
        "</parameters></message></ZARN_SCO>"));
    // Acked while held, so the missing field only shows up when the request is replayed.
    std::unique_ptr<pos::XmlMessage> reply = next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());

    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
    // A pending record with code 205, queued as if a different request had just been naked and not
    // yet bound to an id.
    boost::shared_ptr<ExtendedErrorInfo> other(new ExtendedErrorInfo(205));
    other->m_description << "the other request's reason";
    store->addPendingExtendedErrorInfo(other);
    // RUNNING replays the held request. Its failure queues a record of its own, which the replay
    // must drop while keeping the other one.
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::RUNNING);
    std::atomic<bool> replayed(false);
    proxy().getIO_service()->post([&replayed] { replayed = true; });
    ASSERT_TRUE(nettest::eventually([&] { return replayed.load(); }));
    EXPECT_NE(std::string::npos, m_logs.text().find("Exception handling held input for message: Valid article"));
    // Binds whatever is still pending to id 9901. The description read back proves that it is the
    // other request's record that survived.
    store->addMessageIdToPendingExtendedErrorInfo(3, 9901);
    EXPECT_EQ("the other request's reason", store->getExtendedErrorInfo(9901)->m_description.str());
    // Nothing is left pending after the bind, so the replay's own record was not still waiting in
    // the queue.
    EXPECT_EQ(0u, store->discardPendingExtendedErrorInfo(3)) << "the replay's own record is gone";
}

TEST_F(POSLinkReportTest, HoldOverflowNaksTheRequest)
{
    start();
    // No session state is set; only the hold limit matters here.
    flow().notifyTunnelProcessingStatusChange(HWControllerObserverInterface::HALTED);
    pos::XmlMessage request("<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.3</interface_version>"
                            "<message><id>1</id><type>Invalid article</type><parameters><article_barcode>1</article_barcode>"
                            "</parameters></message></ZARN_SCO>");
    // Waits until the halt takes effect. Calls made before that pass the request through and hold
    // nothing, while the first false return holds exactly one message. That is why the loop below
    // starts at 1.
    ASSERT_TRUE(nettest::eventually([&] {
        // Starts from a value that none of the expectations accept, so a call that leaves the
        // result unset cannot pass.
        IoControllerServer::Receiver::Result result = IoControllerServer::Receiver::RESULT_CLOSE_CONNECTION;
        return !proxy().allowIncomingArticleRelatedMessage(request, result);
    }));
    IoControllerServer::Receiver::Result result = IoControllerServer::Receiver::RESULT_CLOSE_CONNECTION;
    // Fills the hold up to kMaxHeldMessages. Each message is held and acked.
    for (std::size_t i = 1; i < pos::MessageProxy::kMaxHeldMessages; ++i)
    {
        EXPECT_FALSE(proxy().allowIncomingArticleRelatedMessage(request, result));
        EXPECT_EQ(IoControllerServer::Receiver::RESULT_ACK, result);
    }
    // One message past the limit is refused with a nak instead of being held.
    EXPECT_FALSE(proxy().allowIncomingArticleRelatedMessage(request, result));
    EXPECT_EQ(IoControllerServer::Receiver::RESULT_NAK, result);
}

TEST_F(POSLinkReportTest, OtherModulesReports)
{
    start();
    pos::XmlMessage::setHighestAPIVersion(3.5f);
    ControlBoardObserverInterface* board = m_module->getControlBoardObserverInterface();
    // Sensors 3 and 5 are both set to state 0, which the POS reads as status 40.
    board->notifySensorState(static_cast<ControlBoardTypes::SensorIdType>(3), static_cast<ControlBoardTypes::SensorStateType>(0));
    board->notifySensorState(static_cast<ControlBoardTypes::SensorIdType>(5), static_cast<ControlBoardTypes::SensorStateType>(0));
    proxy().photoSensorsStatus();
    std::unique_ptr<pos::XmlMessage> message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(40, message->getIntParameter("photo_sensors_status"));
    // Changing sensor 3 alone moves the reported status from 40 to 32.
    board->notifySensorState(static_cast<ControlBoardTypes::SensorIdType>(3), static_cast<ControlBoardTypes::SensorStateType>(1));
    proxy().photoSensorsStatus();
    message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(32, message->getIntParameter("photo_sensors_status"));

    m_module->getLightTowerObserver()->notifyHWButtonPressed(LightTowerObserverInterface::HW_BUTTON_2);
    message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("BUTTON2", message->getStringParameter("light_tower_io_port"));

    // A remote age acceptance reaches both the POS, as a message, and the flow logic, as an
    // "ageAccepted" call with the age.
    m_module->getAttendObserverInterface()->remoteAcceptedAge("op", 18, AttendObserverInterface::KNOWN);
    message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("Remote age accepted", message->getType());
    EXPECT_EQ("KNOWN", message->getStringParameter("verification_type"));
    EXPECT_EQ(std::vector<std::string>{"ageAccepted 18"}, m_flow.log.calls());

    // Not VN: the attendant's decision goes to the flow logic, not the POS.
    EXPECT_TRUE(m_module->getAttendObserverInterface()->remoteAcceptWeight("op", "1", "ok"));
    EXPECT_EQ(std::vector<std::string>{"abortAttend"}, m_attend.log.calls());
    // With the fake flow logic answering false, the same call returns false.
    m_flow.answer = false;
    EXPECT_FALSE(m_module->getAttendObserverInterface()->remoteAcceptWeight("op", "1", "OK"));
    EXPECT_FALSE(proxy().remoteAcceptWeight("op", "1", "OK")) << "no verification active";
    // None of the weight decisions above produced a message to the POS.
    EXPECT_EQ(nullptr, next(300));
}

TEST_F(POSLinkReportTest, ArticleInfoOnVarnetAnswersLateWithTheRequestsReference)
{
    // On VN, article info requests go to the flow logic, and each answer comes later through
    // notifyArticleInfo.
    start("VN");
    pos::XmlMessage::setHighestAPIVersion(3.5f);
    EXPECT_TRUE(proxy().getArticleInfo("111", pos::RefIdElement(7)));
    EXPECT_TRUE(proxy().getArticleInfo("222", pos::RefIdElement(8)));
    EXPECT_EQ((std::vector<std::string>{"getArticleInfo 111", "getArticleInfo 222"}), m_flow.log.calls());
    ArticleInfo_t info;
    info.barcode = "222";
    info.flags.insert(ArticleInfo_t::BYPASS);
    // The answer for 222 must carry ref id 8, the reference of the request for 222. It must not
    // carry that of the first request or of the latest one.
    flow().notifyArticleInfo(info);
    std::unique_ptr<pos::XmlMessage> message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("Article info", message->getType());
    EXPECT_EQ(8, message->getRefId().m_value);
    EXPECT_TRUE(message->getBoolParameter("bypass"));
    EXPECT_FALSE(message->getBoolParameter("low_weight"));
}

TEST_F(POSLinkReportTest, ArticleInfoWithoutArticleDatabaseHasNoFlags)
{
    // No article database was given, so every flag reads false, and the reply still echoes ref id
    // 9.
    start();
    pos::XmlMessage::setHighestAPIVersion(3.8f);
    EXPECT_TRUE(proxy().getArticleInfo("111", pos::RefIdElement(9)));
    std::unique_ptr<pos::XmlMessage> message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(9, message->getRefId().m_value);
    EXPECT_FALSE(message->getBoolParameter("attention"));
}

// Not VN: the barcode is asked first, then the same text as a POS id; the
// reply carries the flags of the article found.
TEST_F(POSLinkReportTest, ArticleInfoFromTheArticleDatabaseByBarcodeThenPosId)
{
    using F = ArticleInfo_t;
    // Each entry gives the text to look up, the barcode stored for it, a POS id and the flags.
    // Only the third article has a POS id.
    postest::FakeArticleDatabase& articles = m_articles;
    articles.add("4006381333931", "4006381333931", "", {F::SKIP_WEIGHT_CHECK, F::ATTENDANT});
    // Found under another text: the reply names the stored barcode.
    articles.add("SCANNED", "4000000000006", "", {F::LOW_WEIGHT});
    articles.add("7310000000001", "7310000000001", "P42", {F::BYPASS, F::LOW_WEIGHT});
    // Must come before start(), which hands the database to the module.
    useArticles(&articles);
    start();
    pos::XmlMessage::setHighestAPIVersion(3.8f);

    struct Case
    {
        const char* request;
        const char* replyBarcode;
        bool skipWeightCheck, lowWeight, bypass, attention;
        std::vector<std::string> calls;
        const char* logLine;
    };
    // "SCANNED" is found as a barcode and answered with its stored barcode. "P42" is found only as
    // a POS id, so the reply keeps "P42" but carries the flags of 7310000000001. "999" is found by
    // neither lookup, so all flags are false.
    const std::vector<Case> cases = {
        {"4006381333931", "4006381333931", true, false, false, true, {"getArticleInfo 4006381333931"}, nullptr},
        {"SCANNED", "4000000000006", false, true, false, false, {"getArticleInfo SCANNED"}, nullptr},
        {"P42", "P42", false, true, true, false, {"getArticleInfo P42", "getArticleInfoFromPosId P42"},
         "Pos Id (P42) refers to an article with barcode (7310000000001). Use this articles flags"},
        {"999", "999", false, false, false, false, {"getArticleInfo 999", "getArticleInfoFromPosId 999"},
         "Couldn't find article with barcode (999), return false on flags"},
    };
    int refId = 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        // Cleared per case, so only the lookups made for this request are compared.
        articles.log.clear();
        EXPECT_TRUE(proxy().getArticleInfo(c.request, pos::RefIdElement(++refId)));
        std::unique_ptr<pos::XmlMessage> message = next();
        ASSERT_NE(nullptr, message);
        EXPECT_EQ("Article info", message->getType());
        EXPECT_EQ(refId, message->getRefId().m_value);
        EXPECT_EQ(c.replyBarcode, message->getStringParameter("article_barcode"));
        // weight_suppression mirrors SKIP_WEIGHT_CHECK, and attention mirrors ATTENDANT, as the
        // first case shows.
        EXPECT_EQ(c.skipWeightCheck, message->getBoolParameter("weight_suppression"));
        EXPECT_EQ(c.lowWeight, message->getBoolParameter("low_weight"));
        EXPECT_EQ(c.bypass, message->getBoolParameter("bypass"));
        EXPECT_EQ(c.attention, message->getBoolParameter("attention"));
        EXPECT_EQ(c.calls, articles.log.calls());
        if (c.logLine != nullptr)
        {
            // The log is flushed so that the line just written can be found in the file.
            Logger::flush();
            EXPECT_NE(std::string::npos, m_logs.text().find(c.logLine));
        }
    }
}

// Exit scanner off: the listed codes of each table stay at the station.
TEST_F(POSLinkReportTest, ExitScannerFilter)
{
    // With exit scanner messages off, the codes listed in the tables below are filtered out.
    m_config.set("POS_INTERFACE", "SEND_POS_MESSAGES_FOR_EXIT_SCANNER", "0");
    // One specific manual selection code, 111, and one MISSTB range, 500 to 599.
    m_config.set("FLOW_ARTICLE_CANCEL", "ARTICLE_CANCEL_MANUAL_SELECTION_SPECIFIC_SIZE", "1");
    m_config.set("FLOW_ARTICLE_CANCEL", "1_ARTICLE_CANCEL_MANUAL_SELECTION_SPECIFIC", "111");
    m_config.set("FLOW_ARTICLE_CANCEL", "ARTICLE_CANCEL_ABUSE_MISS_TB_RANGE_SIZE", "1");
    m_config.set("FLOW_ARTICLE_CANCEL", "1_ARTICLE_CANCEL_ABUSE_MISS_TB_RANGE_START", "500");
    m_config.set("FLOW_ARTICLE_CANCEL", "1_ARTICLE_CANCEL_ABUSE_MISS_TB_RANGE_STOP", "599");
    start();
    pos::XmlMessage::setHighestAPIVersion(5.0f);
    // Of these five reports, only the TWC abuse and the manual selection without codes reach the
    // POS. The MISSTB at 550 falls inside the range. TWC is not listed in any table, so it goes
    // out even with the same code.
    flow().manualSelectionNeeded({{"111", "t", 1}}, false, "", URLType(), "");
    flow().notifyArticleCanceled();
    flow().abuse(AbuseType::MISSTB, "550");
    flow().abuse(AbuseType::TWC, "550");
    flow().manualSelectionNeeded({}, false, "", URLType(), "");
    std::unique_ptr<pos::XmlMessage> message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("Abuse alert", message->getType());
    EXPECT_EQ("TWC", message->getStringParameter("abuse_type"));
    message = next();
    ASSERT_NE(nullptr, message);
    EXPECT_EQ("Manual selection needed", message->getType());
    // After the two expected messages, nothing else arrives, so the other three reports stayed at
    // the station.
    EXPECT_EQ(nullptr, next(300));
}

} // namespace
} // namespace sco
} // namespace zarn
