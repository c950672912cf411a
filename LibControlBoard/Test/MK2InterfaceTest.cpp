#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/MK2/MK2Interface.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "LibLogger/Test/LogStamp.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;
using namespace std::chrono_literals;
using test::MK2FakeBoard;
using test::sentLetter;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

const std::string kStopSequence = "BQS[EKNSUWY[";

class MK2InterfaceTest : public ::testing::Test
{
protected:
    // Pings far apart unless a test wants them. A board that ACKs is given a
    // wide answer window, so a loaded machine causes no resend the test would
    // count; the silent board gets the station's 100 ms.
    void startDriver(MK2FakeBoard& board, int extraCopies = 0,
                     std::chrono::milliseconds pingInterval = std::chrono::milliseconds(60000),
                     std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(1000))
    {
        ControlBoardConfig config = test::boardConfig("1", board.path());
        config.nbrOfExtraCommands = extraCopies;
        ControlBoardTiming timing;
        timing.pingInterval = pingInterval;
        timing.commandSendInterval = answerTimeout;
        timing.sensorStatusDelayAfterReset = 300ms;
        m_driver.reset(new MK2Interface(config, {&m_observer}, boost::shared_ptr<SharedData>(new SharedData()), false,
                                        timing));
        ASSERT_TRUE(m_driver->init());
        ASSERT_TRUE(m_driver->start());
    }

    // Divider-arm moves every 15 ms, left and right, until the returned
    // handle goes: the stream that keeps every command overdue.
    std::shared_ptr<void> streamArmMoves()
    {
        auto streaming = std::make_shared<std::atomic<bool>>(true);
        auto stream = std::make_shared<std::thread>([this, streaming] {
            for (int i = 0; *streaming; ++i)
            {
                m_driver->moveDividerArm(i % 2 == 0 ? DA_left : DA_right);
                std::this_thread::sleep_for(15ms);
            }
        });
        return std::shared_ptr<void>(nullptr, [streaming, stream](void*) {
            *streaming = false;
            stream->join();
        });
    }

    test::ScopedLogDirectory m_logs;
    test::RecordingObserver m_observer;
    std::unique_ptr<MK2Interface> m_driver;
};

TEST_F(MK2InterfaceTest, StartAsksForTheSensorStatusThenPings)
{
    MK2FakeBoard board(true);
    // Pings run from init: far enough apart that the start's request comes first.
    startDriver(board, 0, 500ms);
    ASSERT_TRUE(board.waitForCommands(3));
    EXPECT_EQ(hex(std::string("\x1C\xE3\x06\xF9\x06\xF9", 6)), hex(board.raw().substr(0, 6)));
    for (const MK2FakeBoard::Command& command : board.commands())
    {
        EXPECT_TRUE(command.complementOk);
    }
}

TEST_F(MK2InterfaceTest, APromptBoardGetsEachCommandOnce)
{
    MK2FakeBoard board(true);
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));
    EXPECT_EQ(1, m_driver->setLed(LI_led_1, LS_on));
    EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up));
    EXPECT_EQ(1, m_driver->moveDividerArm(DA_left));
    ASSERT_TRUE(board.waitForCommands(6));
    std::this_thread::sleep_for(1200ms); // a resend would come after the answer window
    EXPECT_EQ("\x1C" "ARUVG", board.bytes());
    EXPECT_EQ(std::string::npos, m_logs.text().find("Resending command"));
}

TEST_F(MK2InterfaceTest, ASilentBoardGetsACommandTenTimes100msApartThenTheNext)
{
    MK2FakeBoard board(false);
    startDriver(board, 0, 60000ms, 100ms);
    ASSERT_TRUE(board.waitForByte(0x1C));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_low, 100, MD_forward));
    ASSERT_TRUE(board.waitForByte(0x40, 2, 3000ms));
    const std::vector<MK2FakeBoard::Command> commands = board.commands();
    ASSERT_GE(commands.size(), 12u);
    for (std::size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(0x1C, commands[i].byte) << i;
    }
    EXPECT_EQ(0x40, commands[10].byte);
    // Timed where the driver decides on each resend (the board's reader may
    // wake late and bunch the bytes): never early, the typical gap near 100 ms.
    std::vector<long long> gaps =
        test::logGapsMs(m_logs.lines(), "No ACK received yet or NACK received for command: 28(1c)");
    ASSERT_EQ(9u, gaps.size());
    for (std::size_t i = 0; i < gaps.size(); ++i)
    {
        EXPECT_GE(gaps[i], 99) << "resend " << i + 1;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 150);
    EXPECT_NE(std::string::npos, m_logs.text().find("No more resend tries for command: 28(1c)throw it."));
}

