/*
 * Pins the weight database logic's arithmetic against a fake database: ranges made from learnt
 * weights and from POS min/max pairs, sums of ranges with their size bound and saturation, the
 * search for fitting ranges, the low-weight check, and the barcode form used for database reads
 * and writes. Each test gets a fresh fake and a logic built on it with a default config. The
 * shared base resets the handler statics and pending errors. Results are compared as the text
 * rangesText makes, so a change of that format changes every expectation here.
 */
#include <limits>

#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"
#include "LibUtilities/Source/Barcode.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

typedef std::vector<WeightToleranceType> Ranges;

WeightToleranceType wt(int average, int tolerance)
{
    WeightToleranceType range;
    range.average = average;
    range.tolerance = tolerance;
    return range;
}

// All expectations compare this text, for example "(110, 4), (120, 4)" for two ranges and an empty
// text for none.
std::string text(const Ranges& ranges)
{
    return WeightDatabaseLogic::rangesText(ranges);
}

class WeightDatabaseLogicTest : public WeightSecurityTest
{
protected:
    // The logic takes db's address; db is declared before logic, so it is constructed before
    // logic's constructor runs.
    WeightDatabaseLogicTest() : logic(&db, WeightDatabaseLogicCfg()) {}

    WeightDatabaseFake db;
    WeightDatabaseLogic logic;
};

TEST_F(WeightDatabaseLogicTest, RangesFromLearntWeightsAndPosRanges)
{
    // The barcodes are chosen for edge cases: a zero and a negative deviation, a weight small
    // enough to count as low, and one near the int limit that overflows when doubled.
    db.learn("250", 250, 4);
    db.learn("zero", 250, 0);
    db.learn("low", 8, 1);
    db.learn("neg", 100, -7);
    db.learn("huge", 2000000000, 1);
    struct Case
    {
        std::string barcode;
        unsigned count;
        bool lowWeight;
        std::string expected;
    };
    // Deviation 4 gives tolerance 12 for one article, and four articles give (1000, 24), twice the
    // single tolerance rather than four times. 4,000,000,000 articles give 12 × 63,245.6 ≈ 758,947
    // while the average saturates. Both fit a tolerance that grows with the square root of the
    // count. A low-weight article gains a (0, 0) range, and an unknown barcode gives no range even
    // then.
    const std::vector<Case> cases = {
        {"250", 1, false, "(250, 12)"},
        {"250", 4, false, "(1000, 24)"},
        {"250", 0, false, "(250, 12)"}, // count 0 counts as 1
        {"zero", 1, false, "(250, 0)"},
        {"low", 1, true, "(8, 3), (0, 0)"},
        {"unknown", 1, true, ""},
        {"neg", 1, false, "(100, 0)"},                        // a negative deviation is no tolerance
        {"huge", 2, false, "(2147483647, 4)"},                // saturated, not wrapped
        {"250", 4000000000u, false, "(2147483647, 758947)"}, // count far beyond any basket
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.barcode + " " + std::to_string(c.count));
        Ranges out;
        logic.getCalculatedWeightRanges(c.barcode, 0, c.count, c.lowWeight, out);
        EXPECT_EQ(c.expected, text(out));
    }

    // A POS pair becomes its middle and half-width: 100..120 gives (110, 10) and 100..121 gives
    // (111, 11). A reversed pair keeps min with tolerance 0. The extreme pairs must not overflow.
    const struct
    {
        int min, max;
        std::string expected;
    } posCases[] = {{100, 120, "(110, 10)"},
                    {100, 121, "(111, 11)"},
                    {100, 100, "(100, 0)"},
                    {101, 100, "(101, 0)"},
                    {110, 100, "(110, 0)"},
                    {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "(-1, 2147483647)"},
                    {2147483000, std::numeric_limits<int>::max(), "(2147483324, 324)"}};
    for (const auto& c : posCases)
    {
        Ranges out;
        logic.getCalculatedWeightRangesFromWeightRangeMinMax({minMax(c.min, c.max)}, out);
        EXPECT_EQ(c.expected, text(out)) << c.min << " " << c.max;
    }

    std::vector<WeightRangeMinMax> minMaxes;
    // The min/max form of the learnt "250" range is its average ± tolerance, 250 ± 12.
    logic.getCalculatedWeightRangesMinMax("250", minMaxes);
    ASSERT_EQ(1u, minMaxes.size());
    EXPECT_EQ(238, minMaxes[0].min);
    EXPECT_EQ(262, minMaxes[0].max);
}

