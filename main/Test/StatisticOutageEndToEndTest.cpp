// Two built controllers sharing the statistic weight database, each in a
// network namespace of its own, joined by a virtual cable that the test
// unplugs: a sample the station learns while the cable is out is in exactly
// one place.
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/OwnNetworkNamespace.h"
#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;

const std::string kPens = "4006381333931";

// A shell command's success (ip, nsenter).
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Samples of the barcode in a stopped controller's statistic store. A running
// controller's file is not read: its store waits for no other connection, so
// a reader's lock would make its writes fail. A read that fails fails the
// test instead of counting nothing.
int samplesIn(const StationProcess& station, const std::string& barcode)
{
    int samples = 0;
    sqlite3* db = nullptr;
    const std::string file = (station.root() / "dat" / "weights_statistic.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << file << " not opened: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return 0;
    }
    for (const char* table : {"weights_statistic", "weights_statistic_out_of_range"})
    {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table + " WHERE barcode='" + barcode + "'";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
        {
            samples += sqlite3_column_int(statement, 0);
        }
        else
        {
            ADD_FAILURE() << table << " of " << file << " not read: " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return samples;
}

// The cable is out for 5 s. Meanwhile the customer puts the scanned pens on
// the scale, so the station learns their weight and writes it towards the
// master, and scans the next article, whose look-up runs into its reply
// time-out: the station ends the connection itself and learns the pens'
// weight locally. Once the cable is back, the master must not learn it too.
TEST(StatisticOutageEndToEnd, ASampleLearntWhileTheCableIsOutIsInOnePlace)
{
    std::string whyNot;
    const bool ran = zarn::sco::test::runInOwnNetworkNamespace(
        [&] {
            const uint16_t databasePort = zarn::sco::nettest::freePort();
            // The master runs in a namespace of its own, started by a thread
            // that lives as long as it does (a controller ends with the
            // thread that started it).
            std::mutex mutex;
            std::condition_variable changed;
            std::unique_ptr<Station> master;
            bool started = false;
            bool done = false;
            int masterEnd = -1;
            std::thread masterThread([&] {
                std::unique_lock<std::mutex> lock(mutex);
                if (::unshare(CLONE_NEWNET) == 0 && zarn::sco::test::setLoopbackUp(true))
                {
                    master.reset(new Station("ZK",
                                             {{"STORAGE", "DATABASE_IMPLEMENTATION", "1"},
                                              {"STORAGE", "DATABASE_MODE", "0"},
                                              {"STORAGE", "DATABASE_ADDRESS", "127.0.0.1"},
                                              {"STORAGE", "DATABASE_ALLOWED_CLIENTS", "10.77.0.0/24"}},
                                             "ZK", databasePort));
                }
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return done; });
                if (master)
                {
                    masterEnd = master->stop();
                }
            });
            struct EndMaster
            {
                std::function<void()> end;
                ~EndMaster() { end(); }
            } endMaster{[&] {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    done = true;
                }
                changed.notify_all();
                if (masterThread.joinable())
                {
                    masterThread.join();
                }
            }};
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return started; });
            }
            ASSERT_TRUE(master);
            const std::string inMaster = "nsenter --net=/proc/" + std::to_string(master->pid()) + "/ns/net ";
            if (!shell("ip link add s77 type veth peer name m77 netns " + std::to_string(master->pid())) ||
                !shell("ip addr add 10.77.0.1/24 dev s77") || !shell("ip link set s77 up") ||
                !shell(inMaster + "ip addr add 10.77.0.2/24 dev m77") || !shell(inMaster + "ip link set m77 up"))
            {
                GTEST_SKIP() << "no virtual cable between two namespaces (ip, nsenter)";
            }
            ASSERT_TRUE(master->running()) << master->out();

            Station station("ZK",
                            {{"FLOW", "WEIGHT_SECURITY_LEVEL", "5"},
                             {"STORAGE", "DATABASE_IMPLEMENTATION", "1"},
                             {"STORAGE", "DATABASE_MODE", "1"},
                             {"STORAGE", "DATABASE_ADDRESS", "10.77.0.2"}},
                            "ZK", databasePort);
            ASSERT_TRUE(station.running()) << station.out();
            ASSERT_TRUE(station.logHas("Use message version: 1", 60s)) << tail(station.mainLog(), 60);
            ASSERT_TRUE(station.logHas("Stable: 0 (Reporting: 0)")) << tail(station.mainLog(), 40);
            ASSERT_TRUE(station.run("negotiate 5.0\npos Start session receipt_id=B1\nexpect pos ack\n"
                                    "pos Valid article article_barcode=" +
                                        kPens +
                                        " weight_suppression=false weight_priced=false article_name=Pens age=false "
                                        "bypass=false count=1 age_level=0\nexpect pos ack\n",
                                    "scan"));
            // The station's end of the connection, to tell it from a later one.
            unsigned stationPort = 0;
            for (const TcpEntry& entry : tcpTable("/proc/thread-self/net/tcp"))
            {
                if (entry.remotePort == databasePort && entry.state == 1)
                {
                    stationPort = entry.localPort;
                }
            }
            ASSERT_NE(0u, stationPort);

            ASSERT_TRUE(shell(inMaster + "ip link set m77 down"));
            const auto unplugged = std::chrono::steady_clock::now();
            // Late validation: the pens were handled at their scan, their weight is learnt now.
            EXPECT_TRUE(station.run("weight 500 200\n", "weigh"));
            EXPECT_TRUE(station.logHas("Update weight in database: " + kPens + " 500")) << tail(station.mainLog(), 60);
            EXPECT_TRUE(station.run("pos Valid article article_barcode=4006381333948 weight_suppression=false "
                                    "weight_priced=false article_name=Pencil age=false bypass=false count=1 "
                                    "age_level=0\nexpect pos ack\n",
                                    "next scan"));
            EXPECT_TRUE(station.logHas("ended before 1 writes reached it, applying them to the local database"))
                << tail(station.mainLog(), 60);
            std::this_thread::sleep_until(unplugged + 5s);
            ASSERT_TRUE(shell(inMaster + "ip link set m77 up"));

            // Connected again, and the old connection can bring the master
            // nothing more: the station's end of it is gone, and the master's
            // end is gone (read to its end) or holds nothing unread.
            EXPECT_TRUE(waitUntil([&] { return count(station.mainLog(), "Use message version: 1") >= 2; }, 60s))
                << tail(station.mainLog(), 60);
            const std::string masterTable = "/proc/" + std::to_string(master->pid()) + "/net/tcp";
            const bool settled = waitUntil(
                [&] {
                    for (const TcpEntry& entry : tcpTable("/proc/thread-self/net/tcp"))
                    {
                        if (entry.localPort == stationPort && entry.state != 6) // 6: time-wait, sends nothing
                        {
                            return false;
                        }
                    }
                    for (const TcpEntry& entry : tcpTable(masterTable))
                    {
                        if (entry.localPort == databasePort && entry.remotePort == stationPort &&
                            (entry.state != 1 || entry.receiveQueue != 0))
                        {
                            return false;
                        }
                    }
                    return true;
                },
                60s);
            EXPECT_TRUE(settled);
            EXPECT_EQ(0, station.stop());
            endMaster.end();
            EXPECT_EQ(0, masterEnd);
            EXPECT_EQ(0, samplesIn(*master, kPens)) << tail(master->mainLog(), 40);
            EXPECT_EQ(1, samplesIn(station, kPens)) << tail(station.mainLog(), 60);
            EXPECT_EQ(0u, count(master->mainLog(), "Update barcode: " + kPens));
        },
        whyNot);
    if (!ran)
    {
        GTEST_SKIP() << whyNot;
    }
}

} // namespace
