// Where a station's writes end up however its connection to the master ends:
// every "update", "updateoutofrange" and "remove" is carried out by the
// master or by the station's own store, never by both and never by neither.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibUtilities/Test/TestTimeLimit.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "LibWeightDatabase/Test/OwnNetworkNamespace.h"
#include "LibWeightDatabase/Test/RawPeer.h"
#include "LibWeightDatabase/Test/StatisticStationSupport.h"

namespace zarn {
namespace sco {
namespace {

using Clock = std::chrono::steady_clock;
using test::StatisticStationUnderTest;
using test::waitFor;

using test::countOf;

// Samples per barcode in a stopped station's store file, in range or out of
// it. A running station's file is not read: its store holds the only
// connection to it and waits for no other, so a reader's lock would make its
// writes fail. A read that fails fails the test instead of counting nothing.
std::map<std::string, int> storedSamples(const StatisticStationUnderTest& station)
{
    std::map<std::string, int> samples;
    if (station.database)
    {
        ADD_FAILURE() << "the store of a running station is not read from its file";
        return samples;
    }
    sqlite3* db = nullptr;
    const std::string file = station.folder.file("weights_statistic.db");
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << file << " not opened: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return samples;
    }
    for (const char* table : {"weights_statistic", "weights_statistic_out_of_range"})
    {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT barcode, count(*) FROM ") + table + " GROUP BY barcode";
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
        {
            samples[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] +=
                sqlite3_column_int(statement, 1);
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE)
        {
            ADD_FAILURE() << table << " of " << file << " not read: " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return samples;
}

int samplesOf(const StatisticStationUnderTest& station, const std::string& barcode)
{
    const std::map<std::string, int> samples = storedSamples(station);
    const auto found = samples.find(barcode);
    return found == samples.end() ? 0 : found->second;
}

// The barcodes that are not learnt exactly once, by the master or by the
// station; the first few fail the test with their counts.
int notInOnePlace(const std::vector<std::string>& barcodes, const std::map<std::string, int>& atMaster,
                  const std::map<std::string, int>& atStation, std::size_t shownLength = std::string::npos)
{
    int wrong = 0;
    for (const std::string& barcode : barcodes)
    {
        const auto m = atMaster.find(barcode);
        const auto s = atStation.find(barcode);
        const int master = m == atMaster.end() ? 0 : m->second;
        const int station = s == atStation.end() ? 0 : s->second;
        if (master + station != 1 && ++wrong <= 5)
        {
            ADD_FAILURE() << barcode.substr(0, shownLength) << ": master " << master << ", station " << station;
        }
    }
    return wrong;
}

// The link goes down; the station learns a sample (or removes a barcode's),
// and the look-up of the next article runs into its reply time-out, so the
// station ends the connection itself, with the write's bytes still
// unacknowledged. The write is carried out locally and must never reach the
// master, also once the link is back: the station resets the connection, so its system does not
// send those bytes on. The master finds its side gone by its keep-alive
// after the link is back.
TEST(StatisticDeliveryTest, AWriteDuringAShortOutageTheStationEndsIsInOnePlace)
{
    struct Case
    {
        enum Write
        {
            UPDATE,
            OUT_OF_RANGE,
            REMOVE
        };
        const char* name;
        Write write;
        uint32_t outageMs;
    };
    const Case cases[] = {
        {"update, 1 s", Case::UPDATE, 1000},
        {"updateoutofrange, 3 s", Case::OUT_OF_RANGE, 3000},
        // The master's sample stays: the remove was carried out by the station alone.
        {"remove, 0.5 s", Case::REMOVE, 500},
    };
    for (const Case& c : cases)
    {
        std::string whyNot;
        const bool ran = test::runInOwnNetworkNamespace(
            [&] {
                SCOPED_TRACE(c.name);
                test::ScopedLogDirectory logs(Logger::INFO);
                // The master's keep-alive finds the connection gone only after the link is back.
                StatisticWeightDatabaseTimings master = test::fastTimings();
                master.keepAliveIdleSeconds = c.outageMs / 1000 + 2;
                master.keepAliveIntervalSeconds = 1;
                master.keepAliveProbes = 2;
                StatisticStationUnderTest a("0", "127.0.0.1");
                StatisticStationUnderTest b("1", "127.0.0.2");
                if (!a.start(0, 0, master) || !b.start(0, a.port()))
                {
                    ADD_FAILURE() << "stations not started";
                    return;
                }
                const auto versions = [&] { return countOf(logs.text(), "Use message version: 1"); };
                EXPECT_TRUE(waitFor([&] { return versions() == 1; }));
                const int atMaster = c.write == Case::REMOVE ? 1 : 0;
                if (c.write == Case::REMOVE)
                {
                    b.front().update("4401", 700);
                    // Asked of the master's own store: a reader of its file would make its writes fail.
                    EXPECT_TRUE(waitFor([&] { return a.samples("4401").size() == 1; }));
                    b.lookUp("4400"); // an answered exchange: the update is settled
                }

                EXPECT_TRUE(test::setLoopbackUp(false));
                const Clock::time_point down = Clock::now();
                switch (c.write)
                {
                case Case::UPDATE: b.front().update("4401", 700); break;
                case Case::OUT_OF_RANGE: b.front().updateOutOfRange("4401", 700); break;
                case Case::REMOVE: b.front().remove("4401"); break;
                }
                b.lookUp("4402");
                EXPECT_EQ(1, countOf(logs.text(), "Timeout while waiting for response to message: get 4402"));
                // Settled on the TCP client's thread as the connection closes.
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "ended before 1 writes reached it") == 1; }));
                std::this_thread::sleep_until(down + std::chrono::milliseconds(c.outageMs));
                EXPECT_TRUE(test::setLoopbackUp(true));

                // The master reads to its connection's end before it lets it go.
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == 1; },
                                    std::chrono::seconds(30)))
                    << logs.text();
                EXPECT_TRUE(waitFor([&] { return versions() == 2; })) << logs.text();
                // Read once stopped; the master stores what it has read of its connections first.
                b.stop();
                a.stop();
                EXPECT_EQ(atMaster, samplesOf(a, "4401"));
                EXPECT_EQ(1 - atMaster, samplesOf(b, "4401"));
            },
            whyNot);
        if (!ran)
        {
            GTEST_SKIP() << whyNot;
        }
    }
}

