// The receipt memory: the records, their files and a restart over them.
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Test/TempWorkingDirectory.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace exitLogic;

// make() passes these names with a leading "/", while the tests look the files up by bare name
// inside the temporary working directory, so every expectation below is about files in that
// folder.
const char* const kTop = "packBeltTopReceiptMemory.txt";
const char* const kBottom = "packBeltBottomReceiptMemory.txt";

// Members are destroyed in reverse order, so the io_service goes first, then the working folder is
// left and removed, and the log directory is restored last.
class ReceiptManagerTest : public ::testing::Test
{
protected:
    // Each call builds a fresh manager over the same two files and runs init(). A second call in
    // one test therefore acts as a restart that must rebuild its state from whatever the files
    // hold.
    std::unique_ptr<ReceiptManager> make()
    {
        std::map<BeltNameType, std::string> files;
        files[BELT_TOP] = std::string("/") + kTop;
        files[BELT_BOTTOM] = std::string("/") + kBottom;
        std::unique_ptr<ReceiptManager> manager(new ReceiptManager(&io, files));
        manager->init();
        return manager;
    }
    // Runs the posted writes.
    void flush()
    {
        // poll() leaves the io_service stopped once it runs out of ready handlers, and a later
        // poll() would do nothing. restart() lets every flush() run the writes posted since the
        // previous one.
        io.restart();
        io.poll();
    }

    test::ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    boost::asio::io_service io;
};

TEST_F(ReceiptManagerTest, MissingFilesAreCreatedEmpty)
{
    auto manager = make();
    EXPECT_TRUE(folder.exists(kTop));
    EXPECT_EQ("", folder.read(kBottom));
    EXPECT_TRUE(manager->isClosed(BELT_TOP));
    EXPECT_FALSE(manager->hasSession(BELT_TOP));
    EXPECT_EQ("", manager->getCurrentReceiptId());
}

// Each record is written without a trailing newline. Closing a session keeps the fields, emptying
// the belt leaves three empty fields ("\t\t"), and no ".tmp" file is left behind.
TEST_F(ReceiptManagerTest, ARecordIsOneLineOfThreeTabSeparatedFieldsWithoutLineEnd)
{
    auto manager = make();
    manager->onStartSession(BELT_TOP, "R1", "C1");
    // Asynchronous: the record changes when the write has run.
    EXPECT_FALSE(manager->isOpen(BELT_TOP));
    flush();
    EXPECT_EQ("R1\tOPEN\tC1", folder.read(kTop));
    EXPECT_TRUE(manager->isReceiptUsedInOpenSession(BELT_TOP, "R1"));
    EXPECT_FALSE(manager->isReceiptUsedInOpenSession(BELT_TOP, "R2"));
    EXPECT_EQ("C1", manager->getCustomerId(BELT_TOP));

    // The argument lists the belts that are empty at the end of the session. BELT_TOP is not in
    // it, so its record is closed rather than cleared.
    manager->onEndSession({BELT_BOTTOM});
    flush();
    EXPECT_EQ("R1\tCLOSED\tC1", folder.read(kTop));
    manager->onEmptyBelt(BELT_TOP);
    flush();
    EXPECT_EQ("\t\t", folder.read(kTop));
    EXPECT_FALSE(folder.exists(std::string(kTop) + ".tmp"));
}

TEST_F(ReceiptManagerTest, EndOfSessionClearsTheEmptyBeltsAndClosesTheOthers)
{
    auto manager = make();
    manager->onStartSession(BELT_TOP, "R1", "C1");
    manager->onStartSession(BELT_BOTTOM, "R1", "C1");
    flush();
    // Both belts were given the same receipt and customer, which is what makes them count as one
    // receipt.
    EXPECT_TRUE(manager->isSameReceipt(BELT_TOP, BELT_BOTTOM));
    // An open session keeps its belt when the belt runs empty.
    manager->onEmptyBelt(BELT_BOTTOM);
    flush();
    EXPECT_TRUE(manager->isOpen(BELT_BOTTOM));

    manager->onEndSession({BELT_BOTTOM});
    flush();
    EXPECT_EQ("R1\tCLOSED\tC1", folder.read(kTop));
    EXPECT_EQ("\t\t", folder.read(kBottom));
    // Both records are already closed or cleared, so nothing holds the current receipt and the
    // only effect checked is the log line.
    manager->onEndSession({});
    EXPECT_NE(std::string::npos, logs.text().find("No belt with current receipt: R1 found"));
}

