// MKIII frames and messages as tables: the encoder byte for byte, the
// decoder's rows, the payloads of the requests and what every reply or
// notification tells the observers, per control target.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <boost/make_shared.hpp>

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibControlBoard/Source/Version3/Version3Messages.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibControlBoard/Test/MK3FakeBoard.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

using mk3::Bytes;
using namespace Version3Messages;

// Polls the condition every 5 ms and gives up after 5 s of steady-clock time. It returns false
// rather than blocking, so a driver that never sends or never settles shows up as a failed ASSERT
// or EXPECT instead of a hung test.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Turns a byte vector into the string form that the driver's generateMessage and mk3::frame
// return, so both sides can be compared as strings or as hex.
std::string wire(const Bytes& b)
{
    return mk3::bytes(b);
}

// The rows show the frame layout: STX 0x02, frame id, message id, payload, checksum, ETX 0x03. The
// checksum is the sum of frame id, message id and payload bytes modulo 256; for example
// 1+0x25+5+1+0x64 = 0x90, and 3+0xFE = 0x101 keeps 0x01. It is computed before stuffing. Any 0x02,
// 0x03 or 0x10 between STX and ETX is sent as 0x10 followed by the byte plus 0x20. So frame id
// 0x10 becomes 0x10 0x30, and checksum 0xE1+0x22 = 0x103, which keeps 0x03, becomes 0x10 0x23.
TEST(Version3Frame, GenerateMessageByteForByte)
{
    struct Row
    {
        unsigned char frameId;
        Version3Defs::MessageIdType id;
        Bytes payload;
        Bytes expected;
    };
    const std::vector<Row> rows = {
        {5, Version3Defs::ping_request, {}, {0x02, 0x05, 0x20, 0x25, 0x03}},
        {0, Version3Defs::ping_request, {}, {0x02, 0x00, 0x20, 0x20, 0x03}},
        {0x10, Version3Defs::ping_request, {}, {0x02, 0x10, 0x30, 0x20, 0x30, 0x03}},
        {0x02, Version3Defs::ping_request, {}, {0x02, 0x10, 0x22, 0x20, 0x22, 0x03}},
        {3, Version3Defs::ack, {}, {0x02, 0x10, 0x23, 0xFE, 0x01, 0x03}},
        {3, Version3Defs::nak, {}, {0x02, 0x10, 0x23, 0xFF, 0x10, 0x22, 0x03}},
        {0x10, Version3Defs::ack, {}, {0x02, 0x10, 0x30, 0xFE, 0x0E, 0x03}},
        {0xE1, Version3Defs::get_machine_configuration_request, {}, {0x02, 0xE1, 0x22, 0x10, 0x23, 0x03}},
        {7, Version3Defs::set_motor_off_request, {5}, {0x02, 0x07, 0x26, 0x05, 0x32, 0x03}},
        {1, Version3Defs::set_motor_on_request, {5, 1, 100}, {0x02, 0x01, 0x25, 0x05, 0x01, 0x64, 0x90, 0x03}},
        {3, Version3Defs::set_digital_output_request, {2, 1},
         {0x02, 0x10, 0x23, 0x24, 0x10, 0x22, 0x01, 0x2A, 0x03}},
    };
    for (const Row& row : rows)
    {
        // A message built with a null handler is enough for encoding, because generateMessage only
        // needs the id, the payload and the frame id.
        MessageBase message(nullptr, row.id);
        message.setPayload(row.payload);
        EXPECT_EQ(mk3::hex(wire(row.expected)), mk3::hex(message.generateMessage(row.frameId)))
            << "frame id " << int(row.frameId) << " id " << int(row.id);
        // The test board's own codec agrees.
        EXPECT_EQ(wire(row.expected), mk3::frame(row.frameId, row.id, row.payload));
    }
}

