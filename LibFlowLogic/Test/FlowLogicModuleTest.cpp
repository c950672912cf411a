#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

struct Settings
{
    int stableRange, abuseInc, registration, lowWeightMax, lowWeightMin, bagThreshold;
    bool cashierAutoResume, heuristic, remoteAccept;
    int filterLow, filterHigh, filterLowLength, filterHighLength;
};

Settings read(FlowLogicHarness& h)
{
    Settings s{};
    h.onScheduler([&](Machine& m) {
        s.stableRange = m.getStableWeightRange();
        s.abuseInc = m.getAbuseIncThresholdWeight();
        s.registration = m.getArticleRegistrationThreshold();
        s.lowWeightMax = m.getLowWeightMaxWeightConfig();
        s.lowWeightMin = m.getLowWeightModeMinWeight();
        s.bagThreshold = m.getErrorIncBagThresholdWeight();
        s.cashierAutoResume = m.getCashierAutoResume();
        s.remoteAccept = m.getRemoteAcceptWeigth();
        const flowLogic::StopEntryBeltFilterParams p = m.getStopEntyBeltFilterParams();
        s.filterLow = p.lowThresholdWeight;
        s.filterHigh = p.highThresholdWeight;
        s.filterLowLength = p.lowThresholdFilterLength;
        s.filterHighLength = p.highThresholdFilterLength;
    });
    return s;
}

// The configured values, the override pairs included; nothing is written back.
TEST(FlowLogicModuleTest, ConfigurationReachesTheFront)
{
    struct Case
    {
        const char* ini;
        int stableRange, abuseInc, lowWeightMax, lowWeightMin;
    };
    const std::vector<Case> cases = {
        {"", 5, 5, 0, 0},
        {"[WEIGHT]\nSTABLE_RANGE_GRAM=7\n", 7, 7, 0, 0},
        {"[WEIGHT]\nSTABLE_RANGE_GRAM=7\n[FLOW]\nABUSE_INC_THRESHOLD_WEIGHT_GRAM=9\n", 7, 9, 0, 0},
        {"[FLOW]\nLOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50\nLOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=12\n", 5, 5, 50, 12},
        {"[FLOW]\nLOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50\nBAG_MAX_WEIGHT_GRAM=30\nLOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=12\n"
         "BAG_MODE_MIN_WEIGHT_GRAM=4\n",
         5, 5, 30, 4},
    };
    for (const Case& c : cases)
    {
        HarnessOptions options;
        options.ini = c.ini;
        FlowLogicHarness h(options);
        const Settings s = read(h);
        EXPECT_EQ(c.stableRange, s.stableRange) << c.ini;
        EXPECT_EQ(c.abuseInc, s.abuseInc) << c.ini;
        EXPECT_EQ(c.lowWeightMax, s.lowWeightMax) << c.ini;
        EXPECT_EQ(c.lowWeightMin, s.lowWeightMin) << c.ini;
        EXPECT_EQ(5, s.registration);
        EXPECT_EQ(0, s.bagThreshold);
        EXPECT_TRUE(s.cashierAutoResume);
        EXPECT_FALSE(s.remoteAccept);
        EXPECT_EQ(1600, s.filterLow);
        EXPECT_EQ(8000, s.filterHigh);
        EXPECT_EQ(3, s.filterLowLength);
        EXPECT_EQ(15, s.filterHighLength);
        SecurityLevelParametersType level;
        h.controller->getWeightSecurityLevel(level);
        EXPECT_EQ(6, level.level);
        EXPECT_FALSE(level.totalWeightCheck);
        EXPECT_EQ(0, level.randomCheckPercentage);
        EXPECT_EQ(6, level.randomCheckLevel);
        h.flow.reset();
        EXPECT_FALSE(boost::filesystem::exists(h.cfgFile("config_dynamic.ini"))) << c.ini;
    }
}

