/*
 * Tests how the flow logic drives a light tower and the belt service. EventTower writes each
 * lightOn and bell call into the harness transcript, and its configured colour is the signalling
 * event cast to a colour, so the transcript names the event the flow chose. Each tower test
 * installs it with setLightTowerControlInterface, sets front-end flags and machine state, triggers
 * an update, and reads the "tower " lines. Other tests cover how belt commands are checked and
 * recorded, that a stopped flow ignores commands, and that an exit-belt-full notice is handled
 * later on the I/O service.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/future.hpp>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

// Shows the chosen event as the colour; the abuse pattern has a bell.
class EventTower : public LightTowerControlInterface
{
public:
    // Holds a reference, so the transcript must outlive the tower; each test builds it from its
    // harness's own transcript.
    explicit EventTower(Transcript& t) : m_t(t) {}
    void lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t& op) override
    {
        // Logged as "tower event N operator M"; because getConfiguredColor returns the event cast
        // to a colour, N is the event number itself.
        m_t.add("tower event " + std::to_string(static_cast<int>(color)) + " operator " +
                std::to_string(static_cast<int>(op)));
    }
    void lightOff(const LightTowerOperator_t&) override {}
    bool setSerialPort(const std::string&) override { return true; }
    void setOptionalOutput(bool, const LightTowerOperator_t&) override {}
    void setBell(bool on, const LightTowerOperator_t&, unsigned int sound) override
    {
        m_t.add(joined("tower bell ", on) + " " + std::to_string(sound));
    }
    LightColorDefinitions_t getConfiguredColor(SignallingEvent_t& event) override
    {
        // Identity mapping: event 4 gives colour 4, so the logged colour is the chosen event.
        return static_cast<LightColorDefinitions_t>(static_cast<int>(event));
    }
    // Only event 7 has an optional signal (3); SignalByPriority therefore expects "tower bell 1 3"
    // for event 7 and "tower bell 0 0" for every other event.
    int getConfiguredOptionalSignal(SignallingEvent_t& event) override { return event == 7 ? 3 : 0; }

private:
    Transcript& m_t;
};

// One case of the priority table: the flags set on the front end, the mode, age, session state and
// error type fed to the machine, and the event the tower must show.
struct TowerRow
{
    const char* name;
    ModeType mode;
    bool signedOff;
    bool blocked;
    bool help;
    bool occupied;
    bool age;
    SessionStateType state;
    int errorType;
    int event; // 0: the tower keeps what it shows
};

// INI text that switches on the controlled tower; without it SignalByPriority expects no tower
// lines at all.
const char* const kTowerIni = "[EXTENDED_FUNCTION]\nSCO_CONTROLLED_LIGHT_TOWER=1\n";

// Front-end flags are set first; mode, error type, age and session state are then set on the
// machine through onScheduler.
void applyFlags(FlowLogicHarness& h, const TowerRow& row)
{
    h.front().signedOn(!row.signedOff);
    h.front().outOfUse(row.blocked);
    h.front().help(row.help);
    h.front().occupied(row.occupied);
    h.onScheduler([&row](Machine& m) {
        m.reportMode(row.mode);
        m.setErrorType(static_cast<ErrorType>(row.errorType));
        m.setAge(row.age);
        m.reportSessionState(row.state);
    });
}

TEST(FlowLogicTowerTest, SignalByPriority)
{
    const SessionStateType C = SessionStateType::CLOSED;
    const SessionStateType E = SessionStateType::ERROR;
    const ModeType SCO = ModeType::SCO;
    // Rows run from the highest priority down. The first row sets every flag and CASHIER mode and
    // still expects 8, so cashier mode wins. The second has signed off and blocked both set and
    // expects 9, not the blocked event 10.
    const std::vector<TowerRow> rows = {
        {"cashier outranks all", ModeType::CASHIER, true, true, true, true, false, E, 1, 8},
        {"signed off before blocked", SCO, true, true, true, false, false, C, 0, 9},
        {"blocked", SCO, false, true, true, false, false, C, 0, 10},
        {"help during an error", SCO, false, false, true, false, false, E, 1, 2},
        {"closed and occupied", SCO, false, false, false, true, false, C, 0, 11},
        {"closed", SCO, false, false, false, false, false, C, 0, 3},
        {"open with age", SCO, false, false, false, false, true, SessionStateType::OPEN, 0, 12},
        {"open", SCO, false, false, false, false, false, SessionStateType::OPEN, 0, 4},
        {"pay with age", SCO, false, false, false, false, true, SessionStateType::PAY, 0, 13},
        {"pay", SCO, false, false, false, false, false, SessionStateType::PAY, 0, 5},
        {"error scan", SCO, false, false, false, false, false, E, 1, 30},
        {"error touch", SCO, false, false, false, false, false, E, 2, 29},
        {"error away", SCO, false, false, false, false, false, E, 3, 28},
        {"error inc", SCO, false, false, false, false, false, E, 4, 27},
        {"error without type", SCO, false, false, false, false, false, E, 0, 6},
        {"abuse", SCO, false, false, false, false, false, SessionStateType::ABUSE, 0, 7},
        {"load keeps the signal", SCO, false, false, false, false, false, SessionStateType::LOAD, 0, 0},
        {"pay fail keeps the signal", SCO, false, false, false, false, false, SessionStateType::PAYFAIL, 0, 0},
    };
    // Every row runs twice, with and without the controlled-tower setting; uncontrolled runs and
    // rows with event 0 must produce no tower lines.
    for (bool controlled : {true, false})
    {
        for (const TowerRow& row : rows)
        {
            HarnessOptions options;
            options.ini = controlled ? kTowerIni : "";
            FlowLogicHarness h(options);
            EventTower tower(h.transcript);
            h.flow->setLightTowerControlInterface(&tower);
            applyFlags(h, row);
            h.sync();
            // Discards everything the setup produced, so only the explicit updateLightTower call
            // below is judged.
            h.transcript.take();
            h.front().updateLightTower();
            const Lines seen = h.transcript.take("tower ");
            if (!controlled || row.event == 0)
            {
                EXPECT_EQ(Lines{}, seen) << row.name << " controlled " << controlled;
                continue;
            }
            // Exactly two lines are expected: the event with operator 0, then the bell, on with
            // sound 3 only for event 7.
            const Lines expected = {"tower event " + std::to_string(row.event) + " operator 0",
                                    row.event == 7 ? "tower bell 1 3" : "tower bell 0 0"};
            EXPECT_EQ(expected, seen) << row.name;
        }
    }
}

TEST(FlowLogicTowerTest, AgeAcceptedAndOutOfUseOnce)
{
    HarnessOptions options;
    options.ini = kTowerIni;
    FlowLogicHarness h(options);
    EventTower tower(h.transcript);
    h.flow->setLightTowerControlInterface(&tower);
    h.transcript.take();
    h.front().outOfUse(true);
    // A second identical outOfUse(true) must not send a second event; only one "tower event 10"
    // line is expected.
    h.front().outOfUse(true);
    EXPECT_EQ(Lines{"tower event 10 operator 0"}, h.transcript.take("tower event"));
    h.front().outOfUse(false);
    // Sets the current age level to 18 and turns age on, through the scheduler, before the
    // acceptance calls.
    h.onScheduler([](Machine& m) {
        m.front().setCurrentAgeLevel(18);
        m.setAge(true);
    });
    h.transcript.take();
    EXPECT_TRUE(h.controller->ageAccepted(16));
    EXPECT_EQ(16, h.front().getAcceptedAgeLevel());
    // An argument of 0 leaves 18 as the accepted level, the current level set above, where 16 was
    // stored as passed.
    EXPECT_TRUE(h.controller->ageAccepted(0));
    EXPECT_EQ(18, h.front().getAcceptedAgeLevel());
    // Each of the two accepts changes the tower once.
    EXPECT_EQ(2u, h.transcript.take("tower event").size());
    // Once 18 is accepted, accepting 16 still returns true but keeps 18 and sends no tower event.
    EXPECT_TRUE(h.controller->ageAccepted(16));
    EXPECT_EQ(18, h.front().getAcceptedAgeLevel());
    EXPECT_EQ(Lines{}, h.transcript.take("tower event"));
}

// Flags written on four threads while the machine runs purchases: the last
// command shows the decision for the final flags.
TEST(FlowLogicTowerTest, ConcurrentFlagsEndWithTheFinalDecision)
{
    HarnessOptions options;
    options.ini = kTowerIni;
    FlowLogicHarness h(options);
    EventTower tower(h.transcript);
    h.flow->setLightTowerControlInterface(&tower);
    const int rounds = 200;
    // Each thread stores its final flag after its loop, computed from the last round, i = rounds -
    // 1 = 199.
    std::atomic<bool> finalHelp{false}, finalSignedOff{false}, finalBlocked{false}, finalOccupied{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
        {
            h.controller->help(i % 3 == 0);
        }
        // 199 % 3 = 1, so help ends false.
        finalHelp = (rounds - 1) % 3 == 0;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
        {
            h.controller->signedOn(i % 2 == 1);
        }
        // 199 % 2 = 1, so the last call is signedOn(true) and signed-off ends false.
        finalSignedOff = !((rounds - 1) % 2 == 1);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
        {
            h.front().outOfUse(i % 5 == 0);
        }
        // 199 % 5 = 4, so out-of-use ends false.
        finalBlocked = (rounds - 1) % 5 == 0;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
        {
            h.front().occupied(i % 7 != 0);
        }
        // 199 % 7 = 3, so occupied ends true.
        finalOccupied = (rounds - 1) % 7 != 0;
    });
    // Load sessions change the state without touching the out-of-use flag
    // (a start of session would clear it).
    for (int i = 0; i < 40; ++i)
    {
        // Each load request must succeed and be aborted again, so the session state keeps changing
        // while the threads write flags.
        EXPECT_TRUE(h.controller->loadSessionRequest());
        EXPECT_TRUE(h.controller->abortLoadSessionRequest());
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    h.advance(1000); // the occupied timer shows the last occupied flag
    // Same priority as in SignalByPriority: signed off 9, then blocked 10, then help 2, then
    // occupied 11, otherwise 3, the event of the closed row.
    int expected = 3;
    if (finalSignedOff)
    {
        expected = 9;
    }
    else if (finalBlocked)
    {
        expected = 10;
    }
    else if (finalHelp)
    {
        expected = 2;
    }
    else if (finalOccupied)
    {
        expected = 11;
    }
    // With the final flags worked out above, only occupied is set, so the expectation must come
    // out as 11.
    EXPECT_EQ(11, expected) << "the final flags leave only occupied set";
    const Lines events = h.transcript.take("tower event");
    ASSERT_FALSE(events.empty());
    // Only the last tower event is checked; events from the racing flag writes before it may be in
    // any order.
    EXPECT_EQ("tower event " + std::to_string(expected) + " operator 0", events.back());
}

TEST(FlowLogicTowerTest, ServiceCommands)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    h.transcript.take();
    takeRecords();
    // A belt number, a command word and whether controlBelt must accept them.
    struct Case
    {
        int belt;
        const char* command;
        bool accepted;
    };
    // Belts 0, 3 and 6 with High, Zero or Low are accepted; belts 7 and -1, the word Fast and an
    // empty command are refused.
    for (const Case& c : {Case{3, "High", true}, Case{0, "Zero", true}, Case{6, "Low", true}, Case{7, "Low", false},
                          Case{-1, "Low", false}, Case{2, "Fast", false}, Case{2, "", false}})
    {
        EXPECT_EQ(c.accepted, h.controller->controlBelt(c.belt, c.command)) << c.belt << c.command;
        const Lines calls = h.transcript.take("service");
        // An accepted command reaches the service as one "service controlBelt B CMD" line with no
        // record; a refused one sends nothing and leaves one record with code 200.
        if (c.accepted)
        {
            EXPECT_EQ(Lines{"service controlBelt " + std::to_string(c.belt) + " " + c.command}, calls);
            EXPECT_EQ(Lines{}, takeRecords());
        }
        else
        {
            EXPECT_EQ(Lines{}, calls);
            EXPECT_EQ(Lines{"record 200 Nak due to non supported parameter value"}, takeRecords());
        }
    }
    EXPECT_TRUE(h.controller->startAllBelts());
    EXPECT_TRUE(h.controller->moveDividerArm());
    EXPECT_EQ(Lines{}, takeRecords());

    // A harness with default options: here moveDividerArm and stopAllBelts both fail, each leaving
    // a 206 record that names the hardware.
    FlowLogicHarness zk;
    takeRecords();
    EXPECT_FALSE(zk.controller->moveDividerArm());
    EXPECT_EQ(Lines{"record 206 Nak due to divider arm handling hardware communication error"}, takeRecords());
    EXPECT_FALSE(zk.controller->stopAllBelts());
    EXPECT_EQ(Lines{"record 206 Nak due to belt handling hardware communication error"}, takeRecords());
}

// The tower and service modules stop after the flow logic: once the flow has
// stopped, neither hears from it again.
TEST(FlowLogicTowerTest, AfterStopTowerAndBeltCommandsGoNowhere)
{
    HarnessOptions options;
    options.systemType = "QB";
    options.ini = kTowerIni;
    FlowLogicHarness h(options);
    EventTower tower(h.transcript);
    h.flow->setLightTowerControlInterface(&tower);
    // The flow is stopped before any command; afterwards each controller call must return false
    // and the transcript must stay empty.
    h.flow->stop();
    h.transcript.take();
    takeRecords();
    EXPECT_FALSE(h.controller->help(true));
    EXPECT_FALSE(h.controller->signedOn(false));
    EXPECT_FALSE(h.controller->ageAccepted(0));
    // The blocked notice goes to the observer taken from the stopped flow and must not reach the
    // tower.
    h.flow->getSystemStatusObserverInterface()->notifySystemBlocked(true);
    EXPECT_FALSE(h.controller->startAllBelts());
    EXPECT_FALSE(h.controller->stopAllBelts());
    EXPECT_FALSE(h.controller->controlBelt(3, "High"));
    EXPECT_FALSE(h.controller->moveDividerArm());
    EXPECT_EQ(Lines{}, h.transcript.take());
}

// The exit logic reports a full pack belt on its own thread; the switch runs
// afterwards on the I/O service.
TEST(FlowLogicTowerTest, ExitBeltFullSwitchesLater)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    h.transcript.take();
    // Hold the I/O thread so that a call on the reporting thread would show.
    boost::promise<void> release;
    boost::shared_future<void> released = release.get_future().share();
    // Posts a handler that blocks the I/O service until the promise is set, so nothing queued
    // behind it can run yet.
    h.clock().ioService().post([released] { released.wait(); });
    // Called on the test thread; if the switch ran in this call, it would already be in the
    // transcript.
    h.flow->getExitLogicObserverInterface()->notifyExitBeltFull(false);
    EXPECT_EQ(Lines{}, h.transcript.take("exit switchExitBelt"));
    // Releasing lets the blocking handler return; sync then lets the queued switch run, giving
    // exactly one switchExitBelt line.
    release.set_value();
    h.sync();
    EXPECT_EQ(Lines{"exit switchExitBelt"}, h.transcript.take("exit switchExitBelt"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
