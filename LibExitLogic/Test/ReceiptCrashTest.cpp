// A process killed while it rewrites the receipt memory files leaves every
// file holding one whole record: the last finished write or the one that was
// under way, never an empty, partial or mixed one.
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Test/TempWorkingDirectory.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibSql/Test/KillableChild.h"

namespace zarn {
namespace sco {
namespace {

using exitLogic::ReceiptManager;

const char* const kChildFolder = "SCO_RECEIPT_CRASH_FOLDER";

std::map<exitLogic::BeltNameType, std::string> files()
{
    return {{exitLogic::BELT_TOP, "/packBeltTopReceiptMemory.txt"},
            {exitLogic::BELT_BOTTOM, "/packBeltBottomReceiptMemory.txt"}};
}

// The child: started as this test program by the test below. Rewrites both
// files as fast as it can and reports every finished pair ("W <n>").
TEST(ReceiptCrashChild, DISABLED_RewritesUntilKilled)
{
    const char* folder = std::getenv(kChildFolder);
    ASSERT_NE(nullptr, folder);
    ASSERT_EQ(0, ::chdir(folder));
    test::ScopedLogDirectory logs(Logger::ERROR);
    boost::asio::io_service io;
    ReceiptManager manager(&io, files());
    manager.init();
    for (int n = 1; n < 1000000; ++n)
    {
        const std::string id = std::to_string(n);
        manager.setReceipt(exitLogic::BELT_TOP, "R" + id, "OPEN", "C" + id);
        manager.setReceipt(exitLogic::BELT_BOTTOM, "R" + id, "CLOSED", "C" + id);
        io.restart();
        io.poll();
        test::KillableChild::report("W " + id);
    }
}

// Starts the child, waits for `writes` reports, waits `delayUs`, kills it and
// returns the last reported pair.
int runAndKill(const std::string& folder, int writes, int delayUs)
{
    test::KillableChild child("ReceiptCrashChild.DISABLED_RewritesUntilKilled",
                              {std::string(kChildFolder) + "=" + folder});
    if (!child.started())
    {
        ADD_FAILURE() << "the child did not start";
        return -1;
    }
    int last = 0;
    auto take = [&](const std::string& line) {
        if (line.compare(0, 2, "W ") == 0)
        {
            last = std::stoi(line.substr(2));
            return true;
        }
        return false;
    };
    std::string line;
    for (int seen = 0; seen < writes;)
    {
        if (!child.nextLine(line))
        {
            ADD_FAILURE() << "the child reported nothing for 60 s or ended by itself";
            break;
        }
        seen += take(line) ? 1 : 0;
    }
    ::usleep(static_cast<useconds_t>(delayUs));
    child.kill();
    // What it reported before it died.
    while (child.nextLine(line, 0))
    {
        take(line);
    }
    return last;
}

TEST(ReceiptCrashTest, AKilledWriterLeavesWholeRecordsThatARestartRestores)
{
    test::ScopedLogDirectory logs(Logger::ERROR);
    test::TempWorkingDirectory folder;
    std::mt19937 random(20261212);
    int inFlight = 0;
    for (int round = 0; round < 16; ++round)
    {
        const int writes = 1 + static_cast<int>(random() % 40);
        const int delayUs = static_cast<int>(random() % 3000);
        const int last = runAndKill(folder.path(""), writes, delayUs);
        ASSERT_GT(last, 0) << "round " << round;

        const struct
        {
            const char* file;
            exitLogic::BeltNameType belt;
            const char* session;
        } belts[] = {{"packBeltTopReceiptMemory.txt", exitLogic::BELT_TOP, "OPEN"},
                     {"packBeltBottomReceiptMemory.txt", exitLogic::BELT_BOTTOM, "CLOSED"}};
        std::vector<std::string> ids;
        for (const auto& belt : belts)
        {
            const std::string text = folder.read(belt.file);
            const ReceiptManager::ParsedFile parsed = ReceiptManager::parseReceiptMemory(text);
            ASSERT_TRUE(parsed.found) << "round " << round << ": '" << text << "'";
            ASSERT_TRUE(parsed.rejectedLines.empty()) << text;
            const std::string lastId = std::to_string(last);
            const std::string nextId = std::to_string(last + 1);
            const bool isLast = text == "R" + lastId + "\t" + belt.session + "\tC" + lastId;
            const bool isNext = text == "R" + nextId + "\t" + belt.session + "\tC" + nextId;
            EXPECT_TRUE(isLast || isNext) << "round " << round << ": '" << text << "' after " << last;
            inFlight += isNext ? 1 : 0;
            ids.push_back(parsed.receiptId);
        }
        // What a new receipt manager there restores is exactly the files' record.
        boost::asio::io_service io;
        ReceiptManager manager(&io, files());
        manager.init();
        EXPECT_TRUE(manager.isReceiptUsedInOpenSession(exitLogic::BELT_TOP, ids[0]));
        EXPECT_TRUE(manager.haveReceiptId(exitLogic::BELT_BOTTOM, ids[1]));
        EXPECT_TRUE(manager.hasSession(exitLogic::BELT_BOTTOM));
        EXPECT_FALSE(manager.isOpen(exitLogic::BELT_BOTTOM));
        EXPECT_EQ("C" + ids[0].substr(1), manager.getCustomerId(exitLogic::BELT_TOP));
        EXPECT_FALSE(folder.exists("packBeltTopReceiptMemory.txt.tmp"));
        EXPECT_FALSE(folder.exists("packBeltBottomReceiptMemory.txt.tmp"));
    }
    RecordProperty("killsWithAWriteUnderWay", inFlight);
}

} // namespace
} // namespace sco
} // namespace zarn
