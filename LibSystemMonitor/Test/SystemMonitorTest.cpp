/*
 * Drives SystemMonitor's poll thread one poll at a time through a PollGate registered as the first
 * hardware, so each poll starts by waiting at the gate until the test grants a permit. The fake
 * devices and containers are changed only while the thread waits there. RecordingObserver tags
 * every event with the gate's poll count, so a test can assert exactly which events each poll
 * produced. The fixture's member order destroys the monitor before the observer and the gate, and
 * TearDown stops the thread before that. Lifecycle tests cover stop without start, repeated start
 * and stop, and the unbound control interface.
 */
#include "LibSystemMonitor/Source/SystemMonitor.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/chrono/duration.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "LibInterfaces/Source/HardwareStatusInterface.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibInterfaces/Source/SystemStatusObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::ScopedLogDirectory;

// A shared empty part list for the gate; it is a namespace-level object, so the reference getNames
// returns stays valid.
const std::vector<std::string> kNoParts;

// Registered first, so every poll begins here. The poll thread waits at the
// gate until the test lets one poll through; a poll has ended when the next one
// waits at the gate again. The fakes are changed only while the poll thread
// waits, so each poll sees a settled state.
class PollGate : public HardwareStatusInterface
{
public:
    const std::string& getName() const override { return m_name; }
    const std::vector<std::string>& getNames() const override { return kNoParts; }
    const HardwareStatus& getHardwareStatus(std::string) override
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        // m_entered counts the polls that have reached the gate, which also makes it the number of
        // the running poll; the notify wakes runPolls and waitEntered.
        ++m_entered;
        m_changed.notify_all();
        // Each poll uses up one permit. With none left, the poll thread blocks here, and the
        // monitor's lock stays held while it does.
        while (m_permits == 0)
        {
            m_changed.wait(lock); // an interruption point: stop() ends it
        }
        --m_permits;
        // The gate's status is never changed, so it always reports a default status.
        return m_status;
    }
    const std::string& getFirmwareVersion(std::string) override { return m_version; }

    // Waits until the first poll waits at the gate.
    bool waitFirstPoll() { return waitEntered(1); }

    // Lets n polls run to their end.
    bool runPolls(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
        {
            unsigned target;
            {
                boost::unique_lock<boost::mutex> lock(m_mutex);
                // Poll k counts as finished once poll k+1 enters the gate. For example, with 3
                // entered, this permit lets poll 3 run, and the wait ends when m_entered reaches
                // 4.
                target = m_entered + 1;
                ++m_permits;
                m_changed.notify_all();
            }
            // A 10 second timeout returns false, so the test fails instead of hanging.
            if (!waitEntered(target))
            {
                return false;
            }
        }
        return true;
    }

    // Number of the poll that is running (1 for the first).
    unsigned pollNumber()
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        // The read is taken under the gate's lock, which orders it with the poll thread's
        // increment.
        return m_entered;
    }

private:
    bool waitEntered(unsigned count)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        // wait_for with a predicate returns the predicate's value: true once the count is reached,
        // false if 10 seconds pass without it.
        return m_changed.wait_for(lock, boost::chrono::seconds(10), [&] { return m_entered >= count; });
    }

    const std::string m_name = "Gate";
    const std::string m_version = "gate";
    HardwareStatus m_status;
    boost::mutex m_mutex;
    boost::condition_variable m_changed;
    unsigned m_entered = 0;
    // Permits granted that no poll has used yet.
    unsigned m_permits = 0;
};

