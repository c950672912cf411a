/*
 * Module tests that drive a FlowLogicHarness station. Each case builds a fresh harness from its
 * own INI text, then reads machine settings on the scheduler thread or compares the transcript of
 * what the flow logic told its fakes. They cover configuration keys reaching the machine with
 * their defaults, and init being refused on bad wiring, a second time, or after stop. They also
 * cover security level requests being adjusted, persisted or refused, and how reported session
 * states start and end exit and weight database sessions. SecurityLevelFourIsPersistedAsFive
 * resets the handler base's static level settings at its end, because those outlive the harness
 * within the process.
 */
#include <functional>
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

// The machine settings that one read collects. The struct is zero-initialized, so a field the read
// does not set stays 0.
struct Settings
{
    int stableRange, abuseInc, registration, lowWeightMax, lowWeightMin, bagThreshold;
    bool cashierAutoResume, heuristic, remoteAccept;
    int filterLow, filterHigh, filterLowLength, filterHighLength;
};

Settings read(FlowLogicHarness& h)
{
    Settings s{};
    // All getters run in one scheduler call, so the values come from one moment on the machine's
    // thread.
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
    // Columns are the ini text, then the expected stable range, abuse threshold, low weight
    // maximum and minimum. The third case shows that the abuse threshold follows the stable range
    // when it is not set itself (7 and 7). The last case shows that with both pairs set the BAG
    // keys win: 50 and 30 give 30, and 12 and 4 give 4.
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
        // Values that no case sets keep their defaults in every case.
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
        // The flow logic is destroyed first, so any write it would make on stop has happened. The
        // configuration is not stopped, and the dynamic file must still be absent.
        h.flow.reset();
        EXPECT_FALSE(boost::filesystem::exists(h.cfgFile("config_dynamic.ini"))) << c.ini;
    }
}

int onMachine(FlowLogicHarness& h, const std::function<int(Machine&)>& read)
{
    // Stays -1 when the scheduler did not run the call.
    int value = -1;
    h.onScheduler([&](Machine& m) { value = read(m); });
    return value;
}

// Weight increases at milliseconds after the start of the tracking; 1 when
// they make a violation.
int weightIncViolation(FlowLogicHarness& h, const std::vector<std::pair<int, int>>& changes)
{
    // Tracking starts on the machine, and the manual clock then moves by the gap to each change,
    // so each increase lands at its absolute time. For {{150,30},{200,10}} the clock moves 150 ms
    // and 30 g is counted, then 50 ms more and 10 g.
    h.onScheduler([](Machine& m) { m.startWeightIncTrackingTimer(); });
    int at = 0;
    for (const auto& change : changes)
    {
        h.clock().advance(boost::posix_time::milliseconds(change.first - at));
        at = change.first;
        h.onScheduler([&](Machine& m) { m.updateWeightIncCount(change.second, false); });
    }
    // Tracking is stopped and the verdict read in the same scheduler call.
    return onMachine(h, [](Machine& m) {
        m.stopWeightIncTrackingTimer();
        return m.getWeightIncViolation() ? 1 : 0;
    });
}

// A violation with the default limits: two increases, the largest first.
int increaseThenSmaller(FlowLogicHarness& h)
{
    // Gives 1 under the defaults; each weight-increase monitoring row expects its setting to turn
    // this to 0.
    return weightIncViolation(h, {{150, 30}, {200, 10}});
}

// A bottle filled with the default limits: the largest increase is the last.
int bottleSignature(FlowLogicHarness& h)
{
    // Gives 0 under the defaults; the bottle rows expect 1 when their key is set.
    return weightIncViolation(h, {{150, 10}, {200, 30}});
}

// 1 when a change of 14 g after an article of 500 g +- 20 g keeps it accepted.
int postWeightAccepted(FlowLogicHarness& h)
{
    SecurityLevelHandlerBase::ArticleInfo article;
    article.barcode = "7";
    ScriptedHandler& handler = h.handler();
    // The handler hands out article "7" once, with 500 g expected and 20 g tolerance. The machine
    // sums 500 g, sees 505 g handled, then judges a 14 g change. The rows show that the default
    // limits accept it, a maximum change of 10 g refuses it, and without
    // POST_WEIGHT_ACCEPT_ENABLED it is refused.
    handler.toHandle = {article};
    handler.handledInfo.valid = true;
    handler.handledInfo.expectedWeight = 500;
    handler.handledInfo.tolerance = 20;
    handler.handledInfo.deviation = 5;
    handler.handledCount = 1;
    return onMachine(h, [](Machine& m) {
        m.setArticlesSum(500);
        m.articlesHandled(505, 505);
        return m.postWeightAcceptFunction(14) ? 1 : 0;
    });
}