// The motor-on payload length depends on the motor type. The high/low motor sends three bytes, the
// forward/backward motor two and the AC motor one (just its number). The motor-off payload is the
// motor number only. The digital-output and power requests send the output number followed by 1 or
// 0 for the flag.
TEST(Version3Frame, RequestPayloads)
{
    const Version3Defs::Motor highLow = {5, Version3Defs::VDC_HIGH_LOW_MOTOR, "", 1, 0, 150};
    const Version3Defs::Motor arm = {9, Version3Defs::VDC_FORWARD_BACKWARD_MOTOR, "", 0, 0, 100};
    const Version3Defs::Motor rolls = {4, Version3Defs::VAC_MOTOR, "", 1, 0, 60};
    EXPECT_EQ(Bytes({5, 1, 100}), SetMotorOnRequest(nullptr, highLow).getPayload());
    EXPECT_EQ(Bytes({9, 0}), SetMotorOnRequest(nullptr, arm).getPayload());
    EXPECT_EQ(Bytes({4}), SetMotorOnRequest(nullptr, rolls).getPayload());
    EXPECT_EQ(Bytes({4}), SetMotorOffRequest(nullptr, rolls).getPayload());
    EXPECT_EQ(Bytes({2, 1}), SetDigitalOutputRequest(nullptr, 2, true).getPayload());
    EXPECT_EQ(Bytes({4, 0}), SetPowerControlRequest(nullptr, 4, false).getPayload());
    // The request ids are fixed: motor on 0x25, motor off 0x26, digital output 0x24 and power
    // control 0x27. Changing one breaks the byte-for-byte rows above as well.
    EXPECT_EQ(0x25, SetMotorOnRequest(nullptr, arm).getMessageId());
    EXPECT_EQ(0x26, SetMotorOffRequest(nullptr, arm).getMessageId());
    EXPECT_EQ(0x24, SetDigitalOutputRequest(nullptr, 1, true).getMessageId());
    EXPECT_EQ(0x27, SetPowerControlRequest(nullptr, 1, true).getMessageId());
}

TEST(Version3Frame, Descriptions)
{
    EXPECT_EQ("motor_status_reply", Version3Defs::getMessageIdTypeDescription(Version3Defs::motor_status_reply));
    // An id with no description, here 0x50, falls back to the fixed text instead of throwing.
    EXPECT_EQ("UNSUPPORTED MESSAGE ID TYPE",
              Version3Defs::getMessageIdTypeDescription(static_cast<Version3Defs::MessageIdType>(0x50)));
    EXPECT_EQ("nak", Version3Defs::getMessageResponseTypeDescription(Version3Defs::MR_nak));
    EXPECT_EQ(std::string(1, '\x03'), Version3Defs::EndOfMessageStr());
}

TEST(Version3Frame, ShortPayloadsAreOutOfRange)
{
    // A null handler is never reached: the read fails first.
    struct Row
    {
        // Each row builds a fresh message. The payload is one byte shorter than the minimum that
        // message type reads, and every minimum is at least 1, so minimum - 1 never wraps.
        std::function<std::shared_ptr<MessageBase>()> make;
        std::size_t minimum;
    };
    const std::vector<Row> rows = {
        {[] { return std::make_shared<MachineConfigurationReply>(nullptr); }, 1},
        {[] { return std::make_shared<TemperatureReply>(nullptr); }, 6},
        {[] { return std::make_shared<LightIntensityReply>(nullptr); }, 2},
        {[] { return std::make_shared<DigitalInputReply>(nullptr); }, 2},
        {[] { return std::make_shared<DigitalInputNotification>(nullptr); }, 2},
        {[] { return std::make_shared<DigitalOutputReply>(nullptr); }, 1},
        {[] { return std::make_shared<MotorStatusReply>(nullptr); }, 30},
        {[] { return std::make_shared<PowerControlStatusReply>(nullptr); }, 1},
        {[] { return std::make_shared<FingerGuardStatusReply>(nullptr); }, 1},
        {[] { return std::make_shared<FingerGuardStatusNotification>(nullptr); }, 1},
        {[] { return std::make_shared<ModeReply>(nullptr); }, 1},
        {[] { return std::make_shared<ModeNotification>(nullptr); }, 1},
        {[] { return std::make_shared<MotorOverloadStatusReply>(nullptr); }, 1},
        {[] { return std::make_shared<MotorOverloadStatusNotification>(nullptr); }, 1},
    };
    for (const Row& row : rows)
    {
        const auto message = row.make();
        // The parse must reject the short payload with std::out_of_range. The streamed message id
        // names the failing type.
        EXPECT_THROW(message->parse(Bytes(row.minimum - 1, 0)), std::out_of_range) << int(message->getMessageId());
    }
}

