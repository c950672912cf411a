/*
 * Simulates an MKIII control board for driver tests. A background thread reads bytes from either
 * one accepted loopback TCP client or a pseudo-terminal master. It cuts them into chunks at each
 * end byte, then decodes and records each frame. It replies from a per-message-id script or with a
 * plain ack. Tests script answers, wait on recorded frames and inject frames with send, while the
 * mk3 helpers build frames with the same escaping and 8-bit sum that handle checks. m_mutex guards
 * the script and the records, and m_writeMutex serialises writes against closing the client
 * socket.
 */
#pragma once

// Test helper: an MKIII board on loopback TCP (the driver connects to it) or
// on the master side of a pseudo-terminal. It has its own small frame codec,
// records every frame it reads and answers from a script.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibUtilities/Test/PseudoTerminal.h"
#include "LibUtilities/Test/TestPorts.h"

namespace zarn {
namespace sco {
namespace test {

namespace mk3 {

// Raw frame bytes before escaping, as the payload of a frame or an answer.
typedef std::vector<unsigned char> Bytes;

// Builds one frame: 0x02, then frameId, messageId, payload and the 8-bit sum of those bytes, each
// of them escaped as 0x10 plus the byte xor 0x20 when it is 0x02, 0x03 or 0x10, then 0x03.
// Example: frame(1, 0x02) has body 01 02 and sum 03, giving 02 01 10 22 10 23 03.
inline std::string frame(unsigned char frameId, unsigned char messageId, const Bytes& payload = {},
                         bool badChecksum = false)
{
    Bytes body = {frameId, messageId};
    body.insert(body.end(), payload.begin(), payload.end());
    unsigned char sum = 0;
    for (unsigned char b : body)
    {
        // The sum wraps modulo 256, so 0xFF + 0x02 gives 0x01.
        sum = static_cast<unsigned char>(sum + b);
    }
    // Adding one makes the receiver's sum disagree; it also wraps, so a sum of 0xFF is sent as
    // 0x00.
    body.push_back(static_cast<unsigned char>(badChecksum ? sum + 1 : sum));
    std::string out(1, '\x02');
    for (unsigned char b : body)
    {
        // Escaping means the end byte 0x03 never appears inside a frame, which is what lets run
        // cut chunks at the first 0x03.
        if (b == 0x02 || b == 0x03 || b == 0x10)
        {
            out.push_back('\x10');
            out.push_back(static_cast<char>(b ^ 0x20));
        }
        else
        {
            out.push_back(static_cast<char>(b));
        }
    }
    out.push_back('\x03');
    return out;
}

inline std::string bytes(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Lower-case hex of each byte, one space between bytes and none at the end; for example "\x02\xab"
// gives "02 ab", and empty input gives an empty string.
inline std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : s)
    {
        const unsigned char v = static_cast<unsigned char>(c);
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
        out.push_back(' ');
    }
    if (!out.empty())
    {
        out.pop_back();
    }
    return out;
}

} // namespace mk3

class MK3FakeBoard
{
public:
    enum Transport
    {
        TCP,
        PTY
    };

    // One chunk as recorded; ids and payload keep their defaults and checksumOk stays false when
    // the unescaped body is shorter than three bytes.
    struct Frame
    {
        unsigned char frameId = 0;
        unsigned char messageId = 0;
        mk3::Bytes payload;
        bool checksumOk = false;
        // The whole chunk as received, including any bytes before the start byte.
        std::string raw;
        std::chrono::steady_clock::time_point at;
    };

    // What the board answers to a request id; times < 0 answers always.
    struct Answer
    {
        unsigned char messageId;
        mk3::Bytes payload;
        // Decremented on each use; at 0 the entry stays in the script but is skipped.
        int times = -1;
        int frameIdOffset = 0; // answer with a wrong frame id
    };

    // A TCP board built with listen false has no listener until listen() is called; until then the
    // reader thread only sleeps. The thread starts last, once m_pty or the listener is set.
    explicit MK3FakeBoard(Transport transport, bool listen = true) : m_transport(transport)
    {
        if (transport == PTY)
        {
            m_pty.reset(new PseudoTerminal(true));
        }
        else if (listen)
        {
            this->listen(0);
        }
        m_thread = std::thread([this] { run(); });
    }
    // The stop flag is set first so run leaves within one read step, at most about 10 ms. The
    // sockets are closed only after the join, so the reader never touches a closed descriptor.
    ~MK3FakeBoard()
    {
        m_stop = true;
        if (m_pty)
        {
            m_pty->release();
        }
        m_thread.join();
        closeFd(m_client);
        closeFd(m_listener);
    }
    MK3FakeBoard(const MK3FakeBoard&) = delete;
    MK3FakeBoard& operator=(const MK3FakeBoard&) = delete;