TEST_F(MK2InterfaceTest, LettersGoOutWithTheirExtraCopies)
{
    MK2FakeBoard board(true);
    startDriver(board, 2);
    ASSERT_TRUE(board.waitForByte(0x1C));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));
    EXPECT_TRUE(m_driver->addToSendBuffer(0x1C));
    ASSERT_TRUE(board.waitForCommands(5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ("\x1C" "AAA\x1C", board.bytes());
}

TEST_F(MK2InterfaceTest, EveryRequestHasItsLetters)
{
    struct Case
    {
        std::string name;
        std::function<int(MK2Interface&)> call;
        std::string letters; // empty: refused
    };
    std::vector<Case> cases;
    const char belts[7][3] = {{'B', '@', 'A'}, {'Q', 'O', 'O'}, {'S', 'R', 'R'}, {'[', 'Z', 'Z'},
                              {'E', 'C', 'C'}, {'K', 'I', 'I'}, {'N', 'L', 'L'}};
    for (int belt = 0; belt < 7; ++belt)
    {
        for (int speed = 0; speed < 3; ++speed)
        {
            for (int direction = 0; direction < 2; ++direction)
            {
                cases.push_back({"belt " + std::to_string(belt) + " speed " + std::to_string(speed),
                                 [=](MK2Interface& d) {
                                     return d.setBeltSpeed(static_cast<BeltIdType>(belt),
                                                           static_cast<BeltSpeedType>(speed), 100,
                                                           static_cast<MotorDirectionType>(direction));
                                 },
                                 std::string(1, belts[belt][speed])});
            }
        }
    }
    const char leds[5][2] = {{'R', 'S'}, {'T', 'U'}, {'V', 'W'}, {'X', 'Y'}, {'Z', '['}};
    for (int led = 0; led < 5; ++led)
    {
        for (int state = 0; state < 3; ++state) // 2 counts as off
        {
            cases.push_back({"led " + std::to_string(led),
                             [=](MK2Interface& d) {
                                 return d.setLed(static_cast<LedIdType>(led), static_cast<LedStateType>(state));
                             },
                             std::string(1, leds[led][state == 0 ? 0 : 1])});
        }
    }
    const std::pair<DividerArmDirectionType, std::string> arms[] = {
        {DA_left, "G"}, {DA_right, "F"}, {DA_up, "F"}, {DA_down, "G"}, {DA_unknown, ""}};
    for (const auto& arm : arms)
    {
        cases.push_back({"divider " + std::to_string(arm.first),
                         [=](MK2Interface& d) { return d.moveDividerArm(arm.first); }, arm.second});
    }
    cases.push_back({"reference up", [](MK2Interface& d) { return d.moveReferenceArm(RA_up); }, "UV"});
    cases.push_back({"reference down", [](MK2Interface& d) { return d.moveReferenceArm(RA_down); }, "WT"});
    cases.push_back({"reference between", [](MK2Interface& d) { return d.moveReferenceArm(RA_between); }, ""});
    cases.push_back({"belt 7", [](MK2Interface& d) { return d.setBeltSpeed(static_cast<BeltIdType>(7), BS_high, 100,
                                                                           MD_forward); },
                     ""});
    cases.push_back({"led 5", [](MK2Interface& d) { return d.setLed(static_cast<LedIdType>(5), LS_on); }, ""});
    cases.push_back({"all zero",
                     [](MK2Interface& d) {
                         std::map<BeltIdType, MotorDirectionType> directions;
                         for (int belt = 0; belt < 7; ++belt)
                         {
                             directions[static_cast<BeltIdType>(belt)] = MD_forward;
                         }
                         return d.setBeltSpeedAll(BS_zero, 100, directions);
                     },
                     "BQS[EKN"});
    cases.push_back({"all low without belt 3",
                     [](MK2Interface& d) {
                         std::map<BeltIdType, MotorDirectionType> directions;
                         for (int belt : {0, 1, 2, 4, 5, 6})
                         {
                             directions[static_cast<BeltIdType>(belt)] = MD_backward;
                         }
                         return d.setBeltSpeedAll(BS_low, 100, directions) == 0 ? 0 : -5;
                     },
                     "@ORCIL"});

    MK2FakeBoard board(true);
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    for (const Case& c : cases)
    {
        board.clear();
        const int result = c.call(*m_driver);
        if (c.name == "all low without belt 3")
        {
            EXPECT_EQ(0, result);
        }
        else
        {
            EXPECT_EQ(c.letters.empty() ? 0 : 1, result) << c.name;
        }
        if (!c.letters.empty())
        {
            ASSERT_TRUE(board.waitForCommands(c.letters.size())) << c.name;
        }
        std::this_thread::sleep_for(c.letters.empty() ? 30ms : 5ms);
        EXPECT_EQ(c.letters, board.bytes()) << c.name;
    }
    const std::string log = m_logs.text();
    for (const char* line : {"Unknown belt id: 7", "Unknown led id: 5", "Unknown divider arm direction: 4",
                             "Unknown reference arm direction: 2", "Failed to get motor direction for belt id: 3"})
    {
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    }
}

TEST_F(MK2InterfaceTest, UnsupportedRequestsAndAClosedPort)
{
    MK2FakeBoard board(true);
    ControlBoardConfig config = test::boardConfig("1", "");
    MK2Interface driver(config, {}, boost::shared_ptr<SharedData>(new SharedData()), false);
    EXPECT_TRUE(driver.init());
    EXPECT_EQ(-1, driver.getLightIntensity());
    EXPECT_EQ(-1, driver.setPowerControlStatus({}));
    EXPECT_EQ(-1, driver.getPowerControlStatus());
    EXPECT_EQ(-1, driver.getMotorOverloadStatus());
    EXPECT_EQ(-1, driver.getTemperature());
    EXPECT_EQ(-1, driver.getBeltMotorStatus());
    EXPECT_EQ(-1, driver.setDigitalOutput({}));
    EXPECT_EQ(-1, driver.getDigitalOutputStatus());
    EXPECT_EQ("MK2", driver.getFirmwareVersion());
    EXPECT_EQ("No motor overload status details exists for MKII board", driver.getMotorOverloadStatusDetails());
    // Closed port: refused without a word.
    EXPECT_EQ(0, driver.setBeltSpeed(static_cast<BeltIdType>(7), BS_high, 100, MD_forward));
    EXPECT_EQ(std::string::npos, m_logs.text().find("Unknown belt id"));
    EXPECT_FALSE(driver.ping());
    // The control interface's serial-port request opens it.
    EXPECT_TRUE(driver.startCommunication(board.path()));
    EXPECT_TRUE(driver.getPortOpen());
    EXPECT_EQ(board.path(), driver.getSerialPortName());
    EXPECT_FALSE(driver.startCommunication("/nonexistent/tty"));
}

TEST_F(MK2InterfaceTest, StopWritesItsCommandsAndReturnsOnceTheyAreAcknowledged)
{
    MK2FakeBoard board(true);
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    board.clear();
    const auto before = std::chrono::steady_clock::now();
    m_driver->stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // Every belt stop, then every LED off: the separation belt and LED 1 share
    // S, the scale belt and LED 5 share [, and each actuator gets its own.
    EXPECT_EQ(kStopSequence, board.bytes());
    EXPECT_LT(took, 800ms); // not the wait of its 12 letters (12 s at this answer window)
    EXPECT_FALSE(m_driver->addToSendBuffer(0x41));
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Command: 65(41)NOT added to send buffer since we are shutting down"));
    EXPECT_FALSE(m_driver->startCommunication(board.path())); // stopped means the port stays closed
    EXPECT_FALSE(m_driver->getPortOpen());
    m_driver.reset();
}

std::map<BeltIdType, MotorDirectionType> allBelts()
{
    std::map<BeltIdType, MotorDirectionType> all;
    for (int belt = 0; belt < 7; ++belt)
    {
        all[static_cast<BeltIdType>(belt)] = MD_forward;
    }
    return all;
}

// The board stays silent with the status request in flight while commands
// wait; then it answers everything.
TEST_F(MK2InterfaceTest, OneStopWaitsPerActuatorAndItReplacesTheWaitingRun)
{
    MK2FakeBoard board(false);
    startDriver(board, 2, 60000ms, 60000ms);
    ASSERT_TRUE(board.waitForByte(0x1C));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));
    EXPECT_EQ(1, m_driver->setLed(LI_led_1, LS_on));
    for (int call = 0; call < 400; ++call)
    {
        ASSERT_EQ(1, m_driver->setBeltSpeedAll(BS_zero, 100, allBelts())) << call;
    }
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward)); // a run after a stop stays
    // LED 1 off shares its letter with the separation belt's stop, not its
    // actuator: it waits apart, and as the board has that letter already, it
    // takes its turn.
    EXPECT_EQ(1, m_driver->setLed(LI_led_1, LS_off));
    EXPECT_EQ(1, m_driver->setLed(LI_led_1, LS_off));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward)); // keeps its place
    EXPECT_EQ(1, m_driver->setLed(LI_led_2, LS_off));

    board.m_acknowledge = true;
    board.send(std::string("\x06\xF9", 2));
    // The stops' first copies, their repeats, then the run and LED 1 off
    // queued after them.
    const std::string expected = "\x1C" "BQS[EKNU" "BBQQSS[[EEKKNN" "ZZZ" "SSS" "UU";
    ASSERT_TRUE(board.waitForCommands(expected.size(), 10000ms));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(expected, board.bytes());
}

TEST_F(MK2InterfaceTest, AFullBufferRefusesTheNewestCommandAndAnArmPairIsOneEntry)
{
    MK2FakeBoard board(false);
    startDriver(board, 0, 60000ms, 60000ms);
    ASSERT_TRUE(board.waitForByte(0x1C));
    for (std::size_t call = 0; call + 1 < MK2Interface::m_commandSendBufferSize; ++call)
    {
        ASSERT_EQ(1, m_driver->moveDividerArm(DA_left)) << call;
    }
    EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up)); // the last room, both letters in it
    EXPECT_EQ(0, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));
    EXPECT_EQ(0, m_driver->moveReferenceArm(RA_down));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward)); // a stop always has room
    EXPECT_TRUE(m_driver->addToSendBuffer(0x06));                                    // and so has the ping
    // The board restarts: the driver's reset and its status request, 300 ms
    // later, find room too.
    board.send(std::string("\x0E\xF1", 2));
    ASSERT_TRUE(test::waitFor([&] { return test::occurrences(m_logs.text(), "copies of command: 28(1c)added") == 2; },
                              3000ms));

    board.m_acknowledge = true;
    board.send(std::string("\x06\xF9", 2));
    // The stop goes ahead of what waits.
    const std::string expected =
        "\x1C" "B" + std::string(MK2Interface::m_commandSendBufferSize - 1, 'G') + "UV" "\x06\xFA\x1C";
    ASSERT_TRUE(board.waitForCommands(expected.size(), 10000ms));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(expected, board.bytes());
    EXPECT_NE(std::string::npos, m_logs.text().find("Send buffer full, command refused: 65(41)"));
}