TEST(FlowLogicModuleTest, InitFailsWithoutTheCommonInterfaces)
{
    struct Case
    {
        const char* name;
        std::function<void(FlowLogic&, FlowLogicHarness&)> wire;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"no weight database", [](FlowLogic& f, FlowLogicHarness& h) { f.setConfigurationInterface(nullptr); (void)h; },
         "init(): Failed since interfaces are not correctly setup"},
        {"no weight logic", [](FlowLogic& f, FlowLogicHarness&) { f.setWeightLogicControlInterface(nullptr); },
         "ZK/QB common Interfaces not correctly initialized"},
        {"null observer", [](FlowLogic& f, FlowLogicHarness&) { f.addFlowLogicObserver(nullptr); },
         "Uninitialized FlowLogicObserver found"},
    };
    for (const Case& c : cases)
    {
        HarnessOptions options;
        options.init = false;
        FlowLogicHarness h(options);
        c.wire(*h.flow, h);
        EXPECT_FALSE(h.flow->init("ZK")) << c.name;
        EXPECT_NE(std::string::npos, h.log().find(c.log)) << c.name;
        // A front that never ran answers at once.
        EXPECT_FALSE(h.controller->cashierEndRequest());
    }
    HarnessOptions qb;
    qb.systemType = "QB";
    qb.wireExitLogic = false;
    qb.init = false;
    FlowLogicHarness h(qb);
    EXPECT_FALSE(h.flow->init("QB"));
    EXPECT_NE(std::string::npos, h.log().find("QB Interfaces not correctly initialized"));
}

TEST(FlowLogicModuleTest, SecondInitIsRefused)
{
    FlowLogicHarness h;
    EXPECT_FALSE(h.flow->init("ZK"));
    EXPECT_TRUE(h.controller->cashierEndRequest());
}

// Level 4 asked with persist in idle: level 5 in force and persisted, and the
// observers hear the setting in force.
TEST(FlowLogicModuleTest, SecurityLevelFourIsPersistedAsFive)
{
    FlowLogicHarness h;
    h.transcript.take();
    SecurityLevelParametersType asked;
    asked.level = 4;
    asked.totalWeightCheck = true;
    asked.randomCheckPercentage = 10;
    asked.randomCheckLevel = 4;
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(asked, true));
    EXPECT_EQ((Lines{"factory create 5", "observer notifySecurityLevelChanged 5 1 10 5"}), h.transcript.take());
    SecurityLevelParametersType inForce;
    h.controller->getWeightSecurityLevel(inForce);
    EXPECT_EQ(5, inForce.level);
    EXPECT_EQ(5, inForce.randomCheckLevel);
    EXPECT_EQ(5, h.front().getArticleInterface()->getSecurityLevel());
    h.flow.reset();
    h.flushConfiguration();
    const std::string dynamic = ScopedLogDirectory::readFile(h.cfgFile("config_dynamic.ini"));
    for (const char* line : {"WEIGHT_SECURITY_LEVEL=5", "WEIGHT_SECURITY_TOTAL_WEIGHT_CHECK=1",
                             "WEIGHT_SECURITY_RANDOM_CHECK_PERCENTAGE=10", "WEIGHT_SECURITY_RANDOM_CHECK_LEVEL=5"})
    {
        EXPECT_NE(std::string::npos, dynamic.find(line)) << line << " in " << dynamic;
    }
    // Back to the start setting for the other tests of this process.
    SecurityLevelHandlerBase::m_systemSecurityLevel = 6;
    SecurityLevelHandlerBase::m_totalWeightCheck = false;
    SecurityLevelHandlerBase::m_randomCheckPercentage = 0;
    SecurityLevelHandlerBase::m_randomCheckLevel = 6;
}

TEST(FlowLogicModuleTest, SameLevelKeepsTheHandler)
{
    FlowLogicHarness h;
    h.transcript.take();
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
    EXPECT_EQ(Lines{}, h.transcript.take("factory"));
    EXPECT_EQ(std::string::npos, h.log().find("Create security handler with level: 6", h.log().find("Queue setWeightSecurityEvent")));
}