// A single device (no parts) or a container (parts); the test sets statuses
// while the poll thread waits at the gate.
class FakeHardware : public HardwareStatusInterface
{
public:
    explicit FakeHardware(const std::string& name, const std::vector<std::string>& parts = {})
        : m_name(name), m_parts(parts)
    {
    }
    const std::string& getName() const override { return m_name; }
    const std::vector<std::string>& getNames() const override { return m_parts; }
    const HardwareStatus& getHardwareStatus(std::string part) override
    {
        // throwNext fails one call and then clears itself; throwAlways fails every call.
        if (throwNext || throwAlways)
        {
            throwNext = false;
            throw std::runtime_error("provider failed");
        }
        // operator[] inserts a default HardwareStatus for a part that has no entry. The Nobody
        // check below shows that default is OK with empty text and no block, so an unset part
        // polls as working.
        return status[part];
    }
    const std::string& getFirmwareVersion(std::string part) override
    {
        // The version is kept in a member so the returned reference outlives the call. A single
        // device is asked with an empty part and gets its own name, e.g. fw-LightTower; a part
        // gets its part name, e.g. fw-left.
        m_version = "fw-" + (part.empty() ? m_name : part);
        return m_version;
    }

    std::map<std::string, HardwareStatus> status; // by part, "" for a single device
    bool throwNext = false;
    bool throwAlways = false;
    // Changing the list between polls makes a new part show up at the next poll.
    void setParts(const std::vector<std::string>& parts) { m_parts = parts; }

private:
    std::string m_name;
    std::vector<std::string> m_parts;
    std::string m_version;
};

// Records every report (but the gate's) as a text with the poll number.
class RecordingObserver : public SystemStatusObserverInterface
{
public:
    explicit RecordingObserver(PollGate& gate) : m_gate(gate) {}

    void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool blocked) override
    {
        add(name, "change " + name + " " + describe(status, blocked));
    }
    void repeatStatusNotOk(const std::string& name, const HardwareStatus& status, bool blocked) override
    {
        add(name, "repeat " + name + " " + describe(status, blocked));
    }
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override
    {
        add(name, "firmware " + name + " " + version);
    }
    // Blocked-state events carry no name, so they are always recorded.
    void notifySystemBlocked(bool blocked) override { add("", blocked ? "blocked" : "unblocked"); }

    // Events of one poll (1 for the first), in order.
    std::vector<std::string> ofPoll(unsigned poll)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        for (const auto& event : m_events)
        {
            if (event.first == poll)
            {
                result.push_back(event.second);
            }
        }
        return result;
    }

    // Poll numbers of the events that begin with the text.
    std::vector<unsigned> pollsOf(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<unsigned> result;
        for (const auto& event : m_events)
        {
            // This is a prefix match from the first character, so "blocked" does not match
            // "unblocked", and "change LightTower 0" does not match "change LightTower 3".
            if (event.second.compare(0, prefix.size(), prefix) == 0)
            {
                result.push_back(event.first);
            }
        }
        return result;
    }

private:
    static std::string describe(const HardwareStatus& status, bool blocked)
    {
        // For example, a SAFETY status with the block flag while the system is blocked becomes "3
        // Finger Guard is Activated block systemBlocked".
        return std::to_string(status.m_type) + " " + status.m_text + (status.m_block ? " block" : "") +
               (blocked ? " systemBlocked" : "");
    }
    void add(const std::string& name, const std::string& text)
    {
        // The gate's own reports are dropped, so each poll's list holds only the fakes' events.
        if (name == "Gate")
        {
            return;
        }
        // The poll number is read before m_mutex is taken, so the gate's lock and this one are
        // never held together.
        const unsigned poll = m_gate.pollNumber();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(poll, text);
    }

    PollGate& m_gate;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned, std::string>> m_events;
};

// Only notifyStatusChange is overridden, so the test sees which calls reach the statistics sink;
// every other call goes to the base class.
class RecordingStatistics : public NullScoStatisticsInterface
{
public:
    void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changes.push_back(name + " " + std::to_string(status.m_type));
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return changes;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> changes;
};