// Runs, LED-ons and arm moves wait behind a silent board; at the stop it
// answers each command after a while. Only the command on the wire goes
// before the stop letters: the first copies in the stop's order, then the
// repeats in rounds in the same order, and no run follows.
TEST_F(MK2InterfaceTest, AtStopTheStopLettersFollowTheCommandOnTheWireFirstCopiesFirst)
{
    struct Case
    {
        int ackDelayMs;
        int extraCopies;
    };
    for (const Case& c : {Case{35, 3}, Case{90, 3}, Case{30, 0}})
    {
        SCOPED_TRACE(std::to_string(c.ackDelayMs) + " ms, " + std::to_string(c.extraCopies) + " extra copies");
        MK2FakeBoard board(false);
        startDriver(board, c.extraCopies, 60000ms, 300ms);
        ASSERT_TRUE(board.waitForByte(0x1C));
        EXPECT_EQ(1, m_driver->setBeltSpeedAll(BS_high, 100, allBelts()));
        for (int led = 0; led < 5; ++led)
        {
            EXPECT_EQ(1, m_driver->setLed(static_cast<LedIdType>(led), LS_on));
        }
        EXPECT_EQ(1, m_driver->moveDividerArm(DA_left));
        EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up));
        board.m_ackDelayMs = c.ackDelayMs;
        board.m_acknowledge = true;
        const std::size_t logStart = m_logs.lines().size();
        m_driver->stop();

        // The letters the driver wrote once the stop had taken what waits,
        // from its log, where a resend is logged apart: a loaded machine may
        // make the board answer late and get a letter twice.
        const std::vector<std::string> lines = m_logs.lines();
        std::size_t taken = lines.size();
        for (std::size_t i = logStart; i < lines.size() && taken == lines.size(); ++i)
        {
            taken = lines[i].find("Stop letters follow") != std::string::npos ? i : taken;
        }
        ASSERT_LT(taken, lines.size());
        std::string written;
        for (std::size_t i = taken; i < lines.size(); ++i)
        {
            const int letter = sentLetter(lines[i]);
            if (letter >= 0)
            {
                written.push_back(static_cast<char>(letter));
            }
        }
        // Only the command on the wire went before: none of the waiting runs,
        // LED-ons or arm moves follows.
        std::string expected = kStopSequence;
        for (int copy = 0; copy < c.extraCopies; ++copy)
        {
            expected += kStopSequence;
        }
        // Every copy went out: 48 letters take more than a flat 2 s at 90 ms.
        EXPECT_EQ(expected, written) << hex(written);
        m_driver.reset();
    }
}

// A board that answers each letter only when it is sent again: the stop
// leaves room for one resend per letter, so no copy is cut. A late answer may
// cost a letter a further resend, never its place or its answer.
TEST_F(MK2InterfaceTest, StopLeavesRoomForOneResendPerLetter)
{
    MK2FakeBoard board(true);
    board.m_answersFirstResendOnly = true;
    // The station's answer window: an answer late by a busy machine's
    // scheduling seldom costs a further resend.
    startDriver(board, 3, 60000ms, 100ms);
    ASSERT_TRUE(board.waitForByte(0x1C, 2));
    ASSERT_TRUE(test::waitFor([&] { return test::occurrences(m_logs.text(), "No messages in send buffer") > 0; }));
    board.clear();
    m_driver->stop();
    std::string expected;
    for (int copy = 0; copy < 4; ++copy)
    {
        expected += kStopSequence;
    }
    // The letters in their runs of resends: each sent at least twice. A status
    // request resent before the stop may reach the board after the clear.
    std::string wire = board.bytes();
    wire.erase(0, wire.find_first_not_of('\x1C'));
    std::string letters;
    for (std::size_t at = 0; at < wire.size();)
    {
        const std::size_t end = std::min(wire.find_first_not_of(wire[at], at), wire.size());
        EXPECT_GE(end - at, 2u) << "letter " << letters.size() << " in " << wire;
        letters.push_back(wire[at]);
        at = end;
    }
    EXPECT_EQ(expected, letters) << wire;
    // The last letter was answered before the stop gave up waiting.
    EXPECT_NE(std::string::npos, m_logs.text().find("Closing port since stop requested and all messages sent"));
}

// A board that never answers: the stop waits as long as its letters may take
// at two answer windows each, and no longer.
TEST_F(MK2InterfaceTest, StopWaitsForItsLettersAtTwoAnswerWindowsEach)
{
    MK2FakeBoard board(false);
    startDriver(board, 3, 60000ms, 20ms);
    ASSERT_TRUE(board.waitForByte(0x1C));
    const auto before = std::chrono::steady_clock::now();
    m_driver->stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // Twelve stop letters with three extra copies each, and the command on the wire.
    EXPECT_GE(took, (2 * 48 + 1) * 20ms);
    EXPECT_LT(took, (2 * 48 + 1) * 20ms + 700ms);
}

// Stops of one belt every 10 ms at a board that answers after 30 ms: a run
// and a status request queued meanwhile are not held back for the burst.
TEST_F(MK2InterfaceTest, StopsFasterThanTheBoardAnswersHoldNothingBack)
{
    MK2FakeBoard board(true);
    board.m_ackDelayMs = 30;
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    std::atomic<bool> stopping{true};
    std::thread burst([&] {
        while (stopping)
        {
            m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward);
            std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    const auto queued = std::chrono::steady_clock::now();
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward));
    EXPECT_TRUE(m_driver->addToSendBuffer(0x1C));
    const bool run = board.waitForByte('Z', 1, 1500ms);
    const bool status = board.waitForByte(0x1C, 2, 1500ms);
    stopping = false;
    burst.join();
    ASSERT_TRUE(run && status);
    // Counted in the burst's stops the board read, not in time, which a busy
    // machine stretches: the run goes behind the stop on the wire and the one
    // waiting, and the status request at most one more stop later, given
    // between the two.
    std::string wire;
    int stopsBeforeRun = -1;
    int stopsBeforeStatus = -1;
    int stops = 0;
    for (const MK2FakeBoard::Command& command : board.commands())
    {
        if (command.at < queued)
        {
            continue;
        }
        wire += static_cast<char>(command.byte);
        if (command.byte == 'Z')
        {
            stopsBeforeRun = stopsBeforeRun < 0 ? stops : stopsBeforeRun;
        }
        else if (command.byte == 0x1C)
        {
            stopsBeforeStatus = stopsBeforeStatus < 0 ? stops : stopsBeforeStatus;
        }
        else if (command.byte != 0x06)
        {
            ++stops;
        }
    }
    EXPECT_LE(0, stopsBeforeRun) << wire;
    EXPECT_GE(2, stopsBeforeRun) << wire;
    EXPECT_LE(0, stopsBeforeStatus) << wire;
    EXPECT_GE(3, stopsBeforeStatus) << wire;
}

// Stops of many actuators in turn every 10 ms at a board that answers after
// 35 ms, with the station's answer window: a command and a status request
// queued meanwhile reach the wire within two answer windows, not after the
// burst.
TEST_F(MK2InterfaceTest, StopBurstsOverManyActuatorsHoldNothingBackLongerThanTwoAnswerWindows)
{
    struct Case
    {
        const char* name;
        int extraCopies;
        std::vector<std::function<int(MK2Interface&)>> stops;
        std::function<int(MK2Interface&)> command;
        char letter;
        const char* logged; // as the log names it
    };
    std::vector<std::function<int(MK2Interface&)>> sixBelts;
    for (const int belt : {0, 1, 2, 4, 5, 6})
    {
        sixBelts.push_back(
            [belt](MK2Interface& d) { return d.setBeltSpeed(static_cast<BeltIdType>(belt), BS_zero, 100, MD_forward); });
    }
    std::vector<std::function<int(MK2Interface&)>> twelve = sixBelts;
    twelve.push_back([](MK2Interface& d) { return d.setBeltSpeed(BI_scale_belt, BS_zero, 100, MD_forward); });
    for (int led = 0; led < 5; ++led)
    {
        twelve.push_back([led](MK2Interface& d) { return d.setLed(static_cast<LedIdType>(led), LS_off); });
    }
    const Case cases[] = {
        {"six belts, a run", 0, sixBelts,
         [](MK2Interface& d) { return d.setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward); }, 'Z', "90(5a)"},
        {"twelve actuators at 3 copies, an arm move", 3, twelve,
         [](MK2Interface& d) { return d.moveDividerArm(DA_left); }, 'G', "71(47)"},
    };
    const auto window = 100ms;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MK2FakeBoard board(true);
        board.m_ackDelayMs = 35;
        startDriver(board, c.extraCopies, 60000ms, window);
        ASSERT_TRUE(board.waitForByte(0x1C));
        std::atomic<bool> stopping{true};
        std::thread burst([&] {
            for (std::size_t turn = 0; stopping; ++turn)
            {
                c.stops[turn % c.stops.size()](*m_driver);
                std::this_thread::sleep_for(10ms);
            }
        });
        std::this_thread::sleep_for(300ms);
        const std::size_t logStart = m_logs.lines().size();
        EXPECT_TRUE(m_driver->addToSendBuffer(0x1C));
        EXPECT_EQ(1, c.command(*m_driver));
        const bool command = board.waitForByte(c.letter, 1, 3000ms);
        const bool status = board.waitForByte(0x1C, 2, 3000ms);
        stopping = false;
        burst.join();
        ASSERT_TRUE(command && status);
        // What held each back are the stop letters the driver wrote between
        // queueing it and writing it: what one answer window takes at 35 ms
        // an answer, and the letter on the wire. Counted rather than timed:
        // a loaded machine slows the answers, so fewer letters fit.
        const std::vector<std::string> lines = m_logs.lines();
        const std::string requests[] = {"28(1c)", c.logged};
        for (const std::string& logged : requests)
        {
            long long queued = -1;
            long long sent = -1;
            std::size_t stopsAhead = 0;
            for (std::size_t i = logStart; i < lines.size() && sent < 0; ++i)
            {
                if (queued < 0 && lines[i].find("copies of command: " + logged + "added") != std::string::npos)
                {
                    queued = test::logStampMicros(lines[i]);
                }
                else if (queued >= 0 && lines[i].find("Send command: " + logged) != std::string::npos)
                {
                    sent = test::logStampMicros(lines[i]);
                }
                else if (queued >= 0 && lines[i].find("Send command: ") != std::string::npos &&
                         lines[i].find("Send command: " + requests[0]) == std::string::npos &&
                         lines[i].find("Send command: " + requests[1]) == std::string::npos)
                {
                    ++stopsAhead;
                }
            }
            ASSERT_GE(queued, 0) << logged;
            ASSERT_GE(sent, 0) << logged;
            EXPECT_LE(stopsAhead, 4u) << logged << " written " << (sent - queued) / 1000 << " ms after it was queued";
        }
        m_driver.reset();
    }
}

