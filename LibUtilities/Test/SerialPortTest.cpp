/*
 * Drives SerialPort against pseudo-terminals that stand in for devices. The tests cover framing by
 * delimiter, by a match function and in read-some chunks, retries after a device is unplugged,
 * stop and close, sends from several threads, and failing or missing callbacks. SetUp points the
 * logger at a fresh folder at TRACE level, and many checks read log.txt back and count exact
 * phrases, so those phrases, spelling included, are part of what is tested. Received records each
 * delivered message under a mutex and wakes its waiters; the port calls it on its own worker
 * thread.
 */
#include "LibUtilities/Source/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Pty = test::PseudoTerminal;

// Collects what the port delivers.
class Received
{
public:
    SerialPort::DataCallback callback()
    {
        // The hook runs before the lock is taken. A hook that blocks therefore holds no mutex, and
        // a hook that throws keeps its message from being recorded. The lambda captures this, so
        // Received must outlive the port's deliveries.
        return [this](const std::vector<unsigned char>& message) {
            if (m_onMessage)
            {
                m_onMessage(message);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.emplace_back(message.begin(), message.end());
            m_condition.notify_all();
        };
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false on timeout; the predicate also guards against spurious wake-ups.
        return m_condition.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
    }

    bool waitForBytes(std::size_t total, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts bytes over all messages, for read-some framing where chunk borders vary from run
        // to run.
        return m_condition.wait_for(lock, timeout, [&] { return joinedLocked().size() >= total; });
    }

    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    std::string joined()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return joinedLocked();
    }