// An update 10, 20 and 40 ms before the link fails: the master read it at
// once, and its system acknowledged it at once though no reply follows, so
// the station, ending the connection after its look-up's time-out, counts it
// delivered. It is learnt once, by the master.
TEST(StatisticDeliveryTest, AnUpdateJustBeforeTheLinkFailsIsLearntOnce)
{
    std::string whyNot;
    const bool ran = test::runInOwnNetworkNamespace(
        [&] {
            test::ScopedLogDirectory logs(Logger::INFO);
            // The master's keep-alive finds the connection gone only after the link is back.
            StatisticWeightDatabaseTimings master = test::fastTimings();
            master.keepAliveIdleSeconds = 2;
            master.keepAliveIntervalSeconds = 1;
            master.keepAliveProbes = 2;
            StatisticStationUnderTest a("0", "127.0.0.1");
            StatisticStationUnderTest b("1", "127.0.0.2");
            ASSERT_TRUE(a.start(0, 0, master));
            ASSERT_TRUE(b.start(0, a.port()));
            const auto versions = [&] { return countOf(logs.text(), "Use message version: 1"); };
            const int delaysMs[] = {10, 20, 40};
            int round = 0;
            for (const int delayMs : delaysMs)
            {
                ++round;
                SCOPED_TRACE(std::to_string(delayMs) + " ms");
                ASSERT_TRUE(waitFor([&] { return versions() == round; })) << logs.text();
                // A reply first, as in the flow: the master's system then holds back its acknowledgements.
                b.lookUp("4500");
                b.front().update("450" + std::to_string(delayMs), 700);
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                EXPECT_TRUE(test::setLoopbackUp(false));
                b.lookUp("4501");
                EXPECT_TRUE(test::setLoopbackUp(true));
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == round; },
                                    std::chrono::seconds(30)));
            }
            b.stop();
            a.stop();
            for (const int delayMs : delaysMs)
            {
                const std::string barcode = "450" + std::to_string(delayMs);
                EXPECT_EQ(1, samplesOf(a, barcode)) << barcode;
                EXPECT_EQ(0, samplesOf(b, barcode)) << barcode;
            }
        },
        whyNot);
    if (!ran)
    {
        GTEST_SKIP() << whyNot;
    }
}