// Letters counted as commands: an arm's letter pair goes as one.
std::size_t commandsIn(const std::string& letters)
{
    std::size_t commands = 0;
    for (std::size_t at = 0; at < letters.size(); ++at)
    {
        const bool pair = at + 1 < letters.size() && ((letters[at] == 'U' && letters[at + 1] == 'V') ||
                                                       (letters[at] == 'W' && letters[at + 1] == 'T'));
        at += pair ? 1 : 0;
        ++commands;
    }
    return commands;
}

// A backlog that has waited an answer window when a belt is stopped, at the
// station's window: every copy of the stop, the first, its repeats, or a stop
// given again, is written after at most one of the waiting commands (an
// arm's letter pair is one), whatever the backlog, and holds none of them
// back longer than its own letter. Counted in letters written, which a loaded
// machine does not change, from the driver's log, where a resend is logged
// apart.
TEST_F(MK2InterfaceTest, AStopWaitsBehindAtMostOneOverdueCommandWhateverTheBacklog)
{
    enum class Backlog
    {
        RunsLedsArms,      // runs, LED-ons and both arms at once
        ReferenceArmFirst, // the reference arm first behind the letter on the wire
        ArmStream,         // arm moves every 15 to 50 ms
    };
    enum class Before // what the belt's letters did before the backlog
    {
        Nothing,
        Stopped,    // the same stop, answered: it is given again
        LedOnAfter, // stopped, then "LED 1 on", which writes the belt's run letter
    };
    struct Case
    {
        const char* name;
        int ackDelayMs;
        int extraCopies;
        Backlog backlog;
        std::chrono::milliseconds streamAfterStop;
        // The backlog waits behind a letter the board answers only once the
        // stop is queued, so that everything ahead of the stop is overdue.
        bool silentUntilStop;
        Before before;
        BeltIdType belt;
        char stop;
        char run;
        // Everything ahead of the stop's copies waited an answer window: each
        // copy follows the one before after at most one command.
        bool everyCopy;
    };
    const Case cases[] = {
        {"runs, LED-ons and arms, answers after 35 ms", 35, 0, Backlog::RunsLedsArms, 0ms, false, Before::Nothing,
         BI_customer_pack_belt_1, 'K', 'I', true},
        {"runs, LED-ons and arms, answers after 35 ms, 3 extra copies", 35, 3, Backlog::RunsLedsArms, 0ms, false,
         Before::Nothing, BI_customer_pack_belt_1, 'K', 'I', true},
        {"runs, LED-ons and arms, answers after 90 ms", 90, 0, Backlog::RunsLedsArms, 0ms, false, Before::Nothing,
         BI_customer_pack_belt_1, 'K', 'I', true},
        {"a stream of arm moves, answers after 35 ms", 35, 0, Backlog::ArmStream, 300ms, false, Before::Nothing,
         BI_customer_pack_belt_1, 'K', 'I', false},
        {"a stream of arm moves, answers after 35 ms, 3 extra copies", 35, 3, Backlog::ArmStream, 300ms, false,
         Before::Nothing, BI_customer_pack_belt_1, 'K', 'I', false},
        {"the reference arm overdue", 35, 0, Backlog::ReferenceArmFirst, 0ms, true, Before::Nothing,
         BI_customer_pack_belt_1, 'K', 'I', true},
        {"the reference arm overdue, 3 extra copies", 35, 3, Backlog::ReferenceArmFirst, 0ms, true, Before::Nothing,
         BI_customer_pack_belt_1, 'K', 'I', true},
        {"repeats under a stream that goes on after the stop, 3 extra copies", 35, 3, Backlog::ArmStream, 1500ms, true,
         Before::Nothing, BI_customer_pack_belt_1, 'K', 'I', true},
        {"the stop given again, 3 extra copies", 35, 3, Backlog::RunsLedsArms, 0ms, false, Before::Stopped,
         BI_customer_pack_belt_1, 'K', 'I', true},
        {"the separation belt after LED 1 on, 3 extra copies", 35, 3, Backlog::RunsLedsArms, 0ms, false,
         Before::LedOnAfter, BI_separation_belt, 'S', 'R', true},
    };
    // A row's ASSERT ends that row only.
    const auto runRow = [&](const Case& c) {
        MK2FakeBoard board(true);
        board.m_ackDelayMs = c.ackDelayMs;
        std::shared_ptr<void> done(nullptr, [&](void*) { m_driver.reset(); }); // before the board goes
        startDriver(board, c.extraCopies, 60000ms, 100ms);
        ASSERT_TRUE(board.waitForByte(0x1C));
        // Gives letters and waits until the board has answered them.
        const auto answered = [&](const std::function<void()>& give) {
            const std::size_t from = m_logs.lines().size();
            give();
            ASSERT_TRUE(test::waitFor([&] {
                const std::vector<std::string> lines = m_logs.lines();
                for (std::size_t i = from; i < lines.size(); ++i)
                {
                    if (lines[i].find("No messages in send buffer") != std::string::npos)
                    {
                        return true;
                    }
                }
                return false;
            }, 20000ms));
        };
        ASSERT_TRUE(test::waitFor([&] { return test::occurrences(m_logs.text(), "No messages in send buffer") > 0; }));
        if (c.before != Before::Nothing)
        {
            answered([&] { EXPECT_EQ(1, m_driver->setBeltSpeed(c.belt, BS_zero, 100, MD_forward)); });
        }
        if (c.before == Before::LedOnAfter)
        {
            answered([&] { EXPECT_EQ(1, m_driver->setLed(LI_led_1, LS_on)); });
        }
        const std::size_t logStart = m_logs.lines().size();
        board.m_acknowledge = !c.silentUntilStop;
        std::atomic<bool> streaming{c.backlog == Backlog::ArmStream};
        std::atomic<int> moves{0};
        // A busy machine may hold the stream back or the board: the stop is
        // given once letters of the stream wait, and the stream goes on
        // after it.
        const auto streamed = [&](int count, std::size_t waiting) {
            return c.backlog != Backlog::ArmStream || test::waitFor(
                                                          [&] {
                                                              return moves >= count &&
                                                                     static_cast<std::size_t>(moves) *
                                                                             (1 + c.extraCopies) >=
                                                                         board.commands().size() + waiting;
                                                          },
                                                          20000ms);
        };
        std::thread stream;
        if (c.backlog == Backlog::ArmStream)
        {
            stream = std::thread([&] {
                const std::chrono::milliseconds gaps[] = {15ms, 30ms, 50ms, 20ms};
                for (std::size_t i = 0; streaming; ++i)
                {
                    m_driver->moveDividerArm(i % 2 == 0 ? DA_left : DA_right);
                    ++moves;
                    std::this_thread::sleep_for(gaps[i % 4]);
                }
            });
        }
        else
        {
            if (c.backlog == Backlog::ReferenceArmFirst)
            {
                EXPECT_TRUE(m_driver->addToSendBuffer(0x1C)); // on the wire, with no copies waiting
                EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up));
            }
            // A belt stopped before: nothing in the backlog writes its run
            // letter, or its stop would go ahead as after a run.
            for (int belt = 0; belt < 7; ++belt)
            {
                if (belt != c.belt || c.before == Before::Nothing)
                {
                    EXPECT_EQ(1, m_driver->setBeltSpeed(static_cast<BeltIdType>(belt), BS_high, 100, MD_forward));
                }
            }
            for (int led = 0; led < 5; ++led)
            {
                if (c.before != Before::LedOnAfter || led != LI_led_1)
                {
                    EXPECT_EQ(1, m_driver->setLed(static_cast<LedIdType>(led), LS_on));
                }
            }
            if (c.backlog == Backlog::RunsLedsArms)
            {
                EXPECT_EQ(1, m_driver->moveDividerArm(DA_left));
                EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up));
            }
        }
        // Time for what waits to become overdue, not a wait for an event.
        std::this_thread::sleep_for(c.backlog == Backlog::ArmStream ? 300ms : 150ms);
        EXPECT_TRUE(streamed(6, 3));
        const int movesBeforeStop = moves;
        EXPECT_EQ(1, m_driver->setBeltSpeed(c.belt, BS_zero, 100, MD_forward));
        // A silent board answers the next resend of the letter on the wire.
        board.m_acknowledge = true;
        const bool written = board.waitForByte(c.stop, c.before == Before::Nothing ? 1 : 2, 10000ms);
        if (c.backlog == Backlog::ArmStream)
        {
            std::this_thread::sleep_for(c.streamAfterStop); // the stream goes on after the stop
            EXPECT_TRUE(streamed(movesBeforeStop + 4, 0));
            streaming = false;
            stream.join();
        }
        ASSERT_TRUE(written);
        // Everything went, the stop's extra copies too.
        ASSERT_TRUE(test::waitFor(
            [&] {
                const std::vector<std::string> lines = m_logs.lines();
                std::size_t lastSent = 0;
                for (std::size_t i = logStart; i < lines.size(); ++i)
                {
                    lastSent = sentLetter(lines[i]) >= 0 ? i : lastSent;
                    if (lastSent > 0 && i > lastSent && lines[i].find("No messages in send buffer") != std::string::npos)
                    {
                        return true;
                    }
                }
                return false;
            },
            20000ms));

        const std::vector<std::string> lines = m_logs.lines();
        const std::string stopQueuedLine = "copies of command: " + std::to_string(static_cast<int>(c.stop)) + "(";
        std::size_t stopQueued = 0;
        for (std::size_t i = logStart; i < lines.size() && stopQueued == 0; ++i)
        {
            stopQueued = lines[i].find(stopQueuedLine) != std::string::npos ? i : 0;
        }
        ASSERT_GT(stopQueued, 0u);
        std::string after; // the letters written after the stop was queued
        for (std::size_t i = stopQueued; i < lines.size(); ++i)
        {
            const int letter = sentLetter(lines[i]);
            if (letter >= 0)
            {
                after.push_back(static_cast<char>(letter));
            }
        }
        const std::size_t first = after.find(c.stop);
        ASSERT_NE(std::string::npos, first) << after;
        EXPECT_LE(commandsIn(after.substr(0, first)), 1u) << "letters written ahead of the stop: " << after;
        ASSERT_NE(std::string::npos, after.find_first_not_of(c.stop, first)) << "no backlog was left: " << after;
        EXPECT_EQ(std::string::npos, after.find(c.run, first)) << after;
        EXPECT_EQ(static_cast<std::size_t>(1 + c.extraCopies), test::occurrences(after, std::string(1, c.stop)))
            << after;
        if (c.everyCopy)
        {
            for (std::size_t copy = first, next = after.find(c.stop, first + 1); next != std::string::npos;
                 copy = next, next = after.find(c.stop, next + 1))
            {
                EXPECT_LE(commandsIn(after.substr(copy + 1, next - copy - 1)), 1u)
                    << "letters written between copies of the stop at " << copy << ": " << after;
            }
        }
        // While commands waited, the stop's letters held each back by one
        // letter at most.
        const std::size_t lastCommand = after.find_last_not_of(c.stop);
        for (std::size_t at = 0; at < lastCommand;)
        {
            const std::size_t end = std::min(after.find_first_not_of(c.stop, at), lastCommand);
            EXPECT_LE(end - at, 1u) << "stop letters in a row at " << at << ": " << after;
            at = end + 1;
        }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        runRow(c);
    }
}

