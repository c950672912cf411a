/*
 * Drives MK2Parser directly with hand-built byte sequences. It checks the observer events,
 * controller callbacks, last response and log text that each kind of message produces. The fixture
 * builds each parser with a chosen machine type, quiet period and failure wait. feed adds bytes
 * and calls parse until it reports nothing left. count searches the captured log.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/MK2/MK2Parser.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;
using namespace std::chrono_literals;

// Lets byte lists be written as int literals; each value is truncated to its low 8 bits.
std::vector<unsigned char> bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> result;
    for (int v : values)
    {
        result.push_back(static_cast<unsigned char>(v));
    }
    return result;
}

// A status message: 0x1C, its complement, then each status byte and its complement.
std::vector<unsigned char> status(std::initializer_list<int> values)
{
    std::vector<unsigned char> result = {0x1C, 0xE3};
    for (int v : values)
    {
        result.push_back(static_cast<unsigned char>(v));
        // Each data byte is followed by its complement, e.g. 0x40 is followed by 0xBF; the damaged
        // message in SensorStatusReportsChangesOnly deliberately uses 0xBE instead.
        result.push_back(static_cast<unsigned char>(v ^ 0xFF));
    }
    return result;
}

class MK2ParserTest : public ::testing::Test
{
protected:
    // With the 60 s default quiet period, no start-up configuration report happens during most
    // tests; the configuration tests pass shorter periods.
    std::shared_ptr<MK2Parser> makeParser(const std::string& machineType = "QB",
                                          std::chrono::milliseconds quiet = std::chrono::milliseconds(60000),
                                          std::chrono::milliseconds errorWait = std::chrono::milliseconds(5000))
    {
        ControlBoardTiming timing;
        timing.startupQuietPeriod = quiet;
        timing.machineErrorWait = errorWait;
        auto parser = std::make_shared<MK2Parser>(std::vector<ControlBoardObserverInterface*>{&m_observer}, timing);
        parser->setMachineType(machineType);
        // Records commands in order, so tests can check how many arrived and which came last.
        parser->setControllerCallbackFunction(
            [this](ControllerCallbackCommand::CommandType command) { m_callbacks.push_back(command); });
        return parser;
    }

    // Adds the bytes and parses until nothing more can be done; the number of steps.
    int feed(MK2Parser& parser, const std::vector<unsigned char>& data)
    {
        // parse returns false after each step that did something and true once nothing more can be
        // done. The loop therefore ends only when the parser reports it is idle.
        parser.add(data, static_cast<unsigned>(data.size()));
        int steps = 1;
        while (!parser.parse())
        {
            ++steps;
        }
        return steps;
    }

    int count(const std::string& text) const
    {
        const std::string log = m_logs.text();
        int found = 0;
        // The search restarts one character past each hit, so overlapping occurrences are counted
        // too.
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        {
            ++found;
        }
        return found;
    }

    // Lives for the whole test, so count sees every line the parser logged.
    test::ScopedLogDirectory m_logs;
    test::RecordingObserver m_observer;
    std::vector<ControllerCallbackCommand::CommandType> m_callbacks;
};

TEST_F(MK2ParserTest, AckIsReportedAndASingleByteWaitsForItsComplement)
{
    auto parser = makeParser();
    parser->add(bytes({0x06, 0xF9}), 2);
    // The first parse consumes the ACK pair and returns false; the second finds nothing left and
    // returns true.
    EXPECT_FALSE(parser->parse());
    EXPECT_TRUE(parser->parse());
    ASSERT_EQ(1u, m_callbacks.size());
    EXPECT_EQ(ControllerCallbackCommand::ACK_RECEIVED, m_callbacks[0]);

    // A lone 0x06 gives no callback: the parser keeps it until its complement arrives in a later
    // add.
    feed(*parser, bytes({0x06}));
    EXPECT_EQ(1u, m_callbacks.size());
    feed(*parser, bytes({0xF9}));
    EXPECT_EQ(2u, m_callbacks.size());
    EXPECT_EQ(2, count("MKII ACK"));
}

TEST_F(MK2ParserTest, TheFourthNakSinceTheLastResetShows)
{
    auto parser = makeParser();
    for (int i = 0; i < 3; ++i)
    {
        feed(*parser, bytes({0x15, 0xEA}));
        // The first three NAKs leave the last response at ack.
        EXPECT_EQ(ack, parser->getLastResponse()) << i;
    }
    feed(*parser, bytes({0x15, 0xEA}));
    EXPECT_EQ(nak, parser->getLastResponse());
    EXPECT_EQ(1, count("MKII NAK - Resend"));
    // The ACK resets the NAK count and logs the reset once.
    feed(*parser, bytes({0x06, 0xF9}));
    EXPECT_EQ(ack, parser->getLastResponse());
    EXPECT_EQ(1, count("Reset error state"));
    feed(*parser, bytes({0x15, 0xEA}));
    EXPECT_EQ(ack, parser->getLastResponse()); // counting starts again
}

TEST_F(MK2ParserTest, CriticalFailuresAndRecovery)
{
    struct Case
    {
        int code;
        ControlBoardResponseStatusType status;
    };
    // Each case gets a fresh parser and cleared records, so one case's failure state cannot affect
    // the next.
    const Case cases[] = {{0x12, sensor_error}, {0x16, machine_off}, {0x18, finger_guard}, {0xC9, V24_error}};
    for (const Case& c : cases)
    {
        m_observer.clear();
        m_callbacks.clear();
        auto parser = makeParser();
        feed(*parser, bytes({c.code, c.code ^ 0xFF}));
        EXPECT_EQ(c.status, parser->getLastResponse()) << c.code;
        EXPECT_EQ(std::vector<std::string>{"board off"}, m_observer.events()) << c.code;
        // Only the 0x12 case produces a controller callback among these failures.
        EXPECT_EQ(c.code == 0x12 ? 1u : 0u, m_callbacks.size());
        // The first ACK after a failure is ignored, the next resets.
        feed(*parser, bytes({0x06, 0xF9}));
        EXPECT_EQ(c.status, parser->getLastResponse()) << c.code;
        feed(*parser, bytes({0x06, 0xF9}));
        EXPECT_EQ(ack, parser->getLastResponse()) << c.code;
    }
}

TEST_F(MK2ParserTest, ASecondFailureWithinTheWaitIsNotLoggedAsErrorAndMachineOnEndsTheWait)
{
    auto parser = makeParser();
    feed(*parser, bytes({0x18, 0xE7}));
    // This second failure arrives within the wait: the observer and last response still update,
    // but the ERROR line is logged only once.
    feed(*parser, bytes({0x16, 0xE9}));
    EXPECT_EQ(1, count("Critical failure on MKII: "));
    EXPECT_EQ(1, count("Critical failure on MKII: 24(0x18)"));
    EXPECT_EQ(machine_off, parser->getLastResponse());
    EXPECT_EQ((std::vector<std::string>{"board off", "board off"}), m_observer.events());

    // Timing the machine-on message shows that it ends the 5 s wait instead of blocking behind it.
    const auto before = std::chrono::steady_clock::now();
    feed(*parser, bytes({0x17, 0xE8}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s); // the 5 s wait ended at once
    EXPECT_EQ(machine_on, parser->getLastResponse());
    EXPECT_EQ("board on", m_observer.events().back());
    EXPECT_EQ(ControllerCallbackCommand::MACHINE_ON, m_callbacks.back());
    EXPECT_EQ(1, count("Machine is now ON 23(0x17)"));

    // The next status after machine on is skipped, the one after it decoded.
    m_observer.clear();
    feed(*parser, status({0x01}));
    EXPECT_TRUE(m_observer.events().empty());
    EXPECT_EQ(1, count("Skip MKII Sensor status: 1(0x1) since it it NOT valid after Reset or EmergencyStop"));
    feed(*parser, status({0x01}));
    // One event per bit of the status byte, so eight events.
    EXPECT_EQ(8u, m_observer.events("sensor").size());

    // With the wait over, a new failure logs its ERROR line again.
    feed(*parser, bytes({0xC9, 0x36}));
    EXPECT_EQ(2, count("Critical failure on MKII: "));
}

TEST_F(MK2ParserTest, TheFailureWaitEndsByItselfAndCostsNoThread)
{
    auto parser = makeParser("QB", 60000ms, 50ms);
    // The thread count taken before and after the failures shows the wait runs without an extra
    // thread.
    const int threads = nettest::threadCount();
    feed(*parser, bytes({0x18, 0xE7}));
    feed(*parser, bytes({0x16, 0xE9}));
    EXPECT_EQ(threads, nettest::threadCount());
    EXPECT_EQ(1, count("Critical failure on MKII: "));
    // Sleeping past the wait: a longer pause cannot make it pass.
    std::this_thread::sleep_for(100ms);
    feed(*parser, bytes({0x16, 0xE9}));
    // After the 50 ms wait has expired, the same failure logs its ERROR line again.
    EXPECT_EQ(2, count("Critical failure on MKII: "));
}

TEST_F(MK2ParserTest, SensorStatusReportsChangesOnly)
{
    auto parser = makeParser();
    // The first status reports every bit: 0x40 has only bit 6 set, so only sensor 6 is on.
    feed(*parser, status({0x40}));
    EXPECT_EQ((std::vector<std::string>{"sensor 0 off", "sensor 1 off", "sensor 2 off", "sensor 3 off", "sensor 4 off",
                                        "sensor 5 off", "sensor 6 on", "sensor 7 off"}),
              m_observer.events());
    EXPECT_EQ(1, count("MKII Sensor status: 64(0x40)"));
    m_observer.clear();
    feed(*parser, status({0x40}));
    EXPECT_TRUE(m_observer.events().empty());
    // 0x40 and 0x44 differ only in bit 2, so only sensor 2 is reported.
    feed(*parser, status({0x44}));
    EXPECT_EQ(std::vector<std::string>{"sensor 2 on"}, m_observer.events());
    EXPECT_EQ(0x44, parser->getLastBoard0SensorState());
    EXPECT_EQ(0, parser->getLastBoard1SensorState());

    // A damaged data pair drops the whole message.
    m_observer.clear();
    // 0xBE is not the complement of 0x40 (0xBF), so the message is dropped and the stored state
    // stays 0x44.
    feed(*parser, bytes({0x1C, 0xE3, 0x40, 0xBE}));
    EXPECT_TRUE(m_observer.events().empty());
    EXPECT_EQ(0x44, parser->getLastBoard0SensorState());

    // Asked again, every input is reported from the last byte.
    parser->notifyLastSensorState();
    EXPECT_EQ(8u, m_observer.events("sensor").size());
}

TEST_F(MK2ParserTest, TwoBoardStatusWaitsForAllSixBytes)
{
    auto parser = makeParser("VN");
    const std::vector<unsigned char> message = status({0x00, 0xC3});
    // Two-board status is 6 bytes: the header pair plus two data pairs. Four bytes are not enough,
    // so nothing is reported yet.
    feed(*parser, std::vector<unsigned char>(message.begin(), message.begin() + 4));
    EXPECT_TRUE(m_observer.events().empty());
    feed(*parser, std::vector<unsigned char>(message.begin() + 4, message.end()));
    // The first board clears the one first-report flag: of the second only what is set.
    EXPECT_EQ(8u + 4u, m_observer.events().size());
    EXPECT_EQ("sensor 8 on", m_observer.events()[8]);
    EXPECT_EQ("sensor 13 on", m_observer.events().back());
    EXPECT_EQ(0xC3, parser->getLastBoard1SensorState());
    m_observer.clear();
    parser->notifyLastSensorState();
    EXPECT_EQ(14u, m_observer.events().size());
}

TEST_F(MK2ParserTest, OtherMachineTypesConsumeTheStatusCodeWithAWarning)
{
    // ZK is neither QB nor VN, so the status code takes the unimplemented path.
    auto parser = makeParser("ZK");
    feed(*parser, status({0x01}));
    feed(*parser, bytes({0x06, 0xF9}));
    EXPECT_TRUE(m_observer.events().empty());
    EXPECT_EQ(1, count("Sensor status message NOT implemented for Machine Type: ZK"));
    // The ACK still being decoded shows that the status bytes were consumed without losing step
    // with the stream.
    EXPECT_EQ(1u, m_callbacks.size()); // the ACK after it was still understood
}

TEST_F(MK2ParserTest, FirmwareModeUnknownCodesAndGarbage)
{
    auto parser = makeParser();
    feed(*parser, bytes({0xFE, 0x01, 0x31, 0xCE, 0x32, 0xCD, 0x33, 0xCC}));
    EXPECT_EQ(1, count("MkII SW Version: 123"));
    feed(*parser, bytes({0xD3, 0x2C}));
    EXPECT_EQ(1, count("Mode of MkII: 211(0xd3)"));
    feed(*parser, bytes({0x21, 0xDE}));
    EXPECT_EQ(1, count("Unknown command from MKII: 33(0x21) skip byte"));
    feed(*parser, bytes({0x13, 0xEC}));
    EXPECT_EQ(1, count("Previous command sent is unknown by MkII19(0x13)"));
    // 0xF8 is not the complement of 0x06, so the pair is logged as incorrect data.
    feed(*parser, bytes({0x06, 0xF8}));
    EXPECT_EQ(1, count("Incorrect data from MKII control board: 6 248(0x6 0xf8)"));
    // Garbage before a valid message is skipped byte by byte.
    m_callbacks.clear();
    // 0x00 is skipped; 0x13 is followed by 0x77 rather than its complement 0xEC, so it is skipped
    // too, and the parser resynchronises on 0x06 0xF9.
    feed(*parser, bytes({0x00, 0x13, 0x77, 0x06, 0xF9}));
    ASSERT_EQ(1u, m_callbacks.size());
    EXPECT_EQ(ControllerCallbackCommand::ACK_RECEIVED, m_callbacks[0]);
    EXPECT_EQ(ack, parser->getLastResponse());
}

// Any split of a stream gives the same reports as the stream in one piece.
TEST_F(MK2ParserTest, SplitMessagesGiveTheSameReports)
{
    std::vector<unsigned char> stream = status({0x13});
    // Mixes statuses, an ACK, a stray 0x55, a firmware message and a NAK, so splits land inside
    // every kind of message.
    for (const auto& part : {bytes({0x06, 0xF9, 0x55}), status({0x12}), bytes({0xFE, 0x01, 0x31, 0xCE, 0x32, 0xCD,
                                                                                0x33, 0xCC, 0x15, 0xEA}),
                             status({0x92})})
    {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    auto whole = makeParser();
    feed(*whole, stream);
    // The whole-stream result is taken before the loop clears the observer.
    const std::vector<std::string> expected = m_observer.events();
    const std::size_t expectedCallbacks = m_callbacks.size();
    ASSERT_FALSE(expected.empty());
    // Every split point from 1 to size-1 gets a fresh parser, so no state carries over between
    // splits.
    for (std::size_t at = 1; at < stream.size(); ++at)
    {
        m_observer.clear();
        m_callbacks.clear();
        auto parser = makeParser();
        feed(*parser, std::vector<unsigned char>(stream.begin(), stream.begin() + at));
        feed(*parser, std::vector<unsigned char>(stream.begin() + at, stream.end()));
        EXPECT_EQ(expected, m_observer.events()) << at;
        EXPECT_EQ(expectedCallbacks, m_callbacks.size()) << at;
    }
}

TEST_F(MK2ParserTest, MachineConfigurationOnceAfterTheQuietPeriodForEveryHardwareSetting)
{
    struct Case
    {
        int status;
        const char* configuration; // exit type, direction, length
    };
    // The top two status bits select the exit type. 0x40 matches none, so no configuration is
    // reported, and only that case logs the warning checked after the loop.
    const Case cases[] = {{0xC0, "configuration 1 1 0"},
                          {0x80, "configuration 0 1 0"},
                          {0x00, "configuration 2 1 0"},
                          {0x40, nullptr}};
    for (const Case& c : cases)
    {
        m_observer.clear();
        auto parser = makeParser("QB", 200ms);
        // MACHINE_DIRECTION_RIGHT shows up as the middle value 1 in the expected strings; with no
        // direction set it is -1.
        parser->setMachineDirection(MACHINE_DIRECTION_RIGHT);
        const auto first = std::chrono::steady_clock::now();
        feed(*parser, bytes({0x06, 0xF9})); // the first valid pair arms the timer
        feed(*parser, status({c.status}));
        if (c.configuration == nullptr)
        {
            ASSERT_TRUE(test::waitFor(
                [&] { return parser->getConfigurationState() == MK2Parser::CONFIGURATION_STATE_DONE; }));
            EXPECT_TRUE(m_observer.events("configuration").empty());
            continue;
        }
        ASSERT_TRUE(m_observer.waitFor(c.configuration)) << c.status;
        // 190 ms rather than 200 ms leaves room for timer granularity.
        EXPECT_GE(std::chrono::steady_clock::now() - first, 190ms);
        // XOR with 0xC0 flips both top bits, so a different setting arrives after the
        // configuration is done, e.g. 0x80 becomes 0x40; it must not cause a second report.
        feed(*parser, status({c.status ^ 0xC0}));
        // Gives any second report time to arrive before counting.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(1u, m_observer.events("configuration").size()) << c.status;
    }
    EXPECT_EQ(1, count("SensorValues didn't match any exit type, make sure sensors are setup correctly on IO-box"));
}

TEST_F(MK2ParserTest, MachineConfigurationWaitsForAStatusAfterTheQuietPeriodAndAfterRecovery)
{
    auto parser = makeParser("QB", 50ms);
    feed(*parser, bytes({0x06, 0xF9}));
    // After the quiet period with no status yet, the parser waits for one rather than reporting.
    ASSERT_TRUE(test::waitFor([&] {
        return parser->getConfigurationState() == MK2Parser::CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS;
    }));
    feed(*parser, status({0x00}));
    // No direction was set, so the report carries -1 and the log says undefined.
    EXPECT_TRUE(m_observer.waitFor("configuration 2 -1 0"));
    EXPECT_EQ(1, count("Set machine direction to: undefined"));

    // A failure within the quiet period: statuses count only after recovery.
    m_observer.clear();
    auto failing = makeParser("QB", 50ms);
    feed(*failing, bytes({0x18, 0xE7}));
    // This status arrives during the failure and does not count toward configuration.
    feed(*failing, status({0xC0}));
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(m_observer.events("configuration").empty());
    EXPECT_EQ(MK2Parser::CONFIGURATION_STATE_ERROR, failing->getConfigurationState());
    feed(*failing, bytes({0xC8, 0x37}));
    feed(*failing, status({0xC0}));
    // No waiting is needed here: the report is already present right after feed returns.
    EXPECT_EQ(std::vector<std::string>{"configuration 1 -1 0"}, m_observer.events("configuration"));
}

TEST_F(MK2ParserTest, DestroyedWhileItsWaitAndTimerRun)
{
    // Varying the quiet period (0 to 27 ms) and the sleep (0 to 9 ms) destroys each parser at a
    // different point relative to its timer and its 5 s failure wait. The test passes if
    // destruction neither crashes nor hangs.
    for (int pass = 0; pass < 10; ++pass)
    {
        auto parser = makeParser("QB", std::chrono::milliseconds(pass * 3), 5000ms);
        // 0x16 starts the failure wait before the ACK and status follow.
        feed(*parser, bytes({0x16, 0xE9, 0x06, 0xF9}));
        feed(*parser, status({pass}));
        std::this_thread::sleep_for(std::chrono::milliseconds(pass));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