// A station stopped (as at a restart) right after a write: the master's
// system may not have acknowledged it yet, for want of a reply. Each sample
// ends in one place.
TEST(StatisticDeliveryTest, AStationStoppedRightAfterAWriteLeavesItInOnePlace)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    const int delaysMs[] = {0, 1, 5, 20, 50, 300};
    struct Round
    {
        std::string barcode;
        int delayMs;
        int atStation;
    };
    std::vector<Round> rounds;
    for (const int delayMs : delaysMs)
    {
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            const int round = static_cast<int>(rounds.size());
            const std::string barcode = "45" + std::to_string(100 + round);
            SCOPED_TRACE(std::to_string(delayMs) + " ms, " + barcode);
            StatisticStationUnderTest b("1", "127.0.0.2");
            ASSERT_TRUE(b.start(0, a.port()));
            ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == round + 1; }));
            b.front().update(barcode, 500 + round);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            b.stop();
            // The master has read the connection to its end when it lets it go.
            ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == round + 1; }));
            rounds.push_back(Round{barcode, delayMs, samplesOf(b, barcode)});
        }
    }
    // Read once stopped; the master stores what it has read of its connections first.
    a.stop();
    const std::map<std::string, int> atMaster = storedSamples(a);
    for (const Round& round : rounds)
    {
        const auto found = atMaster.find(round.barcode);
        const int master = found == atMaster.end() ? 0 : found->second;
        EXPECT_EQ(1, master + round.atStation) << round.delayMs << " ms, " << round.barcode << ": master " << master
                                               << ", station " << round.atStation;
    }
}

// A master stopped (as at a restart) 20 ms, 100 ms and 1 s into a station's
// burst of 5,000 updates, one line each: what the master's system
// acknowledged is carried out, what it did not is learnt by the station.
TEST(StatisticDeliveryTest, AMasterStoppedDuringABurstLeavesEveryWriteInOnePlace)
{
    const int kBurst = 5000;
    for (const int stopMs : {20, 100, 1000})
    {
        SCOPED_TRACE(std::to_string(stopMs) + " ms into the burst");
        test::ScopedLogDirectory logs(Logger::INFO);
        StatisticStationUnderTest a("0", "127.0.0.1");
        StatisticStationUnderTest b("1", "127.0.0.2");
        // What was acknowledged is carried out whatever this machine's speed.
        StatisticWeightDatabaseTimings master = test::fastTimings();
        master.stopFinishMs = 120000;
        ASSERT_TRUE(a.start(0, 0, master));
        ASSERT_TRUE(b.start(0, a.port()));
        ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

        std::vector<std::pair<std::string, int>> samples;
        for (int i = 0; i < kBurst; ++i)
        {
            samples.push_back(std::make_pair("46" + std::to_string(10000 + i), 100 + i % 50));
        }
        std::thread burst([&] { b.front().updateBulk(samples); });
        std::this_thread::sleep_for(std::chrono::milliseconds(stopMs));
        a.stop();
        burst.join();
        b.stop();

        std::map<std::string, int> both = storedSamples(a);
        for (const auto& entry : storedSamples(b))
        {
            both[entry.first] += entry.second;
        }
        int atMaster = 0;
        for (const auto& entry : storedSamples(a))
        {
            atMaster += entry.second;
        }
        int once = 0;
        std::vector<std::string> wrong;
        for (int i = 0; i < kBurst; ++i)
        {
            const std::string barcode = "46" + std::to_string(10000 + i);
            if (both[barcode] == 1)
            {
                ++once;
            }
            else if (wrong.size() < 5)
            {
                wrong.push_back(barcode + " " + std::to_string(both[barcode]) + " times");
            }
        }
        EXPECT_EQ(kBurst, once) << "at the master: " << atMaster << "; first wrong: "
                                << (wrong.empty() ? std::string() : wrong.front());
    }
}