// A stop held behind a letter of its byte (a shared byte's other actuator, an
// arm pair carrying an LED letter) under a stream of arm moves that keeps
// every command overdue: a younger stop that may go still goes, one overdue
// command at a time, and does not wait for the held one's turn. A stream that
// has run long fills the buffer, and the run or the arm pair is refused.
TEST_F(MK2InterfaceTest, AHeldStopHoldsNoYoungerStopBackUnderAnArmStream)
{
    struct Row
    {
        const char* name;
        std::function<void(MK2Interface&, MK2FakeBoard&)> setUp;
    };
    const Row rows[] = {
        {"scale belt and LED 5",
         [](MK2Interface& d, MK2FakeBoard&) {
             EXPECT_EQ(1, d.setBeltSpeed(BI_scale_belt, BS_zero, 100, MD_forward));
             d.setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward);
             EXPECT_EQ(1, d.setLed(LI_led_5, LS_off));
         }},
        {"separation belt and LED 1",
         [](MK2Interface& d, MK2FakeBoard&) {
             EXPECT_EQ(1, d.setBeltSpeed(BI_separation_belt, BS_zero, 100, MD_forward));
             d.setBeltSpeed(BI_separation_belt, BS_high, 100, MD_forward);
             EXPECT_EQ(1, d.setLed(LI_led_1, LS_off));
         }},
        {"LED 2 off around a reference-arm pair",
         [](MK2Interface& d, MK2FakeBoard& board) {
             // Given again once the board has its letter, it waits behind the
             // pair, which writes that letter too.
             EXPECT_EQ(1, d.setLed(LI_led_2, LS_off));
             EXPECT_TRUE(board.waitForByte('U'));
             d.moveReferenceArm(RA_up);
             EXPECT_EQ(1, d.setLed(LI_led_2, LS_off));
         }},
    };
    for (const Row& row : rows)
    {
        for (const int answerMs : {35, 90})
        {
            for (const auto lead : {0ms, 100ms, 200ms, 500ms})
            {
                SCOPED_TRACE(std::string(row.name) + ", answers after " + std::to_string(answerMs) +
                             " ms, arm stream " + std::to_string(lead.count()) + " ms ahead");
                MK2FakeBoard board(true);
                board.m_ackDelayMs = answerMs;
                startDriver(board, 3, 60000ms, 100ms);
                ASSERT_TRUE(board.waitForByte(0x1C));
                std::shared_ptr<void> join = streamArmMoves();
                // How long the stream has run when the set-up comes is the case.
                std::this_thread::sleep_for(lead);
                row.setUp(*m_driver, board);
                const int logged = static_cast<int>(m_logs.lines().size());
                EXPECT_EQ(1, m_driver->setBeltSpeed(BI_customer_pack_belt_1, BS_zero, 100, MD_forward));
                EXPECT_TRUE(board.waitForByte('K', 1, 3000ms)) << "the pack belt's stop was not read within 3 s";
                join.reset();
                // Counted in the driver's own order, from the stop's queueing
                // to its first send: at 90 ms an answer, ten letters are a
                // second. Resends repeat a letter on the wire when a loaded
                // machine answers late: they are no choice of what goes first.
                std::vector<std::string> log;
                ASSERT_TRUE(test::waitFor([&] {
                    log = m_logs.lines();
                    return test::ScopedLogDirectory::find(log, "Send command: 75(4b)", logged) >= 0;
                }));
                const int queued = test::ScopedLogDirectory::find(log, "copies of command: 75(4b)added", logged);
                ASSERT_GE(queued, 0);
                const int sent = test::ScopedLogDirectory::find(log, "Send command: 75(4b)", queued);
                std::string ahead;
                for (int i = queued; i < sent; ++i)
                {
                    const std::string& line = log[static_cast<std::size_t>(i)];
                    const std::size_t at = line.find("Send command: ");
                    if (at != std::string::npos)
                    {
                        ahead.push_back(static_cast<char>(std::stoi(line.substr(at + 14))));
                    }
                }
                EXPECT_GE(9u, ahead.size()) << ahead;
                m_driver.reset();
            }
        }
    }
}