TEST_F(ReceiptManagerTest, ARestartRestoresEveryRecord)
{
    {
        auto manager = make();
        manager->onStartSession(BELT_TOP, "R7", "C7");
        manager->copyReceipt(BELT_TOP, BELT_BOTTOM); // sees the record before the write
        manager->setReceipt(BELT_BOTTOM, "R6", "CLOSED", "C6");
        flush();
    }
    folder.write(std::string(kTop) + ".tmp", "R9\tOPEN"); // a write cut short
    auto manager = make();
    EXPECT_TRUE(manager->isReceiptUsedInOpenSession(BELT_TOP, "R7"));
    EXPECT_EQ("C7", manager->getCustomerId(BELT_TOP));
    EXPECT_TRUE(manager->hasSession(BELT_BOTTOM));
    EXPECT_FALSE(manager->isOpen(BELT_BOTTOM));
    EXPECT_TRUE(manager->haveReceiptId(BELT_BOTTOM, "R6"));
    // The posted writes run in order, so setReceipt's R6 record replaces the R7 that copyReceipt
    // put on the bottom belt.
    EXPECT_FALSE(manager->isSameReceipt(BELT_TOP, BELT_BOTTOM));
    EXPECT_FALSE(folder.exists(std::string(kTop) + ".tmp"));
}

TEST_F(ReceiptManagerTest, ControlCharactersInAFieldBecomeBlanks)
{
    auto manager = make();
    manager->onStartSession(BELT_TOP, "R\t1\n", "C\r1");
    flush();
    EXPECT_EQ("R 1 \tOPEN\tC 1", folder.read(kTop));
    EXPECT_NE(std::string::npos, logs.text().find("WARN  Control characters in the receipt record of belt Top"));
    auto again = make();
    EXPECT_TRUE(again->isReceiptUsedInOpenSession(BELT_TOP, "R 1 "));
}

TEST_F(ReceiptManagerTest, BeltsWithoutARecordAnswerFalse)
{
    auto manager = make();
    // BELT_BOTTOM_LEFT has no file in make()'s map: queries on it answer false or empty, and a
    // write to it is only reported in the log.
    EXPECT_FALSE(manager->isOpen(BELT_BOTTOM_LEFT));
    EXPECT_EQ("", manager->getCustomerId(BELT_BOTTOM_LEFT));
    EXPECT_FALSE(manager->isSameReceipt(BELT_TOP, BELT_BOTTOM_LEFT));
    manager->setReceipt(BELT_BOTTOM_LEFT, "R1", "OPEN", "C1");
    flush();
    EXPECT_NE(std::string::npos, logs.text().find("No pack belt with ID: 2 exists in stored receiptIDs"));
}

// Only the last line with exactly three tab-separated fields counts. Lines with two or four fields
// are counted as rejected, empty text yields no record, and "\t\t" is a valid all-empty record. A
// trailing "\r" stays in the customer field because only "\n" splits lines.
TEST(ReceiptFileTest, ReadingTakesTheLastLineOfThreeFields)
{
    struct Case
    {
        std::string text;
        bool found;
        std::string receipt, session, customer;
        size_t rejected;
    };
    const Case cases[] = {
        {"R1\tOPEN\tC1", true, "R1", "OPEN", "C1", 0},
        {"\t\t", true, "", "", "", 0},
        {"", false, "", "", "", 0},
        {"R1\tOPEN", false, "", "", "", 1},
        {"R1\tOPEN\tC1\tX", false, "", "", "", 1},
        {"R1\tOPEN\tC1\nR2\tOPEN", true, "R1", "OPEN", "C1", 1},
        {"R1\tOPEN\tC1\nR2\tCLOSED\tC2\n", true, "R2", "CLOSED", "C2", 0},
        {"R1\tOPEN\tC1\r\n", true, "R1", "OPEN", "C1\r", 0},
    };
    for (const Case& c : cases)
    {
        const ReceiptManager::ParsedFile parsed = ReceiptManager::parseReceiptMemory(c.text);
        EXPECT_EQ(c.found, parsed.found) << c.text;
        EXPECT_EQ(c.receipt, parsed.receiptId) << c.text;
        EXPECT_EQ(c.session, parsed.session) << c.text;
        EXPECT_EQ(c.customer, parsed.customerId) << c.text;
        EXPECT_EQ(c.rejected, parsed.rejectedLines.size()) << c.text;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