class SystemMonitorTest : public testing::Test
{
protected:
    // A 1 ms interval keeps runs short, and the gate still paces every poll. The gate is added
    // first, so it is polled before every other device.
    SystemMonitorTest() : m_observer(m_gate), m_monitor(std::chrono::milliseconds(1))
    {
        m_monitor.addHardware(&m_gate);
        m_monitor.addSystemStatusObserver(&m_observer);
    }

    // On return, poll 1 has entered the gate and has not yet polled any fake.
    void start()
    {
        ASSERT_TRUE(m_monitor.init());
        m_monitor.start();
        ASSERT_TRUE(m_gate.waitFirstPoll());
    }

    // The test body's fakes go out of scope while the thread waits at the gate with no permit, so
    // it never touches them before this stop.
    void TearDown() override { m_monitor.stop(); }

    // Declared first so it is destroyed last, after the monitor has logged its shutdown.
    ScopedLogDirectory m_logs;
    PollGate m_gate;
    RecordingObserver m_observer;
    SystemMonitor m_monitor;
};

TEST_F(SystemMonitorTest, DeviceOkFromTheStartIsNotReportedButItsFirmwareIsEveryPoll)
{
    FakeHardware device("LightTower");
    m_monitor.addHardware(&device);
    start();
    ASSERT_TRUE(m_gate.runPolls(3));
    // Poll 1 ends with an unblocked notice even though nothing changed, while the device that was
    // OK from the start gives no change event.
    EXPECT_EQ((std::vector<std::string>{"firmware LightTower fw-LightTower", "unblocked"}), m_observer.ofPoll(1));
    // Firmware versions are sent on every poll, whether they changed or not.
    EXPECT_EQ((std::vector<std::string>{"firmware LightTower fw-LightTower"}), m_observer.ofPoll(2));
    EXPECT_EQ((std::vector<std::string>{"firmware LightTower fw-LightTower"}), m_observer.ofPoll(3));
    EXPECT_FALSE(m_monitor.getSystemMonitorControlInterface()->isBlocked());
}