// A driver on a recording medium, fed chunks directly.
class Version3Decode : public ::testing::Test
{
protected:
    // Each call replaces m_medium, so every driver records only its own traffic. The observer,
    // however, is shared between drivers, which is why the tests clear it. The overload clear
    // time-out is cut to 300 ms so the tests that wait for it stay short.
    std::unique_ptr<Version3Interface> makeDriver(int target)
    {
        ControlBoardConfig config = boardConfig("7");
        config.target = target;
        ControlBoardTiming timing;
        timing.overloadClearTimeout = std::chrono::milliseconds(300);
        m_medium = std::make_shared<RecordingMedium>();
        return std::unique_ptr<Version3Interface>(new Version3Interface(
            config, {&m_observer}, m_shared, false, timing, m_medium));
    }
    // Chunks go straight into the driver's incoming handler, so the decoding happens synchronously
    // on the test thread.
    void feed(Version3Interface& driver, const std::string& chunk)
    {
        driver.handleIncomingMessage(Bytes(chunk.begin(), chunk.end()));
    }
    // A reply under the driver's current request frame id.
    void reply(Version3Interface& driver, unsigned char id, const Bytes& payload)
    {
        // Framing the reply under getRequestFrameId() makes the driver accept it as the answer to
        // its pending request.
        feed(driver, mk3::frame(driver.getRequestFrameId(), id, payload));
    }

    RecordingObserver m_observer;
    boost::shared_ptr<SharedData> m_shared = boost::make_shared<SharedData>();
    std::shared_ptr<RecordingMedium> m_medium;
};

// A valid notification is answered with an ack (0xFE) under its own frame id, and a frame that is
// complete but whose checksum or payload is bad is answered with a nak (0xFF). Frames that are too
// short, lack an STX, are malformed, or carry a request id or an unknown id get no answer at all.
// Bytes before the STX and a lone trailing 0x10 are ignored. A stuffed frame id 0x10 is still
// acked under 0x10.
TEST_F(Version3Decode, DecoderRows)
{
    // Notifications make the decoder's verdict visible: ack, nak or nothing.
    struct Row
    {
        const char* name;
        std::string chunk;
        std::string answer;
    };
    const std::string ack5 = mk3::frame(5, 0xFE);
    const std::vector<Row> rows = {
        {"noise before STX", "\x55\x77" + mk3::frame(5, 0x8D, {0}), ack5},
        {"0x10 last is dropped", mk3::frame(5, 0x8D, {0}) + "\x10", ack5},
        {"too short", std::string("\x02\x03", 2), ""},
        {"no STX", std::string("\x55\x03", 2), ""},
        {"four unstuffed bytes", std::string("\x02\x05\x8B\x03", 4), ""},
        {"request id unsupported", mk3::frame(5, 0x20), ""},
        {"unknown id unsupported", mk3::frame(5, 0x50), ""},
        {"bad checksum", mk3::frame(5, 0x8D, {0}, true), mk3::frame(5, 0xFF)},
        {"short payload", mk3::frame(5, 0x85, {1}), mk3::frame(5, 0xFF)},
        {"stuffed frame id", mk3::frame(0x10, 0x8D, {0}), mk3::frame(0x10, 0xFE)},
    };
    for (const Row& row : rows)
    {
        // Each row uses a new driver and medium, so sent() holds only that row's answer.
        auto driver = makeDriver(CT_exit);
        feed(*driver, row.chunk);
        EXPECT_EQ(mk3::hex(row.answer), mk3::hex(m_medium->sent())) << row.name;
    }
}