// Each flow key read at start, once absent and once set: the front shows the
// default, then the configured value (or its effect where it has no getter).
TEST(FlowLogicModuleTest, EveryFlowKeyReachesTheFront)
{
    typedef std::function<int(FlowLogicHarness&)> Probe;
    // getter wraps a machine read into a probe that runs on the scheduler.
    auto getter = [](const std::function<int(Machine&)>& read) -> Probe {
        return [read](FlowLogicHarness& h) { return onMachine(h, read); };
    };
    // filter reads one field of the stop entry belt filter parameters through a pointer to member.
    auto filter = [getter](int flowLogic::StopEntryBeltFilterParams::*field) {
        return getter([field](Machine& m) { return m.getStopEntyBeltFilterParams().*field; });
    };
    auto weightDbCfg = [](int WeightDatabaseLogicCfg::*field) -> Probe {
        // Reads the weight database logic's configuration from the test thread, not through the
        // scheduler.
        return [field](FlowLogicHarness& h) { return h.front().getWeightDbLogic()->getCfg().*field; };
    };
    const Probe tower = [](FlowLogicHarness& h) {
        // The tower is wired only here. The transcript is cleared so that only lines from this
        // update are counted: 0 when the station does not drive the tower, 1 when it does.
        h.flow->setLightTowerControlInterface(&h.tower);
        h.transcript.take();
        h.front().updateLightTower();
        return static_cast<int>(h.transcript.take("tower ").size());
    };
    struct Row
    {
        const char* section;
        const char* key;
        int value;
        const char* otherFlowKey; // set in both configurations, may be empty
        Probe probe;
        int absent, present;
    };
    // Columns are the section, the key, the value written when present, a partner FLOW key written
    // in both runs, the probe, then the probe's result when absent and when present. A partner
    // decides the absent column: with LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50 always there, an absent
    // BAG_MAX_WEIGHT_GRAM gives 50 and a value of 30 gives 30.
    const std::vector<Row> rows = {
        {"FLOW", "CASHIER_AUTO_RESUME", 0, "", getter([](Machine& m) { return m.getCashierAutoResume(); }), 1, 0},
        {"WEIGHT", "STABLE_RANGE_GRAM", 7, "", getter([](Machine& m) { return m.getStableWeightRange(); }), 5, 7},
        {"FLOW", "UCL_CHECK_IN_PASSING", 1, "", getter([](Machine& m) { return m.getUCLIncInPassingState(); }), 0, 1},
        {"FLOW", "ABUSE_INC_THRESHOLD_WEIGHT_GRAM", 9, "",
         getter([](Machine& m) { return m.getAbuseIncThresholdWeight(); }), 5, 9},
        {"FLOW", "ERROR_INC_BAG_THRESHOLD_WEIGHT_GRAM", 40, "",
         getter([](Machine& m) { return m.getErrorIncBagThresholdWeight(); }), 0, 40},
        {"FLOW", "ARTICLE_REGISTRATION_THRESHOLD", 8, "",
         getter([](Machine& m) { return m.getArticleRegistrationThreshold(); }), 5, 8},
        {"FLOW", "LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM", 50, "",
         getter([](Machine& m) { return m.getLowWeightMaxWeightConfig(); }), 0, 50},
        {"FLOW", "BAG_MAX_WEIGHT_GRAM", 30, "LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50",
         getter([](Machine& m) { return m.getLowWeightMaxWeightConfig(); }), 50, 30},
        {"FLOW", "LOW_WEIGHT_MODE_MIN_WEIGHT_GRAM", 12, "",
         getter([](Machine& m) { return m.getLowWeightModeMinWeight(); }), 0, 12},
        {"FLOW", "BAG_MODE_MIN_WEIGHT_GRAM", 4, "LOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=12",
         getter([](Machine& m) { return m.getLowWeightModeMinWeight(); }), 12, 4},
        {"FLOW", "LOW_WEIGHT_MODE_OWN_BAG_WEIGHT_GRAM", 25, "",
         getter([](Machine& m) { return m.getLowWeightOwnBagWeightConfig(); }), 0, 25},
        {"FLOW", "LOW_WEIGHT_MODE_IN_PAY_TIMEOUT_SECONDS", 30, "",
         getter([](Machine& m) { return m.getLowWeightTimeoutInPayConfig(); }), 0, 30},
        {"EXTENDED_FUNCTION", "SCO_CONTROLLED_LIGHT_TOWER", 1, "", tower, 0, 1},
        {"EXTENDED_FUNCTION", "HALVEK", 1, "", getter([](Machine& m) { return m.getHalvekActive(); }), 0, 1},
        {"FLOW", "ABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY", 1, "",
         getter([](Machine& m) { return m.getAbuseIncOnWeightDecInPay(); }), 0, 1},
        {"FLOW", "ERROR_INC_ON_WEIGHT_INCREASE_IN_PAY", 1, "",
         getter([](Machine& m) { return m.getErrorIncOnWeightIncInPay(); }), 0, 1},
        {"FLOW", "ERROR_AWAY_IN_PAY", 1, "", getter([](Machine& m) { return m.getErrorAwayInPay(); }), 0, 1},
        {"FLOW", "ABUSE_TWC_OUTSIDE_PAY", 1, "",
         getter([](Machine& m) { return m.front().getAbuseTwcOutsidePay(); }), 0, 1},
        {"FLOW", "UFO_THRESHOLD_HEIGHT_MM", 120, "", getter([](Machine& m) { return m.getUfoThresholdHeight(); }), 0,
         120},
        {"FLOW", "UFO_THRESHOLD_AREA_MM_SCANS", 3000, "", getter([](Machine& m) { return m.getUfoThresholdArea(); }),
         0, 3000},
        {"FLOW", "WEIGHT_INC_MONITORING", 0, "", increaseThenSmaller, 1, 0},
        {"FLOW", "WEIGHT_INC_MONITORING_WEIGHT_THRESHOLD_GRAM", 20, "", increaseThenSmaller, 1, 0},
        {"FLOW", "WEIGHT_INC_MONITORING_FILTER_TIME_MS", 300, "", increaseThenSmaller, 1, 0},
        {"FLOW", "WEIGHT_INC_MONITORING_COUNT_THRESHOLD", 3, "", increaseThenSmaller, 1, 0},
        {"FLOW", "WEIGHT_INC_MONITORING_MAX_WEIGHT_VALIDATION_THRESHOLD", 50, "", increaseThenSmaller, 1, 0},
        {"FLOW", "WEIGHT_INC_MONITORING_COUNT_BOTTLE_THRESHOLD", 1, "", bottleSignature, 0, 1},
        {"FLOW", "WEIGHT_INC_MONITORING_BOTTLE_LOW_THRESHOLD_GRAM", 40, "", bottleSignature, 0, 1},
        {"FLOW", "WEIGHT_MONITORING_INC_BOTTLE_HIGH_THRESHOLD_GRAM", 20, "", bottleSignature, 0, 1},
        {"FLOW", "REMOTE_ACCEPT_WEIGHT", 1, "", getter([](Machine& m) { return m.getRemoteAcceptWeigth(); }), 0, 1},
        {"FLOW", "ZK_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 1, "",
         getter([](Machine& m) { return m.getZKTareOnNegativeWeightInClosed(); }), 0, 1},
        {"FLOW", "QB_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 1, "",
         getter([](Machine& m) { return m.getQBTareOnNegativeWeightInClosed(); }), 0, 1},
        {"FLOW", "ALLOW_START_SESSION_ON_NEGATIVE_WEIGHT", 0, "",
         getter([](Machine& m) { return m.getAllowStartSessionOnNegativeWeight(); }), 1, 0},
        {"FLOW", "ZK_ERROR_INC_IN_OCCUPIED", 1, "", getter([](Machine& m) { return m.getZKErrorINCInOccupied(); }), 0,
         1},
        {"FLOW", "ZK_ALLOW_NONBARCODED_MODE", 1, "",
         getter([](Machine& m) { return m.getZKAllowNonBarcodedMode(); }), 0, 1},
        {"STORAGE", "DATABASE_IMPLEMENTATION", 1, "",
         getter([](Machine& m) { return m.getUseHeuristicDatabase(); }), 1, 0},
        {"FLOW", "POST_WEIGHT_ACCEPT_MAX_WEIGHT_CHANGE_GRAM", 10, "POST_WEIGHT_ACCEPT_ENABLED=1", postWeightAccepted,
         1, 0},
        {"FLOW", "POST_WEIGHT_ACCEPT_ENABLED", 1, "", postWeightAccepted, 0, 1},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_WEIGHT_GRAM", 1000, "",
         filter(&flowLogic::StopEntryBeltFilterParams::lowThresholdWeight), 1600, 1000},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_WEIGHT_GRAM", 6000, "",
         filter(&flowLogic::StopEntryBeltFilterParams::highThresholdWeight), 8000, 6000},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_FILTER_LENGTH", 5, "",
         filter(&flowLogic::StopEntryBeltFilterParams::lowThresholdFilterLength), 3, 5},
        {"FLOW", "STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_FILTER_LENGTH", 20, "",
         filter(&flowLogic::StopEntryBeltFilterParams::highThresholdFilterLength), 15, 20},
        {"FLOW", "LOW_WEIGHT_ARTICLE_THRESHOLD_WEIGHT_GRAM", 25, "",
         weightDbCfg(&WeightDatabaseLogicCfg::lowWeightArticleThreshold), 10, 25},
        {"FLOW", "DEVIATION_TO_TOLERANCE_FACTOR", 5, "",
         weightDbCfg(&WeightDatabaseLogicCfg::deviationToToleranceFactor), 3, 5},
    };
    for (const Row& row : rows)
    {
        // A partner key gets a line of its own; an empty one adds nothing.
        const std::string other = row.otherFlowKey[0] != '\0' ? std::string(row.otherFlowKey) + "\n" : std::string();
        const std::string setting = std::string(row.key) + "=" + std::to_string(row.value) + "\n";
        const bool flowKey = std::string(row.section) == "FLOW";
        for (const bool present : {false, true})
        {
            HarnessOptions options;
            // The FLOW section is always opened, so a partner key has its section. A key of
            // another section is appended after it under its own header: the STORAGE row, when
            // present, gives "[FLOW]\n[STORAGE]\nDATABASE_IMPLEMENTATION=1\n".
            options.ini = "[FLOW]\n" + other + (present && flowKey ? setting : std::string());
            if (present && !flowKey)
            {
                options.ini += std::string("[") + row.section + "]\n" + setting;
            }
            // A fresh harness per run, so the absent and present runs share no configuration or
            // state.
            FlowLogicHarness h(options);
            EXPECT_EQ(present ? row.present : row.absent, row.probe(h)) << row.key << (present ? " set" : " absent");
        }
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
        // Each case needs an uninitialized harness, so the wiring can be changed before the first
        // init.
        HarnessOptions options;
        options.init = false;
        FlowLogicHarness h(options);
        // wire breaks one part of the wiring; the log text that break should cause is then looked
        // up.
        c.wire(*h.flow, h);
        EXPECT_FALSE(h.flow->init("ZK")) << c.name;
        EXPECT_NE(std::string::npos, h.log().find(c.log)) << c.name;
        // A front that never ran answers at once.
        EXPECT_FALSE(h.controller->cashierEndRequest());
    }
    // With QB and the exit logic left out, init is refused because the QB interfaces are
    // incomplete.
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
    // The refusal comes before any setting of the running front is touched.
    h.onScheduler([](Machine& m) { m.setStableWeightRange(9); });
    const boost::shared_ptr<WeightDatabaseLogic> weightDbLogic = h.front().getWeightDbLogic();
    EXPECT_FALSE(h.flow->init("ZK"));
    // A running front answers the cashier end request, unlike a front that never ran.
    EXPECT_TRUE(h.controller->cashierEndRequest());
    int range = 0;
    h.onScheduler([&range](Machine& m) { range = m.getStableWeightRange(); });
    EXPECT_EQ(9, range);
    // The second init built no new weight database logic; the object is the same one.
    EXPECT_EQ(weightDbLogic, h.front().getWeightDbLogic());

    // Nor does a stopped module start again.
    HarnessOptions options;
    options.init = false;
    FlowLogicHarness stopped(options);
    // Stopped before any init, so the later init is refused and no weight database logic was ever
    // built.
    stopped.flow->stop();
    EXPECT_FALSE(stopped.flow->init("ZK"));
    EXPECT_FALSE(stopped.front().getWeightDbLogic());
}