// A station that writes and never asks: its writes are confirmed by one
// exchange every 64, so what it keeps of them stays bounded.
TEST(StatisticDeliveryTest, AStationThatOnlyWritesConfirmsThemEvery64)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    nettest::TestListener master;
    StatisticStationUnderTest b("1", "127.0.0.2");
    ASSERT_TRUE(b.start(0, master.port()));
    nettest::TestPeer station(master.accept(10000));
    ASSERT_EQ("getversion\r\n", station.readUntil("\r\n", 10000));
    ASSERT_TRUE(station.send("1\r\n"));
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

    const int kWrites = 1000;
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i)
        {
            b.front().update("47" + std::to_string(10000 + i), 100);
        }
    });
    // Answers as a master does: "getversion" after every line before it.
    int updates = 0;
    int sinceAnswer = 0;
    int most = 0;
    int exchanges = 0;
    while (updates < kWrites)
    {
        const std::string line = station.readUntil("\r\n", 10000);
        if (line.empty())
        {
            break;
        }
        if (line == "getversion\r\n")
        {
            ++exchanges;
            sinceAnswer = 0;
            station.send("1\r\n");
        }
        else if (line.compare(0, 7, "update ") == 0)
        {
            ++updates;
            most = std::max(most, ++sinceAnswer);
        }
    }
    writer.join();
    EXPECT_EQ(kWrites, updates);
    EXPECT_GE(exchanges, kWrites / 64);
    EXPECT_LE(most, 64);
    EXPECT_EQ(0, countOf(logs.text(), "Timeout while waiting"));
    b.stop();
    EXPECT_TRUE(storedSamples(b).empty());
}

// A master that answers the first "getversion" of each connection as the
// station's master does and keeps every write line it reads; a "get", a
// "getall" or a later "getversion" (or, told so, the first) it meets as told: silent, one sample line
// now and then, a close (as at its restart) or a reset (as when it is
// killed). Its system acknowledges each line at once, as the master's does.
class ScriptedMaster
{
public:
    enum Answer
    {
        SILENT,
        TRICKLE,
        CLOSE,
        RESET
    };