TEST_F(WeightDatabaseLogicTest, RangeSumsAndFitting)
{
    // For the same inputs the list form and the two-range form of getWeightRangeSum differ: two
    // tolerances of 10 give 13 against 12, and two tolerances of 2 give 0 in the list form.
    Ranges list = {wt(100, 10)};
    logic.getWeightRangeSum(wt(200, 10), list);
    EXPECT_EQ("(300, 13)", text(list));
    list = {wt(100, 2)};
    logic.getWeightRangeSum(wt(200, 2), list);
    EXPECT_EQ("(300, 0)", text(list));

    WeightToleranceType y = wt(200, 10);
    logic.getWeightRangeSum(wt(100, 10), y);
    EXPECT_EQ(300, y.average);
    EXPECT_EQ(12, y.tolerance); // truncated in the two-range form

    // Summing two lists gives every pairing: each entry of the first list, in order, with each
    // entry of the second. 100 pairs with 10 and 20, then 200 does. An empty target takes the
    // other list as it is.
    list = {wt(10, 3), wt(20, 3)};
    EXPECT_TRUE(logic.getWeightRangeSum(Ranges{wt(100, 3), wt(200, 3)}, list));
    EXPECT_EQ("(110, 4), (120, 4), (210, 4), (220, 4)", text(list));
    Ranges empty;
    EXPECT_TRUE(logic.getWeightRangeSum(Ranges{wt(5, 0)}, empty));
    EXPECT_EQ("(5, 0)", text(empty));

    // A sum that would pass the bound leaves the list as it was.
    Ranges wide(64, wt(1, 0));
    // 64 × 65 = 4,160 sums exceed the bound, so the call returns false and wider keeps its 65
    // entries. 64 × 64 = 4,096 is still accepted.
    Ranges wider(65, wt(1, 0));
    EXPECT_FALSE(logic.getWeightRangeSum(wide, wider));
    EXPECT_EQ(65u, wider.size());
    Ranges bound(64, wt(1, 0));
    EXPECT_TRUE(logic.getWeightRangeSum(wide, bound));
    EXPECT_EQ(4096u, bound.size());

    // Sums saturate.
    list = {wt(std::numeric_limits<int>::max(), 0)};
    logic.getWeightRangeSum(wt(1000, 0), list);
    EXPECT_EQ(std::numeric_limits<int>::max(), list[0].average);

    // 125 lies 5 above the top 120 of (110, 10) and 5 below the bottom 130 of (150, 20). No range
    // fits, the nearest distance 5 goes to deviation, and the returned text lists the ranges
    // searched.
    Ranges fitting;
    int deviation = 0;
    EXPECT_EQ("(110, 10), (150, 20)",
              logic.getFittingWeightRanges(125, {wt(110, 10), wt(150, 20)}, fitting, deviation, false));
    EXPECT_TRUE(fitting.empty());
    EXPECT_EQ(5, deviation);
    // With the last flag true, (110, 10) is put into fitting although 50 lies outside it.
    EXPECT_EQ("(110, 10)", logic.getFittingWeightRanges(50, {wt(110, 10)}, fitting, deviation, true));
    EXPECT_EQ(1u, fitting.size());
    fitting.clear();
    // With no ranges, deviation keeps its start value, the int maximum.
    logic.getFittingWeightRanges(5, {}, fitting, deviation, false);
    EXPECT_EQ(std::numeric_limits<int>::max(), deviation);
    // A negative tolerance fits only its average, never every weight.
    logic.getFittingWeightRanges(400, {wt(100, -1)}, fitting, deviation, false);
    EXPECT_TRUE(fitting.empty());
    // The distance 300 is measured from the average 100 alone.
    EXPECT_EQ(300, deviation);
    // A distance beyond the int range is never nearer than the start value.
    logic.getFittingWeightRanges(std::numeric_limits<int>::min(), {wt(std::numeric_limits<int>::max(), 0)}, fitting,
                                 deviation, false);
    EXPECT_EQ(std::numeric_limits<int>::max(), deviation);
}

TEST_F(WeightDatabaseLogicTest, LowWeightAndWrites)
{
    // With the counts given, "a" learnt at 6 and 9 counts as low weight, "b" learnt at 6 and 11
    // does not, and an unknown barcode is not.
    db.learn("a", 6, 0);
    db.learn("a", 9, 0);
    db.learn("b", 6, 0);
    db.learn("b", 11, 0);
    EXPECT_TRUE(logic.isLowWeightArticle("a", 1));
    EXPECT_FALSE(logic.isLowWeightArticle("b", 0));
    EXPECT_FALSE(logic.isLowWeightArticle("none", 0));
    EXPECT_TRUE(logic.hasStoredWeight("a"));
    EXPECT_FALSE(logic.hasStoredWeight("none"));

    FakeConfigurationInterface rules;
    // Barcode rules are global. Init and the code definition must succeed so that maskVarField
    // changes the priced barcode; otherwise priced and masked would be equal and the checks below
    // would prove nothing.
    ASSERT_TRUE(Barcode::init(&rules));
    ASSERT_TRUE(Barcode::setCodeDefinition("NOSET"));
    const std::string priced = "2312345612342";
    const std::string masked = Barcode::maskVarField(priced);
    ASSERT_NE(priced, masked);
    // Clearing gets leaves only the lookup from hasStoredWeight, showing that the three writes
    // read nothing from the database.
    db.gets.clear();
    logic.updateArticleWeight(priced, 20);
    logic.updateOutOfRangeArticleWeight(priced, 30);
    logic.updatePOSWeightRanges(priced, {});
    logic.hasStoredWeight(priced);
    EXPECT_EQ((std::vector<std::string>{"update " + masked + " 20", "outOfRange " + masked + " 30",
                                        "posRanges " + masked + " 0"}),
              db.writes);
    EXPECT_EQ(std::vector<std::string>{masked}, db.gets);
}

} // namespace
