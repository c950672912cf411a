// A bounded soak: hundreds of purchases on one controller with faults thrown
// in (the POS dropping its link mid-session, a malformed document, restarts
// by signal 62). Afterwards the controller answers as fast as before and its
// threads, open files and resident memory are back where they were.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::scenario::ScenarioRunner;

int entries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
    {
        return -1;
    }
    int n = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_name[0] != '.')
        {
            ++n;
        }
    }
    ::closedir(dir);
    return n;
}

struct Usage
{
    int threads = 0;
    int files = 0;
};

Usage usage(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    return {entries(proc + "/task"), entries(proc + "/fd")};
}

// A purchase of one article handled without weighing, or every so often of
// one weighed on the simulated scale.
std::string purchase(int number, bool weighed)
{
    const std::string barcode = "40063813" + std::to_string(10000 + number % 50);
    std::string text = "pos Start session receipt_id=S" + std::to_string(number) + "\nexpect pos ack\n";
    if (weighed)
    {
        text += "pos Valid article article_barcode=" + barcode +
                " weight_suppression=false weight_priced=false article_name=Pens age=false bypass=false count=1 "
                "age_level=0 weight_range[0].min=480 weight_range[0].max=520\nexpect pos ack\n"
                "weight 500 100\n"
                "expect pos \"Article handled\" article_barcode=" + barcode + " within 10000\n";
    }
    else
    {
        text += "pos Valid article article_barcode=" + barcode +
                " weight_suppression=false weight_priced=false article_name=Pens age=false bypass=true count=1 "
                "age_level=0\nexpect pos ack\n"
                "expect pos \"Article handled\" article_barcode=" + barcode + " within 10000\n";
    }
    text += "pos Pay session\nexpect pos ack\npos End session pay_method=CARD\nexpect pos ack\n";
    if (weighed)
    {
        // The goods leave the scale before the next customer comes.
        text += "weight 0 100\npos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED\n"
                "sleep 1200\n";
    }
    // Reports left over (statuses, light tower) are not this soak's business.
    return text + "forget pos\n";
}

const char* const kNegotiate = "negotiate 5.0\n";

class Soak
{
public:
    Soak() : m_station("ZK") {}

    ::testing::AssertionResult start()
    {
        if (!m_station.running())
        {
            return ::testing::AssertionFailure() << m_station.out();
        }
        return connect();
    }

    ::testing::AssertionResult connect()
    {
        m_runner.reset(new ScenarioRunner(m_station.settings()));
        return run(kNegotiate, "negotiate");
    }

    ::testing::AssertionResult run(const std::string& text, const std::string& name)
    {
        return m_station.run(*m_runner, text, name);
    }

    // The POS drops its link in the middle of a sale; a malformed document
    // arrives on the next connection; the POS comes back and finishes the sale.
    ::testing::AssertionResult dropMidSession(int number)
    {
        const std::string barcode = "4006381300" + std::to_string(number % 100);
        ::testing::AssertionResult opened =
            run("pos Start session receipt_id=D" + std::to_string(number) +
                    "\nexpect pos ack\npos Valid article article_barcode=" + barcode +
                    " weight_suppression=false weight_priced=false article_name=Pens age=false bypass=true "
                    "count=1 age_level=0\nexpect pos ack\n",
                "open");
        if (!opened)
        {
            return opened;
        }
        m_runner.reset();
        zarn::sco::nettest::TestPeer stranger;
        if (!stranger.connect(m_station.posPort()))
        {
            return ::testing::AssertionFailure() << "no second POS connection";
        }
        stranger.send("<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>5.0</interface_version>"
                      "<message><id>9<type>Pay session</parameters></message>" +
                      zarn::sco::pos::XmlMessage::delimiter());
        // Whatever the answer, the link must carry on.
        stranger.readUntil(zarn::sco::pos::XmlMessage::delimiter(), 2000);
        stranger.close();
        ::testing::AssertionResult again = connect();
        if (!again)
        {
            return again;
        }
        return run("pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=OPEN\n"
                   "pos Pay session\nexpect pos ack\npos End session pay_method=CARD\nexpect pos ack\nforget pos\n",
                   "finish");
    }

    ::testing::AssertionResult restart()
    {
        return run("signal 62\nreconnected pos within 90000\nreconnected test within 90000\n" +
                       std::string(kNegotiate) +
                       "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED within 30000\n"
                       "forget pos\n",
                   "restart");
    }