// An LED off held behind reference-arm pairs that write its on letter (down:
// W then T, LED 2 on), under a stream of arm moves that keeps every command
// overdue and no other stop waiting: the pairs go first, then the off, not
// the divider-arm moves queued before them.
TEST_F(MK2InterfaceTest, AStopThatNoneMayPassWaitsOnlyForItsHolders)
{
    for (const int pairs : {1, 2})
    {
        // 130 ms: later than the answer window, so letters are resent.
        for (const int answerMs : {35, 90, 130})
        {
            for (const int extraCopies : {2, 3})
            {
                for (const auto lead : {100ms, 200ms})
                {
                    SCOPED_TRACE(std::to_string(pairs) + " pairs, answers after " + std::to_string(answerMs) +
                                 " ms, " + std::to_string(extraCopies) + " extra copies, arm stream " +
                                 std::to_string(lead.count()) + " ms ahead");
                    MK2FakeBoard board(true);
                    board.m_ackDelayMs = answerMs;
                    startDriver(board, extraCopies, 60000ms, 100ms);
                    ASSERT_TRUE(board.waitForByte(0x1C));
                    std::shared_ptr<void> join = streamArmMoves();
                    std::this_thread::sleep_for(lead);
                    for (int pair = 0; pair < pairs; ++pair)
                    {
                        ASSERT_EQ(1, m_driver->moveReferenceArm(RA_down));
                    }
                    const int logged = static_cast<int>(m_logs.lines().size());
                    const std::size_t offs = test::occurrences(board.bytes(), "U");
                    EXPECT_EQ(1, m_driver->setLed(LI_led_2, LS_off));
                    EXPECT_TRUE(board.waitForByte('U', offs + 1, 10000ms)) << "LED 2's off was not read within 10 s";
                    join.reset();
                    // Counted in the driver's own order, from the off's queueing
                    // to its first send: besides its holders' letters (every
                    // copy of each pair), at most the move then waiting at the
                    // head and one overdue move are sent first. Resends repeat
                    // a letter on the wire when a loaded machine answers late:
                    // they are no choice of what goes first.
                    std::vector<std::string> log;
                    ASSERT_TRUE(test::waitFor([&] {
                        log = m_logs.lines();
                        return test::ScopedLogDirectory::find(log, "Send command: 85(55)", logged) >= 0;
                    }));
                    const int queued = test::ScopedLogDirectory::find(log, "copies of command: 85(55)added", logged);
                    ASSERT_GE(queued, 0);
                    const int sent = test::ScopedLogDirectory::find(log, "Send command: 85(55)", queued);
                    std::vector<std::string> ahead;
                    for (int i = queued; i < sent; ++i)
                    {
                        const std::string& line = log[static_cast<std::size_t>(i)];
                        const std::size_t at = line.find("Send command: ");
                        const std::string letter = at == std::string::npos ? "" : line.substr(at + 14, 6);
                        if (!letter.empty() && letter != "87(57)" && letter != "84(54)")
                        {
                            ahead.push_back(letter);
                        }
                    }
                    EXPECT_LE(ahead.size(), 2u) << ::testing::PrintToString(ahead);
                    m_driver.reset();
                }
            }
        }
    }
}

// A stop goes ahead of what waits once after each run of its actuator; given
// again while the actuator is stopped (its stop answered) it takes its turn.
TEST_F(MK2InterfaceTest, AStopGoesAheadOnceAfterEachRunOfItsActuator)
{
    MK2FakeBoard board(false);
    startDriver(board, 0, 60000ms, 60000ms);
    ASSERT_TRUE(board.waitForByte(0x1C));
    const auto answerAll = [&](std::size_t commands) {
        board.m_acknowledge = true;
        board.send(std::string("\x06\xF9", 2));
        EXPECT_TRUE(board.waitForCommands(commands));
        ASSERT_TRUE(test::waitFor([&] { return test::occurrences(m_logs.text(), "Erase acknowledged command") ==
                                               board.commands().size(); }));
        board.m_acknowledge = false;
    };
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward));
    answerAll(2);
    EXPECT_EQ(1, m_driver->moveDividerArm(DA_left)); // on the wire
    ASSERT_TRUE(board.waitForByte('G'));
    EXPECT_EQ(1, m_driver->moveDividerArm(DA_right)); // waits
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward));      // stopped already
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_separation_rolls, BS_zero, 100, MD_forward)); // may run
    answerAll(6);
    EXPECT_EQ("\x1C" "B" "G" "Q" "F" "B", board.bytes());
    // A run of the belt: its next stop goes ahead again.
    board.clear();
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward)); // on the wire
    ASSERT_TRUE(board.waitForByte('A'));
    EXPECT_EQ(1, m_driver->moveDividerArm(DA_left));
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward));
    board.m_acknowledge = true;
    board.send(std::string("\x06\xF9", 2));
    ASSERT_TRUE(board.waitForCommands(3));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ("ABG", board.bytes());
}

// An arm's letter pair writes an LED's on letter (up: V, LED 3 on): an off of
// that LED given while the pair waits goes after it, so the LED ends off,
// given once or again while an earlier off of it waits ahead of the pair.
TEST_F(MK2InterfaceTest, AnOffGivenAfterAWaitingArmPairGoesAfterIt)
{
    for (const bool offWaitsAhead : {false, true})
    {
        SCOPED_TRACE(offWaitsAhead ? "an earlier off waits ahead of the pair" : "the off given once");
        MK2FakeBoard board(true);
        startDriver(board, 0, 60000ms, 60000ms);
        ASSERT_TRUE(board.waitForByte(0x1C));
        ASSERT_TRUE(test::waitFor([&] { return test::occurrences(m_logs.text(), "No messages in send buffer") > 0; }));
        board.m_acknowledge = false;
        board.clear();
        EXPECT_EQ(1, m_driver->moveDividerArm(DA_left)); // on the wire
        ASSERT_TRUE(board.waitForByte('G'));
        if (offWaitsAhead)
        {
            EXPECT_EQ(1, m_driver->setLed(LI_led_3, LS_off));
        }
        EXPECT_EQ(1, m_driver->moveReferenceArm(RA_up));
        EXPECT_EQ(1, m_driver->setLed(LI_led_3, LS_off));
        board.m_acknowledge = true;
        board.send(std::string("\x06\xF9", 2));
        EXPECT_TRUE(test::waitFor([&] {
            const std::string read = board.bytes();
            const std::size_t pair = read.find("UV");
            return pair != std::string::npos && read.find('W', pair) != std::string::npos;
        }, 3000ms)) << board.bytes();
        m_driver.reset();
    }
}

// A board that keeps reporting restarts and answers nothing: one reset waits
// at most, as one status request does, so runs are still taken and go as soon
// as the board answers again. The answer window is wide, so that the last
// reset still waits, through its tries, when the run is queued, however long
// a busy machine takes to handle the reports.
TEST_F(MK2InterfaceTest, ASilentBoardReportingRestartsKeepsOneResetWaiting)
{
    MK2FakeBoard board(false);
    const auto window = 1000ms;
    // No ping in the test's time, however long a busy machine makes it.
    startDriver(board, 0, 3600000ms, window);
    ASSERT_TRUE(board.waitForByte(0x1C));
    const std::size_t reports = 20000;
    std::string restarts;
    for (std::size_t i = 0; i < 100; ++i)
    {
        restarts += std::string("\x0E\xF1", 2);
    }
    for (std::size_t sent = 0; sent < reports; sent += 100)
    {
        board.send(restarts);
    }
    const auto handled = [&] {
        return test::occurrences(m_logs.text(), "Restart Machine command from MkII") == reports;
    };
    for (int look = 0; look < 600 && !handled(); ++look)
    {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(handled());
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));

    board.m_acknowledge = true;
    const auto answered = std::chrono::steady_clock::now();
    board.send(std::string("\x06\xF9", 2));
    ASSERT_TRUE(board.waitForByte('A', 1, 3000ms));
    std::size_t resets = 0;
    std::size_t ahead = 0;
    bool run = false;
    for (const MK2FakeBoard::Command& command : board.commands())
    {
        run = run || command.byte == 'A';
        if (command.at < answered)
        {
            continue;
        }
        resets += command.byte == 0xFA ? 1 : 0;
        if (!run)
        {
            ++ahead;
            EXPECT_TRUE(command.byte == 0xFA || command.byte == 0x1C) << static_cast<int>(command.byte);
        }
    }
    // The one on the wire may go once more, and the one waiting.
    EXPECT_LE(resets, 2u);
    // Ahead of the run at most those and the one waiting status request.
    EXPECT_LE(ahead, 3u);
    // Each of them goes when the board acknowledges the one before, not at the
    // end of an answer window: timed by the driver's stamps, which a late
    // reader on the board's side cannot stretch. The driver logs a send after
    // its write.
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find("Send command: 65(41)") != std::string::npos; }));
    long long acknowledged = -1;
    std::size_t timed = 0;
    for (const std::string& line : m_logs.lines())
    {
        if (line.find("MKII ACK") != std::string::npos)
        {
            acknowledged = test::logStampMicros(line);
        }
        else if (line.find("Send command: ") != std::string::npos)
        {
            if (acknowledged >= 0)
            {
                ++timed;
                EXPECT_LT((test::logStampMicros(line) - acknowledged) / 1000, window.count() / 4) << line;
            }
            if (line.find("Send command: 65(41)") != std::string::npos)
            {
                // The run waited for the answer: it was timed as well.
                EXPECT_GE(acknowledged, 0) << "the run went before the board answered";
                break;
            }
        }
    }
    EXPECT_GE(timed, 1u);
}