    // `holdsAcknowledgements`: its system holds back the acknowledgement of
    // what it reads (some 40 ms), as for a line that gets no reply.
    explicit ScriptedMaster(Answer answer, int trickleMs = 300, bool answersVersion = true,
                            bool holdsAcknowledgements = false)
        : m_answer(answer), m_trickleMs(trickleMs), m_answersVersion(answersVersion),
          m_holdsAcknowledgements(holdsAcknowledgements), m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 4);
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedMaster()
    {
        m_stop = true;
        m_thread.join();
        for (const Peer& peer : m_peers)
        {
            ::close(peer.fd);
        }
        ::close(m_listener);
    }
    ScriptedMaster(const ScriptedMaster&) = delete;
    ScriptedMaster& operator=(const ScriptedMaster&) = delete;

    uint16_t port() const { return m_port; }
    // A receive buffer this small (set before the station connects) and a
    // master that reads nothing while held: the station's lines wait in its
    // own system for the window.
    void setReceiveBuffer(int bytes) { ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)); }
    void holdReading(bool held) { m_held = held; }
    // Lines that ask (not writes) it has read.
    int asked(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count_if(m_asked.begin(), m_asked.end(), [&](const std::string& line) {
            return line.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    int trickled() const { return m_trickled; }
    // Write lines read, per barcode.
    std::map<std::string, int> writes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

private:
    struct Peer
    {
        int fd;
        std::string pending;
        bool versionAnswered;
        bool trickling;
        Clock::time_point nextLine;
    };

    void run()
    {
        while (!m_stop)
        {
            std::vector<pollfd> entries{{m_listener, POLLIN, 0}};
            for (const Peer& peer : m_peers)
            {
                entries.push_back({peer.fd, static_cast<short>(m_held ? 0 : POLLIN), 0});
            }
            ::poll(entries.data(), entries.size(), 10);
            if (entries[0].revents != 0)
            {
                m_peers.push_back(Peer{::accept(m_listener, nullptr, nullptr), std::string(), false, false, Clock::now()});
            }
            for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            {
                if (entries[i + 1].revents != 0 && !read(m_peers[i]))
                {
                    ::close(m_peers[i].fd);
                    m_peers[i].fd = -1;
                }
            }
            for (Peer& peer : m_peers)
            {
                if (peer.fd >= 0 && peer.trickling && Clock::now() >= peer.nextLine)
                {
                    ::send(peer.fd, "4899 100\r\n", 10, MSG_NOSIGNAL);
                    ++m_trickled;
                    peer.nextLine = Clock::now() + std::chrono::milliseconds(m_trickleMs);
                }
            }
            m_peers.erase(std::remove_if(m_peers.begin(), m_peers.end(), [](const Peer& peer) { return peer.fd < 0; }),
                          m_peers.end());
        }
    }

    // False when the connection is to end.
    bool read(Peer& peer)
    {
        const int quick = m_holdsAcknowledgements ? 0 : 1;
        ::setsockopt(peer.fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof(quick));
        char buffer[4096];
        const ssize_t n = ::recv(peer.fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
        {
            return false;
        }
        peer.pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end = peer.pending.find("\r\n"); end != std::string::npos; end = peer.pending.find("\r\n"))
        {
            const std::string line = peer.pending.substr(0, end);
            peer.pending.erase(0, end + 2);
            if (line == "getversion" && !peer.versionAnswered && m_answersVersion)
            {
                peer.versionAnswered = true;
                ::send(peer.fd, "1\r\n", 3, MSG_NOSIGNAL);
                continue;
            }
            if (line.compare(0, 7, "update ") == 0)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_writes[line.substr(7, line.find(' ', 7) - 7)];
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_asked.push_back(line);
            }
            switch (m_answer)
            {
            case SILENT: break;
            case TRICKLE: peer.trickling = true; break;
            case CLOSE: return false;
            case RESET:
            {
                const linger abortive{1, 0};
                ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
                return false;
            }
            }
        }
        return true;
    }

    const Answer m_answer;
    const int m_trickleMs;
    const bool m_answersVersion;
    const bool m_holdsAcknowledgements;
    int m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::atomic<int> m_trickled{0};
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::map<std::string, int> m_writes;
    std::vector<Peer> m_peers; // the master's thread alone
    std::thread m_thread;
};

// A station stopped while an exchange with its master runs: the stop ends the
// exchange at once, whatever the master does or the link, also the one a
// call of the front waits for, and each write the station made before and
// while it stops is in one place. The moment of the stop is drawn from the
// printed seed.
TEST(StatisticDeliveryTest, AStationStopsWithinASecondWhateverExchangeRuns)
{
    enum Exchange
    {
        LOOK_UP,
        SYNCHRONISATION,
        CONFIRM,
        // A new connection's: writes go to the station's store meanwhile.
        VERSION_QUERY,
        // None runs: the stop's own confirmation meets the master.
        NONE
    };
    struct Case
    {
        const char* name;
        Exchange exchange;
        ScriptedMaster::Answer answer;
        bool linkFails;
        // A writer streams through the front from the exchange's start to the stop's end.
        bool streaming;
        int trickleMs;
        // The master's end is met at once: the next connection's version query is answered before the stop.
        bool reconnects;
    };
    const Case cases[] = {
        {"a look-up the station's time-out ends", LOOK_UP, ScriptedMaster::SILENT, false, false, 300, false},
        {"a look-up, writes streaming", LOOK_UP, ScriptedMaster::SILENT, false, true, 300, false},
        {"a look-up, the master is killed", LOOK_UP, ScriptedMaster::RESET, false, true, 300, true},
        {"a getall, silent master", SYNCHRONISATION, ScriptedMaster::SILENT, false, false, 300, false},
        {"a getall, silent master, writes streaming", SYNCHRONISATION, ScriptedMaster::SILENT, false, true, 300, false},
        {"a getall, trickling master", SYNCHRONISATION, ScriptedMaster::TRICKLE, false, false, 300, false},
        {"a getall, a line every 2 s, writes streaming", SYNCHRONISATION, ScriptedMaster::TRICKLE, false, true, 2000,
         false},
        {"a getall, the master restarts", SYNCHRONISATION, ScriptedMaster::CLOSE, false, false, 300, false},
        {"a getall, the master restarts, writes streaming", SYNCHRONISATION, ScriptedMaster::CLOSE, false, true, 300,
         true},
        {"a getall, the master is killed", SYNCHRONISATION, ScriptedMaster::RESET, false, false, 300, false},
        {"a getall, the master is killed, writes streaming", SYNCHRONISATION, ScriptedMaster::RESET, false, true, 300,
         true},
        {"a getall, the route dies", SYNCHRONISATION, ScriptedMaster::SILENT, true, false, 300, false},
        {"a getall, the route dies, writes streaming", SYNCHRONISATION, ScriptedMaster::SILENT, true, true, 300, false},
        {"the confirmation of 64 writes, silent master", CONFIRM, ScriptedMaster::SILENT, false, false, 300, false},
        {"the confirmation of 64 writes, silent master, writes streaming", CONFIRM, ScriptedMaster::SILENT, false, true,
         300, false},
        {"the confirmation of 64 writes, the master is killed", CONFIRM, ScriptedMaster::RESET, false, true, 300, true},
        {"the stop's confirmation, silent master", NONE, ScriptedMaster::SILENT, false, false, 300, false},
        {"the stop's confirmation, the route dies", NONE, ScriptedMaster::SILENT, true, false, 300, false},
        {"a version query, silent master, writes streaming", VERSION_QUERY, ScriptedMaster::SILENT, false, true, 300,
         false},
        {"a version query, a line every 2 s, writes streaming", VERSION_QUERY, ScriptedMaster::TRICKLE, false, true,
         2000, false},
        {"a version query, the master refuses, writes streaming", VERSION_QUERY, ScriptedMaster::CLOSE, false, true,
         300, false},
        {"a version query, the master is killed, writes streaming", VERSION_QUERY, ScriptedMaster::RESET, false, true,
         300, false},
        {"a version query, the route dies, writes streaming", VERSION_QUERY, ScriptedMaster::SILENT, true, true, 300,
         false},
    };
    const unsigned seed = std::random_device()();
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 draw(seed);
    int row = 0;
    for (const Case& c : cases)
    {
        ++row;
        const int stopAfterMs = std::uniform_int_distribution<int>(0, 300)(draw);
        std::string whyNot;
        const bool ran = test::runInOwnNetworkNamespace(
            [&] {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
                test::ScopedLogDirectory logs(Logger::TRACE);
                ScriptedMaster master(c.answer, c.trickleMs, c.exchange != VERSION_QUERY);
                StatisticStationUnderTest b("1", "127.0.0.1");
                ASSERT_TRUE(b.start(0, master.port()));
                const auto versions = [&] { return test::answeredVersions(logs.text()); };
                if (c.exchange != VERSION_QUERY)
                {
                    ASSERT_TRUE(waitFor([&] { return versions() == 1; }));
                }
                const std::string prefix = "48" + std::to_string(row);
                const int writes = c.exchange == CONFIRM ? 64 : c.exchange == VERSION_QUERY ? 0 : 3;
                std::thread exchange([&] {
                    for (int i = 0; i < writes; ++i)
                    {
                        b.front().update(prefix + std::to_string(100 + i), 100);
                    }
                    if (c.exchange == NONE)
                    {
                        return;
                    }
                    if (c.exchange == LOOK_UP)
                    {
                        b.lookUp("4800");
                    }
                });
                if (c.exchange == SYNCHRONISATION || c.exchange == NONE)
                {
                    const bool atMaster = waitFor([&] { return static_cast<int>(master.writes().size()) == writes; });
                    EXPECT_TRUE(atMaster) << logs.text();
                    if (!atMaster)
                    {
                        exchange.join();
                        return;
                    }
                }
                if (c.exchange == SYNCHRONISATION)
                {
                    b.front().triggerDatabaseSynchronization("19700101_000000");
                }
                const std::string asked = c.exchange == LOOK_UP                                   ? "get 4800"
                                          : c.exchange == CONFIRM || c.exchange == VERSION_QUERY ? "getversion"
                                                                                                 : "getall";
                // A refused connection is made anew and asks again.
                EXPECT_TRUE(waitFor([&] {
                    return c.exchange == NONE || (c.exchange == VERSION_QUERY ? master.asked(asked) >= 1
                                                                             : master.asked(asked) == 1);
                }));
                std::atomic<bool> streaming{c.streaming};
                std::atomic<int> streamed{0};
                std::thread writer([&] {
                    while (streaming)
                    {
                        b.front().update(prefix + std::to_string(10000 + streamed), 100);
                        ++streamed;
                    }
                });
                if (c.answer == ScriptedMaster::TRICKLE)
                {
                    EXPECT_TRUE(waitFor([&] { return master.trickled() >= 2; }));
                }
                if (c.reconnects)
                {
                    // Not the exchange's own time-out (8 s for a getall).
                    EXPECT_TRUE(waitFor([&] { return versions() == 2; }, std::chrono::seconds(2))) << logs.text();
                }
                if (c.linkFails)
                {
                    EXPECT_TRUE(test::setLoopbackUp(false));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                const Clock::time_point stopping = Clock::now();
                b.front().stop();
                const auto stopMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count();
                streaming = false;
                writer.join();
                exchange.join();
                EXPECT_LT(stopMs, 1000);
                std::printf("[ stop     ] %s, %d ms in: %ld ms (%d streamed)\n", c.name, stopAfterMs,
                            static_cast<long>(stopMs), streamed.load());
                b.stop();
                const std::map<std::string, int> atMaster = master.writes();
                const std::map<std::string, int> atStation = storedSamples(b);
                std::vector<std::string> barcodes;
                for (int i = 0; i < writes; ++i)
                {
                    barcodes.push_back(prefix + std::to_string(100 + i));
                }
                for (int i = 0; i < streamed; ++i)
                {
                    barcodes.push_back(prefix + std::to_string(10000 + i));
                }
                EXPECT_EQ(0, notInOnePlace(barcodes, atMaster, atStation));
            },
            whyNot);
        if (!ran)
        {
            GTEST_SKIP() << whyNot;
        }
    }
}

// A master whose system holds its acknowledgements back has read a write,
// and a look-up waits behind it (the system sends it once the write is
// acknowledged), when the station stops: the stop cuts the look-up, and the
// reset that ends the connection would not take the write back, so the stop
// waits for its acknowledgement and the write is in one place.
TEST(StatisticDeliveryTest, AWriteWhoseAcknowledgementIsHeldBackAtTheStopIsInOnePlace)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        test::ScopedLogDirectory logs(Logger::TRACE);
        ScriptedMaster master(ScriptedMaster::SILENT, 300, true, true);
        StatisticStationUnderTest b("1", "127.0.0.1");
        ASSERT_TRUE(b.start(0, master.port()));
        ASSERT_TRUE(waitFor([&] { return test::answeredVersions(logs.text()) == 1; }));
        std::thread exchange([&] {
            b.front().update("4870100", 100);
            b.lookUp("4800");
        });
        // The version query, the write and the look-up handed to the link.
        const bool asked = waitFor([&] {
            return master.writes().count("4870100") == 1 && countOf(logs.text(), "Async send called") == 3;
        });
        const Clock::time_point stopping = Clock::now();
        b.front().stop();
        const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count();
        exchange.join();
        ASSERT_TRUE(asked);
        EXPECT_LT(stopMs, 1000);
        b.stop();
        const std::map<std::string, int> atMaster = master.writes();
        const std::map<std::string, int> atStation = storedSamples(b);
        EXPECT_EQ(1u, atMaster.count("4870100") + atStation.count("4870100"))
            << "master " << atMaster.count("4870100") << ", station " << atStation.count("4870100");
    }
}

