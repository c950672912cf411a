/*
 * Tests the Dialog 06 cert scale driver at three levels: its parsers and reply framing on an
 * object with no port, its records and line settings on a pseudo-terminal, and whole conversations
 * through ScaleController against FakeDialog06Scale, a thread answering on the far end of the
 * pseudo-terminal. Helpers build the control bytes, a weight result record, short timings, and a
 * temporary CS/KW table file. Conversation tests judge the driver by the records the fake scale
 * logged, the status codes it answered, the observer's price reports and the hardware status text.
 * The last test goes through ScaleContainer with a configuration kept in its own folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/streambuf.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleFlintabDialog06.h"
#include "LibScale/Source/ScaleContainer.h"
#include "LibScale/Source/ScaleController.h"
#include "LibScale/Source/ScaleHardwareStatusImplementation.h"
#include "LibScale/Source/ScaleInterfaceImplementation.h"
#include "LibScale/Test/ScaleTestSupport.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
namespace fs = boost::filesystem;
using Dialog06 = CertScaleFlintabDialog06;

// Each control byte is a one-character string, so records can be built with +.
const std::string STX(1, '\x02');
const std::string ETX(1, '\x03');
const std::string EOT(1, '\x04');
const std::string ENQ(1, '\x05');
const std::string ACK(1, '\x06');
const std::string NAK(1, '\x15');
const std::string ESC(1, '\x1b');

// Record 02 without its ETX, so callers add the end only where the framing needs it;
// weightResult("00250", "001990", "000497") parses as weight 250, unit price 1990 and selling
// price 497.
std::string weightResult(const std::string& weight, const std::string& unitPrice, const std::string& sellingPrice)
{
    return STX + "02" + ESC + "0" + ESC + weight + ESC + unitPrice + ESC + sellingPrice;
}

// What a pseudo-terminal keeps of the Dialog 06 line settings (7 data bits,
// odd parity): some kernels refuse 7 data bits on a pseudo-terminal and drop
// the parity enable. Tests then open the line with 8 data bits, the override a
// station configures with n_DATABITS.
struct PtyLineSupport
{
    // These defaults stand when the probe cannot open the slave side at all.
    unsigned dataBits = 8;
    bool parityEnable = false;
};

PtyLineSupport ptyLineSupport()
{
    PtyLineSupport support;
    test::PseudoTerminal probe;
    // A probe pseudo-terminal of its own, so the result does not depend on any test's line.
    const int slave = ::open(probe.path().c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
    {
        return support;
    }
    termios settings{};
    ::tcgetattr(slave, &settings);
    // First probe: ask for 7 data bits with odd parity; only a read-back that still says CS7
    // counts as support.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD;
    if (::tcsetattr(slave, TCSANOW, &settings) == 0 && ::tcgetattr(slave, &settings) == 0 &&
        (settings.c_cflag & CSIZE) == CS7)
    {
        support.dataBits = 7;
    }
    ::tcgetattr(slave, &settings);
    // Second probe with 8 data bits: whether PARENB survives the read-back is what
    // RecordsAndLineSettings later expects of the driver's line.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS8 | PARENB | PARODD;
    if (::tcsetattr(slave, TCSANOW, &settings) == 0 && ::tcgetattr(slave, &settings) == 0)
    {
        support.parityEnable = (settings.c_cflag & PARENB) != 0;
    }
    ::close(slave);
    return support;
}

// Small waits keep the conversation tests fast; answerSteps and answerStepMs bound how long the
// driver waits for each answer, and Dialog06StatusTest widens that bound.
Dialog06Timing shortTiming()
{
    Dialog06Timing timing;
    timing.answerStepMs = 5;
    timing.answerSteps = 20;
    timing.cycleDelayMs = 20;
    timing.closedPortMs = 20;
    timing.afterAckMs = 10;
    timing.afterMotionMs = 15;
    timing.afterUnderOverloadMs = 40;
    return timing;
}

// A placeholder table: CS entry i is 0x1000 + i, KW entry i is 0x0a00 + i.
class TableFile
{
public:
    // Layout: 16 two-byte CS entries (0x10, i), then 16 KW entries (0x0a, i), 64 bytes in all; a
    // smaller size cuts entries off, and a larger one pads with zero bytes. The mode is applied
    // after writing, so the file is always written first.
    explicit TableFile(mode_t mode = 0600, std::size_t size = 64)
        : m_dir(fs::temp_directory_path() / fs::unique_path("sco-cskw-%%%%-%%%%"))
    {
        fs::create_directories(m_dir);
        std::string bytes;
        for (int i = 0; i < 16; ++i)
        {
            bytes += static_cast<char>(0x10);
            bytes += static_cast<char>(i);
        }
        for (int i = 0; i < 16; ++i)
        {
            bytes += static_cast<char>(0x0a);
            bytes += static_cast<char>(i);
        }
        // With size 63 the last KW entry loses a byte, one of the cases the driver must refuse.
        bytes.resize(size, '\0');
        std::ofstream(path(), std::ios::binary) << bytes;
        ::chmod(path().c_str(), mode);
    }
    ~TableFile()
    {
        // An error code instead of an exception, so the destructor never throws.
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string folder() const { return m_dir.string(); }
    std::string path() const { return (m_dir / "cskw.bin").string(); }
    // Call at most once per table: create_symlink fails if link.bin already exists.
    std::string link()
    {
        const fs::path link = m_dir / "link.bin";
        fs::create_symlink(path(), link);
        return link.string();
    }

private:
    fs::path m_dir;
};

// The dialog has no owner and is never given a port, so parsers and reply handling run without any
// I/O; m_logs gathers what is logged.
class Dialog06ParserTest : public ::testing::Test
{
protected:
    test::ScopedLogDirectory m_logs;
    Dialog06 m_dialog{nullptr, shortTiming()};
};

TEST_F(Dialog06ParserTest, WeightResults)
{
    int weight = 0;
    int unitPrice = 0;
    int sellingPrice = 0;
    EXPECT_TRUE(m_dialog.validWeightResultParser(weightResult("00250", "001990", "000497"), weight, unitPrice,
                                                 sellingPrice));
    EXPECT_EQ(250, weight);
    EXPECT_EQ(1990, unitPrice);
    EXPECT_EQ(497, sellingPrice);
    // A space in the weight field makes the number conversion fail, which is logged as an
    // exception.
    EXPECT_FALSE(
        m_dialog.validWeightResultParser(weightResult(" 0250", "001990", "000497"), weight, unitPrice, sellingPrice));
    EXPECT_NE(std::string::npos, m_logs.text().find("Exception when parsing weight and Price"));
    // Weight fields of four or six digits are refused as well; the log shows the sanity check
    // fired.
    EXPECT_FALSE(
        m_dialog.validWeightResultParser(weightResult("0250", "001990", "000497"), weight, unitPrice, sellingPrice));
    EXPECT_FALSE(m_dialog.validWeightResultParser(weightResult("000250", "001990", "000497"), weight, unitPrice,
                                                  sellingPrice));
    EXPECT_NE(std::string::npos, m_logs.text().find("Sanity check failed"));
}

TEST_F(Dialog06ParserTest, StatusInformation)
{
    struct Row
    {
        std::string field;
        bool debug;
        bool parsed;
        int status;
        const char* log;
        bool logged;
    };
    // Status 20 is logged only with debug logs on, and 01 is logged even with them off. 05 is
    // refused as unknown, and a non-digit field is refused with an exception log.
    const std::vector<Row> rows = {
        {"20", false, true, 20, "Status: Scale in motion (unstable), or preset tare not yet active", false},
        {"20", true, true, 20, "Status: Scale in motion (unstable), or preset tare not yet active", true},
        {"01", false, true, 1, "Status: Genral error", true},
        {"05", false, false, 5, "Unkown Status: 5", true},
        {"3x", false, false, 0, "Exception when parsing status", true},
        {"30", true, true, 30, "Status: Weight < 1d", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.field);
        // A fresh log directory per row keeps one row's log lines from matching the next row's
        // search.
        test::ScopedLogDirectory logs;
        m_dialog.setDebugLogs(row.debug);
        int status = 0;
        EXPECT_EQ(row.parsed, m_dialog.statusInfoParser(STX + "09" + ESC + row.field, status));
        if (row.parsed)
        {
            // A refused field's status value is not checked.
            EXPECT_EQ(row.status, status);
        }
        EXPECT_EQ(row.logged, logs.text().find(row.log) != std::string::npos);
    }
    int status = 0;
    // A three-digit status field is refused.
    EXPECT_FALSE(m_dialog.statusInfoParser(STX + "09" + ESC + "200", status));
}

TEST_F(Dialog06ParserTest, CsKwRecords)
{
    bool passed = false;
    // Only the digits 1 and 0 are accepted: 1 sets passed and 0 clears it.
    EXPECT_TRUE(m_dialog.CSKWStatusParser(STX + "11" + ESC + "1", passed));
    EXPECT_TRUE(passed);
    EXPECT_TRUE(m_dialog.CSKWStatusParser(STX + "11" + ESC + "0", passed));
    EXPECT_FALSE(passed);
    EXPECT_FALSE(m_dialog.CSKWStatusParser(STX + "11" + ESC + "2", passed));
    int random = 0;
    EXPECT_FALSE(m_dialog.RequestForCSKWParser(STX + "11" + ESC + "2", random));
    // The field is '2' followed by two hexadecimal digits: "23F" gives 0x3F = 63, and lower case
    // gives the same.
    EXPECT_TRUE(m_dialog.RequestForCSKWParser(STX + "11" + ESC + "23F", random));
    EXPECT_EQ(63, random);
    EXPECT_TRUE(m_dialog.RequestForCSKWParser(STX + "11" + ESC + "23f", random));
    EXPECT_EQ(63, random);
    // Not hexadecimal: no request.
    EXPECT_FALSE(m_dialog.RequestForCSKWParser(STX + "11" + ESC + "2g1", random));
    // A record with no field carries no request.
    EXPECT_FALSE(m_dialog.RequestForCSKWParser(STX + "11", random));
}

TEST_F(Dialog06ParserTest, RepliesAreCollectedAndClassified)
{
    struct Row
    {
        std::string bytes;
        Dialog06::AnswerKind kind;
    };
    // An ACK ends the reply even with bytes after it, and bytes after a status record's ETX are
    // ignored. Record 11 is taken as a request for CS/KW; an unknown type, a lone byte, an empty
    // reply and 300 bytes with no end classify as nothing.
    const std::vector<Row> rows = {
        {ACK + "more", Dialog06::ANSWER_ACK},
        {NAK, Dialog06::ANSWER_NAK},
        {weightResult("00250", "001990", "000497") + ETX, Dialog06::ANSWER_VALID_WEIGHT_RESULT},
        {STX + "09" + ESC + "00" + ETX + "ignored", Dialog06::ANSWER_STATUS_INFO},
        {STX + "11" + ESC + "1" + ETX, Dialog06::ANSWER_REQUEST_FOR_CS_KW},
        {STX + "07" + ESC + ETX, Dialog06::ANSWER_NONE},
        {"x", Dialog06::ANSWER_NONE},
        {ETX, Dialog06::ANSWER_NONE},
        {"", Dialog06::ANSWER_NONE},
        {std::string(300, 'x'), Dialog06::ANSWER_NONE},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bytes);
        // Emptying the answer before each row keeps rows from adding up in one buffer.
        m_dialog.sendStatusRequest(); // empties the buffer; no port, nothing leaves
        m_dialog.handleIncomingMessage(std::vector<unsigned char>(row.bytes.begin(), row.bytes.end()));
        std::string out;
        EXPECT_EQ(row.kind, m_dialog.getAnswer(out));
    }
    // The 300-byte row is rejected for its length and logged, not merely left unclassified.
    EXPECT_NE(std::string::npos, m_logs.text().find("Reply of 300 bytes without end rejected"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Unknown message record type from cert scale: 07"));
}

TEST_F(Dialog06ParserTest, EndOfReplyMatch)
{
    struct Row
    {
        std::string bytes;
        bool found;
        std::size_t length;
    };
    // The match length includes the ending byte: STX, "09", ESC, "00", ETX is 7. An ACK or NAK
    // ends a reply wherever it stands. An unfinished frame is no match at length 0, and 256 bytes
    // with no end match at their full length so the port can give them up.
    const std::vector<Row> rows = {
        {STX + "09" + ESC + "00" + ETX + "rest", true, 7},
        {ACK + "x", true, 1},
        {"ab" + NAK, true, 3},
        {STX + "09", false, 0},
        {std::string(256, 'y'), true, 256},
    };
    for (const Row& row : rows)
    {
        boost::asio::streambuf buffer;
        std::ostream(&buffer) << row.bytes;
        const auto begin = boost::asio::buffers_begin(buffer.data());
        const auto end = boost::asio::buffers_end(buffer.data());
        const auto result = m_dialog.matchEndOfReply(begin, end);
        EXPECT_EQ(row.found, result.second) << row.bytes;
        EXPECT_EQ(row.length, static_cast<std::size_t>(result.first - begin)) << row.bytes;
    }
}

// A Dialog 06 object on a pseudo-terminal, without its polling thread.
class Dialog06RecordTest : public Dialog06ParserTest
{
protected:
    // The character size must be set before init, which opens the line with these settings.
    void SetUp() override
    {
        m_dialog.getSerialPortSettings().characterSize =
            boost::asio::serial_port_base::character_size(m_support.dataBits);
        ASSERT_TRUE(m_dialog.init(m_pty.path()));
    }
    // Probed once for each test, before the test's own pseudo-terminal exists.
    PtyLineSupport m_support = ptyLineSupport();
    test::PseudoTerminal m_pty;
};

TEST_F(Dialog06RecordTest, RecordsAndLineSettings)
{
    EXPECT_TRUE(m_dialog.sendStatusRequest());
    // Every record starts with EOT; the status request is record 08 between STX and ETX, and the
    // read length is that record's exact length.
    EXPECT_EQ(EOT + STX + "08" + ETX, m_pty.read(5, 2000ms));
    EXPECT_TRUE(m_dialog.sendWeightResultRequest());
    EXPECT_EQ(EOT + ENQ, m_pty.read(2, 2000ms));
    EXPECT_TRUE(m_dialog.sendArticleData());
    // With no unit price set, record 01 carries 000000 and an empty field.
    EXPECT_EQ(EOT + STX + "01" + ESC + "000000" + ESC + ETX, m_pty.read(13, 2000ms));

    // A second descriptor on the slave side reads back the settings the driver left on the line.
    const int slave = ::open(m_pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios settings{};
    ASSERT_EQ(0, ::tcgetattr(slave, &settings));
    ::close(slave);
    EXPECT_EQ(B9600, ::cfgetospeed(&settings));
    EXPECT_EQ(static_cast<tcflag_t>(m_support.dataBits == 7 ? CS7 : CS8), settings.c_cflag & CSIZE);
    if (m_support.dataBits != 7)
    {
        std::cout << "this kernel's pseudo-terminals take no 7 data bits; the line runs with 8\n";
    }
    EXPECT_EQ(m_support.parityEnable, (settings.c_cflag & PARENB) != 0);
    // Odd parity is still asked for even where the kernel dropped the parity enable.
    EXPECT_TRUE(settings.c_cflag & PARODD);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
}

TEST_F(Dialog06RecordTest, CsKwAnswerFromTheTableFile)
{
    TableFile table;
    m_dialog.setCsKwTableFile(table.path());
    m_dialog.setDebugLogs(true);
    EXPECT_TRUE(m_dialog.sendCSKW(0xA7));
    // 0xA7 selects CS entry 0xA = bytes 0x10 0x0a, sent as "100a", and KW entry 7 = bytes 0x0a
    // 0x07, sent as "0a07".
    EXPECT_EQ(EOT + STX + "10" + ESC + "100a" + "0a07" + ETX, m_pty.read(14, 2000ms));
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Sending CS/KW: "));
    // Even with debug logs on, the value sent must not appear in the log.
    EXPECT_EQ(std::string::npos, log.find("100a0a07"));
}

TEST_F(Dialog06RecordTest, NoCsKwAnswerWithoutASoundTableFile)
{
    struct Row
    {
        const char* name;
        mode_t mode;
        std::size_t size;
        bool link;
        bool missing;
    };
    // A missing path, a file readable by others or by the group, a short file and a symbolic link
    // must each be refused.
    for (const Row& row : {Row{"no file", 0600, 64, false, true}, Row{"readable by others", 0644, 64, false, false},
                           Row{"readable by the group", 0640, 64, false, false},
                           Row{"63 bytes", 0600, 63, false, false}, Row{"symbolic link", 0600, 64, true, false}})
    {
        SCOPED_TRACE(row.name);
        test::ScopedLogDirectory logs;
        TableFile table(row.mode, row.size);
        // A new dialog per row, so the once-only log of the previous row cannot hide this row's.
        Dialog06 dialog(nullptr, shortTiming());
        dialog.getSerialPortSettings().characterSize = boost::asio::serial_port_base::character_size(m_support.dataBits);
        ASSERT_TRUE(dialog.init(m_pty.path()));
        dialog.setCsKwTableFile(row.missing ? std::string() : row.link ? table.link() : table.path());
        EXPECT_FALSE(dialog.sendCSKW(0x01));
        EXPECT_FALSE(dialog.sendCSKW(0x02));
        // A refused CS/KW request writes nothing to the line.
        EXPECT_EQ("", m_pty.read(1, 100ms));
        const std::string log = logs.text();
        const std::size_t first = log.find("CS/KW not available");
        EXPECT_NE(std::string::npos, first);
        EXPECT_EQ(std::string::npos, log.find("CS/KW not available", first + 1)) << "logged once";
    }
}

// The far end: answers each record by the script and keeps what it read.
class FakeDialog06Scale
{
public:
    // The thread starts in the initializer list; m_thread is declared last, so every member run()
    // uses is already built.
    explicit FakeDialog06Scale(test::PseudoTerminal& pty) : m_pty(pty), m_thread([this] { run(); }) {}
    ~FakeDialog06Scale()
    {
        // run() checks m_stop after each read of at most 10 ms, so the join returns soon.
        m_stop = true;
        m_pty.release();
        m_thread.join();
    }

    // Record 09's code and whether record 01 is first answered with a request for CS/KW.
    std::atomic<int> m_status{0};
    std::atomic<bool> m_askForCsKw{false};
    // With m_silent set, records are still logged but never answered.
    std::atomic<bool> m_silent{false};
    // NAKs to give to record 01 and to the weight result request, and a weight
    // result carrying another unit price than record 01's.
    std::atomic<int> m_nakArticle{0};
    std::atomic<int> m_nakResult{0};
    std::atomic<bool> m_otherUnitPrice{false};

    // A copy taken under the lock, so callers can search it without holding the mutex.
    std::vector<std::string> records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    int count(const std::string& record)
    {
        int n = 0;
        for (const std::string& r : records())
        {
            n += r == record ? 1 : 0;
        }
        return n;
    }
    // Status polls answered with the code.
    int statusAnswers(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // operator[] yields 0 for a code never answered.
        return m_statusAnswers[code];
    }
    // The first position at or after from, or -1 if the record never came.
    int index(const std::string& record, int from = 0)
    {
        const std::vector<std::string> all = records();
        for (int i = from; i < static_cast<int>(all.size()); ++i)
        {
            if (all[i] == record)
            {
                return i;
            }
        }
        return -1;
    }

private:
    void run()
    {
        std::string buffer;
        while (!m_stop)
        {
            buffer += m_pty.read(64, 10ms);
            while (true)
            {
                std::string record;
                // A buffer shorter than two bytes never compares equal, so it waits for more
                // input.
                if (buffer.compare(0, 2, EOT + ENQ) == 0)
                {
                    record = "ENQ";
                    buffer.erase(0, 2);
                }
                else if (buffer.compare(0, 2, EOT + STX) == 0 && buffer.find(ETX) != std::string::npos)
                {
                    const std::size_t end = buffer.find(ETX);
                    // The record is the text between STX and ETX, such as "08" or "01" + ESC +
                    // "001990" + ESC.
                    record = buffer.substr(2, end - 2);
                    buffer.erase(0, end + 1);
                }
                else
                {
                    // Anything else stays in the buffer until more bytes complete a record.
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_records.push_back(record);
                }
                if (!m_silent)
                {
                    answer(record);
                }
            }
        }
    }

    void answer(const std::string& record)
    {
        if (record == "08")
        {
            const int status = m_status;
            // The code is sent as two digits: 5 becomes "05" and 31 stays "31".
            m_pty.write(STX + "09" + ESC + (status < 10 ? "0" : "") + std::to_string(status) + ETX);
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_statusAnswers[status];
        }
        else if (record.compare(0, 2, "01") == 0)
        {
            // Characters 3 to 8 of record 01 are its six-digit unit price after "01" and ESC.
            m_unitPrice = record.substr(3, 6);
            if (m_nakArticle > 0)
            {
                --m_nakArticle;
                m_pty.write(NAK);
                return;
            }
            // exchange clears the flag, so only the first record 01 after it was set gets the
            // CS/KW request "2A7"; later ones get an ACK.
            m_pty.write(m_askForCsKw.exchange(false) ? STX + "11" + ESC + "2A7" + ETX : ACK);
        }
        else if (record.compare(0, 2, "10") == 0)
        {
            m_pty.write(ACK);
        }
        else if (record == "ENQ")
        {
            if (m_nakResult > 0)
            {
                --m_nakResult;
                m_pty.write(NAK);
                return;
            }
            // The weight result echoes the last record 01's unit price, so the driver's price
            // check passes unless m_otherUnitPrice swaps in 001991.
            m_pty.write(weightResult("00250", m_otherUnitPrice ? "001991" : m_unitPrice, "000497") + ETX);
        }
    }

    test::PseudoTerminal& m_pty;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_records;
    // Used by a weight result request that comes before any record 01.
    std::string m_unitPrice = "000000";
    std::map<int, int> m_statusAnswers;
    std::thread m_thread;
};

class Dialog06ConversationTest : public ::testing::Test
{
protected:
    // The factory builds the Dialog 06 object with the test's timing and the table file named in
    // the configuration; dataBits follows the probe so the line opens on any kernel.
    void start(const std::string& tableFile, bool debugLogs = false, const Dialog06Timing& timing = shortTiming())
    {
        ScaleHWInterface::ScaleControllerConfig config;
        config.id = "CertScale_1";
        config.comPort = m_pty.path();
        config.certScale = true;
        config.certScaleProtocol = 3;
        config.certScalePollTimeMs = 200;
        config.debugLogs = debugLogs;
        config.csKwTableFile = tableFile;
        config.dataBits = static_cast<int>(ptyLineSupport().dataBits);
        std::shared_ptr<CertScaleController> driver = std::make_shared<CertScaleController>(
            config, [timing](const ScaleHWInterface::ScaleControllerConfig& c, CertScaleController* owner) {
                std::shared_ptr<Dialog06> dialog = std::make_shared<Dialog06>(owner, timing);
                dialog->setCsKwTableFile(c.csKwTableFile);
                return dialog;
            });
        m_controller = std::make_shared<ScaleController>();
        m_controller->addScaleObserver(&m_observer);
        ASSERT_TRUE(m_controller->init(driver, config));
        m_controllers.push_back(m_controller);
        // The command interface finds the controller by its id through this list.
        m_commands.setScaleControllers(m_controllers);
        ASSERT_TRUE(m_controller->start());
    }

    void TearDown() override
    {
        // A test may have stopped and reset the controller itself, so it is checked first.
        if (m_controller)
        {
            m_controller->stop();
        }
    }

    // Member order matters: the fake scale holds a reference to m_pty, so m_pty is built before it
    // and outlives it.
    test::ScopedLogDirectory m_logs{Logger::DEBUG};
    test::PseudoTerminal m_pty;
    FakeDialog06Scale m_scale{m_pty};
    test::RecordingScaleObserver m_observer;
    std::shared_ptr<ScaleController> m_controller;
    std::list<std::shared_ptr<ScaleController>> m_controllers;
    ScaleInterfaceImplementation m_commands;
};

TEST_F(Dialog06ConversationTest, CertifiedWeightAfterStatusCycles)
{
    TableFile table;
    start(table.path());
    ScaleHardwareStatusImplementation status(&m_controllers);
    ASSERT_TRUE(test::waitFor([&] { return m_scale.records().size() >= 5; }, 5s));
    const std::vector<std::string> first = m_scale.records();
    // Before any request, the first five records are all status polls.
    EXPECT_EQ((std::vector<std::string>(5, "08")), std::vector<std::string>(first.begin(), first.begin() + 5));
    // The scale answers the polls: once it has answered the first poll it is
    // working, and never a communication failure.
    ASSERT_TRUE(test::waitFor([&] { return status.getHardwareStatus("CertScale_1").m_text == "Working"; }, 5s));
    // For 800 ms the status must stay OK, with no report while nothing was requested.
    for (int i = 0; i < 16; ++i)
    {
        const HardwareStatus& result = status.getHardwareStatus("CertScale_1");
        EXPECT_EQ(HardwareStatusType::OK, result.m_type) << result.m_text;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(m_observer.reports().empty());

    EXPECT_TRUE(m_commands.setUnitPrice("CertScale_1", 1990));
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 250 497"));
    // Polls come first, so record 01 cannot be at position 0; the weight request must follow it
    // directly, and no CS/KW record goes out when the scale never asked.
    const int article = m_scale.index("01" + ESC + "001990" + ESC);
    ASSERT_GT(article, 0);
    EXPECT_EQ(article + 1, m_scale.index("ENQ", article));
    EXPECT_EQ(-1, m_scale.index("10" + ESC));
    EXPECT_EQ(HardwareStatusType::OK, status.getHardwareStatus("CertScale_1").m_type);
}

TEST_F(Dialog06ConversationTest, CsKwCheckBeforeTheWeight)
{
    TableFile table;
    m_scale.m_askForCsKw = true;
    start(table.path(), true);
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 250 497"));
    const int answer = m_scale.index("10" + ESC + "100a0a07");
    ASSERT_GT(answer, 0);
    // The CS/KW answer holds the table entries for 0xA7, and the weight request follows it
    // directly.
    EXPECT_EQ(answer + 1, m_scale.index("ENQ", answer));
    EXPECT_EQ(std::string::npos, m_logs.text().find("100a0a07"));
}

TEST_F(Dialog06ConversationTest, NoCsKwAnswerWithoutTableFile)
{
    start("");
    // With no setUnitPrice, record 01 carries 000100.
    m_scale.m_askForCsKw = true;
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    ASSERT_TRUE(test::waitFor([&] { return m_scale.index("01" + ESC + "000100" + ESC) >= 0; }, 5s));
    std::this_thread::sleep_for(200ms);
    for (const std::string& record : m_scale.records())
    {
        // find returning 0 would mean a record starting with "10", a CS/KW answer sent without a
        // table.
        EXPECT_NE(0u, record.find("10")) << "record 10 sent";
    }
    EXPECT_NE(std::string::npos, m_logs.text().find("CS/KW not available"));
}

TEST_F(Dialog06ConversationTest, UnderloadReportsEmptyAndSilenceIsNoAnswer)
{
    TableFile table;
    m_scale.m_status = 31;
    start(table.path());
    // Status 31 from the start is reported as an empty weighing.
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 0 0"));
    m_controller->stop();
    m_controller.reset();
}

TEST_F(Dialog06ConversationTest, SilentScaleCountsAsNotAnswering)
{
    TableFile table;
    m_scale.m_silent = true;
    start(table.path());
    ScaleHardwareStatusImplementation status(&m_controllers);
    // A scale that never answers turns into a communication failure and produces no reports.
    ASSERT_TRUE(test::waitFor(
        [&] { return status.getHardwareStatus("CertScale_1").m_text == "Communication failure"; }, 5s));
    EXPECT_TRUE(m_observer.reports().empty());
}

// Status codes that end a weighing: each clears the acknowledged article data,
// so status 0 afterwards fetches no weight result until the next request.
struct StatusReaction
{
    int code;
    bool reportsEmpty;
};

class Dialog06StatusTest : public Dialog06ConversationTest, public ::testing::WithParamInterface<StatusReaction>
{
};

TEST_P(Dialog06StatusTest, EndsTheAcknowledgedArticleData)
{
    const StatusReaction reaction = GetParam();
    TableFile table;
    // An answer later than the driver's wait is lost, and the next one is
    // taken for the request after it: the code would go unseen. The scale
    // here always answers, so a wide wait costs nothing and keeps a loaded
    // machine's late answers in their exchange.
    Dialog06Timing timing = shortTiming();
    // 400 steps instead of 20 widen the wait for each answer.
    timing.answerSteps = 400;
    start(table.path(), false, timing);
    EXPECT_TRUE(m_commands.setUnitPrice("CertScale_1", 1990));
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 250 497"));
    // Acknowledged: every status 0 fetches the weight result again.
    ASSERT_TRUE(test::waitFor([&] { return m_scale.count("ENQ") >= 3; }, 5s));

    m_scale.m_status = reaction.code;
    // Waits until the scale has actually answered a poll with the code, not just been told it.
    ASSERT_TRUE(test::waitFor([&] { return m_scale.statusAnswers(reaction.code) >= 1; }, 5s));
    if (reaction.reportsEmpty)
    {
        ASSERT_TRUE(m_observer.waitFor("price CertScale_1 0 0"));
    }
    m_scale.m_status = 0;
    const int fetched = m_scale.count("ENQ");
    const int polls = m_scale.count("08");
    // Three more polls with status 0 and no new ENQ show the article data was cleared.
    ASSERT_TRUE(test::waitFor([&] { return m_scale.count("08") >= polls + 3; }, 5s));
    EXPECT_EQ(fetched, m_scale.count("ENQ"));
    // One empty report per answer of the code (a slow test may see two polls).
    EXPECT_EQ(reaction.reportsEmpty ? m_scale.statusAnswers(reaction.code) : 0,
              m_observer.count("price CertScale_1 0 0"));
    if (reaction.code == 30)
    {
        // The scale had a weight: its end is logged.
        EXPECT_NE(std::string::npos, m_logs.text().find("Cert Weight: 0, Price: 0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, Dialog06StatusTest,
                         ::testing::Values(StatusReaction{20, true}, StatusReaction{21, false},
                                           StatusReaction{30, true}, StatusReaction{32, true}));

// One NAK for record 01 and one for the weight request.
TEST_F(Dialog06ConversationTest, NaksLeadBackToTheStatusPoll)
{
    TableFile table;
    m_scale.m_nakArticle = 1;
    m_scale.m_nakResult = 1;
    start(table.path());
    EXPECT_TRUE(m_commands.setUnitPrice("CertScale_1", 1990));
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 250 497"));
    const std::vector<std::string> all = m_scale.records();
    const std::string article = "01" + ESC + "001990" + ESC;
    const int first = m_scale.index(article);
    ASSERT_GE(first, 0);
    // Record 01 refused: a status poll, then record 01 again; the weight
    // result request refused: a status poll, then the request again.
    const std::vector<std::string> expected = {article, "08", article, "ENQ", "08", "ENQ"};
    // Checked first, so the slice below stays inside the records.
    ASSERT_GE(all.size(), first + expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(all.begin() + first, all.begin() + first + expected.size()));
}

TEST_F(Dialog06ConversationTest, AWeightResultOfAnotherUnitPriceIsNotReported)
{
    TableFile table;
    m_scale.m_otherUnitPrice = true;
    start(table.path());
    EXPECT_TRUE(m_commands.setUnitPrice("CertScale_1", 1990));
    EXPECT_TRUE(m_commands.requestCertifiedWeight("CertScale_1"));
    // The article data stays acknowledged: the result is fetched again and again.
    ASSERT_TRUE(test::waitFor([&] { return m_scale.count("ENQ") >= 3; }, 5s));
    EXPECT_TRUE(m_observer.reports().empty());
    EXPECT_NE(std::string::npos, m_logs.text().find("Unit price from scale: 1991, is not the expected: 1990"));
    m_scale.m_otherUnitPrice = false;
    // Once the scale echoes the right price, the pending request is reported.
    ASSERT_TRUE(m_observer.waitFor("price CertScale_1 250 497"));
}

TEST_F(Dialog06ConversationTest, StartStopTwice)
{
    TableFile table;
    start(table.path());
    ASSERT_TRUE(test::waitFor([&] { return m_scale.records().size() >= 2; }, 5s));
    m_controller->stop();
    const std::size_t count = m_scale.records().size();
    // After stop, no record may arrive within 100 ms.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count, m_scale.records().size());
    // A port change: init and start again on the same device.
    EXPECT_TRUE(m_commands.setSerialPort("CertScale_1", m_pty.path()));
    ASSERT_TRUE(test::waitFor([&] { return m_scale.records().size() >= count + 2; }, 5s));
}

// A configuration read from a folder of its own.
class FolderConfiguration : public test::FakeConfigurationInterface
{
public:
    // Points the module at the table's temporary folder.
    std::string getConfigDirectory() override { return folder; }
    std::string folder;
};

// The scale module finds the table file named by the configuration in the
// configuration's folder, wherever the program itself lies.
TEST(Dialog06ModuleTest, TableFileIsTakenFromTheConfigurationFolder)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    test::PseudoTerminal pty;
    FakeDialog06Scale scale(pty);
    scale.m_askForCsKw = true;
    TableFile table;
    FolderConfiguration config;
    config.folder = table.folder();
    config.set("SCALE", "NUMBER_OF_SCALES", "1");
    config.set("SCALE", "1_CERT_SCALE", "1");
    config.set("SCALE", "1_CERTSCALE_PROTOCOL", "3");
    config.set("SCALE", "1_COMPORT", pty.path());
    config.set("SCALE", "1_DATABITS", std::to_string(ptyLineSupport().dataBits));
    // A bare file name, found in the configuration folder named above.
    config.set("SCALE", "1_CSKW_TABLE_FILE", "cskw.bin");
    test::RecordingScaleObserver observer;
    ScaleContainer scales(false);
    scales.setConfigurationInterface(&config);
    scales.addScaleObserver(&observer);
    ASSERT_TRUE(scales.init("ZK"));
    scales.start();
    EXPECT_TRUE(scales.getScaleInterface()->requestCertifiedWeight("CertScale_1"));
    // The scale asks for CS/KW, so the report proves the table file was found and read.
    EXPECT_TRUE(observer.waitFor("price CertScale_1 250 497", 20s));
    // The CS/KW answer carries the table entries for 0xA7, and no "not available" log may appear.
    EXPECT_GE(scale.index("10" + ESC + "100a0a07"), 0);
    EXPECT_EQ(std::string::npos, logs.text().find("CS/KW not available"));
    scales.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