// A place in the driver's code where a test can hold the calling thread.
class HoldPoint
{
public:
    // The next thread to pass waits there until released.
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = m_hold;
        m_condition.notify_all();
        m_condition.wait(lock, [&] { return !m_hold; });
    }
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, 10s, [&] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_hold = false;
    bool m_held = false;
};

// A driver whose ping can be held: a stop then waits at the end of the ping
// supervision, when the belts' stops are queued and the LEDs' not yet. Its
// last LED off can be held too: the stop then waits before it orders its
// letters; and the infeed belt's stop, once it has given its first letter.
class HeldPingDriver : public MK2Interface
{
public:
    using MK2Interface::MK2Interface;
    bool ping() override
    {
        pingPoint.pass();
        return MK2Interface::ping();
    }
    int setBeltSpeed(const BeltIdType& belt, const BeltSpeedType& speed, const unsigned char& value,
                     const MotorDirectionType& direction) override
    {
        const int result = MK2Interface::setBeltSpeed(belt, speed, value, direction);
        if (belt == BI_infeed_belt && speed == BS_zero)
        {
            firstBelt.pass();
        }
        return result;
    }
    int setLed(const LedIdType& led, const LedStateType& state) override
    {
        const int result = MK2Interface::setLed(led, state);
        if (led == LI_led_5 && state == LS_off)
        {
            lastLed.pass();
        }
        return result;
    }

    HoldPoint pingPoint;
    HoldPoint firstBelt;
    HoldPoint lastLed;
};

// The rounds of extra copies go in the stop's own order, whether a first
// copy was answered before the stop ordered its letters (a fast board), an
// earlier stop of a belt was on the wire, or another caller stopped a belt
// again meanwhile; and no repeat goes before the stop has given its last
// first copy.
TEST_F(MK2InterfaceTest, EveryRoundOfExtraCopiesGoesInTheStopsOrder)
{
    struct Case
    {
        const char* name;
        bool packBeltStopOnTheWire; // given before, queued behind a silent board
        std::string answeredFirst;  // first copies the board answers while the stop queues its letters
        bool stoppedAgain;          // pack belt 2 stopped by another caller after the last LED off
        std::string before;         // on the wire before the stop's letters
        std::string firstRound;     // the first copies as written
        // Stops another caller gave that wait behind the pack belt's stop
        // on the wire when the stop begins.
        std::vector<BeltIdType> othersWaiting;
        // From the stop's first letter on, the board answers at once, while
        // the stop has yet to give the rest.
        bool answersAtOnce;
    };
    const Case cases[] = {
        {"a belt's stop on the wire", true, "", false, "K", kStopSequence, {}, false},
        {"first copies answered early", false, "BQS", false, "", kStopSequence, {}, false},
        {"every belt's first copy answered early", false, "BQS[EKN", false, "", kStopSequence, {}, false},
        {"a belt stopped again by another caller", false, "BQS[EKN", true, "", "BQS[EKNSNUWY[", {}, false},
        {"other callers' stops waiting, a board answering at once", true, "", false, "K", kStopSequence,
         {BI_exit_belt_separator, BI_customer_pack_belt_2}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MK2FakeBoard board(true);
        // The lines this case logs.
        const std::size_t logStart = m_logs.text().size();
        const auto logged = [&](const std::string& text) {
            return test::occurrences(m_logs.text().substr(logStart), text);
        };
        ControlBoardConfig config = test::boardConfig("1", board.path());
        config.nbrOfExtraCommands = 3;
        ControlBoardTiming timing;
        timing.pingInterval = 20ms;
        timing.commandSendInterval = 60000ms;
        auto* driver = new HeldPingDriver(config, {&m_observer}, boost::shared_ptr<SharedData>(new SharedData()),
                                          false, timing);
        m_driver.reset(driver);
        ASSERT_TRUE(driver->init());
        ASSERT_TRUE(driver->start());
        ASSERT_TRUE(board.waitForByte(0x1C));
        // No more pings; the board goes silent once all it got is answered.
        driver->pingPoint.hold();
        std::shared_ptr<void> release(nullptr, [&](void*) { driver->pingPoint.release(); });
        ASSERT_TRUE(driver->pingPoint.waitHeld());
        // Every letter queued so far is on the wire and answered: a ping queued
        // just before the hold goes out only once the one before it is answered.
        const auto queued = [&] {
            const std::string text = m_logs.text().substr(logStart);
            const std::string mark = " copies of command: ";
            std::size_t letters = 0;
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            {
                std::size_t begin = at;
                while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])))
                {
                    --begin;
                }
                letters += begin < at ? std::stoul(text.substr(begin, at - begin)) : 0;
            }
            return letters;
        };
        ASSERT_TRUE(test::waitFor([&] {
            const std::size_t written = board.commands().size();
            return queued() == written && logged("Erase acknowledged command") == written;
        }));
        board.m_acknowledge = false;
        board.clear();
        if (c.packBeltStopOnTheWire)
        {
            EXPECT_EQ(1, driver->setBeltSpeed(BI_customer_pack_belt_1, BS_zero, 100, MD_forward));
            ASSERT_TRUE(board.waitForByte('K'));
        }
        for (const BeltIdType belt : c.othersWaiting)
        {
            EXPECT_EQ(1, driver->setBeltSpeed(belt, BS_zero, 100, MD_forward));
        }
        if (c.stoppedAgain)
        {
            driver->lastLed.hold();
        }
        if (c.answersAtOnce)
        {
            driver->firstBelt.hold();
        }
        std::thread stopper([&] { driver->stop(); });
        // However the steps below end, the board answers all and the stop ends.
        std::shared_ptr<void> finish(nullptr, [&](void*) {
            driver->pingPoint.release();
            driver->firstBelt.release();
            driver->lastLed.release();
            board.m_acknowledge = true;
            board.send(std::string("\x06\xF9", 2));
            stopper.join();
        });
        if (c.answersAtOnce)
        {
            ASSERT_TRUE(driver->firstBelt.waitHeld());
            board.m_acknowledge = true;
            board.send(std::string("\x06\xF9", 2));
            // The stop's first letter is answered at once; the next is the
            // one the stop has yet to give, not a waiting stop of another.
            ASSERT_TRUE(test::waitFor([&] {
                return board.commands().size() > 2 || logged("Stop letters wait for the stop's next letter") > 0;
            }));
            driver->firstBelt.release();
        }
        // Every belt's stop is queued; the stop waits for the ping.
        const std::size_t othersStoppedPackBelt2 = static_cast<std::size_t>(
            std::count(c.othersWaiting.begin(), c.othersWaiting.end(), BI_customer_pack_belt_2));
        ASSERT_TRUE(test::waitFor([&] { return logged("copies of command: 78(4e)added") > othersStoppedPackBelt2; }));
        std::size_t sent = std::max<std::size_t>(c.before.size(), 1);
        for (const char answered : c.answeredFirst)
        {
            ASSERT_TRUE(board.waitForCommands(sent));
            EXPECT_EQ(answered, static_cast<char>(board.commands().back().byte));
            board.send(std::string("\x06\xF9", 2));
            ++sent;
        }
        // The next letter, or none: every first copy given so far was answered.
        ASSERT_TRUE(test::waitFor([&] {
            return board.commands().size() >= sent ||
                   logged("Repeats wait until the stop has given all its letters") > 0;
        }));
        driver->pingPoint.release();
        if (c.stoppedAgain)
        {
            // The first LED off is on the wire, the others wait.
            ASSERT_TRUE(driver->lastLed.waitHeld());
            ASSERT_TRUE(board.waitForCommands(sent));
            EXPECT_EQ('S', static_cast<char>(board.commands().back().byte));
            EXPECT_EQ(1, driver->setBeltSpeed(BI_customer_pack_belt_2, BS_zero, 100, MD_forward));
            driver->lastLed.release();
        }
        // Once the letters are ordered, the board answers all.
        ASSERT_TRUE(test::waitFor([&] { return logged("interrupt and join requestSensorStatusThread") > 0; }));
        finish.reset();
        std::string expected = c.before + c.firstRound;
        for (int round = 0; round < 3; ++round)
        {
            expected += kStopSequence;
        }
        EXPECT_EQ(expected, board.bytes());
        release.reset();
        m_driver.reset();
    }
}