// A master whose window is full when the station stops reads again while the
// stop learns the writes it counted undelivered: the connection is reset at
// the count, so that no line its system still held goes out meanwhile and
// reaches the master too. The reset is the stop's: the link does not connect
// again while the stop learns, however soon it would retry.
TEST(StatisticDeliveryTest, AWindowThatOpensWhileTheStopLearnsLetsNoCountedWriteThrough)
{
    test::ScopedLogDirectory logs(Logger::TRACE);
    ScriptedMaster master(ScriptedMaster::SILENT);
    master.setReceiveBuffer(1024);
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.stopConfirmMs = 100;
    timings.connectRetryMs = 20;
    StatisticStationUnderTest b("1", "127.0.0.1");
    ASSERT_TRUE(b.start(0, master.port(), timings));
    ASSERT_TRUE(waitFor([&] { return test::answeredVersions(logs.text()) == 1; }));
    master.holdReading(true);
    std::vector<std::string> barcodes;
    for (int i = 0; i < 63; ++i)
    {
        barcodes.push_back("4871" + std::to_string(100 + i) + std::string(100, 'w'));
        b.front().update(barcodes.back(), 100);
    }
    std::thread stopping([&] { b.front().stop(); });
    const bool learning =
        waitFor([&] { return countOf(logs.text(), "Connection to the statistic weight database server ended before") == 1; });
    master.holdReading(false);
    stopping.join();
    ASSERT_TRUE(learning);
    EXPECT_EQ(1, countOf(logs.text(), " connected"));
    b.stop();
    const std::map<std::string, int> atStation = storedSamples(b);
    // The master reads what its system took, up to the reset.
    waitFor([&] { return master.writes().size() + atStation.size() >= barcodes.size(); });
    const std::map<std::string, int> atMaster = master.writes();
    EXPECT_EQ(0, notInOnePlace(barcodes, atMaster, atStation, 7))
        << "master " << atMaster.size() << ", station " << atStation.size();
}

