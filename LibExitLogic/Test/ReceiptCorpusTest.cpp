// The receipt file reader over the fuzzing corpus: every file reads, and an
// accepted record written back reads as the same record.
#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"

namespace zarn {
namespace sco {
namespace {

using exitLogic::ReceiptManager;

TEST(ReceiptCorpusTest, EveryCorpusFileReadsAndRoundTrips)
{
    // A missing corpus folder fails at once rather than passing with no files.
    const boost::filesystem::path corpus(SCO_RECEIPT_CORPUS_DIR);
    ASSERT_TRUE(boost::filesystem::is_directory(corpus));
    int files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(corpus))
    {
        // Binary mode keeps the bytes exactly as stored, line endings included.
        std::ifstream in(entry.path().string(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const ReceiptManager::ParsedFile parsed = ReceiptManager::parseReceiptMemory(content.str());
        for (const std::string& line : parsed.acceptedLines)
        {
            // No accepted line may carry a line break into the parsed result.
            EXPECT_EQ(std::string::npos, line.find('\n'));
        }
        if (parsed.found)
        {
            // Formatting the parsed fields and parsing that text again must give the same receipt
            // id, session and customer id.
            const ReceiptManager::ParsedFile again = ReceiptManager::parseReceiptMemory(
                ReceiptManager::formatRecord(parsed.receiptId, parsed.session, parsed.customerId));
            EXPECT_TRUE(again.found) << entry.path();
            EXPECT_EQ(parsed.receiptId, again.receiptId) << entry.path();
            EXPECT_EQ(parsed.session, again.session) << entry.path();
            EXPECT_EQ(parsed.customerId, again.customerId) << entry.path();
        }
        ++files;
    }
    // At least five files, so an empty or wrong folder cannot pass silently.
    EXPECT_GE(files, 5);
}

} // namespace
} // namespace sco
} // namespace zarn