    // Starts listening (a later server); port 0 takes a free one outside the
    // system's range for outgoing connections, another when it is taken
    // before the bind.
    void listen(unsigned short port)
    {
        // Only with port 0 is a failed bind or listen retried, because the port freePort hands out
        // can be taken before the bind; that gives 21 tries in all, then runtime_error. An
        // explicit port throws on its first failure.
        for (int attempt = 0;; ++attempt)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port != 0 ? port : freePort());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
            {
                ::close(fd);
                if (port == 0 && attempt < 20)
                {
                    continue;
                }
                throw std::runtime_error("cannot listen");
            }
            // Reads back the bound port for port(); with an explicit port it equals that port.
            socklen_t length = sizeof(address);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
            // Set last, because the reader thread starts polling the listener as soon as it is
            // non-negative.
            m_listener = fd;
            return;
        }
    }
    // A free port nobody listens on (yet), held for the server it is for.
    static unsigned short freePort() { return testports::freePort(); }

    unsigned short port() const { return m_port; }
    // Empty for a TCP board.
    std::string path() const { return m_pty ? m_pty->path() : std::string(); }
    // True from accept until recv reports end of stream or an error.
    bool connected() const { return m_client >= 0; }

    // Replaces any earlier answer for the same id, including its remaining count.
    void script(unsigned char requestId, const Answer& answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script[requestId] = answer;
    }
    void unscript(unsigned char requestId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.erase(requestId);
    }
    // Ack every request without a (remaining) scripted answer.
    std::atomic<bool> m_ackOthers{false};
    // When set, frames are still recorded but nothing is answered, neither scripted answers nor
    // acks.
    std::atomic<bool> m_silent{false};

    // Called both from tests and from the reader thread's answers; the write mutex keeps their
    // bytes from interleaving and keeps readSome from closing the socket mid-send. On TCP without
    // a client the data is dropped.
    void send(const std::string& raw)
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_pty)
        {
            m_pty->write(raw);
        }
        else if (m_client >= 0)
        {
            std::size_t done = 0;
            while (done < raw.size())
            {
                // Non-blocking, so that when the peer does not read, the loop waits in 20 ms polls
                // and can still give up once m_stop is set. Any other error or a zero return
                // abandons the rest of the data.
                const ssize_t n = ::send(m_client, raw.data() + done, raw.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR) && !m_stop)
                {
                    // A station that reads nothing holds the answer, not the stop.
                    pollfd pfd{m_client, POLLOUT, 0};
                    ::poll(&pfd, 1, 20);
                    continue;
                }
                if (n <= 0)
                {
                    return;
                }
                done += static_cast<std::size_t>(n);
            }
        }
    }

    std::vector<Frame> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // Filters a copy of the records, keeping arrival order.
    std::vector<Frame> frames(unsigned char messageId)
    {
        std::vector<Frame> selected;
        for (const Frame& f : frames())
        {
            if (f.messageId == messageId)
            {
                selected.push_back(f);
            }
        }
        return selected;
    }
    // Every complete chunk recorded since the last clear, joined; bytes after the last 0x03 are
    // not included yet.
    std::string raw()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_raw;
    }
    // Leaves the script and the remaining answer counts as they are.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.clear();
        m_raw.clear();
    }
    // Counts every matching frame since the last clear, including ones recorded before the call.
    // It is woken by handle after each frame and returns false on timeout.
    bool waitFor(unsigned char messageId, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] {
            std::size_t found = 0;
            for (const Frame& f : m_frames)
            {
                found += f.messageId == messageId ? 1 : 0;
            }
            return found >= count;
        });
    }
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }
    // Polls every 5 ms, because accepting a client notifies no one.
    bool waitForConnection(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!connected() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return connected();
    }

