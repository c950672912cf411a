// The scenario runner against a station played by the test: answers taken by
// type in whatever order they come, time limits, and lines it cannot read.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Test/tools/ScenarioRunner.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace {

using zarn::sco::nettest::TestListener;
using zarn::sco::nettest::TestPeer;
using zarn::sco::pos::XmlMessage;
using zarn::sco::scenario::ScenarioRunner;
using zarn::sco::scenario::ScenarioSettings;

// Serializes a message of the given type and id through XmlMessage's stream operator. A parameter
// is added only when name is non-empty, so document("ack", 5) carries no parameters.
std::string document(const std::string& type, int id, const std::string& name = "", const std::string& value = "")
{
    XmlMessage message;
    message.setType(type);
    message.setId(id);
    if (!name.empty())
    {
        message.setParameter(name, value);
    }
    std::ostringstream text;
    text << message;
    return text.str();
}

class ScenarioRunnerTest : public ::testing::Test
{
protected:
    // Points the runner's POS link at this fixture's listener with a 2000 ms default limit. Tests
    // that need a log folder, a process id or the test link copy this value and change its fields.
    ScenarioSettings settings()
    {
        ScenarioSettings settings;
        settings.posPort = m_listener.port();
        settings.defaultTimeout = std::chrono::milliseconds(2000);
        return settings;
    }

    zarn::sco::test::ScopedLogDirectory m_logs{zarn::sco::Logger::WARNING};
    // Stands in for the station: each test accepts the runner's connection here and plays the
    // other side by hand.
    TestListener m_listener;
};

TEST_F(ScenarioRunnerTest, ReportsAndRepliesAreTakenByTypeInEitherOrder)
{
    // The runner is built before accept(), which must then return the runner's open connection.
    ScenarioRunner runner(settings());
    TestPeer station(m_listener.accept());
    ASSERT_TRUE(station.isOpen());
    // run() blocks, so the station plays on its own thread, which is joined after run returns.
    std::thread play([&] {
        const std::string request = station.readUntil(XmlMessage::delimiter());
        ASSERT_FALSE(request.empty());
        // Parsing starts at the first '<', which skips whatever precedes the document in the frame
        // read up to the delimiter.
        const XmlMessage parsed(request.substr(request.find('<')));
        EXPECT_EQ("Start session", parsed.getType());
        // The report comes before the reply to the request.
        station.send(document("Session state", 41, "state", "OPEN"));
        // The ack reuses the request's id and arrives after the unrelated report with id 41, so
        // the runner has to match the ack by type and keep the report for the later expect.
        station.send(document("ack", parsed.getId()));
        const std::string ack = station.readUntil(XmlMessage::delimiter());
        EXPECT_NE(std::string::npos, ack.find("<id>41</id>")) << "the station's own message is acked";
    });
    // The comment line and the blank line are skipped, and the type may be quoted or bare. The
    // absent line passes only if no second Session state arrives within 100 ms. The second
    // argument names the scenario in failure messages.
    EXPECT_TRUE(runner.run("# a comment\n\n"
                           "pos \"Start session\" receipt_id=7\n"
                           "expect pos ack within 2000\n"
                           "expect pos Session state state=OPEN\n"
                           "absent pos Session state for 100\n",
                           "order"))
        << runner.failure() << runner.transcript();
    play.join();
    const std::string transcript = runner.transcript();
    // The transcript records what was sent, including receipt_id written as its own element.
    EXPECT_NE(std::string::npos, transcript.find("pos -> ")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("<receipt_id>7</receipt_id>")) << transcript;
}