TEST_F(MK2InterfaceTest, AWaitingPingOrStatusRequestIsNotQueuedTwice)
{
    MK2FakeBoard board(false);
    startDriver(board, 0, 60000ms, 60000ms);
    ASSERT_TRUE(board.waitForByte(0x1C)); // in flight: a new request may follow it
    EXPECT_TRUE(m_driver->addToSendBuffer(0x1C));
    EXPECT_TRUE(m_driver->ping());
    EXPECT_TRUE(m_driver->addToSendBuffer(0x1C));
    EXPECT_TRUE(m_driver->addToSendBuffer(0x06));
    EXPECT_TRUE(m_driver->addToSendBuffer(0x41));
    EXPECT_TRUE(m_driver->addToSendBuffer(0x41));
    board.m_acknowledge = true;
    board.send(std::string("\x06\xF9", 2));
    ASSERT_TRUE(board.waitForCommands(5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ("\x1C\x1C\x06" "AA", board.bytes());
}

// A send the medium refuses cannot be answered: the head goes and the next
// follows, and stop does not wait for it.
TEST_F(MK2InterfaceTest, ARefusedSendDropsTheHeadAndStopDoesNotWait)
{
    auto medium = std::make_shared<test::RecordingMedium>();
    medium->m_accepts = false;
    ControlBoardTiming timing;
    timing.pingInterval = 60000ms;
    timing.commandSendInterval = 60000ms;
    m_driver.reset(new MK2Interface(test::boardConfig("1", "port"), {&m_observer},
                                    boost::shared_ptr<SharedData>(new SharedData()), false, timing, medium));
    ASSERT_TRUE(m_driver->init());
    ASSERT_TRUE(m_driver->start());
    ASSERT_TRUE(test::waitFor([&] { return medium->sent().find("\x1C\xE3") != std::string::npos; }));
    // The run is on the wire before the stop is given: a stop replaces a run
    // still waiting.
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_high, 100, MD_forward));
    ASSERT_TRUE(test::waitFor([&] { return medium->sent().find("A\xBE") != std::string::npos; }));
    const std::size_t run = medium->sent().find("A\xBE");
    // Kept rather than dropped, the refused run would hold the stop back for
    // the 60 s send interval.
    EXPECT_EQ(1, m_driver->setBeltSpeed(BI_infeed_belt, BS_zero, 100, MD_forward));
    ASSERT_TRUE(test::waitFor([&] { return medium->sent().find("B\xBD", run) != std::string::npos; }));

    const auto before = std::chrono::steady_clock::now();
    m_driver->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3000ms);
    const std::string sent = medium->sent();
    EXPECT_EQ(std::string::npos, sent.find("A\xBE", run + 2)) << "the refused run was sent again";
    const std::size_t atStop = sent.find("B\xBD", run) + 2;
    for (const char stop : std::string("BQS[EKN"))
    {
        EXPECT_NE(std::string::npos, sent.find(std::string{stop, static_cast<char>(stop ^ 0xFF)}, atStop)) << stop;
    }
}

// A closed port takes no stop letters: the buffer is empty when stop looks.
TEST_F(MK2InterfaceTest, StopOnAClosedPortDoesNotWait)
{
    ControlBoardTiming timing;
    timing.pingInterval = 60000ms;
    timing.commandSendInterval = 10ms;
    m_driver.reset(new MK2Interface(test::boardConfig("1", "/nonexistent/tty"), {&m_observer},
                                    boost::shared_ptr<SharedData>(new SharedData()), false, timing));
    ASSERT_TRUE(m_driver->init());
    ASSERT_TRUE(m_driver->start());
    ASSERT_TRUE(test::waitFor(
        [&] { return m_logs.text().find("No more resend tries for command: 28(1c)") != std::string::npos; }));
    const auto before = std::chrono::steady_clock::now();
    m_driver->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3000ms);
}

TEST_F(MK2InterfaceTest, PingFailsWhenNothingArrivedSinceThePreviousPing)
{
    MK2FakeBoard board(false);
    startDriver(board);
    EXPECT_TRUE(m_driver->ping());
    EXPECT_FALSE(m_driver->ping());
    board.send(std::string("\x99", 1)); // any byte counts as an answer
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find("handleIncomingMessage(): received message: 99") !=
                                           std::string::npos; }));
    ASSERT_TRUE(test::waitFor([&] { return m_driver->ping(); }));
}

TEST_F(MK2InterfaceTest, ArmDirectionsFollowTheStatusBytes)
{
    struct Case
    {
        unsigned char status;
        DividerArmDirectionType divider;
    };
    const Case cases[] = {{0xD0, DA_up}, {0xE0, DA_down}, {0xC0, DA_unknown}, {0x10, DA_right},
                          {0x20, DA_left}, {0x30, DA_right}, {0x00, DA_unknown}};
    MK2FakeBoard board(true);
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    for (const Case& c : cases)
    {
        m_observer.clear();
        board.send(std::string{'\x1C', '\xE3', static_cast<char>(c.status), static_cast<char>(c.status ^ 0xFF)});
        ASSERT_TRUE(test::waitFor([&] { return m_driver->getDividerArmDirection() == c.divider; }, 2000ms))
            << static_cast<int>(c.status);
    }
    EXPECT_EQ(RA_between, m_driver->getReferenceArmDirection());
}

TEST_F(MK2InterfaceTest, BoardEventsAskForTheSensorStatus)
{
    MK2FakeBoard board(true);
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    board.clear();
    board.send(std::string("\x0E\xF1", 2)); // restart after finger guard
    ASSERT_TRUE(board.waitForCommands(2));
    EXPECT_EQ("\xFA\x1C", board.bytes());
    const auto commands = board.commands();
    EXPECT_GE(commands[1].at - commands[0].at, 150ms); // 300 ms later, less the reader's jitter

    board.clear();
    board.send(std::string("\x17\xE8", 2)); // machine on
    ASSERT_TRUE(board.waitForCommands(2));
    EXPECT_EQ("\x1C\x1C", board.bytes());
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Restart Machine command from MkII. Sending Reset and Sensor Status requests"));
    EXPECT_NE(std::string::npos, log.find("Machine On command from MkII. Sending Sensor Status request"));
}

TEST_F(MK2InterfaceTest, DestroyWithoutStopAndCommandsInFlight)
{
    for (int pass = 0; pass < 5; ++pass)
    {
        MK2FakeBoard board(pass % 2 == 0);
        startDriver(board, 1, 20ms);
        m_driver->setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward);
        board.send(std::string("\x12\xED\x17\xE8", 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(pass * 15));
        m_driver.reset();
    }
}


TEST_F(MK2InterfaceTest, ReportsFromAStreamWithGarbageAndSplitMessages)
{
    MK2FakeBoard board(false); // no ACK may fall between the pieces
    startDriver(board);
    ASSERT_TRUE(board.waitForByte(0x1C));
    board.send(std::string("\x00\x42\x1C", 3));
    std::this_thread::sleep_for(30ms);
    board.send(std::string("\xE3\x05", 2));
    std::this_thread::sleep_for(30ms);
    board.send(std::string("\xFA\x1C\xE3\x04\xFB", 5));
    ASSERT_TRUE(m_observer.waitFor("sensor 0 off"));
    EXPECT_EQ((std::vector<std::string>{"sensor 0 on", "sensor 1 off", "sensor 2 on", "sensor 3 off", "sensor 4 off",
                                        "sensor 5 off", "sensor 6 off", "sensor 7 off", "sensor 0 off"}),
              m_observer.events());
    EXPECT_EQ(ack, m_driver->getLastResponse());
}

} // namespace
} // namespace sco
} // namespace zarn