// Level 4 asked with persist in idle: level 5 in force and persisted, and the
// observers hear the setting in force.
TEST(FlowLogicModuleTest, SecurityLevelFourIsPersistedAsFive)
{
    FlowLogicHarness h;
    // Clears the construction lines, so only the lines of the level change are compared.
    h.transcript.take();
    SecurityLevelParametersType asked;
    asked.level = 4;
    asked.totalWeightCheck = true;
    asked.randomCheckPercentage = 10;
    asked.randomCheckLevel = 4;
    // Asked with persist while the front is idle after construction. Level 4 with random check
    // level 4 comes out as 5 for both: in force, in the factory call and in what the observer
    // hears. The total check (1) and 10 percent pass through unchanged.
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(asked, true));
    EXPECT_EQ((Lines{"factory create 5", "observer notifySecurityLevelChanged 5 1 10 5"}), h.transcript.take());
    SecurityLevelParametersType inForce;
    h.controller->getWeightSecurityLevel(inForce);
    EXPECT_EQ(5, inForce.level);
    EXPECT_EQ(5, inForce.randomCheckLevel);
    EXPECT_EQ(5, h.front().getArticleInterface()->getSecurityLevel());
    // The flow logic is destroyed and the configuration stopped, so the persisted values are
    // written to config_dynamic.ini before it is read.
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
    // Default parameters match the level in force after construction, so no handler is created;
    // the log check looks for a creation after the queued request.
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
    EXPECT_EQ(Lines{}, h.transcript.take("factory"));
    EXPECT_EQ(std::string::npos, h.log().find("Create security handler with level: 6", h.log().find("Queue setWeightSecurityEvent")));
}

