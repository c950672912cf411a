#include "LibUtilities/Source/EANTable.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using zarn::sco::EANTable::EANRangeTable_t;
using zarn::sco::EANTable::EANSpecificTable_t;
using zarn::sco::EANTable::EANTable;

namespace {

struct Case
{
    std::vector<std::string> specifics;
    std::vector<EANRangeTable_t> ranges;
    std::string ean;
    bool inTable;
    bool startsWith;
};

std::vector<EANSpecificTable_t> specificsOf(const std::vector<std::string>& codes)
{
    return std::vector<EANSpecificTable_t>(codes.begin(), codes.end());
}

const std::string zeros11(11, '0');
const std::string nines11(11, '9');

} // namespace

TEST(EANTableTest, SingleEntriesAndRanges)
{
    const std::vector<Case> cases = {
        // A trailing "*" stands for any digit in that place.
        {{"1234*"}, {}, "1234567890123", false, true},
        {{"1234*"}, {}, "1235567890123", false, false},
        {{"1234*"}, {}, "12345", true, true},
        // A "*" before other digits widens the entry to everything between its bounds.
        {{"2*5"}, {}, "205", true, true},
        {{"2*5"}, {}, "295", true, true},
        {{"2*5"}, {}, "210", true, true},
        {{"2*5"}, {}, "200", false, false},
        {{"2*5"}, {}, "2050", false, true},
        // A single entry without "*".
        {{"4006381333931"}, {}, "4006381333931", true, true},
        {{"4006381333931"}, {}, "40063813339310", false, true},
        {{"4006381333931"}, {}, "400638133393", false, false},
        // Full-length ranges.
        {{}, {{"20" + zeros11, "20" + nines11}}, "2012345678901", true, true},
        {{}, {{"20" + zeros11, "20" + nines11}}, "2112345678901", false, false},
        {{}, {{"20" + zeros11, "20" + nines11}}, "201234567890", false, false},
        // Bounds of different lengths: the head has the start's length, the ean
        // must be at least as long as the stop.
        {{}, {{"20", "2099"}}, "2050", true, true},
        {{}, {{"20", "2099"}}, "205", true, false},
        {{}, {{"20", "2099"}}, "2150", false, false},
        // Stars in ranges.
        {{}, {{"4*", "5*"}}, "45", true, true},
        {{}, {{"4*", "5*"}}, "60", false, false},
        // A range without a stop is a single entry.
        {{}, {{"12345", ""}}, "12345", true, true},
        {{}, {{"12345", ""}}, "12346", false, false},
        {{}, {{"12345", ""}}, "123456", false, true},
        // Every ean begins with an empty entry; only the empty ean equals it.
        {{""}, {}, "4006381333931", false, true},
        {{""}, {}, "", true, true},
        // Empty table.
        {{}, {}, "4006381333931", false, false},
        {{}, {}, "", false, false},
        // Any entry that holds is enough.
        {{"999", "4006*"}, {{"1", "2"}}, "4006381333931", false, true},
    };
    for (const Case& c : cases)
    {
        const EANTable table(specificsOf(c.specifics), c.ranges);
        EXPECT_EQ(c.inTable, table.isInEANTable(c.ean)) << c.ean;
        EXPECT_EQ(c.startsWith, table.startsWithEANTable(c.ean)) << c.ean;
    }
}

TEST(EANTableTest, EntriesAreNotChangedByTheTests)
{
    const EANTable table(specificsOf({"2*5"}), {{"4*", ""}});
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_TRUE(table.isInEANTable("210"));
        EXPECT_TRUE(table.isInEANTable("45"));
        EXPECT_FALSE(table.isInEANTable("2*5"));
    }
}

TEST(EANTableTest, CopiesKeepTheirEntries)
{
    auto original = std::make_unique<EANTable>(specificsOf({"123"}), std::vector<EANRangeTable_t>{{"50", "59"}});
    EANTable copy(*original);
    EANTable assigned;
    EXPECT_FALSE(assigned.isInEANTable("123"));
    assigned = *original;
    original.reset();
    for (const EANTable* table : {&copy, &assigned})
    {
        EXPECT_TRUE(table->isInEANTable("123"));
        EXPECT_TRUE(table->isInEANTable("55"));
    }
}

TEST(EANTableTest, IntegerForms)
{
    EXPECT_TRUE(EANTable::checkIfDataInRange(123, 123));
    EXPECT_FALSE(EANTable::checkIfDataInRange(123, 12));
    EXPECT_TRUE(EANTable::checkIfDataBeginsWith(1234, 12));
    EXPECT_FALSE(EANTable::checkIfDataBeginsWith(1234, 13));
    EXPECT_FALSE(EANTable::checkIfDataBeginsWith(12, 123));
}
