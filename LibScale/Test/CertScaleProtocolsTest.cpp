/*
 * Tests each certified-scale protocol end to end over a pseudo-terminal. The controller opens the
 * terminal's path, the test issues polls by hand, reads the request bytes the protocol writes and
 * answers with reply frames, then checks the weight-and-price reports and the log lines. runRows
 * drives the table tests: a reply that must not report is followed by a known good reply, which
 * must be the only report, so a rejected frame can neither report nor spoil the frame after it.
 * Further tests cover the ICLOMRON handshake states, missed-response counting, moving to another
 * port and the decimal-to-grams helpers.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/CertScaleBase.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleICLOMRON.h"
#include "LibScale/Source/CertScaleWeightText.h"
#include "LibScale/Test/FakeControlScaleBoard.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

// Control bytes that frame the protocols' requests and replies.
const std::string STX(1, '\x02');
const std::string ETX(1, '\x03');
const std::string ENQ(1, '\x05');
const std::string ACK(1, '\x06');
const std::string CR(1, '\x0d');
const std::string DC1(1, '\x11');
const std::string NAK(1, '\x15');
const std::string CAN(1, '\x18');
// Built as one character from its count, so the NUL byte is kept in the string.
const std::string NUL(1, '\x00');
const std::string RS(1, '\x1e');

// An NCR reply: three leading bytes, the weight field, filler up to the
// place where the point must stand, three status characters and CR.
std::string ncr(const std::string& field, const std::string& status = "000", const std::string& head = "\x02WS")
{
    // Example: ncr("  1.234") is 3 + 7 + 6 + 3 + 1 = 20 bytes.
    return head + field + "kgXXXX" + status + CR;
}

// A NIXDORF reply of 23 bytes: the weight field at bytes 2 to 8, the unstable
// flag at byte 11 and the over-range flag at byte 16.
std::string nixdorf(const std::string& field, char unstable = '0', char overRange = '0')
{
    // STX at 0, 'W' at 1, field at 2 to 8, 'g' at 9, unstable flag at 11, over-range flag at 16,
    // ETX at 22.
    return STX + "W" + field + "g0" + unstable + "0000" + overRange + "00000" + ETX;
}

struct Row
{
    std::string reply;
    std::string report; // "weight price", empty for none
};

class CertScaleProtocolsTest : public ::testing::Test
{
protected:
    // A pseudo-terminal refuses 7 data bits: the line tests run with the
    // station's data-bits setting at 8, as the line settings test shows.
    void open(int protocol, bool debugLogs = false, bool lineTest = true)
    {
        ScaleHWInterface::ScaleControllerConfig config;
        config.id = "CertScale_1";
        config.certScale = true;
        config.certScaleProtocol = protocol;
        // A poll time of 60 s keeps the timer from firing during a test, so every request on the
        // line comes from the test's own requestWeight calls.
        config.certScalePollTimeMs = 60000;
        config.debugLogs = debugLogs;
        // 0 leaves the protocol's own data bits, which the settings test checks.
        config.dataBits = lineTest ? 8 : 0;
        m_controller.reset(new CertScaleController(config));
        m_controller->setReportWeightAndPriceFunction([this](const std::string&, int weight, int price) {
            m_reports.add(std::to_string(weight) + " " + std::to_string(price));
        });
        m_protocol = m_controller->getProtocol();
        ASSERT_NE(nullptr, m_protocol);
        // Outside line tests the port may fail to open; only the protocol object is needed then.
        const bool opened = m_controller->init("CertScale_1", m_pty.path(), false);
        if (lineTest)
        {
            ASSERT_TRUE(opened);
        }
    }

    void TearDown() override
    {
        if (m_controller)
        {
            m_controller->stop();
            m_controller.reset();
        }
    }

    // The reply in two writes, so that it reaches the port split.
    void reply(const std::string& bytes)
    {
        // A one-byte reply has half 0 and goes out in a single write.
        const std::size_t half = bytes.size() / 2;
        if (half > 0)
        {
            m_pty.write(bytes.substr(0, half));
            std::this_thread::sleep_for(10ms);
        }
        m_pty.write(bytes.substr(half));
    }

    // Each row: a poll, its request bytes on the line, the reply, and the
    // report; a row without one is followed by a known weight, which must be
    // the next report.
    void runRows(const std::string& request, const std::vector<Row>& rows, const Row& known)
    {
        for (const Row& row : rows)
        {
            SCOPED_TRACE(printable(row.reply));
            // Cleared per row, so that waitFor and events see only this row's reports.
            m_reports.clear();
            EXPECT_TRUE(m_protocol->requestWeight());
            // The request bytes must be on the line before the reply is written.
            EXPECT_EQ(request, m_pty.read(request.size(), 2000ms));
            reply(row.reply);
            if (!row.report.empty())
            {
                ASSERT_TRUE(m_reports.waitFor(row.report, 2s)) << "reply " << printable(row.reply);
            }
            else
            {
                // Gives the rejected reply time to be read and thrown away before the known reply
                // follows.
                std::this_thread::sleep_for(30ms);
                reply(known.reply);
                ASSERT_TRUE(m_reports.waitFor(known.report, 2s)) << "reply " << printable(row.reply);
                // Exactly one report: the rejected reply added none and did not merge with the
                // known frame.
                EXPECT_EQ(std::vector<std::string>{known.report}, m_reports.events())
                    << "reply " << printable(row.reply);
            }
        }
    }

    static std::string printable(const std::string& bytes)
    {
        std::string text;
        for (unsigned char c : bytes)
        {
            // Control and non-ASCII bytes are shown as <hh> hex, so traces stay readable.
            if (c < 0x20 || c > 0x7e)
            {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "<%02x>", c);
                text += hex;
            }
            else
            {
                text += static_cast<char>(c);
            }
        }
        return text;
    }

    // TRACE level, so the protocols' detailed log lines can be searched.
    test::ScopedLogDirectory m_logs{Logger::TRACE};
    test::PseudoTerminal m_pty;
    test::EventRecorder m_reports;
    std::unique_ptr<CertScaleController> m_controller;
    CertScaleBase* m_protocol = nullptr;
};

TEST_F(CertScaleProtocolsTest, ProtocolNamesAndLineSettings)
{
    struct Setting
    {
        int code;
        const char* name;
        const char* typeLine;
        unsigned dataBits;
        const char* parityLine;
        const char* delimiterLine; // empty: framed by a match function
    };
    // Codes 5 and 6 share one protocol; code 9 is named "HUGIN with ENQ" but logs the IBM type
    // line. Only the CR- and ETX-framed protocols log a delimiter.
    const std::vector<Setting> settings{
        {1, "Flintab NCR", "Scale type: NCR", 8, "m_parity: Odd", "Use delimiter \\r hex=0x0d"},
        {2, "Magellan", "Scale type: Magellan", 7, "m_parity: Even", "Use delimiter \\r hex=0x0d"},
        {5, "ICLOMRON", "Scale type: ICL_OMRON", 8, "m_parity: Odd", ""},
        {6, "ICLOMRON", "Scale type: ICL_OMRON", 8, "m_parity: Odd", ""},
        {7, "SASI", "Scale type: SASI_Toledo", 7, "m_parity: Even", "Use delimiter \\r hex=0x0d"},
        {8, "NIXDORF", "Scale type: NIXDORF", 8, "m_parity: Odd", "Use delimiter \\x03 hex=0x03"},
        {9, "HUGIN with ENQ", "Scale type: IBM with ENQ", 8, "m_parity: Odd", ""},
    };
    for (const Setting& setting : settings)
    {
        SCOPED_TRACE(setting.name);
        // A log directory per setting at DEBUG level, so each protocol's setting lines are
        // searched on their own.
        test::ScopedLogDirectory logs(Logger::DEBUG);
        // Not a line test: the protocol keeps its own data bits and a failed open is accepted.
        open(setting.code, false, false);
        EXPECT_EQ(setting.name, m_protocol->getName());
        const ComSettings& com = m_protocol->getSerialPortSettings();
        EXPECT_EQ(9600u, com.baudRate.value());
        EXPECT_EQ(setting.dataBits, com.characterSize.value());
        EXPECT_EQ(boost::asio::serial_port_base::flow_control::none, com.flowControl.value());
        EXPECT_EQ(boost::asio::serial_port_base::stop_bits::one, com.stopBits.value());
        EXPECT_FALSE(m_protocol->getDebugLogs());
        const std::string log = logs.text();
        EXPECT_NE(std::string::npos, log.find(setting.typeLine));
        EXPECT_NE(std::string::npos, log.find(setting.parityLine));
        EXPECT_NE(std::string::npos, log.find("m_characterSize: " + std::to_string(setting.dataBits)));
        EXPECT_NE(std::string::npos, log.find("m_baudrate: 9600"));
        EXPECT_NE(std::string::npos, log.find("m_stopBits: 0"));
        if (*setting.delimiterLine)
        {
            EXPECT_NE(std::string::npos, log.find(setting.delimiterLine));
        }
        else
        {
            EXPECT_EQ(std::string::npos, log.find("Use delimiter"));
        }
        m_controller->stop();
        m_controller.reset();
    }
}

TEST_F(CertScaleProtocolsTest, Ncr)
{
    open(1);
    // NCR polls with W and CR. Of the status triples, only 000 and 200 give a report; prices
    // follow (weight + 9) / 10, so 1234 g gives 124 and 250 g gives 25. The .250 row without STX
    // is 17 bytes and still reads as 250 g.
    runRows("W" + CR,
            {
                {ncr("  1.234"), "1234 124"},
                {ncr("  1.234", "200"), "1234 124"},
                {ncr(".250", "000", "\x02WSX").substr(1), "250 25"},
                {ncr("  1.234", "100"), ""},
                {ncr("  1.234", "300"), ""},
                {ncr("  1.234", "010"), ""},
                {ncr("  1.234", "001"), ""},
                {ncr("  1.234", "400"), ""},
                {ncr("  1,234"), ""},
                // Sixteen bytes are too few.
                {ncr(".250", "000", "WS"), ""},
                // No digit, or a sign first: no weight of 0 g.
                {ncr("ab1.234"), ""},
                {ncr("-01.234"), ""},
                {ncr("12345678.90", "000", "\x02WS").replace(14, 6, "kgXXXXX"), ""},
            },
            {ncr("  2.500"), "2500 250"});
}

TEST_F(CertScaleProtocolsTest, Ibm)
{
    open(9);
    // IBM polls with ENQ and expects five characters ended by RS or NAK: " 0250" reads as 250 and
    // "12 34" as 12. Six characters, a lone NAK or RS, or letters give no weight.
    runRows(ENQ,
            {
                {"00250" + RS, "250 25"},
                {"00250" + NAK, "250 25"},
                {" 0250" + RS, "250 25"},
                {"12 34" + RS, "12 2"},
                {NAK, ""},
                {RS, ""},
                {"002500" + RS, ""},
                {"abcde" + RS, ""},
            },
            {"01000" + RS, "1000 100"});
    // The lone NAK is logged as a possible zero or negative weight; the six-digit reply is 7 bytes
    // with its RS.
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Response from weight request is: NAK, weight might be zero or below zero"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Message has to be 1 or 6 bytes! Message size is: 7 bytes"));
}

TEST_F(CertScaleProtocolsTest, Magellan)
{
    open(2);
    // Magellan polls with W. Rows with three decimals are kilograms and those with two are pounds,
    // converted and rounded to 5 g: 001.00 is 453 g, reported as 455 at price 46, and 002.00 is
    // 907 g, reported as 905. 12.3456 is truncated to 12345 g.
    runRows("W",
            {
                {STX + "01.234" + CR, "1234 124"},
                {STX + "01.001" + CR, "1001 101"},
                {STX + "001.00" + CR, "455 46"},
                {STX + "002.00" + CR, "905 91"},
                {STX + "-1.234" + CR, "-1234 -122"},
                {STX + "-12.34" + CR, "-5597 -558"},
                {STX + "12.3456" + CR, "12345 1235"},
                {STX + "?x" + CR, ""},
                {STX + "12.3" + CR, ""},
                {STX + "1.2345" + CR, ""},
                {STX + "12.34x" + CR, ""},
                {STX + "01.2e3" + CR, ""},
                {STX + "nan.00" + CR, ""},
                {"01.2345" + CR, ""},
                {CR, ""},
            },
            {STX + "02.500" + CR, "2500 250"});
    const std::string log = m_logs.text();
    // The 5-byte frame of STX and "12.3" is refused for its length.
    EXPECT_NE(std::string::npos, log.find("Unexpected data length: \\x0212.3, 5 bytes"));
    EXPECT_NE(std::string::npos, log.find("Unexpected format that is not kg or lb"));
    EXPECT_NE(std::string::npos, log.find("Could not convert data to double"));
    EXPECT_NE(std::string::npos, log.find("Weight state error: Make sure the weight is evenly distributed on the scale"));
    EXPECT_NE(std::string::npos, log.find("Scale is set to lb and converted to kg"));
}

TEST_F(CertScaleProtocolsTest, Sasi)
{
    open(7);
    // SASI uses the same weight text. A "?" reply with status byte 0x10 or 0x30 reports 0 g, while
    // 0x20, a space, reports nothing and is logged as unstable.
    runRows("W",
            {
                {STX + "01.234" + CR, "1234 124"},
                {STX + "001.00" + CR, "455 46"},
                {STX + "-12.34" + CR, "-5597 -558"},
                {STX + "?\x10" + CR, "0 0"},
                {STX + "?\x30" + CR, "0 0"},
                {STX + "?\x20" + CR, ""},
                {STX + "ab" + CR, ""},
                {STX + "1.2345" + CR, ""},
                {STX + "12.34x" + CR, ""},
                {CR, ""},
            },
            {STX + "02.500" + CR, "2500 250"});
    EXPECT_NE(std::string::npos, m_logs.text().find("Unstable weight: \\x02? "));
    EXPECT_NE(std::string::npos, m_logs.text().find("Unexpected data length: \\x02ab, 3 bytes"));
}

TEST_F(CertScaleProtocolsTest, Nixdorf)
{
    open(8);
    // NIXDORF polls with W and ETX and uses a comma as decimal mark. A '-' in place of the 'W' at
    // byte 1 still reports the weight; a set unstable or over-range flag, a point, a missing STX,
    // a sign or letter in the field, or a longer frame gives no report.
    runRows("W" + ETX,
            {
                {nixdorf("  1,234"), "1234 124"},
                {nixdorf("001,234"), "1234 124"},
                {nixdorf("  1,234").replace(1, 1, "-"), "1234 124"},
                {nixdorf("  1,234", '1'), ""},
                {nixdorf("  1,234", '0', '1'), ""},
                {nixdorf("  1,234", '1', '1'), ""},
                {nixdorf("  1.234"), ""},
                {nixdorf("  1,234").substr(1), ""},
                {nixdorf("-01,234"), ""},
                {nixdorf("x 1,234"), ""},
                {nixdorf("999,999").replace(9, 1, "9999999"), ""},
            },
            {nixdorf("  2,500"), "2500 250"});
    // Both flags set give one combined log line.
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Scale status is not okay: Weight is unstable. Weight is over range."));
}

class IclOmronTest : public CertScaleProtocolsTest
{
protected:
    // ENQ out, ACK in, DC1 (and ENQ) out.
    void handshake(bool enqAfterDc1)
    {
        m_protocol->requestWeight();
        ASSERT_EQ(ENQ, m_pty.read(1, 2000ms));
        reply(ACK);
        // Code 6 sends ENQ again after DC1; code 5 sends only DC1.
        const std::string expected = enqAfterDc1 ? DC1 + ENQ : DC1;
        ASSERT_EQ(expected, m_pty.read(expected.size(), 2000ms));
    }
    // The cast holds because open builds the real ICLOMRON protocol for codes 5 and 6.
    int state() { return static_cast<CertScaleICLOMRON*>(m_protocol)->getState(); }
};

TEST_F(IclOmronTest, HandshakeToTheReportedWeight)
{
    for (int code : {5, 6})
    {
        SCOPED_TRACE(code);
        open(code);
        m_reports.clear();
        handshake(code == 6);
        if (code == 6)
        {
            // Single bytes other than the data are ignored while it is awaited.
            reply(ACK);
        }
        // A 9-byte data frame; the protocol echoes the five digits with ETX and holds the weight
        // until the scale's verdict.
        reply(STX + "D01250x" + ETX);
        EXPECT_EQ("01250" + ETX, m_pty.read(6, 2000ms));
        // Echo sent and verdict awaited: nothing is reported yet.
        EXPECT_TRUE(test::waitFor([&] { return state() == CertScaleICLOMRON::ICL_WAIT_ECHO_CHECK; }, 2s));
        EXPECT_TRUE(m_reports.events().empty());
        // CR confirms the echo; only then is 1250 g reported, at price 125.
        reply(CR);
        ASSERT_TRUE(m_reports.waitFor("1250 125", 2s));
        // A second verdict reports the confirmed weight again.
        reply(CR);
        ASSERT_TRUE(test::waitFor([&] { return m_reports.count("1250 125") == 2; }, 2s));
        m_controller->stop();
        m_controller.reset();
    }
}

TEST_F(IclOmronTest, AnswersWithoutWeight)
{
    open(5);
    // CAN, NUL and NAK each end the exchange back in idle, each with its own log line.
    for (const std::string& answer : {CAN, NUL, NAK})
    {
        m_protocol->requestWeight();
        ASSERT_EQ(ENQ, m_pty.read(1, 2000ms));
        reply(answer);
        EXPECT_TRUE(test::waitFor([&] { return state() == CertScaleICLOMRON::ICL_IDLE; }, 2s));
    }
    // A byte that arrives in idle is only logged.
    reply(CAN);
    ASSERT_TRUE(test::waitFor(
        [&] { return m_logs.text().find("In idle state, waiting for weight request, data size= 1") != std::string::npos; }));
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Answer from ENQ command: Weight below zero OR zero OR hasn't changed since "
                                          "last weighing (CAN)"));
    EXPECT_NE(std::string::npos, log.find("Answer from ENQ command: Unstable (NULL)"));
    EXPECT_NE(std::string::npos, log.find("Answer from ENQ command: Transaction error (NAK)"));

    // Data of 8 or 10 bytes, or without a number, is refused: no echo, still waiting.
    handshake(false);
    for (const std::string& data : {STX + "D01250" + ETX, STX + "D01250xy" + ETX, STX + "Dab250x" + ETX})
    {
        reply(data);
        // Each refused frame is checked with a 100 ms read that must stay empty.
        EXPECT_EQ("", m_pty.read(1, 100ms));
        EXPECT_EQ(CertScaleICLOMRON::ICL_WAIT_DATA, state());
    }
    // The scale disowns the echo: nothing is reported.
    reply(STX + "D00500x" + ETX);
    EXPECT_EQ("00500" + ETX, m_pty.read(6, 2000ms));
    // NAK in place of CR: the weight is dropped and the state returns to idle.
    reply(NAK);
    EXPECT_TRUE(test::waitFor([&] { return state() == CertScaleICLOMRON::ICL_IDLE; }, 2s));
    // A poll in the middle of an exchange starts it again.
    handshake(false);
    m_protocol->requestWeight();
    EXPECT_EQ(ENQ, m_pty.read(1, 2000ms));
    EXPECT_EQ(CertScaleICLOMRON::ICL_WAIT_ENQ_ANSWER, state());
    // Long enough to show that the abandoned exchange reports nothing.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_reports.events().empty());
}

TEST_F(CertScaleProtocolsTest, SilentPollsAndAnswersWithoutWeight)
{
    struct Case
    {
        int code;
        std::string noWeight;
        std::string weight;
        std::string garbage;
    };
    // For each protocol: a well-formed answer without a weight, a good 1234 g answer and a frame
    // with the protocol's ending that holds no valid reply.
    const std::vector<Case> cases{
        {1, ncr("  1.234", "100"), ncr("  1.234"), "garbage" + CR},
        {2, STX + "?x" + CR, STX + "01.234" + CR, "garbage" + CR},
        {7, STX + "?\x20" + CR, STX + "01.234" + CR, "garbage" + CR},
        {8, nixdorf("  1,234", '1'), nixdorf("  1,234"), "garbage" + ETX},
        {9, NAK, "01234" + RS, "garbage" + RS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        open(c.code);
        m_reports.clear();
        for (int i = 0; i < 3; ++i)
        {
            // Each poll with a counter increase stands for one unanswered poll: three give 3
            // misses and status -3.
            m_protocol->requestWeight();
            m_protocol->increaseRequestCounter();
        }
        EXPECT_EQ(3, m_protocol->getNumberOfMissedResponses());
        EXPECT_EQ(-3, m_controller->getScaleStatus());
        // Garbage does not count as an answer.
        reply(c.garbage);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(3, m_protocol->getNumberOfMissedResponses());
        // A well-formed answer without a weight: the scale is there.
        reply(c.noWeight);
        EXPECT_TRUE(test::waitFor([&] { return m_protocol->getNumberOfMissedResponses() == 0; }, 2s));
        EXPECT_TRUE(m_reports.events().empty());
        // Misses raised again, so that the good answer is also seen clearing them.
        for (int i = 0; i < 3; ++i)
        {
            m_protocol->increaseRequestCounter();
        }
        reply(c.weight);
        ASSERT_TRUE(m_reports.waitFor("1234 124", 2s));
        EXPECT_EQ(0, m_protocol->getNumberOfMissedResponses());
        EXPECT_EQ(0, m_controller->getScaleStatus());
        m_controller->stop();
        m_controller.reset();
        // Drains the request bytes left unread on the terminal before the next protocol uses it.
        m_pty.read(4096, 50ms);
    }
}

TEST_F(CertScaleProtocolsTest, InitAgainStopsTheOldPort)
{
    open(9);
    test::PseudoTerminal second;
    // init on a second terminal moves the protocol there: the request goes to the second line and
    // the first is no longer read.
    ASSERT_TRUE(m_controller->init("CertScale_1", second.path(), false));
    // Written to the old line; had it still been read, 111 would show up in the events checked at
    // the end.
    m_pty.write("00111" + RS);
    EXPECT_TRUE(m_protocol->requestWeight());
    EXPECT_EQ(ENQ, second.read(1, 2000ms));
    EXPECT_EQ("", m_pty.read(1, 50ms));
    second.write("00222" + RS);
    ASSERT_TRUE(m_reports.waitFor("222 23", 2s));
    EXPECT_EQ(std::vector<std::string>{"222 23"}, m_reports.events());
}

TEST_F(CertScaleProtocolsTest, APortThatDoesNotOpenLeavesTheOldLine)
{
    open(9);
    // A path that does not open: init fails, but the first terminal stays in use for requests and
    // replies.
    EXPECT_FALSE(m_controller->init("CertScale_1", "/dev/ttyUSB97", false));
    EXPECT_TRUE(m_protocol->isPortOpen());
    EXPECT_TRUE(m_protocol->requestWeight());
    EXPECT_EQ(ENQ, m_pty.read(1, 2000ms));
    m_pty.write("00333" + RS);
    ASSERT_TRUE(m_reports.waitFor("333 34", 2s));
}

TEST_F(CertScaleProtocolsTest, BeforeTheFirstInitThereIsNoPort)
{
    for (int code : {1, 2, 5, 7, 8, 9})
    {
        SCOPED_TRACE(code);
        ScaleHWInterface::ScaleControllerConfig config;
        config.certScaleProtocol = code;
        CertScaleController controller(config);
        CertScaleBase* protocol = controller.getProtocol();
        ASSERT_NE(nullptr, protocol);
        EXPECT_FALSE(protocol->isPortOpen());
        protocol->stop();
        // Code 5's requestWeight runs without a checked result; the other protocols refuse a poll
        // without a port.
        if (code != 5)
        {
            EXPECT_FALSE(protocol->requestWeight());
        }
        // A certified weight request answers true even without a port, and the status stays -1.
        EXPECT_TRUE(protocol->requestCertifiedWeight());
        EXPECT_EQ(-1, controller.getScaleStatus());
    }
}

TEST(CertScaleTextTest, DecimalsAsExactGrams)
{
    struct Case
    {
        const char* text;
        bool pounds;
        bool valid;
        int grams;
    };
    // Decimals are truncated toward zero (-1.2349 gives -1234, 0.0005 gives 0), pounds are
    // converted and truncated (1 lb gives 453), and the range ends at INT_MAX grams, 2147483.647
    // kg. Exponents, inf, nan, a second point, a lone sign or point, a leading space, empty text
    // and over-long text are refused.
    for (const Case& c : std::vector<Case>{{"01.234", false, true, 1234},
                                           {"01.001", false, true, 1001},
                                           {"0.0005", false, true, 0},
                                           {"-1.2349", false, true, -1234},
                                           {"+2.5", false, true, 2500},
                                           {"001.00", true, true, 453},
                                           {"-12.34", true, true, -5597},
                                           {"2147483.647", false, true, 2147483647},
                                           {"2147483.648", false, false, 0},
                                           {"1e3", false, false, 0},
                                           {"inf", false, false, 0},
                                           {"nan", false, false, 0},
                                           {"1.2.3", false, false, 0},
                                           {".", false, false, 0},
                                           {"-", false, false, 0},
                                           {"", false, false, 0},
                                           {" 1.0", false, false, 0},
                                           {"1234567890123456789", false, false, 0}})
    {
        SCOPED_TRACE(c.text);
        // Seeded with -7 so that a success that left grams unset cannot pass by chance.
        int grams = -7;
        EXPECT_EQ(c.valid, certScaleText::decimalToGrams(c.text, c.pounds, grams));
        if (c.valid)
        {
            EXPECT_EQ(c.grams, grams);
        }
    }
    // Positive grams round to the nearest multiple of 5: 453 to 455, 907 to 905, 451 to 450, 459
    // to 460; -5597 comes back unchanged.
    EXPECT_EQ(455, certScaleText::roundToFiveGrams(453));
    EXPECT_EQ(905, certScaleText::roundToFiveGrams(907));
    EXPECT_EQ(450, certScaleText::roundToFiveGrams(451));
    EXPECT_EQ(460, certScaleText::roundToFiveGrams(459));
    EXPECT_EQ(-5597, certScaleText::roundToFiveGrams(-5597));
}

} // namespace
} // namespace sco
} // namespace zarn