// A master that refuses the station's connection (not in its allowed
// clients, or over its cap) closes it without reading, though its system
// acknowledged what came. A station that writes all the while, through many
// refused connections, learns every write itself.
TEST(StatisticDeliveryTest, WritesIntoARefusedConnectionAreLearntByTheStation)
{
    struct Case
    {
        const char* name;
        const char* allowed;
        std::size_t perPeer;
    };
    const Case cases[] = {
        {"not an allowed client", "10.1.2.0/24", kMaxStatisticConnectionsPerPeer},
        {"over the cap", "", 1},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        ++row;
        SCOPED_TRACE(c.name);
        test::ScopedLogDirectory logs(Logger::INFO);
        StatisticStationUnderTest a("0", "127.0.0.1");
        if (*c.allowed != '\0')
        {
            a.config.set("STORAGE", "DATABASE_ALLOWED_CLIENTS", c.allowed);
        }
        StatisticWeightDatabaseTimings master = test::fastTimings();
        master.maxConnectionsPerPeer = c.perPeer;
        ASSERT_TRUE(a.start(0, 0, master));
        // Holds the one place of the capped address.
        test::RawPeer holder(a.port());
        if (c.perPeer == 1)
        {
            ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Adding connection with UUID") == 1; }));
        }
        StatisticStationUnderTest b("1", "127.0.0.1");
        ASSERT_TRUE(b.start(0, a.port()));
        std::atomic<bool> writing{true};
        std::atomic<int> written{0};
        const std::string prefix = "49" + std::to_string(row);
        std::thread writer([&] {
            while (writing)
            {
                b.front().update(prefix + std::to_string(10000 + written), 100);
                ++written;
            }
        });
        const std::string connected = ":" + std::to_string(a.port()) + " connected";
        // Each refused connection pauses the station before the next: a loaded
        // machine stretches the cycles, so the rows share the test's time limit.
        const int rowsLeft = static_cast<int>(sizeof(cases) / sizeof(cases[0])) - row + 1;
        EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), connected) >= 20; },
                            std::chrono::milliseconds(testlimit::timeLeftMs() / rowsLeft)));
        writing = false;
        writer.join();
        b.stop();
        a.stop();
        const std::map<std::string, int> atMaster = storedSamples(a);
        const std::map<std::string, int> atStation = storedSamples(b);
        int once = 0;
        for (int i = 0; i < written; ++i)
        {
            const std::string barcode = prefix + std::to_string(10000 + i);
            const int m = atMaster.count(barcode) != 0 ? atMaster.at(barcode) : 0;
            const int s = atStation.count(barcode) != 0 ? atStation.at(barcode) : 0;
            once += m + s == 1 ? 1 : 0;
        }
        EXPECT_EQ(written.load(), once) << "at the master: " << atMaster.size();
    }
}