    // Runs on the port's worker before the message is recorded.
    std::function<void(const std::vector<unsigned char>&)> m_onMessage;

private:
    // The caller must hold m_mutex.
    std::string joinedLocked() const
    {
        std::string all;
        for (const auto& m : m_messages)
        {
            all += m;
        }
        return all;
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_messages;
};

class SerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_logDir = fs::temp_directory_path() / fs::unique_path("sco-serial-%%%%-%%%%");
        fs::create_directories(m_logDir);
        Logger::setLogBaseDirPath(m_logDir.string());
        // The level is saved so TearDown can restore it for later tests in the same process.
        m_previousLevel = Logger::getReportLevel();
        Logger::setReportLevel(Logger::TRACE);
    }

    void TearDown() override
    {
        // Flushes before the folder is deleted, so no buffered line is written into a removed
        // folder.
        Logger::flush();
        Logger::setReportLevel(m_previousLevel);
        boost::system::error_code ignored;
        fs::remove_all(m_logDir, ignored);
    }

    // Sets 19200 baud, 8 data bits, no parity, one stop bit and no flow control. In these tests,
    // an empty delimiter with no match condition gives read-some delivery. retryDelayMs is the
    // wait after an input error before the next read.
    static SerialPort::Configuration configuration(const std::string& delimiter, unsigned retryDelayMs = 20)
    {
        SerialPort::Configuration c;
        c.m_baudrate = boost::asio::serial_port_base::baud_rate(19200);
        c.m_characterSize = boost::asio::serial_port_base::character_size(8);
        c.m_flowControl = boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none);
        c.m_parity = boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none);
        c.m_stopBits = boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one);
        c.m_delimiter = delimiter;
        c.m_name = "Test";
        c.m_readRetryDelay = retryDelayMs;
        return c;
    }

    std::string log()
    {
        // The worker writes its log lines through the logger, so flushing first makes them visible
        // in the file.
        Logger::flush();
        std::ifstream in((m_logDir / "log.txt").string());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        // Each search resumes after the previous match, so matches are counted without overlap:
        // "aa" occurs 2 times in "aaaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        {
            ++n;
        }
        return n;
    }

    // Polls every 5 ms, re-reading the whole log each time, until part occurs at least times
    // times; returns false once the deadline passes.
    bool waitForLog(const std::string& part, std::size_t times = 1, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (count(log(), part) < times)
        {
            if (Clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    fs::path m_logDir;
    Logger::Level m_previousLevel = Logger::DEBUG;
};

TEST_F(SerialPortTest, DelimiterFramingAcrossSplitWrites)
{
    Pty pty;
    Received received;
    SerialPort port(configuration("\r\n"), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(pty.path(), port.getPortName());

    // The delimiter itself is split, and one burst holds a message and the start of the next.
    for (const char* part : {"AB", "C\r", "\nDE", "F\r\nGH\r\n"})
    {
        // The 20 ms pause lets each part arrive as its own read, so the framing must join pieces:
        // "C\r" followed by "\nDE" completes "ABC\r\n".
        pty.write(part);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(received.waitFor(3));
    // Each delivered message includes its delimiter.
    EXPECT_EQ((std::vector<std::string>{"ABC\r\n", "DEF\r\n", "GH\r\n"}), received.messages());
    // The log shows the delimiter's bytes in hex, so "\r\n" appears as 0d0a; "delimeter" is
    // spelled as the log spells it.
    EXPECT_TRUE(waitForLog("read() " + pty.path() + ": Start a new read until delimeter: 0d0a"));
    EXPECT_TRUE(waitForLog("readHandler() " + pty.path() + ": Successfully read: 5 bytes from serial port. "
                                                           "Created container of size: 5 and send it to message callback"));
    port.stop();
}

TEST_F(SerialPortTest, MatchFunctionFraming)
{
    // Length-prefixed frames: one length byte, then that many bytes.
    const SerialPort::MatchCondition lengthPrefixed = [](SerialPort::MatchIterator begin,
                                                         SerialPort::MatchIterator end) {
        // The contract is to return the end of a whole frame and true, or begin and false to wait
        // for more bytes.
        if (begin == end)
        {
            return std::make_pair(begin, false);
        }
        // The length is read as unsigned char, so values above 127 do not turn negative.
        const auto length = static_cast<unsigned char>(*begin);
        // Example: "\x03" "d" holds 2 bytes but needs 1 + 3 = 4, so this frame waits until "ef"
        // arrives.
        if (end - begin < 1 + length)
        {
            return std::make_pair(begin, false);
        }
        return std::make_pair(begin + 1 + length, true);
    };
    SerialPort::Configuration c = configuration("");
    // The port is given the lambda's address; the lambda is declared before the port, so it
    // outlives it.
    c.m_matchCondition = &lengthPrefixed;

    Pty pty;
    Received received;
    SerialPort port(c, received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    // The literal is split into pieces because 'a' to 'f' are hex digits: "\x02ab" would be read
    // as one escape.
    pty.write(std::string("\x02" "ab" "\x01" "c" "\x03" "d"));
    std::this_thread::sleep_for(20ms);
    pty.write("ef");
    ASSERT_TRUE(received.waitFor(3));
    EXPECT_EQ((std::vector<std::string>{"\x02" "ab", "\x01" "c", "\x03" "def"}), received.messages());
    EXPECT_TRUE(waitForLog("Start a new read until match condition"));
    port.stop();
}

TEST_F(SerialPortTest, FramedReadWithoutEndIsBounded)
{
    Pty pty;
    Received received;
    SerialPort port(configuration("\r\n"), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    // 10000 bytes with no delimiter; the port must give up on the frame at its size limit rather
    // than buffer without end.
    pty.write(std::string(10000, 'x'));
    ASSERT_TRUE(waitForLog(": no end of message in "));
    pty.write("\r\nAB\r\n");
    ASSERT_TRUE(received.waitFor(2));
    const std::vector<std::string> messages = received.messages();
    EXPECT_EQ("AB\r\n", messages.back());
    // The first message may hold up to the limit plus the two delimiter bytes, and nothing but 'x'
    // and delimiter characters.
    EXPECT_LE(messages.front().size(), SerialPort::MaxFramedMessageSize + 2);
    EXPECT_EQ(std::string::npos, messages.front().find_first_not_of("x\r\n"));
    port.stop();
}

TEST_F(SerialPortTest, ReadSomeDeliversChunksOfAtMostMaxPackageSize)
{
    Pty pty;
    Received received;
    SerialPort port(configuration(""), received.callback());
    ASSERT_TRUE(port.open(pty.path()));

    std::string data(3000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        data[i] = static_cast<char>(i % 251);
    }
    pty.write(data);
    EXPECT_EQ(static_cast<uint16_t>(1024), SerialPort::MaxPackageSize); // taken by reference, as callers do
    ASSERT_TRUE(received.waitForBytes(data.size()));
    const auto messages = received.messages();
    // 3000 bytes in chunks of at most 1024 need at least 3 messages, since 2 × 1024 < 3000.
    EXPECT_GE(messages.size(), 3u);
    for (const auto& m : messages)
    {
        EXPECT_LE(m.size(), static_cast<std::size_t>(SerialPort::MaxPackageSize));
        EXPECT_FALSE(m.empty());
    }
    EXPECT_EQ(data, received.joined());
    EXPECT_TRUE(waitForLog("Start a new read some"));
    port.stop();
}

TEST_F(SerialPortTest, UnpluggedDeviceIsRetriedAfterTheDelay)
{
    Pty pty;
    Received received;
    SerialPort port(configuration("\n", 20), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    pty.write("x\n");
    ASSERT_TRUE(received.waitFor(1));

    // Closing the master unplugs the device. Each failed read is logged, followed by a 20 ms wait,
    // and the timer then starts a new read. Three retries show the cycle repeats.
    pty.closeMaster();
    const std::string retry = "readHandler() " + pty.path() + ": Error in input, error description: ";
    EXPECT_TRUE(waitForLog(" wait 20 milliseconds before reading again", 3));
    EXPECT_GE(count(log(), retry), 3u);
    EXPECT_TRUE(waitForLog("startReadTimeout() " + pty.path() + ": Start a new read", 2));
    port.stop();
    EXPECT_FALSE(port.is_open());
}

TEST_F(SerialPortTest, StopEndsThePendingRetryWaitWithinItsHandOver)
{
    Pty pty;
    // A 60 s retry delay ensures the port is still waiting when stop() runs, so stop must cancel
    // the timer rather than sit out the delay.
    SerialPort::Configuration c = configuration("\n", 60000);
    c.m_stopHandOverTimeout = 5000; // a missed signal would show as a five-second stop
    SerialPort port(c, [](const std::vector<unsigned char>&) {});
    ASSERT_TRUE(port.open(pty.path()));
    pty.closeMaster();
    ASSERT_TRUE(waitForLog(" wait 60000 milliseconds before reading again"));

    const auto start = Clock::now();
    port.stop();
    // 2 s is well below both the 60 s delay and the 5 s hand-over, so either a missed cancel or a
    // missed signal would fail here.
    EXPECT_LT(Clock::now() - start, 2000ms);
    EXPECT_TRUE(waitForLog("startReadTimeout() " + pty.path() + ": StartReadTimer aborted"));
    EXPECT_TRUE(waitForLog("stop(): m_startReadTimer.cancel() finished and canceled: 1 operations"));
}

TEST_F(SerialPortTest, StopWhileReadingEndsTheReadLoop)
{
    Pty pty;
    Received received;
    SerialPort port(configuration("\n"), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    // Stop right after open: the pending read ends with an error, and the handler sees the stop
    // request. With no timer pending, 0 operations are cancelled, and no reconnect signal is
    // waited for.
    port.stop();
    EXPECT_FALSE(port.is_open());
    EXPECT_TRUE(waitForLog("readHandler() " + pty.path() + ": Error in input, error description: "));
    EXPECT_TRUE(waitForLog(" and request to stop received, leave readHandler"));
    const std::string text = log();
    EXPECT_EQ(1u, count(text, "stop(): m_startReadTimer.cancel() finished and canceled: 0 operations"));
    EXPECT_EQ(0u, count(text, "Wait for reconnect timer cancel signal"));

    // Stopping is final: the device opens again but nothing is read from it.
    ASSERT_TRUE(port.open(pty.path()));
    pty.write("late\n");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(received.messages().empty());
    EXPECT_EQ(1u, count(log(), "Start a new read until delimeter"));
}

TEST_F(SerialPortTest, NoMessageIsDeliveredAfterStop)
{
    Pty pty;
    Received received;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inCallback = false;
    bool release = false;
    // Blocks the worker inside the first message until release is set, after telling the test it
    // is inside.
    received.m_onMessage = [&](const std::vector<unsigned char>&) {
        std::unique_lock<std::mutex> lock(gateMutex);
        inCallback = true;
        gate.notify_all();
        gate.wait(lock, [&] { return release; });
    };
    SerialPort port(configuration("\n"), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    pty.write("1\n2\n3\n");
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 5s, [&] { return inCallback; }));
    }
    std::this_thread::sleep_for(20ms); // the rest is buffered by now

    // After release, the handler must see the stop and drop "2\n" and "3\n", which were already
    // buffered.
    port.stop(); // while the first message is in the callback
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        release = true;
        gate.notify_all();
    }
    EXPECT_TRUE(waitForLog("readHandler() " + pty.path() + ": request to stop received, leave readHandler"));
    EXPECT_EQ((std::vector<std::string>{"1\n"}), received.messages());
}

TEST_F(SerialPortTest, CloseAndReopenOnAnotherPath)
{
    Pty first;
    Pty second;
    Received received;
    SerialPort port(configuration("\n", 20), received.callback());
    ASSERT_TRUE(port.open(first.path()));
    first.write("one\n");
    ASSERT_TRUE(received.waitFor(1));

    // close without stop: reading fails and retries with the 20 ms wait, and a later open on
    // another path resumes reading there.
    port.close();
    EXPECT_FALSE(port.is_open());
    ASSERT_TRUE(waitForLog(" wait 20 milliseconds before reading again", 2));

    ASSERT_TRUE(port.open(second.path()));
    EXPECT_EQ(second.path(), port.getPortName());
    second.write("two\n");
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), received.messages());

    port.asyncSend("reply");
    // The send goes to whichever device is open now, the second one.
    EXPECT_EQ("reply", second.read(5, 5000ms));
    port.stop();
}

TEST_F(SerialPortTest, OpenFailuresLeaveThePortUsable)
{
    Pty first;
    Pty second;
    Received received;
    SerialPort port(configuration("\n"), received.callback());

    // A path with no device fails in open itself, and no read may be started for it.
    EXPECT_FALSE(port.open("/dev/ttyUSB97"));
    EXPECT_FALSE(port.is_open());
    EXPECT_TRUE(waitForLog("open(): Failed to open serial port /dev/ttyUSB97, error: open: "));
    EXPECT_EQ(0u, count(log(), "Start a new read"));
    // /dev/null opens but is not a terminal, so it is refused.
    EXPECT_FALSE(port.open("/dev/null"));
    EXPECT_TRUE(waitForLog("open(): Refused serial port /dev/null: not a terminal device"));
    EXPECT_FALSE(port.is_open());

    ASSERT_TRUE(port.open(first.path()));
    EXPECT_FALSE(port.open(second.path())); // already open
    EXPECT_TRUE(waitForLog("open(): Failed to open serial port " + second.path() + ", error: "));
    EXPECT_EQ(first.path(), port.getPortName());
    first.write("still\n");
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ("still\n", received.messages().front());
    port.stop();
}

TEST_F(SerialPortTest, AsyncSendsAreWholeAndInOrderPerCaller)
{
    Pty pty;
    SerialPort port(configuration("\n"), [](const std::vector<unsigned char>&) {});
    ASSERT_TRUE(port.open(pty.path()));

    // Larger than the terminal's buffer, so each send takes several writes.
    const std::size_t size = 16384;
    const int senders = 4;
    const int perSender = 5;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
    {
        threads.emplace_back([&port, s] {
            for (int i = 0; i < perSender; ++i)
            {
                // Sender s's i-th message is filled with 'A' + 5s + i, so 'A' to 'T' name all 20
                // messages, and a sender's own order is ascending.
                port.asyncSend(std::string(size, static_cast<char>('A' + s * perSender + i)));
            }
        });
    }
    for (auto& t : threads)
    {
        t.join();
    }
    // Waits for 16384 × 4 × 5 = 327680 bytes; the port must not drop or split any message.
    const std::string wire = pty.read(size * senders * perSender, 10000ms);
    ASSERT_EQ(size * senders * perSender, wire.size());

    // The wire is a sequence of whole messages; each sender's come in its order.
    std::vector<char> order;
    for (std::size_t at = 0; at < wire.size(); at += size)
    {
        const char fill = wire[at];
        EXPECT_EQ(std::string(size, fill), wire.substr(at, size)) << "message at " << at << " is not whole";
        order.push_back(fill);
    }
    for (int s = 0; s < senders; ++s)
    {
        std::vector<char> mine;
        // Picks the fills in sender s's range, from 'A' + 5s up to but not including 'A' + 5s + 5.
        std::copy_if(order.begin(), order.end(), std::back_inserter(mine),
                     [s](char c) { return c >= 'A' + s * perSender && c < 'A' + (s + 1) * perSender; });
        ASSERT_EQ(static_cast<std::size_t>(perSender), mine.size());
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    }
    // One success line per message, each with the full 16384 bytes, shows no send was logged as
    // partial.
    EXPECT_TRUE(waitForLog("sendHandler() " + pty.path() +
                               ": Successfully sent message, bytes transferred: " + std::to_string(size),
                           senders * perSender));
    // Sent bytes are logged in hex; 41 is 'A', the fill of sender 0's first message.
    EXPECT_TRUE(waitForLog("asyncSend() " + pty.path() + ": Send message 414141"));
    port.stop();
}

TEST_F(SerialPortTest, SendOnAClosedPortFailsWithNothingTransferred)
{
    // Never opened, so the port name is empty, which is why the logged text reads "sendHandler() :
    // ".
    SerialPort port(configuration("\n"), [](const std::vector<unsigned char>&) {});
    port.asyncSend("abc");
    port.asyncSend("def");
    EXPECT_TRUE(waitForLog("sendHandler() : Failed to send message, error description: ", 2));
    // Both sends fail with 0 bytes transferred; 616263 is "abc" in hex, and "def" logs
    // differently, so it must occur once.
    EXPECT_EQ(2u, count(log(), " bytes transferred: 0"));
    EXPECT_EQ(1u, count(log(), "asyncSend() : Send message 616263"));
    port.stop();
}

TEST_F(SerialPortTest, ThrowingCallbackIsLoggedAndReadingGoesOn)
{
    Pty pty;
    Received received;
    // Only the worker thread touches this flag, so no lock is needed.
    bool first = true; // worker thread only
    received.m_onMessage = [&first](const std::vector<unsigned char>&) {
        if (first)
        {
            first = false;
            throw std::runtime_error("consumer failed");
        }
    };
    SerialPort port(configuration("\n"), received.callback());
    ASSERT_TRUE(port.open(pty.path()));
    pty.write("bad\n");
    // The exception is caught and logged by the port, and reading goes on. Because the hook throws
    // before recording, "good\n" is the first recorded message.
    EXPECT_TRUE(waitForLog("Unexpected exception caught in readHandler() data callback: consumer failed"));
    pty.write("good\n");
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ("good\n", received.messages().front());
    port.stop();
}

TEST_F(SerialPortTest, PortWithoutCallbackKeepsReading)
{
    Pty pty;
    // Constructed without a callback; each message is still read and logged, and a new read starts
    // after each one: one initial start plus two more.
    SerialPort port(configuration("\n"));
    ASSERT_TRUE(port.open(pty.path()));
    pty.write("a\nb\n");
    EXPECT_TRUE(waitForLog("Successfully read: 2 bytes from serial port", 2));
    EXPECT_TRUE(waitForLog("Start a new read until delimeter", 3));
    port.stop();
}

TEST_F(SerialPortTest, DestructionWhileMessagesAreBeingDeliveredIsSafe)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        Pty pty;
        Received received;
        // A 10 ms hook makes 8 messages take about 80 ms, so destruction happens while delivery is
        // under way.
        received.m_onMessage = [](const std::vector<unsigned char>&) { std::this_thread::sleep_for(10ms); };
        auto port = std::make_unique<SerialPort>(configuration("\n", 5), received.callback());
        ASSERT_TRUE(port->open(pty.path()));
        pty.write("1\n2\n3\n4\n5\n6\n7\n8\n");
        // 20000 bytes exceed what the unread pseudo-terminal holds, so this send is still pending
        // when the port is destroyed.
        port->asyncSend(std::string(20000, 'z')); // still being written
        ASSERT_TRUE(received.waitFor(1));
        // The destructor alone must end the worker, end the pending send and stop delivering.
        // Fewer than 8 messages shows delivery stopped, and the second pass repeats this with
        // fresh objects.
        port.reset(); // neither stop() nor close() first
        EXPECT_LT(received.messages().size(), 8u);
    }
}

} // namespace
} // namespace sco
} // namespace zarn