TEST(FlowLogicModuleTest, OutOfRangeLevelIsRefusedBeforeTheMachine)
{
    FlowLogicHarness h;
    takeRecords();
    std::vector<SecurityLevelParametersType> bad(3);
    bad[0].level = 7;
    bad[1].randomCheckPercentage = 101;
    bad[2].randomCheckLevel = -1;
    for (const SecurityLevelParametersType& p : bad)
    {
        const uint64_t before = h.front().getQueuedEventCount();
        EXPECT_FALSE(h.controller->setWeightSecurityLevel(p, true));
        EXPECT_EQ(before, h.front().getQueuedEventCount());
        EXPECT_EQ(Lines{"record 200 Nak due to non supported parameter value"}, takeRecords());
    }
}

TEST(FlowLogicModuleTest, LevelRequestOutsideIdleIsRefused)
{
    FlowLogicHarness h;
    h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_UFO);
    h.sync();
    SecurityLevelParametersType asked;
    asked.level = 2;
    EXPECT_FALSE(h.controller->setWeightSecurityLevel(asked, false));
    SecurityLevelParametersType inForce;
    h.controller->getWeightSecurityLevel(inForce);
    EXPECT_EQ(6, inForce.level);
    EXPECT_EQ(Lines{}, h.transcript.take("observer notifySecurityLevelChanged"));
}

// In QB, OPEN, ERROR, OPEN start one exit session with the stored receipt;
// CLOSED ends it and closes the weight database session in both models.
TEST(FlowLogicModuleTest, StoredSessionStateDrivesExitAndWeightDatabaseSessions)
{
    for (const char* model : {"QB", "ZK"})
    {
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        h.controller->startSessionRequest("R5");
        h.sync();
        // Whether the start opened the session or was refused, begin from CLOSED.
        h.onScheduler([](Machine& m) { m.reportSessionState(SessionStateType::CLOSED); });
        h.transcript.take();
        h.onScheduler([](Machine& m) {
            m.reportSessionState(SessionStateType::OPEN);
            m.reportSessionState(SessionStateType::ERROR);
            m.reportSessionState(SessionStateType::OPEN);
        });
        const bool qb = std::string(model) == "QB";
        EXPECT_EQ(qb ? Lines{"exit startSession R5"} : Lines{}, h.transcript.take("exit")) << model;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(true));
        h.onScheduler([](Machine& m) {
            m.reportSessionState(SessionStateType::ABUSE);
            m.reportSessionState(SessionStateType::CLOSED);
            m.reportSessionState(SessionStateType::CLOSED);
        });
        const Lines seen = h.transcript.take();
        int endSessions = 0;
        int closes = 0;
        for (const std::string& line : seen)
        {
            endSessions += line == "exit endSession 1";
            closes += line == "weightDatabase closeSession";
        }
        EXPECT_EQ(qb ? 1 : 0, endSessions) << model;
        EXPECT_EQ(1, closes) << model;
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(true));
    }
}

TEST(FlowLogicModuleTest, HandledArticleEndsTheExitSessionWithArticles)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    SecurityLevelHandlerBase::ArticleInfo article;
    article.barcode = "400";
    h.handler().toHandle = {article};
    h.handler().unhandled = 1;
    h.transcript.take();
    h.onScheduler([](Machine& m) {
        m.reportSessionState(SessionStateType::OPEN);
        EXPECT_TRUE(m.articlesHandled(250, 250));
        m.reportSessionState(SessionStateType::CLOSED);
    });
    EXPECT_EQ((Lines{"observer reportSessionState OPEN", "handler notifySessionStateTransition OPEN",
                     "exit startSession ", "handler articlesHandled 250 250", "observer articleHandled 400 250",
                     "statistics articleHandled 400 250", "observer reportSessionState CLOSED",
                     "handler notifySessionStateTransition CLOSED", "exit endSession 0",
                     "weightDatabase closeSession"}),
              h.transcript.take());
    h.onScheduler([](Machine& m) {
        m.reportSessionState(SessionStateType::OPEN);
        m.reportSessionState(SessionStateType::CLOSED);
    });
    EXPECT_EQ((Lines{"exit startSession ", "exit endSession 1"}), h.transcript.take("exit"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