TEST_F(SystemMonitorTest, OnlyAChangedTypeIsReported)
{
    FakeHardware device("HalvekServer");
    m_monitor.addHardware(&device);
    start();
    ASSERT_TRUE(m_gate.runPolls(1));

    // The type goes from OK to POWER, which is reported as a change; the test expects POWER to
    // print as 2.
    device.status[""] = HardwareStatus(HardwareStatusType::POWER, "Power failure", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    EXPECT_EQ((std::vector<std::string>{"firmware HalvekServer fw-HalvekServer", "change HalvekServer 2 Power failure"}),
              m_observer.ofPoll(2));

    // Same type with new text: no change is reported.
    device.status[""] = HardwareStatus(HardwareStatusType::POWER, "Power still out", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    EXPECT_EQ((std::vector<std::string>{"firmware HalvekServer fw-HalvekServer"}), m_observer.ofPoll(3));

    // Going back to OK is a change too.
    device.status[""] = HardwareStatus(HardwareStatusType::OK, "Working", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    EXPECT_EQ((std::vector<std::string>{"firmware HalvekServer fw-HalvekServer", "change HalvekServer 0 Working"}),
              m_observer.ofPoll(4));

    // Only the block flag changes on an OK status. Nothing is reported, but the stored status
    // still takes the new text and flag, as checked below.
    device.status[""] = HardwareStatus(HardwareStatusType::OK, "Working again", true);
    ASSERT_TRUE(m_gate.runPolls(1));
    EXPECT_EQ((std::vector<std::string>{"firmware HalvekServer fw-HalvekServer"}), m_observer.ofPoll(5));

    // The poll thread waits at the gate with the monitor's lock held: read after stop.
    m_monitor.stop();
    SystemMonitorControlInterface* control = m_monitor.getSystemMonitorControlInterface();
    const HardwareStatus stored = control->getSystemStatus("HalvekServer");
    EXPECT_EQ("Working again", stored.m_text);
    EXPECT_TRUE(stored.m_block);
    // An unknown name is answered with a default HardwareStatus.
    const HardwareStatus unknown = control->getSystemStatus("Nobody");
    EXPECT_EQ(HardwareStatusType::OK, unknown.m_type);
    EXPECT_EQ("", unknown.m_text);
    EXPECT_FALSE(unknown.m_block);
    const auto all = control->getAllSystemStatus();
    EXPECT_EQ(2u, all.size()); // the gate and the device
    ASSERT_EQ(1u, all.count("HalvekServer"));

    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Notify sensor status because of changed status or new hardware: HalvekServer"));
    EXPECT_NE(std::string::npos, log.find("Notifying observers of status=2 in HalvekServer"));
}

TEST_F(SystemMonitorTest, StatusThatStaysBadIsRepeatedOnTheTwelfthPollAndEveryEleventhAfter)
{
    FakeHardware scales("Scale", {"CertScale_1", "ControlScale_1"});
    scales.status["CertScale_1"] = HardwareStatus(HardwareStatusType::SENSOR, "Scale is not tared", false);
    RecordingStatistics statistics;
    m_monitor.setScoStatisticsInterface(&statistics);
    m_monitor.addHardwareContainer(&scales);
    start();
    // 34 polls cover three repeat periods.
    ASSERT_TRUE(m_gate.runPolls(34));

    // Parts are new at their first poll, so both are reported then.
    EXPECT_EQ((std::vector<std::string>{"firmware Scale_CertScale_1 fw-CertScale_1",
                                        "firmware Scale_ControlScale_1 fw-ControlScale_1",
                                        "change Scale_CertScale_1 4 Scale is not tared",
                                        "change Scale_ControlScale_1 0 ", "unblocked"}),
              m_observer.ofPoll(1));
    // The repeats fall eleven polls apart, first at poll 12, which matches the header's counter
    // running 0 to 10 after poll 1.
    EXPECT_EQ((std::vector<unsigned>{12, 23, 34}), m_observer.pollsOf("repeat Scale_CertScale_1 4 Scale is not tared"));
    // A part that stays OK is never repeated.
    EXPECT_TRUE(m_observer.pollsOf("repeat Scale_ControlScale_1").empty());
    // Both change events come at poll 1, when the parts are new; none come after.
    EXPECT_EQ((std::vector<unsigned>{1, 1}), m_observer.pollsOf("change"));
    // The sink hears of changes only; it is not deleted by the monitor (ASan would tell).
    EXPECT_EQ((std::vector<std::string>{"Scale_CertScale_1 4", "Scale_ControlScale_1 0"}), statistics.get());
}

TEST_F(SystemMonitorTest, CommunicationFailureGivesFirmwareUnknown)
{
    FakeHardware tower("LightTower");
    FakeHardware curtains("Light Curtain", {"left", "right"});
    tower.status[""] = HardwareStatus(HardwareStatusType::COMM, "Communication failure", false);
    curtains.status["right"] = HardwareStatus(HardwareStatusType::COMM, "Connection not established", false);
    m_monitor.addHardware(&tower);
    m_monitor.addHardwareContainer(&curtains);
    start();
    // Poll 2 is checked because poll 1 also carries change events for the new statuses.
    ASSERT_TRUE(m_gate.runPolls(2));
    // A COMM status gives UNKNOWN in place of the version. The part left has no entry and polls as
    // OK, so it keeps its real version. Single devices come before container parts.
    EXPECT_EQ((std::vector<std::string>{"firmware LightTower UNKNOWN", "firmware Light Curtain_left fw-left",
                                        "firmware Light Curtain_right UNKNOWN"}),
              m_observer.ofPoll(2));

    tower.status[""] = HardwareStatus(HardwareStatusType::OK, "Working", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    // The real version comes back at the first poll where the status is OK.
    EXPECT_EQ("firmware LightTower fw-LightTower", m_observer.ofPoll(3).at(0));
}

TEST_F(SystemMonitorTest, BlockedStateFollowsNotOkStatusesWithTheBlockFlag)
{
    FakeHardware board("ControlBoard", {"1"});
    FakeHardware payment("TormelServer");
    board.status["1"] = HardwareStatus(HardwareStatusType::SAFETY, "Finger Guard is Activated", true);
    m_monitor.addHardwareContainer(&board);
    m_monitor.addHardware(&payment);
    // Taken before start; it stays valid for the monitor's whole life.
    SystemMonitorControlInterface* control = m_monitor.getSystemMonitorControlInterface();
    start();
    ASSERT_TRUE(m_gate.runPolls(1));
    // Blocked at the first poll: told once, and never "unblocked" first.
    EXPECT_EQ((std::vector<std::string>{"firmware TormelServer fw-TormelServer", "firmware ControlBoard_1 fw-1",
                                        "change ControlBoard_1 3 Finger Guard is Activated block systemBlocked",
                                        "blocked"}),
              m_observer.ofPoll(1));
    // The control interface and the monitor report the same blocked state.
    EXPECT_TRUE(control->isBlocked());
    EXPECT_TRUE(m_monitor.getIsBlocked());

    ASSERT_TRUE(m_gate.runPolls(1));
    // The system is still blocked at poll 2, so nothing new is told.
    EXPECT_TRUE(m_observer.pollsOf("unblocked").empty());

    // OK with the flag, and not OK without it, block nothing.
    board.status["1"] = HardwareStatus(HardwareStatusType::OK, "Working", true);
    payment.status[""] = HardwareStatus(HardwareStatusType::COMM, "No connection with Tormel Server", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    // The change events appear in name order (ControlBoard_1 before TormelServer), while the
    // firmware lines list single devices before containers. The unblocked notice follows the
    // changes within the same poll.
    EXPECT_EQ((std::vector<std::string>{"firmware TormelServer UNKNOWN", "firmware ControlBoard_1 fw-1",
                                        "change ControlBoard_1 0 Working block",
                                        "change TormelServer 1 No connection with Tormel Server", "unblocked"}),
              m_observer.ofPoll(3));
    EXPECT_FALSE(control->isBlocked());

    ASSERT_TRUE(m_gate.runPolls(2));
    // Two more polls with nothing new add no notice, so each state is told once.
    EXPECT_EQ((std::vector<unsigned>{1}), m_observer.pollsOf("blocked"));
    EXPECT_EQ((std::vector<unsigned>{3}), m_observer.pollsOf("unblocked"));
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Notifying observers of a blocked system"));
    EXPECT_NE(std::string::npos, log.find("Notifying observers of a unblocked system"));
}

TEST_F(SystemMonitorTest, FullReportRequestReportsEveryNameOnceInNameOrder)
{
    FakeHardware zeta("Zeta");
    FakeHardware scales("Scale", {"CertScale_1"});
    m_monitor.addHardware(&zeta);
    m_monitor.addHardwareContainer(&scales);
    start();
    ASSERT_TRUE(m_gate.runPolls(2));
    // The request is made while poll 3 waits at the gate, so poll 3 serves it.
    m_monitor.getSystemMonitorControlInterface()->reportAllSystemStatus();
    ASSERT_TRUE(m_gate.runPolls(2));
    // Every name is reported as a change, whether it changed or not, in name order:
    // Scale_CertScale_1 comes before Zeta. Any report for the gate is dropped by the recorder.
    EXPECT_EQ((std::vector<std::string>{"firmware Zeta fw-Zeta", "firmware Scale_CertScale_1 fw-CertScale_1",
                                        "change Scale_CertScale_1 0 ", "change Zeta 0 "}),
              m_observer.ofPoll(3));
    // Poll 4 holds only the two firmware lines, so one request serves one poll.
    EXPECT_EQ(2u, m_observer.ofPoll(4).size());
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Notify sensor status because of request for all sensors: Zeta"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Recieived reportAllSystemStatus"));
}

TEST_F(SystemMonitorTest, ContainerNamesAndNewParts)
{
    FakeHardware device("Scale");
    FakeHardware scales("Scale", {"CertScale_1"});
    // The single device and the container share the name Scale.
    device.status[""] = HardwareStatus(HardwareStatusType::OFF, "never asked", true);
    m_monitor.addHardware(&device);
    m_monitor.addHardwareContainer(&scales);
    start();
    ASSERT_TRUE(m_gate.runPolls(1));
    // The trailing space keeps the Scale_ part lines out of the match. No firmware is told under
    // the bare name.
    EXPECT_TRUE(m_observer.pollsOf("firmware Scale ").empty());

    // A part is added between polls.
    scales.setParts({"CertScale_1", "ControlScale_1"});
    ASSERT_TRUE(m_gate.runPolls(1));
    // Stopped before reading, because the poll thread holds the monitor's lock while it waits at
    // the gate.
    m_monitor.stop();
    // The entry for Scale is OK, not the single device's OFF.
    EXPECT_EQ(HardwareStatusType::OK, m_monitor.getHardwareStatus().at("Scale").m_type);
    EXPECT_EQ((std::vector<unsigned>{2}), m_observer.pollsOf("change Scale_ControlScale_1"));
    EXPECT_EQ((std::vector<unsigned>{1}), m_observer.pollsOf("change Scale_CertScale_1"));
}

TEST_F(SystemMonitorTest, PollThreadSurvivesAFailingProvider)
{
    FakeHardware device("LightTower");
    m_monitor.addHardware(&device);
    start();
    ASSERT_TRUE(m_gate.runPolls(1));
    // Only poll 2's call throws.
    device.throwNext = true;
    ASSERT_TRUE(m_gate.runPolls(1));
    device.status[""] = HardwareStatus(HardwareStatusType::OFF, "Machine is in OFF state", false);
    ASSERT_TRUE(m_gate.runPolls(1));
    // The thread kept polling: poll 3 reports OFF, which the test expects as type 5.
    EXPECT_EQ((std::vector<unsigned>{3}), m_observer.pollsOf("change LightTower 5"));
    EXPECT_NE(std::string::npos,
              m_logs.text().find("ERROR Unexpected exception caught in monitoring thread: provider failed"));
}

// Every notification throws.
class ThrowingObserver : public SystemStatusObserverInterface
{
public:
    void notifyStatusChange(const std::string&, const HardwareStatus&, bool) override { fail(); }
    void repeatStatusNotOk(const std::string&, const HardwareStatus&, bool) override { fail(); }
    void notifyFirmwareVersion(const std::string&, const std::string&) override { fail(); }
    void notifySystemBlocked(bool) override { fail(); }

private:
    static void fail() { throw std::runtime_error("observer failed"); }
};

TEST_F(SystemMonitorTest, ProviderAndObserverThatAlwaysThrowCostOnlyTheirOwnCalls)
{
    FakeHardware broken("Scale");
    broken.throwAlways = true;
    FakeHardware device("LightTower");
    ThrowingObserver throwing;
    m_monitor.addHardware(&broken);
    m_monitor.addHardware(&device);
    // Its throws are caught call by call, so the recorder still hears every event.
    m_monitor.addSystemStatusObserver(&throwing);
    start();
    ASSERT_TRUE(m_gate.runPolls(1));
    // The system becomes blocked at poll 2 and is cleared at poll 3.
    device.status[""] = HardwareStatus(HardwareStatusType::SAFETY, "open", true);
    ASSERT_TRUE(m_gate.runPolls(1));
    device.status[""] = HardwareStatus();
    ASSERT_TRUE(m_gate.runPolls(3));

    EXPECT_EQ((std::vector<unsigned>{2}), m_observer.pollsOf("change LightTower 3 open block"));
    EXPECT_EQ((std::vector<unsigned>{3}), m_observer.pollsOf("change LightTower 0"));
    EXPECT_EQ((std::vector<unsigned>{2}), m_observer.pollsOf("blocked"));
    // The unblocked notice at poll 1 is the first-poll notice; the one at poll 3 is the
    // transition.
    EXPECT_EQ((std::vector<unsigned>{1, 3}), m_observer.pollsOf("unblocked"));
    // The failing provider is a communication failure, reported once as a change.
    EXPECT_EQ((std::vector<unsigned>{1}), m_observer.pollsOf("change Scale 1"));
    // The failing provider still gets a firmware line on every poll, each one UNKNOWN.
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 4, 5}), m_observer.pollsOf("firmware Scale UNKNOWN"));
    // One ERROR line per failing source, not one per poll.
    const std::vector<std::string> lines = m_logs.lines();
    int providerLines = 0;
    int observerLines = 0;
    for (const std::string& line : lines)
    {
        // Over 5 polls the provider fails every time but gives a single ERROR line.
        providerLines += line.find("ERROR Unexpected exception caught in monitoring thread: provider failed") !=
                                 std::string::npos
                             ? 1
                             : 0;
        // An observer failure is logged with the name of the failed call in brackets; only the
        // firmware call's line is counted here, and it appears once.
        observerLines += line.find("ERROR Unexpected exception caught in monitoring thread: observer failed (notifyFirmwareVersion)") !=
                                 std::string::npos
                             ? 1
                             : 0;
    }
    EXPECT_EQ(1, providerLines);
    EXPECT_EQ(1, observerLines);
}

