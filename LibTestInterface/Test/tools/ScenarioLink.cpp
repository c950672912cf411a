/*
 * Keeps one client connection for a scenario tool and turns it into a numbered-request and inbox
 * link. send stamps each message with the next id and writes it. Each received document is parsed,
 * acked unless it is itself ack or nak, and queued. take searches that queue with a matcher while
 * waiting on a condition variable. The mutex guards the connection flag, connection count, id
 * counters and inbox, shared by the client's callbacks and the tool's thread. Each line sent or
 * received and each connection change goes to the transcript callback as one line.
 */
#include "LibTestInterface/Test/tools/ScenarioLink.h"

#include <sstream>
#include <utility>

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/error.hpp>

namespace zarn {
namespace sco {
namespace scenario {

namespace {

// A document on one transcript line.
std::string oneLine(const std::string& document)
{
    // Trims the ends, then drops every CR and LF, so "<a>\n <b/>\n</a>\n" becomes "<a> <b/></a>".
    std::string line;
    for (const char c : boost::algorithm::trim_copy(document))
    {
        if (c != '\n' && c != '\r')
        {
            line += c;
        }
    }
    return line;
}

} // namespace

ScenarioLink::ScenarioLink(std::string name, TranscriptSink transcript, uint32_t reconnectDelayMs)
    : m_name(std::move(name)), m_transcript(std::move(transcript)), m_client(true, reconnectDelayMs)
{
}

ScenarioLink::~ScenarioLink()
{
    // Stops the client, which holds this link as its receiver, before the members it calls back
    // into are destroyed.
    stop();
}

bool ScenarioLink::start(uint16_t port, const std::string& host)
{
    // Messages are framed by the XML message delimiter; if init fails, the client is not started.
    if (!m_client.init(port, this, host, pos::XmlMessage::delimiter(), false))
    {
        return false;
    }
    m_client.start();
    return true;
}

void ScenarioLink::stop()
{
    m_client.stop();
}

bool ScenarioLink::connected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

int ScenarioLink::connectionCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool ScenarioLink::waitConnections(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts connections since construction, so the caller passes a total, not an increment.
    return m_changed.wait_for(lock, timeout, [&] { return m_connected && m_connections >= count; });
}

int ScenarioLink::send(pos::XmlMessage& message)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A disconnected send takes no id and returns -1.
        if (!m_connected)
        {
            return -1;
        }
        id = m_nextId++;
        m_lastSentId = id;
    }
    // The caller's message is changed: it keeps the id it was sent with.
    message.setId(id);
    std::ostringstream text;
    text << message;
    const std::string document = text.str();
    m_transcript(m_name + " -> " + oneLine(document));
    // The id is spent and recorded as last sent even when the client send fails and -1 is
    // returned.
    return m_client.send(document) ? id : -1;
}

bool ScenarioLink::reconnect(std::chrono::milliseconds timeout)
{
    const int before = connectionCount();
    // Forces the current connection closed, then waits for the count to pass its value from before
    // the call, which only a fresh connect does.
    m_client.recycleConnection(0, boost::asio::error::connection_aborted);
    return waitConnections(before + 1, timeout);
}

int ScenarioLink::lastSentId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastSentId;
}

std::unique_ptr<pos::XmlMessage> ScenarioLink::take(const Match& match, std::chrono::milliseconds timeout,
                                                   bool* closed)
{
    // One deadline for the whole call, so wake-ups without a match do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The connection number at entry tells a later reconnect apart from the connection the request
    // went out on.
    const int connection = m_connections;
    if (closed != nullptr)
    {
        *closed = false;
    }
    for (;;)
    {
        for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it)
        {
            // The oldest match is taken first and leaves the inbox.
            if (match(**it))
            {
                std::unique_ptr<pos::XmlMessage> found = std::move(*it);
                m_inbox.erase(it);
                return found;
            }
        }
        // Only a caller that asks for closed stops early on a drop; without it, take waits out the
        // whole timeout.
        if (closed != nullptr && (!m_connected || m_connections != connection))
        {
            // Nothing more can come on the connection the request went out on.
            *closed = true;
            return nullptr;
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
        {
            // One last look at what came in with the time-out.
            for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it)
            {
                if (match(**it))
                {
                    std::unique_ptr<pos::XmlMessage> found = std::move(*it);
                    m_inbox.erase(it);
                    return found;
                }
            }
            return nullptr;
        }
    }
}

void ScenarioLink::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inbox.clear();
}

std::vector<std::string> ScenarioLink::pendingTypes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> types;
    for (const auto& message : m_inbox)
    {
        types.push_back(message->getType());
    }
    return types;
}

void ScenarioLink::notifyMessage(const std::string& message)
{
    const std::string document = boost::algorithm::trim_copy(message);
    m_transcript(m_name + " <- " + oneLine(document));
    std::unique_ptr<pos::XmlMessage> parsed;
    try
    {
        parsed.reset(new pos::XmlMessage(document));
    }
    catch (const std::exception& e)
    {
        // An unreadable document is only noted in the transcript; it is neither acked nor queued.
        m_transcript(m_name + " !! unreadable document: " + e.what());
        return;
    }
    // Ack and nak are queued too, so take can find the answers to this link's own requests; only
    // other types are acked, with the id they came with.
    const std::string& type = parsed->getType();
    if (type != "ack" && type != "nak")
    {
        // The station waits for the answer to each numbered message of its own.
        pos::XmlMessage ack;
        ack.setType("ack");
        ack.setId(parsed->getId());
        std::ostringstream text;
        text << ack;
        m_transcript(m_name + " -> " + oneLine(text.str()));
        m_client.send(text.str());
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inbox.push_back(std::move(parsed));
    }
    // Waiters in take and waitConnections are woken after the lock is released.
    m_changed.notify_all();
}

void ScenarioLink::notifyConnection(bool connected)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated state is ignored: no count change, no transcript line, no wake-up.
        if (connected == m_connected)
        {
            return;
        }
        if (connected)
        {
            // Only a connect raises the count; a disconnect just clears the flag.
            ++m_connections;
        }
        m_connected = connected;
    }
    m_transcript(m_name + (connected ? " == connected" : " == disconnected"));
    m_changed.notify_all();
}

} // namespace scenario
} // namespace sco
} // namespace zarn
