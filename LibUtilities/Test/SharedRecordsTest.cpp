/*
 * Tests three utilities: the hex text of a byte string, the machine direction kept by SharedData,
 * and the wait of SendAndReceiveSync. In the fixture, waitUntil runs on a thread of its own under
 * m_waitMutex, and the test thread drives it through report, which sets the flag the predicate
 * reads and notifies while holding the same mutex. TearDown joins the waiter so no thread outlives
 * the fixture.
 */
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"
#include "LibUtilities/Source/SendAndReceiveSync.h"
#include "LibUtilities/Source/SharedData.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace {

TEST(ByteArrayConversionHelperFunctionsTest, HexToString)
{
    // Each byte becomes two lowercase hex digits and keeps its leading zero, so 0x05 gives "05".
    // The explicit lengths keep the zero byte of the "007f" case.
    const struct
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        {std::string("\x0d\x0a\xff", 3), "0d0aff"},
        {std::string("\x05", 1), "05"},
        {std::string("\x80", 1), "80"},
        {std::string("\x00\x7f", 2), "007f"},
        {std::string(), ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text, ByteArrayConversionHelperFunctions::hexToString(c.bytes));
    }
}

TEST(SharedDataTest, DirectionIsUndefinedUntilStored)
{
    SharedData shared;
    // -1 is the reading before any direction has been stored.
    EXPECT_EQ(-1, shared.getMachineDirection());
    {
        boost::lock_guard<boost::mutex> lock(shared.m_mutex);
        shared.m_machineDirection = 1;
    }
    EXPECT_EQ(1, shared.getMachineDirection());
}

class SendAndReceiveSyncTest : public ::testing::Test
{
protected:
    // Waits on its own thread, as the opener of a connection does.
    void startWaiter(int timeoutMs)
    {
        m_waiter = std::thread([this, timeoutMs] {
            boost::unique_lock<boost::mutex> lock(m_sync.m_waitMutex);
            m_waiting = true;
            const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeoutMs);
            m_result = m_sync.waitUntil(lock, deadline, [this] { return m_connected; });
            m_done = true;
        });
        // Spins until the waiter holds m_waitMutex. report needs that mutex, and waitUntil
        // releases it only while it sleeps, so no report can come before the wait has begun.
        while (!m_waiting)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void report(bool connected)
    {
        boost::lock_guard<boost::mutex> lock(m_sync.m_waitMutex);
        m_connected = connected;
        m_sync.m_condition.notify_one();
    }

    void TearDown() override
    {
        if (m_waiter.joinable())
        {
            m_waiter.join();
        }
    }

    SendAndReceiveSync m_sync;
    std::thread m_waiter;
    bool m_connected = false; // under m_waitMutex
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_result{false};
};

TEST_F(SendAndReceiveSyncTest, WakeUpWithoutAnswerKeepsWaiting)
{
    startWaiter(10000);
    // The predicate is still false, so this notify must not end the wait.
    report(false); // a wake-up that brings no answer
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(m_done);

    const auto start = std::chrono::steady_clock::now();
    report(true);
    m_waiter.join();
    EXPECT_TRUE(m_result);
    // This ends well before the 10 s deadline, so the wait ended on the notify and not on the
    // time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SendAndReceiveSyncTest, NoAnswerEndsAtTheDeadline)
{
    const auto start = std::chrono::steady_clock::now();
    startWaiter(50);
    m_waiter.join();
    EXPECT_FALSE(m_result);
    // With no report the predicate stays false, and waitUntil returns false no sooner than its 50
    // ms deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace
} // namespace sco
} // namespace zarn