TEST_F(ScenarioRunnerTest, ARefusalWhereAnAckIsExpectedFailsAtOnceAndPollTriesAgain)
{
    ScenarioRunner runner(settings());
    TestPeer station(m_listener.accept());
    std::thread play([&] {
        // Refuses the first request and answers the next ones as a station would.
        for (int n = 0; n < 3;)
        {
            const std::string request = station.readUntil(XmlMessage::delimiter());
            ASSERT_FALSE(request.empty());
            const XmlMessage parsed(request.substr(request.find('<')));
            if (parsed.getType() == "ack")
            {
                continue; // the runner's ack of a Session state
            }
            station.send(document(n == 0 ? "nak" : "ack", parsed.getId()));
            if (n > 0)
            {
                XmlMessage reply;
                reply.setType("Session state");
                reply.setId(60 + n);
                // The reply refers to the request's id, which ref_id=$last in the poll scenario
                // has to match.
                reply.setRefId(zarn::sco::pos::RefIdElement(parsed.getId()));
                reply.setParameter("occupied", n == 1 ? "true" : "false");
                std::ostringstream text;
                text << reply;
                station.send(text.str());
            }
            ++n;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.run("pos Start session\nexpect pos ack within 2000\n", "refused"));
    // The nak must end the run well before the 2000 ms limit on the ack.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_NE(std::string::npos, runner.failure().find("is a nak")) << runner.failure();
    EXPECT_TRUE(runner.run("poll every 50 within 3000\n"
                           "  pos Get session state\n"
                           "  expect pos \"Session state\" ref_id=$last occupied=false within 500\n"
                           "end\n",
                           "poll"))
        << runner.failure() << runner.transcript();
    play.join();
    EXPECT_NE(std::string::npos, runner.transcript().find("not yet: poll:3")) << runner.transcript();
}

TEST_F(ScenarioRunnerTest, AnExpectationNotMetStopsTheScenarioAtItsLineWithinItsLimit)
{
    ScenarioRunner runner(settings());
    TestPeer station(m_listener.accept());
    station.send(document("Error", 3, "error_id", "SCAN"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.run("expect pos Error error_id=INC within 300\npos Pay session\n", "limit"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_NE(std::string::npos, runner.failure().find("limit:1: expect pos Error error_id=INC"))
        << runner.failure();
    EXPECT_NE(std::string::npos, runner.failure().find("[Error]")) << "what came instead";
    EXPECT_EQ(std::string::npos, runner.transcript().find("Pay session")) << "no line after the failure";
    // "*" matches any value of a parameter that is there, and only then; "~"
    // only a parameter that is not there.
    EXPECT_TRUE(runner.run("absent pos Error reason=* for 100\nabsent pos Error error_id=~ for 100\n"
                           "expect pos Error error_id=* reason=~ within 300\n",
                           "again"))
        << runner.failure();
}

TEST_F(ScenarioRunnerTest, LogExpectationsReadOnFromTheLastMatchAndIgnoreEarlierLines)
{
    // The station's log folder, apart from the one this process logs to.
    const std::string folder = zarn::sco::Logger::getLogBaseDirPath() + "/station";
    // The first line is written before the runner exists, and the first run expects it to stay
    // unseen.
    boost::filesystem::create_directories(folder);
    std::ofstream(folder + "/log.txt") << "Stable: 100\n";
    ScenarioSettings withLog = settings();
    withLog.logDirectory = folder;
    ScenarioRunner runner(withLog);
    EXPECT_FALSE(runner.run("expect log log.txt Stable: 100 within 100\n", "before"))
        << "written before the runner started";
    // Appends 200, then 100. The run must find 200 and then a 100 after it. The third run finds no
    // further 200, because reading goes on from the last match.
    std::ofstream(folder + "/log.txt", std::ios::app) << "Stable: 200\nStable: 100\n";
    EXPECT_TRUE(runner.run("expect log log.txt \"Stable: 200\"\nexpect log log.txt Stable: 100 within 100\n", "after"))
        << runner.failure();
    EXPECT_FALSE(runner.run("expect log log.txt Stable: 200 within 100\n", "once")) << "taken already";
    // A path leading out of the log folder is refused.
    EXPECT_FALSE(runner.run("expect log ../log.txt Stable within 100\n", "path"));
    EXPECT_NE(std::string::npos, runner.failure().find("without a folder")) << runner.failure();
}

TEST_F(ScenarioRunnerTest, DisconnectDropsTheConnectionAndWaitsForTheNextOne)
{
    ScenarioRunner runner(settings());
    TestPeer first(m_listener.accept());
    ASSERT_TRUE(first.isOpen());
    // The station waits for the runner to drop the first connection, then accepts the second and
    // checks that the next request arrives on it.
    std::thread station([&] {
        EXPECT_TRUE(first.waitClosed());
        TestPeer second(m_listener.accept());
        EXPECT_TRUE(second.isOpen());
        const std::string request = second.readUntil(XmlMessage::delimiter());
        EXPECT_NE(std::string::npos, request.find("Get session state")) << "sent on the new connection";
    });
    EXPECT_TRUE(runner.run("disconnect pos\npos Get session state\n", "again")) << runner.failure();
    station.join();
}

// After a restart signal the station may close the POS link before a request
// goes out: the request is lost, as a POS would lose it, and the scenario goes
// on; after the link's next connection requests go out as before.
TEST_F(ScenarioRunnerTest, APosRequestTheRestartingStationNoLongerTakesIsNotSent)
{
    ScenarioSettings withPid = settings();
    withPid.pid = ::getpid(); // signal 0 reaches it and does nothing
    ScenarioRunner runner(withPid);
    const uint16_t port = m_listener.port();
    TestPeer old(m_listener.accept());
    ASSERT_TRUE(old.isOpen());
    // The station reads the version request, then stops listening and closes, so the runner has
    // nowhere to reconnect.
    std::thread restart([&] {
        EXPECT_FALSE(old.readUntil(XmlMessage::delimiter()).empty());
        m_listener.close();
        old.close();
    });
    // The unanswered version request ends once the runner has seen the close.
    EXPECT_FALSE(runner.run("signal 0\nnegotiate 5.0\n", "restart"));
    restart.join();
    EXPECT_NE(std::string::npos, runner.failure().find("the station closed the POS link")) << runner.failure();
    // With the link down, these requests are not sent, yet the run succeeds and the transcript
    // says so.
    EXPECT_TRUE(runner.run("pos Help\npos Move all belts\n", "lost")) << runner.failure() << runner.transcript();
    EXPECT_NE(std::string::npos, runner.transcript().find("pos: not sent")) << runner.transcript();

    // Listens again on the same port; the 20000 ms accept matches the limit of the reconnected
    // line.
    TestListener back(port);
    std::thread station([&] {
        TestPeer next(back.accept(20000));
        EXPECT_TRUE(next.isOpen());
        EXPECT_NE(std::string::npos, next.readUntil(XmlMessage::delimiter()).find("Get session state"));
    });
    EXPECT_TRUE(runner.run("reconnected pos within 20000\npos Get session state\n", "back")) << runner.failure();
    station.join();
}

// A line written wrong is refused with its reason (the tool exits 2 on it);
// a line that cannot pass in this setting just fails.
TEST_F(ScenarioRunnerTest, LinesItCannotReadFailWithTheReason)
{
    // refused marks lines written wrong. false marks lines that parse but cannot run with these
    // settings: signal has no pid, weight has no test port and expect log has no logDirectory.
    ScenarioRunner runner(settings());
    const struct
    {
        const char* line;
        const char* reason;
        bool refused;
    } cases[] = {
        {"frobnicate 3", "unknown command", true},
        {"expect pos", "no message type", true},
        {"expect pos Error error_id=1 extra", "expected name=value", true},
        {"pos Start session receipt_id=7 operator", "expected name=value, got \"operator\"", true},
        {"pos Start sesion receipt_id=7", "unknown message type \"Start sesion\"", true},
        {"pos Valid article weight_range[x].min=1", "bad block index in \"weight_range[x].min\"", true},
        {"expect pos Error block[1]name=2", "bad block index", true},
        {"negotiate 5,0", "expected a version number, got \"5,0\"", true},
        {"version 4.x", "expected a version number", true},
        {"expect pos Error within soon", "within <milliseconds>", true},
        {"absent pos Error within 10", "needs \"for <milliseconds>\"", true},
        {"weight heavy", "weight <grams>", true},
        {"lc pass 1", "lc enter|leave", true},
        {"sensor 1 maybe", "sensor <id> on|off", true},
        {"signal 62", "no process id", false},
        {"expect tills ack", "\"pos\" or \"test\"", true},
        {"pos \"Start session", "unbalanced quotes", true},
        {"weight 500", "no test link", false},
        {"expect log log.txt Stable", "no log folder", false},
        {"disconnect tills", "disconnect pos|test", true},
        {"poll every 10\npos Get weight\nend", "poll every <milliseconds> within", true},
        {"poll every 10 within 100\npos Get weight", "needs its lines and an \"end\"", true},
        {"poll every 10 within 60000\npos Start sesion\nend", "unknown message type", true},
    };
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(runner.run(c.line, "bad")) << c.line;
        // Each case must fail within 1500 ms, so none of them waits on a time limit, not even the
        // poll with 60000 whose inner line is bad.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.line;
        EXPECT_NE(std::string::npos, runner.failure().find(c.reason)) << c.line << ": " << runner.failure();
        // The failure text must start with the scenario name given to run.
        EXPECT_EQ(0u, runner.failure().find("bad:")) << "with its line number: " << runner.failure();
        EXPECT_EQ(c.refused, runner.lineRefused()) << c.line;
    }
}

// The station drops the test link while a command waits for its answer: the
// step fails at once, not at its time limit.
TEST_F(ScenarioRunnerTest, ATestLinkTheStationClosesFailsTheStepAtOnce)
{
    ScenarioSettings withTest = settings();
    // Only the test link is pointed at the listener. With a 20000 ms default, the 10000 ms check
    // below shows that the step ended on the close, not on its limit.
    withTest.posPort = 0;
    withTest.testPort = m_listener.port();
    withTest.defaultTimeout = std::chrono::milliseconds(20000);
    ScenarioRunner runner(withTest);
    TestPeer station(m_listener.accept());
    ASSERT_TRUE(station.isOpen());
    std::thread play([&] {
        // Reads the weight command, then closes without answering.
        EXPECT_FALSE(station.readUntil(XmlMessage::delimiter()).empty());
        station.close();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.run("weight 500\n", "closed"));
    play.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
    EXPECT_NE(std::string::npos, runner.failure().find("the station closed the test link")) << runner.failure();
    EXPECT_FALSE(runner.lineRefused());
}

// The tool itself: a line it cannot send ends it with exit code 2 and the
// line's number and reason; a line that fails against the station with 1.
TEST_F(ScenarioRunnerTest, TheToolExitsTwoOnALineItCannotSend)
{
    const struct
    {
        const char* scenario;
        int exitCode;
        const char* printed;
    } cases[] = {
        {"# first\npos Start sesion receipt_id=1\n", 2, "bad.scn:2: pos Start sesion receipt_id=1: unknown message type \"Start sesion\""},
        {"negotiate 5,0\n", 2, "expected a version number, got \"5,0\""},
        {"expect pos Error within 100\n", 1, "bad.scn:1: expect pos Error within 100: nothing matched"},
    };
    const boost::filesystem::path folder(zarn::sco::Logger::getLogBaseDirPath());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scenario);
        std::ofstream((folder / "bad.scn").string()) << c.scenario;
        // SCO_SCENARIO_PATH is the tool's path. 2>&1 merges its error output into what popen
        // reads.
        const std::string command = std::string(SCO_SCENARIO_PATH) + " --timeout 2000 --pos-port " +
                                    std::to_string(m_listener.port()) + " " + (folder / "bad.scn").string() + " 2>&1";
        FILE* tool = ::popen(command.c_str(), "r");
        ASSERT_NE(nullptr, tool);
        std::string out;
        char buffer[4096];
        // Reads until fread returns 0 at the end of the tool's output.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), tool)) > 0;)
        {
            out.append(buffer, n);
        }
        const int status = ::pclose(tool);
        // A tool ended by a signal fails here instead of being read as an exit code.
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(c.exitCode, WEXITSTATUS(status)) << out;
        EXPECT_NE(std::string::npos, out.find(c.printed)) << out;
    }
}

} // namespace