    // Median of request-to-answer times of "Get session state". Only the
    // exchange is timed: the station's check of its whole log after each run
    // takes longer as the log grows.
    std::chrono::milliseconds answerTime()
    {
        std::vector<std::chrono::steady_clock::duration> times;
        for (int i = 0; i < 15; ++i)
        {
            const auto begin = std::chrono::steady_clock::now();
            if (!m_runner->run("pos Get session state\nexpect pos ack\nexpect pos \"Session state\"\n", "answer"))
            {
                return std::chrono::milliseconds::max();
            }
            times.push_back(std::chrono::steady_clock::now() - begin);
        }
        EXPECT_TRUE(m_station.repostGuardQuiet("answer"));
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return std::chrono::duration_cast<std::chrono::milliseconds>(times[times.size() / 2]);
    }

    Station& station() { return m_station; }

private:
    Station m_station;
    std::unique_ptr<ScenarioRunner> m_runner;
};

// Each round: purchases, one of them weighed, then one fault in turn.
const int kRounds = 12;
const int kPurchasesPerRound = 20;
const int kWarmUpRounds = 3;

TEST(PurchaseSoak, HundredsOfPurchasesWithFaultsLeaveTheControllerAsItWas)
{
    // ASan keeps freed memory in quarantine (256 MB by default), which alone
    // grows the resident size for a long while; a small one shows leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=4").c_str(), 1);
    Soak soak;
    ASSERT_TRUE(soak.start());
    const pid_t pid = soak.station().pid();

    int number = 0;
    int restarts = 0;
    ASSERT_TRUE(soak.run(purchase(++number, false), "first purchase"));
    const Usage first = usage(pid);
    ASSERT_GT(first.threads, 0);

    long baselineKb = 0;
    std::chrono::milliseconds usualTime{0};
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round)
    {
        for (int i = 0; i < kPurchasesPerRound; ++i)
        {
            ++number;
            ASSERT_TRUE(soak.run(purchase(number, i == kPurchasesPerRound / 2), "purchase " + std::to_string(number)));
        }
        switch (round % 3)
        {
        case 0:
            ASSERT_TRUE(soak.dropMidSession(number));
            break;
        case 1:
            ASSERT_TRUE(soak.restart());
            ++restarts;
            break;
        default:
            ASSERT_TRUE(soak.dropMidSession(number));
            ASSERT_TRUE(soak.restart());
            ++restarts;
            break;
        }
        if (round + 1 == kWarmUpRounds)
        {
            // Every kind of fault has been seen once: caches, pools and the
            // allocator have grown to their working size.
            usualTime = soak.answerTime();
            baselineKb = residentKb(pid);
        }
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(number, 200);
    EXPECT_EQ(static_cast<std::size_t>(restarts), count(soak.station().out(), "[RESTARTING]"));

    const std::chrono::milliseconds lastTime = soak.answerTime();
    EXPECT_LE(lastTime, std::max(usualTime * 3, usualTime + 100ms))
        << "usual " << usualTime.count() << " ms, now " << lastTime.count() << " ms";

    // Connections closed by the faults may take a moment to be reaped.
    Usage last;
    EXPECT_TRUE(waitUntil(
        [&] {
            last = usage(pid);
            return last.threads <= first.threads && last.files <= first.files;
        },
        20s))
        << "threads " << first.threads << " -> " << last.threads << ", open files " << first.files << " -> "
        << last.files;

    const long lastKb = residentKb(pid);
    EXPECT_LE(lastKb, baselineKb + baselineKb / 10) << "resident " << baselineKb << " kB -> " << lastKb << " kB";

    const std::string log = soak.station().mainLog();
    EXPECT_EQ(std::string::npos, log.find("Unexpected exception")) << tail(log, 60);
    EXPECT_EQ(0, soak.station().stop());
    std::printf("soak: %d purchases in %lld s; answer %lld -> %lld ms; threads %d -> %d; files %d -> %d; "
                "resident %ld -> %ld kB\n",
                number, static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(took).count()),
                static_cast<long long>(usualTime.count()), static_cast<long long>(lastTime.count()), first.threads,
                last.threads, first.files, last.files, baselineKb, lastKb);
}

} // namespace
