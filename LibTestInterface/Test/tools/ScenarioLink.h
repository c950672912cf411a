// One link of the scenario tool: a client of the station's POS port or test
// port that writes requests, acks every numbered message of the station and
// keeps the documents it reads until a step asks for them by type.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/IoControllerClient.h"

namespace zarn {
namespace sco {
namespace scenario {

class ScenarioLink : private IoControllerClient::Receiver
{
public:
    // Gets one line per document written or read and per connection change.
    using TranscriptSink = std::function<void(const std::string& line)>;
    using Match = std::function<bool(const pos::XmlMessage&)>;

    ScenarioLink(std::string name, TranscriptSink transcript, uint32_t reconnectDelayMs);
    ~ScenarioLink();
    ScenarioLink(const ScenarioLink&) = delete;
    ScenarioLink& operator=(const ScenarioLink&) = delete;

    bool start(uint16_t port, const std::string& host);
    void stop();

    const std::string& name() const { return m_name; }
    bool connected();
    // Connections made since start; a reconnect after a restart counts anew.
    int connectionCount();
    bool waitConnections(int count, std::chrono::milliseconds timeout);

    // Gives the message the link's next id and writes it; the id, or -1 when
    // there is no connection.
    int send(pos::XmlMessage& message);
    // Drops the connection as a POS that goes away does and connects again;
    // false when the new connection is not made in time.
    bool reconnect(std::chrono::milliseconds timeout);
    int lastSentId();

    // Takes the first document read (oldest first) that matches, waiting up to
    // the timeout; null when none came. With `closed`, the wait also ends when
    // the connection in place at the call drops, and *closed tells so.
    std::unique_ptr<pos::XmlMessage> take(const Match& match, std::chrono::milliseconds timeout,
                                          bool* closed = nullptr);
    // Drops every document read so far.
    void clear();
    // The types of the documents read and not taken, oldest first.
    std::vector<std::string> pendingTypes();

private:
    using IoControllerClient::Receiver::notifyConnection;
    void notifyMessage(const std::string& message) override;
    void notifyConnection(bool connected) override;

    const std::string m_name;
    const TranscriptSink m_transcript;
    IoControllerClient m_client;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<pos::XmlMessage>> m_inbox;
    int m_nextId = 1;
    int m_lastSentId = -1;
    int m_connections = 0;
    bool m_connected = false;
};

} // namespace scenario
} // namespace sco
} // namespace zarn
