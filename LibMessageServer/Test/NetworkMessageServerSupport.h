/*
 * Supplies scaffolding for the message server tests: a concrete IoControllerServer with fixed
 * names, a receiver whose reply is chosen by a replaceable script, helpers that build XML frames
 * by streaming an XmlMessage, and a reader that parses the next delimited document from a
 * TestPeer. A test builds frames with requestFrame or replyFrame, writes them from a TestPeer,
 * lets the server hand requests to a receiver, and reads replies with readMessage.
 * NegotiatedVersion sets the static highest API version for the length of a scope and puts the
 * previous value back afterwards.
 */
#pragma once

// A concrete single-client server, a scripted receiver and XML frame helpers
// for the message server tests.

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace nettest {

class TestMessageServer : public IoControllerServer
{
public:
    explicit TestMessageServer(bool commLog = true)
    {
        m_commLogEnabled = commLog;
        m_localName = "SCO";
        m_peerName = "POS";
    }

    const std::string& getName() const override
    {
        // A function-local static, so the returned reference stays valid after the call returns.
        static const std::string name = "TestIoController";
        return name;
    }

    using IoControllerServer::armAckNakTimer;
    using IoControllerServer::write;
};

// Answers each request with what the script says (ack when there is none) and
// records what it was given.
class ScriptedReceiver : public IoControllerServer::Receiver
{
public:
    typedef std::function<Result(const pos::XmlMessage&)> Script;

    // Records every request before the script runs, so requests() also lists the requests that a
    // script answered with a nak.
    Result operator()(const pos::XmlMessage& message) override
    {
        Script script;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.emplace_back(message.getType(), message.getId());
            // The script is copied under the lock and called after the lock is released. A script
            // may therefore call setScript or the accessors without deadlocking, and a concurrent
            // setScript does not affect a call already in progress.
            script = m_script;
        }
        // An empty std::function is false, so a receiver without a script acks everything.
        return script ? script(message) : RESULT_ACK;
    }
    void notifyMessage(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rawMessages.push_back(message);
    }
    void notifyConnection(bool connected) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(connected);
    }

    void setScript(Script script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = script;
    }
    // The accessors return copies taken under the lock. A test can inspect them while the server
    // thread keeps appending.
    std::vector<std::pair<std::string, int>> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> rawMessages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rawMessages;
    }
    std::vector<bool> connections()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections;
    }

private:
    std::mutex m_mutex;
    Script m_script;
    std::vector<std::pair<std::string, int>> m_requests;
    std::vector<std::string> m_rawMessages;
    // Holds one entry per connection change, in order; for example, connect then drop gives {true,
    // false}.
    std::vector<bool> m_connections;
};

inline std::string frameOf(const pos::XmlMessage& message)
{
    std::ostringstream out;
    out << message;
    return out.str();
}

inline std::string requestFrame(const std::string& type, int id)
{
    pos::XmlMessage message;
    message.setType(type);
    message.setId(id);
    return frameOf(message);
}

// Sends the request's id back with type "ack" or "nak", so the server can match the reply to its
// request.
inline std::string replyFrame(bool ack, int id)
{
    pos::XmlMessage message;
    message.setType(ack ? "ack" : "nak");
    message.setId(id);
    return frameOf(message);
}

// The next document from the peer, parsed; null when none came in time.
inline std::unique_ptr<pos::XmlMessage> readMessage(TestPeer& peer, int timeoutMs = 5000)
{
    // An empty result is taken to mean the timeout expired, and the function returns null.
    const std::string text = peer.readUntil(pos::XmlMessage::delimiter(), timeoutMs);
    if (text.empty())
    {
        return nullptr;
    }
    return std::unique_ptr<pos::XmlMessage>(new pos::XmlMessage(text));
}

// Restores the process-wide negotiated interface version after a test.
class NegotiatedVersion
{
public:
    // Reads the old value before setting the new one. The destructor restores it, and copying is
    // deleted so the restore runs only once.
    explicit NegotiatedVersion(float version) : m_previous(pos::XmlMessage::getHighestAPIVersion())
    {
        pos::XmlMessage::setHighestAPIVersion(version);
    }
    ~NegotiatedVersion() { pos::XmlMessage::setHighestAPIVersion(m_previous); }
    NegotiatedVersion(const NegotiatedVersion&) = delete;
    NegotiatedVersion& operator=(const NegotiatedVersion&) = delete;

private:
    float m_previous;
};

} // namespace nettest
} // namespace sco
} // namespace zarn