private:
    static void closeFd(std::atomic<int>& fd)
    {
        // The exchange makes sure a descriptor is closed once, even when the destructor and the
        // reader both reach it.
        const int old = fd.exchange(-1);
        if (old >= 0)
        {
            ::close(old);
        }
    }

    // One step of the reader loop; every path waits at most about 10 ms so run rechecks m_stop
    // often. Only one client is served at a time, and a new one is accepted only after the current
    // one has closed.
    std::string readSome()
    {
        if (m_pty)
        {
            return m_pty->read(4096, std::chrono::milliseconds(2));
        }
        if (m_client < 0)
        {
            if (m_listener >= 0)
            {
                pollfd pfd{m_listener, POLLIN, 0};
                if (::poll(&pfd, 1, 10) > 0)
                {
                    // A failed accept leaves m_client at -1, so the next step polls the listener
                    // again.
                    m_client = ::accept(m_listener, nullptr, nullptr);
                }
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return "";
        }
        pollfd pfd{m_client, POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0)
        {
            return "";
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_client, buffer, sizeof(buffer), 0);
        if (n <= 0)
        {
            std::lock_guard<std::mutex> lock(m_writeMutex);
            // Closed under the write mutex so that no send is using the descriptor at that moment.
            closeFd(m_client);
            return "";
        }
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    void run()
    {
        // Holds bytes after the last 0x03 across reads, so a frame split over two reads is joined
        // before it is handled.
        std::string pending;
        while (!m_stop)
        {
            pending += readSome();
            std::size_t end;
            while ((end = pending.find('\x03')) != std::string::npos)
            {
                // Each chunk ends at the first 0x03 and keeps any stray bytes before its 0x02.
                const std::string chunk = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                handle(chunk);
            }
        }
    }

    // Decodes from the byte after the first 0x02 up to the final byte, undoing escapes; the last
    // unescaped byte is the checksum. Example: 02 01 10 22 10 23 03 unescapes to 01 02 03, giving
    // frameId 1, messageId 2, an empty payload and a matching sum of 03.
    void handle(const std::string& chunk)
    {
        Frame f;
        f.raw = chunk;
        f.at = std::chrono::steady_clock::now();
        mk3::Bytes un;
        bool escaped = false;
        const std::size_t start = chunk.find('\x02');
        for (std::size_t i = start == std::string::npos ? chunk.size() : start + 1; i + 1 < chunk.size(); ++i)
        {
            const unsigned char b = static_cast<unsigned char>(chunk[i]);
            if (escaped)
            {
                un.push_back(static_cast<unsigned char>(b ^ 0x20));
                escaped = false;
            }
            else if (b == 0x10)
            {
                escaped = true;
            }
            else
            {
                un.push_back(b);
            }
        }
        // A chunk with no 0x02, or one too short, keeps messageId 0, so the script entry for id 0
        // and the ack still apply to it.
        if (un.size() >= 3)
        {
            f.frameId = un[0];
            f.messageId = un[1];
            f.payload.assign(un.begin() + 2, un.end() - 1);
            unsigned char sum = 0;
            for (std::size_t i = 0; i + 1 < un.size(); ++i)
            {
                sum = static_cast<unsigned char>(sum + un[i]);
            }
            f.checksumOk = sum == un.back();
        }
        Answer answer;
        bool answering = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_raw += chunk;
            m_frames.push_back(f);
            // Notified under the lock after recording, so a waiter woken here already sees the new
            // frame.
            m_condition.notify_all();
            const auto scripted = m_script.find(f.messageId);
            // Frames with id 0xFE or 0xFF are never answered, so the fake never replies to the
            // driver's own answers.
            const bool isAnswer = f.messageId == 0xFE || f.messageId == 0xFF;
            // A scripted answer with count left wins over m_ackOthers; an exhausted entry falls
            // through to the ack. checksumOk is not looked at here, so frames that fail the
            // checksum are answered too.
            if (!m_silent && !isAnswer && scripted != m_script.end() && scripted->second.times != 0)
            {
                answer = scripted->second;
                if (scripted->second.times > 0)
                {
                    --scripted->second.times;
                }
                answering = true;
            }
            else if (!m_silent && !isAnswer && m_ackOthers)
            {
                // The ack has an empty payload and offset 0, so it carries the request's frame id.
                answer.messageId = 0xFE;
                answering = true;
            }
        }
        // Sent outside m_mutex, so tests reading records are not held up by a slow send. The
        // reply's id is the request's frame id plus the offset, wrapping modulo 256.
        if (answering)
        {
            send(mk3::frame(static_cast<unsigned char>(f.frameId + answer.frameIdOffset), answer.messageId,
                            answer.payload));
        }
    }

    Transport m_transport;
    std::unique_ptr<PseudoTerminal> m_pty;
    // Atomic because both the test thread and the reader thread read or close these.
    std::atomic<int> m_listener{-1};
    std::atomic<int> m_client{-1};
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::condition_variable m_condition;
    std::map<unsigned char, Answer> m_script;
    std::vector<Frame> m_frames;
    std::string m_raw;
    std::thread m_thread;
};

} // namespace test
} // namespace sco
} // namespace zarn