TEST(FlowLogicModuleTest, OutOfRangeLevelIsRefusedBeforeTheMachine)
{
    FlowLogicHarness h;
    // Clears the records from construction, so each bad request can be matched to exactly one
    // record.
    takeRecords();
    // Each request has one field out of range (level 7, percentage 101, random check level -1);
    // the other fields stay at their defaults.
    std::vector<SecurityLevelParametersType> bad(3);
    bad[0].level = 7;
    bad[1].randomCheckPercentage = 101;
    bad[2].randomCheckLevel = -1;
    for (const SecurityLevelParametersType& p : bad)
    {
        const uint64_t before = h.front().getQueuedEventCount();
        EXPECT_FALSE(h.controller->setWeightSecurityLevel(p, true));
        // The queued event count does not change: the refusal happens in the controller, before
        // anything reaches the machine.
        EXPECT_EQ(before, h.front().getQueuedEventCount());
        EXPECT_EQ(Lines{"record 200 Nak due to non supported parameter value"}, takeRecords());
    }
}

TEST(FlowLogicModuleTest, LevelRequestOutsideIdleIsRefused)
{
    FlowLogicHarness h;
    // A UFO tunnel event takes the front out of idle, and sync lets the machine process it.
    h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_UFO);
    h.sync();
    SecurityLevelParametersType asked;
    asked.level = 2;
    // The request is refused without persist too; level 6 stays in force and no observer hears of
    // a change.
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
        // The start request stores R5 as the receipt.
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
        // Only QB starts an exit session, once, at the first OPEN and with R5; the ERROR in
        // between and the second OPEN start no second one.
        EXPECT_EQ(qb ? Lines{"exit startSession R5"} : Lines{}, h.transcript.take("exit")) << model;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(true));
        h.onScheduler([](Machine& m) {
            m.reportSessionState(SessionStateType::ABUSE);
            m.reportSessionState(SessionStateType::CLOSED);
            m.reportSessionState(SessionStateType::CLOSED);
        });
        // The lines are counted rather than compared, since the lines in between differ by model.
        // The second CLOSED adds neither an end nor a close.
        const Lines seen = h.transcript.take();
        int endSessions = 0;
        int closes = 0;
        for (const std::string& line : seen)
        {
            endSessions += line == "exit endSession 1";
            closes += line == "weightDatabase closeSession";
        }
        // In QB the end is reported as 1, since the session handled no article.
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
    // One article is scripted for the handler's first articlesHandled, and one unhandled article
    // is reported.
    h.handler().toHandle = {article};
    h.handler().unhandled = 1;
    h.transcript.take();
    // All steps run in one scheduler call, so nothing else runs between them and the transcript
    // order is the order listed below.
    h.onScheduler([](Machine& m) {
        m.reportSessionState(SessionStateType::OPEN);
        EXPECT_TRUE(m.articlesHandled(250, 250));
        m.reportSessionState(SessionStateType::CLOSED);
    });
    // The receipt is empty because no start request was made, and endSession is 0 because an
    // article was handled in the session. The article reaches the observer before the statistics.
    EXPECT_EQ((Lines{"observer reportSessionState OPEN", "handler notifySessionStateTransition OPEN",
                     "exit startSession ", "handler articlesHandled 250 250", "observer articleHandled 400 250",
                     "statistics articleHandled 400 250", "observer reportSessionState CLOSED",
                     "handler notifySessionStateTransition CLOSED", "exit endSession 0",
                     "weightDatabase closeSession"}),
              h.transcript.take());
    // A session with no handled article ends the exit session with 1.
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