TEST(SystemMonitorLifecycleTest, StopWithoutStartAndRepeatedPasses)
{
    ScopedLogDirectory logs;
    {
        SystemMonitor monitor;
        // stop on a monitor that never started must return and log no stop line, so the count
        // below comes only from the four runs.
        monitor.stop();
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        PollGate gate;
        RecordingObserver observer(gate);
        SystemMonitor monitor(std::chrono::milliseconds(1));
        EXPECT_EQ("SystemMonitor", monitor.getName());
        monitor.addHardware(&gate);
        monitor.addSystemStatusObserver(&observer);
        // The init overload that takes an argument comes from Module.
        ASSERT_TRUE(monitor.init("QB"));
        // Twice on the same object: start, let it poll, stop (also while waiting at the gate).
        for (int run = 0; run < 2; ++run)
        {
            monitor.start();
            monitor.start(); // already running: nothing
            ASSERT_TRUE(gate.runPolls(2));
            // After runPolls the thread is waiting at the gate, so stop must interrupt it there.
            monitor.stop();
        }
    }
    const std::string log = logs.text();
    int stopped = 0;
    for (std::string::size_type at = log.find("Monitoring thread was stopped"); at != std::string::npos;
         at = log.find("Monitoring thread was stopped", at + 1))
    {
        ++stopped;
    }
    // Two passes of two runs each give four stop lines.
    EXPECT_EQ(4, stopped);
    // The destructor logs at DEBUG level.
    EXPECT_NE(std::string::npos, log.find("DEBUG Destructor"));
}

TEST(SystemMonitorLifecycleTest, UnboundControlInterfaceAnswersDefaults)
{
    // Never bound to a monitor, so every query answers a default.
    SystemMonitorControlInterfaceImplementation control;
    EXPECT_FALSE(control.isBlocked());
    EXPECT_TRUE(control.getAllSystemStatus().empty());
    EXPECT_EQ(HardwareStatusType::OK, control.getSystemStatus("Scale").m_type);
    EXPECT_FALSE(control.getAndResetPushStatus());
    control.reportAllSystemStatus();
    EXPECT_TRUE(control.getAndResetPushStatus());
    // Reading the request clears it.
    EXPECT_FALSE(control.getAndResetPushStatus());
}

} // namespace
} // namespace sco
} // namespace zarn
