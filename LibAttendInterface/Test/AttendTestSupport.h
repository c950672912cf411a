#pragma once

// A scripted attendant server on loopback and a recording receiver for the
// attendant link's tests.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibAttendInterface/Test/RecordingAttendObserver.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace attendtest {

// The server side: accepts the link and reads and answers its documents.
class AttendServer
{
public:
    explicit AttendServer(uint16_t port = 0) : m_listener(port) {}

    uint16_t port() const { return m_listener.port(); }
    nettest::TestListener& listener() { return m_listener; }

    bool accept(int timeoutMs = 5000)
    {
        const int fd = m_listener.accept(timeoutMs);
        if (fd < 0)
        {
            return false;
        }
        m_peer.reset(new nettest::TestPeer(fd));
        return true;
    }
    nettest::TestPeer& peer() { return *m_peer; }
    bool connected() const { return m_peer && m_peer->isOpen(); }

    // The next document of the link; null when none came in time.
    std::unique_ptr<pos::XmlMessage> next(int timeoutMs = 5000) { return nettest::readMessage(*m_peer, timeoutMs); }
    // The next document that is not "System info" (the link's keep-alive).
    std::unique_ptr<pos::XmlMessage> nextEvent(int timeoutMs = 5000)
    {
        for (;;)
        {
            std::unique_ptr<pos::XmlMessage> message = next(timeoutMs);
            if (!message || message->getType() != "System info")
            {
                return message;
            }
            answer(true, message->getId());
        }
    }
    bool answer(bool ack, int id) { return m_peer->send(nettest::replyFrame(ack, id)); }
    bool send(const std::string& bytes) { return m_peer->send(bytes); }

private:
    nettest::TestListener m_listener;
    std::unique_ptr<nettest::TestPeer> m_peer;
};

// A document of the attendant server with the given interface version.
inline std::string serverFrame(const std::string& type, const std::string& version, const std::string& parameters,
                               int id)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>" + version +
           "</interface_version><message><id>" + std::to_string(id) + "</id><type>" + type + "</type><parameters>" +
           parameters + "</parameters></message></ZARN_SCO>";
}

// What lies between <parameters> and </parameters> of a written document.
inline std::string parametersOf(const std::string& wire)
{
    const std::string open = "<parameters>";
    const std::string::size_type begin = wire.find(open);
    const std::string::size_type end = wire.find("</parameters>");
    if (begin == std::string::npos || end == std::string::npos)
    {
        return std::string();  // none, or <parameters/>
    }
    return wire.substr(begin + open.size(), end - begin - open.size());
}

// Several free ports in a row (first .. first + count - 1) outside the
// system's range for outgoing connections, each held bound without
// listening, so that a connection to it is refused; listen() opens one.
class PortRow
{
public:
    explicit PortRow(int count)
    {
        const std::pair<int, int> range = testports::localPortRange();
        for (int attempt = 0; attempt < 200 && m_fds.empty(); ++attempt)
        {
            const int base = testports::candidatePort();
            const int last = base + count - 1;
            if (base == 0 || last > 65535 || (last >= range.first && base <= range.second))
            {
                continue;
            }
            std::vector<int> fds;
            for (int i = 0; i < count; ++i)
            {
                const int fd = testports::bindExclusive(static_cast<uint16_t>(base + i));
                if (fd < 0)
                {
                    break;
                }
                fds.push_back(fd);
            }
            if (static_cast<int>(fds.size()) == count)
            {
                m_first = static_cast<uint16_t>(base);
                m_fds = fds;
            }
            else
            {
                for (int fd : fds)
                {
                    ::close(fd);
                }
            }
        }
    }
    ~PortRow()
    {
        for (int fd : m_fds)
        {
            ::close(fd);
        }
    }
    PortRow(const PortRow&) = delete;
    PortRow& operator=(const PortRow&) = delete;

    bool ok() const { return !m_fds.empty(); }
    uint16_t first() const { return m_first; }
    // Lets the port at the index accept: its descriptor for accept().
    int listen(int index)
    {
        ::listen(m_fds[index], 4);
        return m_fds[index];
    }

private:
    uint16_t m_first = 0;
    std::vector<int> m_fds;
};

// Records the server's messages it is given and answers by the script
// (0 when there is none).
class RecordingReceiver : public attend::AttendIoController::Receiver
{
public:
    int operator()(const pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types.push_back(message.getType());
        return m_script ? m_script(message) : 0;
    }
    void setScript(const std::function<int(const pos::XmlMessage&)>& script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = script;
    }
    std::vector<std::string> types()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }

private:
    std::mutex m_mutex;
    std::function<int(const pos::XmlMessage&)> m_script;
    std::vector<std::string> m_types;
};

} // namespace attendtest
} // namespace sco
} // namespace zarn