// The same payload is read differently per target. The exit target maps bits 0 to 5 of the first
// input byte to sensors 0 to 5; for example 0x31 sets bits 0, 4 and 5. The tunnel target maps bits
// 0 to 3 of the second byte to sensors 8 to 11; for example 0x05 sets sensors 8 and 10. The both
// target reports both sets, and an undecided target (-1) reports nothing.
TEST_F(Version3Decode, HandlerCallsPerTarget)
{
    struct Row
    {
        int target;
        unsigned char id;
        Bytes payload;
        std::vector<std::string> events;
    };
    Bytes motors(30, 0);
    motors[1] = 1; // motor 1 (switched) running
    // The same 30 bytes produce exit motors 4 to 6 for the exit target and motors 0 to 3 for the
    // tunnel target, so the motor rows pin down which bytes each target reads.
    motors[8 + 1] = 1, motors[8 + 2] = 0, motors[8 + 3] = 40; // motor 5: running backward at 40 %
    const std::vector<Row> rows = {
        {CT_exit, 0x84, {0x31, 0x00}, {"sensor 0 on", "sensor 1 off", "sensor 2 off", "sensor 3 off", "sensor 4 on",
                                       "sensor 5 on"}},
        {CT_tunnel, 0x84, {0x00, 0x05}, {"sensor 8 on", "sensor 9 off", "sensor 10 on", "sensor 11 off"}},
        {CT_both, 0x85, {0x01, 0x01}, {"sensor 0 on", "sensor 1 off", "sensor 2 off", "sensor 3 off", "sensor 4 off",
                                       "sensor 5 off", "sensor 8 on", "sensor 9 off", "sensor 10 off",
                                       "sensor 11 off"}},
        {-1, 0x84, {0xFF, 0xFF}, {}},
        {CT_exit, 0x86, {0xF5}, {"outputs exit digital output 1:0 exit digital output 2:1 exit digital output 3:0 "
                                 "exit digital output 4:1"}},
        {CT_both, 0x86, {0x01}, {"outputs exit digital output 1:0 exit digital output 2:1 exit digital output 3:1 "
                                 "exit digital output 4:1"}},
        {CT_tunnel, 0x86, {0x02}, {"outputs tunnel digital output 1:1 tunnel digital output 2:0 tunnel digital output "
                                   "3:1 tunnel digital output 4:1"}},
        {CT_exit, 0x88, {0x3F}, {}},
        {CT_tunnel, 0x88, {0x0F}, {"power 0:1 1:1 2:1 3:1"}},
        {CT_exit, 0x8E, {0x03}, {"overload Customer pack belt:1 Exit belt separator:1"}},
        {CT_tunnel, 0x8F, {0x08}, {"overload Tunnel separation rolls:1"}},
        {CT_both, 0x82, {0x10, 0x01, 0x20, 0x02, 0x30, 0x03}, {"temperature 272 544 816"}},
        {CT_tunnel, 0x83, {0x34, 0x12}, {"light 4660"}},
        {CT_exit, 0x87, motors, {"motors 4:0:1:100 5:2:1:100 6:2:1:100"}},
        {CT_tunnel, 0x87, motors, {"motors 0:2:0:40 1:0:1:100 2:0:0:0 3:0:0:0"}},
        {CT_exit, 0x8C, {7, 1, 2}, {}},
    };
    for (const Row& row : rows)
    {
        auto driver = makeDriver(row.target);
        m_observer.clear();
        // 0x85 is fed under frame id 9 instead of the pending request id, because it arrives as a
        // notification and is not tied to a request.
        if (row.id == 0x85)
        {
            feed(*driver, mk3::frame(9, row.id, row.payload));
        }
        else
        {
            reply(*driver, row.id, row.payload);
        }
        EXPECT_EQ(row.events, m_observer.events())
            << "target " << row.target << " id " << mk3::hex(std::string(1, char(row.id)));
    }
}