// Connections the master's system accepted and the master never took up, as
// when it stops with connections in its accept queue: the system
// acknowledges what the station writes, and the close resets them unread. A
// station that writes all the while, through ten such connections, learns
// every write itself.
TEST(StatisticDeliveryTest, WritesBeforeTheMasterAnsweredAreLearntByTheStation)
{
    std::string whyNot;
    const bool ran = test::runInOwnNetworkNamespace(
        [&] {
            test::ScopedLogDirectory logs(Logger::INFO);
            std::unique_ptr<nettest::TestListener> master(new nettest::TestListener);
            const uint16_t port = master->port();
            master.reset();
            StatisticStationUnderTest b("1", "127.0.0.1");
            ASSERT_TRUE(b.start(0, port));
            std::atomic<bool> writing{true};
            std::atomic<int> written{0};
            std::thread writer([&] {
                while (writing)
                {
                    b.front().update("4930" + std::to_string(10000 + written), 100);
                    ++written;
                }
            });
            const std::string connected = ":" + std::to_string(port) + " connected";
            for (int round = 1; round <= 10; ++round)
            {
                const int before = countOf(logs.text(), connected);
                master.reset(new nettest::TestListener(port));
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), connected) > before; }));
                // What was sent is acknowledged by the system that holds the connection.
                int steady = 0;
                EXPECT_TRUE(waitFor([&] {
                    steady = test::everySentByteAcknowledged() ? steady + 1 : 0;
                    return steady >= 3;
                }));
                master.reset();
            }
            writing = false;
            writer.join();
            b.stop();
            const std::map<std::string, int> atStation = storedSamples(b);
            int once = 0;
            for (int i = 0; i < written; ++i)
            {
                const auto found = atStation.find("4930" + std::to_string(10000 + i));
                once += found != atStation.end() && found->second == 1 ? 1 : 0;
            }
            EXPECT_EQ(written.load(), once);
        },
        whyNot);
    if (!ran)
    {
        GTEST_SKIP() << whyNot;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
