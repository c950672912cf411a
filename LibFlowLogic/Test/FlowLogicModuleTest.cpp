#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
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

// Each of the 43 keys the module reads reaches the front: its default with
// an empty configuration, its own value when set. A value of the bag keys
// replaces the low-weight one they stand beside.
TEST(FlowLogicModuleTest, EveryFlowKeyReachesTheFront)
{
    struct Key
    {
        const char* section;
        const char* key;
        int value;
        int byDefault;
        std::function<int(Machine&)> read;
    };
    auto inc = [](std::size_t i) { return [i](Machine& m) { return m.front().getWeightIncMonitoringParameters()[i]; }; };
    auto dbCfg = [](Machine& m) { return m.front().getWeightDbLogic()->getCfg(); };
    const std::vector<Key> keys = {
        {"FLOW", "CASHIER_AUTO_RESUME", 0, 1, [](Machine& m) { return int(m.getCashierAutoResume()); }},
        {"WEIGHT", "STABLE_RANGE_GRAM", 7, 5, [](Machine& m) { return m.getStableWeightRange(); }},
        {"FLOW", "UCL_CHECK_IN_PASSING", 1, 0, [](Machine& m) { return int(m.getUCLIncInPassingState()); }},
        {"FLOW", "ABUSE_INC_THRESHOLD_WEIGHT_GRAM", 11, 5, [](Machine& m) { return m.getAbuseIncThresholdWeight(); }},
        {"FLOW", "ERROR_INC_BAG_THRESHOLD_WEIGHT_GRAM", 12, 0,
         [](Machine& m) { return m.getErrorIncBagThresholdWeight(); }},
        {"FLOW", "ARTICLE_REGISTRATION_THRESHOLD", 13, 5,
         [](Machine& m) { return m.getArticleRegistrationThreshold(); }},
        {"FLOW", "LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM", 50, 0, [](Machine& m) { return m.getLowWeightMaxWeightConfig(); }},
        {"FLOW", "BAG_MAX_WEIGHT_GRAM", 30, 0, [](Machine& m) { return m.getLowWeightMaxWeightConfig(); }},
        {"FLOW", "LOW_WEIGHT_MODE_MIN_WEIGHT_GRAM", 14, 0, [](Machine& m) { return m.getLowWeightModeMinWeight(); }},
        {"FLOW", "BAG_MODE_MIN_WEIGHT_GRAM", 4, 0, [](Machine& m) { return m.getLowWeightModeMinWeight(); }},
        {"FLOW", "LOW_WEIGHT_MODE_OWN_BAG_WEIGHT_GRAM", 15, 0,
         [](Machine& m) { return m.getLowWeightOwnBagWeightConfig(); }},
        {"FLOW", "LOW_WEIGHT_MODE_IN_PAY_TIMEOUT_SECONDS", 16, 0,
         [](Machine& m) { return m.getLowWeightTimeoutInPayConfig(); }},
        {"EXTENDED_FUNCTION", "SCO_CONTROLLED_LIGHT_TOWER", 1, 0,
         [](Machine& m) { return int(m.front().getSCOControlsLightTower()); }},
        {"EXTENDED_FUNCTION", "HALVEK", 1, 0, [](Machine& m) { return int(m.getHalvekActive()); }},
        {"FLOW", "ABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY", 1, 0,
         [](Machine& m) { return int(m.getAbuseIncOnWeightDecInPay()); }},
        {"FLOW", "ERROR_INC_ON_WEIGHT_INCREASE_IN_PAY", 1, 0,
         [](Machine& m) { return int(m.getErrorIncOnWeightIncInPay()); }},
        {"FLOW", "ERROR_AWAY_IN_PAY", 1, 0, [](Machine& m) { return int(m.getErrorAwayInPay()); }},
        {"FLOW", "ABUSE_TWC_OUTSIDE_PAY", 1, 0, [](Machine& m) { return int(m.front().getAbuseTwcOutsidePay()); }},
        {"FLOW", "UFO_THRESHOLD_HEIGHT_MM", 17, 0, [](Machine& m) { return m.getUfoThresholdHeight(); }},
        {"FLOW", "UFO_THRESHOLD_AREA_MM_SCANS", 18, 0, [](Machine& m) { return m.getUfoThresholdArea(); }},
        {"FLOW", "WEIGHT_INC_MONITORING", 0, 1, inc(0)},
        {"FLOW", "WEIGHT_INC_MONITORING_WEIGHT_THRESHOLD_GRAM", 19, 4, inc(1)},
        {"FLOW", "WEIGHT_INC_MONITORING_FILTER_TIME_MS", 120, 100, inc(2)},
        {"FLOW", "WEIGHT_INC_MONITORING_COUNT_THRESHOLD", 21, 2, inc(3)},
        {"FLOW", "WEIGHT_INC_MONITORING_MAX_WEIGHT_VALIDATION_THRESHOLD", 22, 4, inc(4)},
        {"FLOW", "WEIGHT_INC_MONITORING_COUNT_BOTTLE_THRESHOLD", 23, 3, inc(5)},
        {"FLOW", "WEIGHT_INC_MONITORING_BOTTLE_LOW_THRESHOLD_GRAM", 24, 15, inc(6)},
        {"FLOW", "WEIGHT_MONITORING_INC_BOTTLE_HIGH_THRESHOLD_GRAM", 125, 80, inc(7)},
        {"FLOW", "REMOTE_ACCEPT_WEIGHT", 1, 0, [](Machine& m) { return int(m.getRemoteAcceptWeigth()); }},
        {"FLOW", "ZK_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 1, 0,
         [](Machine& m) { return int(m.getZKTareOnNegativeWeightInClosed()); }},
        {"FLOW", "QB_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 1, 0,
         [](Machine& m) { return int(m.getQBTareOnNegativeWeightInClosed()); }},
        {"FLOW", "ALLOW_START_SESSION_ON_NEGATIVE_WEIGHT", 0, 1,
         [](Machine& m) { return int(m.getAllowStartSessionOnNegativeWeight()); }},
        {"FLOW", "ZK_ERROR_INC_IN_OCCUPIED", 1, 0, [](Machine& m) { return int(m.getZKErrorINCInOccupied()); }},
        {"FLOW", "ZK_ALLOW_NONBARCODED_MODE", 1, 0, [](Machine& m) { return int(m.getZKAllowNonBarcodedMode()); }},
        {"STORAGE", "DATABASE_IMPLEMENTATION", 1, 0, [](Machine& m) { return m.getUseHeuristicDatabase() ? 0 : 1; }},
        {"FLOW", "POST_WEIGHT_ACCEPT_MAX_WEIGHT_CHANGE_GRAM", 26, 15,
         [](Machine& m) { return m.front().getPostWeightAcceptMaxWeightChange(); }},
        {"FLOW", "POST_WEIGHT_ACCEPT_ENABLED", 1, 0,
         [](Machine& m) { return int(m.front().getPostWeightAcceptEnabled()); }},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_WEIGHT_GRAM", 1700, 1600,
         [](Machine& m) { return m.getStopEntyBeltFilterParams().lowThresholdWeight; }},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_WEIGHT_GRAM", 8100, 8000,
         [](Machine& m) { return m.getStopEntyBeltFilterParams().highThresholdWeight; }},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_FILTER_LENGTH", 27, 3,
         [](Machine& m) { return m.getStopEntyBeltFilterParams().lowThresholdFilterLength; }},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_FILTER_LENGTH", 28, 15,
         [](Machine& m) { return m.getStopEntyBeltFilterParams().highThresholdFilterLength; }},
        {"FLOW", "LOW_WEIGHT_ARTICLE_THRESHOLD_WEIGHT_GRAM", 29, 10,
         [dbCfg](Machine& m) { return dbCfg(m).lowWeightArticleThreshold; }},
        {"FLOW", "DEVIATION_TO_TOLERANCE_FACTOR", 4, 3,
         [dbCfg](Machine& m) { return dbCfg(m).deviationToToleranceFactor; }},
    };
    ASSERT_EQ(43u, keys.size());
    const std::string bagMax = "BAG_MAX_WEIGHT_GRAM";
    const std::string bagMin = "BAG_MODE_MIN_WEIGHT_GRAM";
    // Run 0: nothing set; run 1: every key; run 2: every key but the bag pair.
    for (int run = 0; run < 3; ++run)
    {
        std::map<std::string, std::string> sections;
        for (const Key& k : keys)
        {
            if (run == 0 || (run == 2 && (k.key == bagMax || k.key == bagMin)))
            {
                continue;
            }
            sections[k.section] += std::string(k.key) + "=" + std::to_string(k.value) + "\n";
        }
        HarnessOptions options;
        for (const auto& section : sections)
        {
            options.ini += "[" + section.first + "]\n" + section.second;
        }
        FlowLogicHarness h(options);
        h.onScheduler([&](Machine& m) {
            for (std::size_t i = 0; i < keys.size(); ++i)
            {
                const Key& k = keys[i];
                int expected = run == 0 ? k.byDefault : k.value;
                // The bag key, when set, replaces the low-weight key's value.
                if (run == 1 && (k.key == std::string("LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM") ||
                                 k.key == std::string("LOW_WEIGHT_MODE_MIN_WEIGHT_GRAM")))
                {
                    expected = keys[i + 1].value;
                }
                if (run == 2 && (k.key == bagMax || k.key == bagMin))
                {
                    expected = keys[i - 1].value;
                }
                EXPECT_EQ(expected, k.read(m)) << k.key << " run " << run;
            }
        });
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

// A second init is refused before it sets anything on the running front.
TEST(FlowLogicModuleTest, SecondInitIsRefused)
{
    HarnessOptions options;
    options.ini = "[FLOW]\nARTICLE_REGISTRATION_THRESHOLD=7\n";
    FlowLogicHarness h(options);
    h.front().setArticleRegistrationThreshold(9);
    EXPECT_FALSE(h.flow->init("ZK"));
    EXPECT_EQ(9, h.front().getArticleRegistrationThreshold());
    EXPECT_NE(std::string::npos, h.log().find("init(): called again, refused"));
    EXPECT_TRUE(h.controller->cashierEndRequest());
    h.flow->stop();
    EXPECT_FALSE(h.flow->init("ZK"));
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