// The driver keeps the last input state and reports only sensors whose state changed. The first
// reply reports all six exit sensors. An identical reply reports none. Bits outside the exit
// mapping never produce events.
TEST_F(Version3Decode, OnlyChangedInputsAreReportedAgain)
{
    auto driver = makeDriver(CT_exit);
    reply(*driver, 0x84, {0x00, 0x00});
    EXPECT_EQ(6u, m_observer.events().size());
    m_observer.clear();
    reply(*driver, 0x84, {0x00, 0x00});
    EXPECT_TRUE(m_observer.events().empty());
    reply(*driver, 0x84, {0x01 | 0x40 | 0x80, 0x30}); // inputs 7, 8, 13 and 14 are nobody's
    EXPECT_EQ(std::vector<std::string>({"sensor 0 on"}), m_observer.events());
}

// An undecided board takes its target from the first configuration reply, writes the machine
// direction into the shared data and renames its log. The firmware text stops at the first zero
// byte, so the trailing 'x' is dropped. A later configuration reply keeps the target but rebuilds
// the log name without the firmware suffix, as the last expectation shows.
TEST_F(Version3Decode, MachineConfigurationOnUndecidedBoard)
{
    auto driver = makeDriver(-1);
    EXPECT_EQ("7_unknown", driver->getLogName());
    reply(*driver, 0x80, {0x17}); // exit, right, setting 5
    EXPECT_EQ(CT_exit, driver->getControlTarget());
    EXPECT_EQ("7_exit", driver->getLogName());
    EXPECT_EQ(std::vector<std::string>({"configuration 1 1 1000"}), m_observer.events());
    EXPECT_EQ(1, m_shared->getMachineDirection());
    reply(*driver, 0x81, Bytes({'V', '3', '.', '1', 0, 'x'}));
    EXPECT_EQ("V3.1", driver->getFirmwareVersion());
    EXPECT_EQ("7_exit_V3.1", driver->getLogName());
    m_observer.clear();
    reply(*driver, 0x80, {0x01}); // exit, left, setting 0: the target stays
    EXPECT_EQ(std::vector<std::string>({"configuration 2 0 0"}), m_observer.events());
    EXPECT_EQ("7_exit", driver->getLogName());
}

// A configured target, exit or both, ignores a configuration reply that names another target and
// emits no configuration event. Only the undecided driver adopts the tunnel target.
TEST_F(Version3Decode, ConfiguredTargetIsNeverChangedByAReply)
{
    for (const int target : {CT_exit, CT_both})
    {
        auto driver = makeDriver(target);
        m_observer.clear();
        reply(*driver, 0x80, {0x00}); // a tunnel reply
        EXPECT_EQ(target, driver->getControlTarget());
        EXPECT_TRUE(m_observer.events().empty());
    }
    auto undecided = makeDriver(-1);
    reply(*undecided, 0x80, {0x00});
    EXPECT_EQ(CT_tunnel, undecided->getControlTarget());
    EXPECT_EQ("7_tunnel", undecided->getLogName());
}

TEST_F(Version3Decode, StatusFromReports)
{
    auto driver = makeDriver(CT_tunnel);
    // Sending happens on another thread, so the test waits until the power-output request appears.
    // That request goes out under frame id 0.
    EXPECT_EQ(V24_error, driver->getLastResponse()); // and asks for the power outputs
    ASSERT_TRUE(eventually([&] { return !m_medium->sent().empty(); }));
    EXPECT_EQ(mk3::hex(mk3::frame(0, 0x2E)), mk3::hex(m_medium->sent()));
    reply(*driver, 0x88, {0x0F | 0x10}); // 1..4 on, 5 on, 6 off: 6 has no row
    // The last response turns to ack only once the power reply has been handled, and that handling
    // can lag behind feed(), hence the wait.
    EXPECT_TRUE(eventually([&] { return driver->getLastResponse() == ack; }));
    // The finger-guard and overload notifications overwrite the last response directly. A 0x8B
    // frame moves it away from finger_guard.
    feed(*driver, mk3::frame(40, 0x8A, {1}));
    EXPECT_EQ(finger_guard, driver->getLastResponse());
    feed(*driver, mk3::frame(41, 0x8B));
    EXPECT_NE(finger_guard, driver->getLastResponse());
    feed(*driver, mk3::frame(42, 0x8F, {0x08}));
    EXPECT_EQ(motor_overload, driver->getLastResponse());
    EXPECT_EQ("Motor overload detected for motors: Tunnel separation rolls. Error will dissapear within 0 seconds",
              driver->getMotorOverloadStatusDetails());
    // Forgotten after the (shortened) clear time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop waits for the 300 ms clear timer, bounded at 5 s, and then checks that the overload
    // state has been dropped.
    while (driver->getLastResponse() == motor_overload && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(motor_overload, driver->getLastResponse());
}

// Overload bits with no name on this target print as "unknown". A zero byte yields an empty motor
// list but keeps the rest of the sentence.
TEST_F(Version3Decode, OverloadTexts)
{
    auto exit = makeDriver(CT_exit);
    reply(*exit, 0x8E, {0x0B}); // 1, 2 and 4
    EXPECT_EQ("Motor overload detected for motors: Customer pack belt, Exit belt separator, unknown. Error will "
              "dissapear within 0 seconds",
              exit->getMotorOverloadStatusDetails());
    reply(*exit, 0x8E, {0x00});
    EXPECT_EQ("Motor overload detected for motors: . Error will dissapear within 0 seconds",
              exit->getMotorOverloadStatusDetails());
}


// The divider arm is read from sensors 4 and 5 only on the exit and both targets. When both
// sensors are set, left wins. The reference arm is read from the tunnel's inputs 9 and 10: up,
// down, or between when neither is set. With no stored inputs, or an undecided target, both arms
// stay unknown.
TEST_F(Version3Decode, ArmPositionsFromStoredInputs)
{
    struct Row
    {
        int target;
        Bytes inputs; // digital-input reply, or none
        int divider;
        int reference;
    };
    // Input 5 is sensor 4 (left on this board), input 6 sensor 5 (right); inputs 9 and 10 the reference arm.
    const std::vector<Row> rows = {
        {CT_exit, {0x10, 0x00}, ControlBoardTypes::DA_left, ControlBoardTypes::RA_unknown},
        {CT_exit, {0x20, 0x00}, ControlBoardTypes::DA_right, ControlBoardTypes::RA_unknown},
        {CT_exit, {0x30, 0x00}, ControlBoardTypes::DA_left, ControlBoardTypes::RA_unknown},
        {CT_exit, {0x00, 0x00}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_unknown},
        {CT_exit, {}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_unknown},
        {CT_tunnel, {0x00, 0x01}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_up},
        {CT_tunnel, {0x00, 0x02}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_down},
        {CT_tunnel, {0x00, 0x00}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_between},
        {CT_both, {0x10, 0x01}, ControlBoardTypes::DA_left, ControlBoardTypes::RA_unknown},
        {-1, {0xFF, 0xFF}, ControlBoardTypes::DA_unknown, ControlBoardTypes::RA_unknown},
    };
    // A fresh driver per row ensures that an empty input row really has no stored reply behind it.
    for (const Row& row : rows)
    {
        auto driver = makeDriver(row.target);
        if (!row.inputs.empty())
        {
            reply(*driver, 0x84, row.inputs);
        }
        EXPECT_EQ(row.divider, driver->getDividerArmDirection()) << row.target << " " << mk3::hex(wire(row.inputs));
        EXPECT_EQ(row.reference, driver->getReferenceArmDirection()) << row.target << " " << mk3::hex(wire(row.inputs));
    }
}

// With no stored inputs the call still returns 1 and reports nothing. Once inputs are stored, it
// re-reports every mapped sensor, changed or not, in ascending sensor order.
TEST_F(Version3Decode, StoredInputsAreReportedAgainInSensorOrder)
{
    auto driver = makeDriver(CT_both);
    RecordingObserver second;
    EXPECT_EQ(1, driver->getDigitalInputStatus());
    EXPECT_TRUE(m_observer.events().empty());
    reply(*driver, 0x84, {0x10, 0x02}); // sensor 4 and sensor 9 active
    m_observer.clear();
    EXPECT_EQ(1, driver->getDigitalInputStatus());
    const std::vector<std::string> expected = {"sensor 0 off", "sensor 1 off", "sensor 2 off", "sensor 3 off",
                                               "sensor 4 on",  "sensor 5 off", "sensor 8 off", "sensor 9 on",
                                               "sensor 10 off", "sensor 11 off"};
    EXPECT_EQ(expected, m_observer.events());
}

// Without start() every command and query returns 0 and ping fails. The 20 ms pause gives any
// background sender time to write before the test checks that nothing was sent.
TEST_F(Version3Decode, EveryOperationFailsOnAClosedMedium)
{
    auto driver = makeDriver(CT_both); // never started: the medium is closed
    using namespace ControlBoardTypes;
    EXPECT_EQ(0, driver->setBeltSpeed(BI_scale_belt, BS_high, 100, MD_forward));
    EXPECT_EQ(0, driver->setBeltSpeedAll(BS_zero, 100, {{BI_scale_belt, MD_forward}}));
    EXPECT_EQ(0, driver->setLed(LI_led_1, LS_on));
    EXPECT_EQ(0, driver->moveDividerArm(DA_left));
    EXPECT_EQ(0, driver->moveReferenceArm(RA_up));
    EXPECT_EQ(0, driver->setDigitalOutput({{DO_output_1, DS_on}}));
    EXPECT_EQ(0, driver->setPowerControlStatus({{PC_output_1, true}}));
    EXPECT_EQ(0, driver->getLightIntensity());
    EXPECT_EQ(0, driver->getPowerControlStatus());
    EXPECT_EQ(0, driver->getMotorOverloadStatus());
    EXPECT_EQ(0, driver->getTemperature());
    EXPECT_EQ(0, driver->getBeltMotorStatus());
    EXPECT_EQ(0, driver->getDigitalOutputStatus());
    EXPECT_FALSE(driver->ping());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("", m_medium->sent());
}

// Each ack under the current id advances the request frame id by one. After 127 acks the id is
// 127, and the next ack wraps it to 0, so ids stay within 0 to 127.
TEST_F(Version3Decode, FrameIdWrapsAfter127)
{
    auto driver = makeDriver(CT_exit);
    for (int i = 0; i < 127; ++i)
    {
        reply(*driver, 0xFE, {});
    }
    EXPECT_EQ(127, driver->getRequestFrameId());
    reply(*driver, 0xFE, {});
    EXPECT_EQ(0, driver->getRequestFrameId());
    // A notification under the current id moves it on too.
    feed(*driver, mk3::frame(0, 0x8D, {0}));
    EXPECT_EQ(1, driver->getRequestFrameId());
}

// A send the medium refuses is waited for like an unanswered one: six
// transmissions under one frame id, then the request is given up.
TEST_F(Version3Decode, ARefusedSendCountsAsATransmission)
{
    auto driver = makeDriver(CT_tunnel);
    // The medium reports itself open but refuses every write. getTemperature still returns 1 at
    // once, because the retries run in the background.
    m_medium->m_open = true;
    m_medium->m_accepts = false;
    EXPECT_EQ(1, driver->getTemperature());
    // Frame id 1 means the driver gave up on id 0 and moved on. The medium must then hold exactly
    // six identical temperature requests, 0x29 under id 0.
    ASSERT_TRUE(eventually([&] { return driver->getRequestFrameId() == 1; })); // given up
    std::string sixTimes;
    for (int i = 0; i < 6; ++i)
    {
        sixTimes += mk3::frame(0, 0x29, {});
    }
    EXPECT_EQ(mk3::hex(sixTimes), mk3::hex(m_medium->sent()));
}

TEST_F(Version3Decode, StopKeepsTheOverloadsAndEndsTheClearTimer)
{
    auto driver = makeDriver(CT_exit);
    reply(*driver, 0x8E, {0x01});
    // After stop() the clear timer no longer runs, so waiting 400 ms, beyond the 300 ms time-out,
    // leaves the stored overload text unchanged.
    driver->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // past the clear time-out
    EXPECT_EQ("Motor overload detected for motors: Customer pack belt. Error will dissapear within 0 seconds",
              driver->getMotorOverloadStatusDetails());
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
