/*
 * Checks the wrapper's one-entry cache in front of a counting implementation. The tests cover
 * which calls reach the implementation's get, which calls drop the cached answer, and that a
 * failed lookup is kept as an empty list. CountingControl returns one entry per get, with a weight
 * made from the barcode length and the call count, so a repeated answer would show that the cache
 * served it.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/WeightDatabaseControlInterfaceWrapper.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace {

// Counts get, update and range calls. m_answer is both get's result and whether get adds an entry.
class CountingControl : public WeightDatabaseControlInterface
{
public:
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        ++m_gets;
        if (m_answer)
        {
            WeightDeviationType entry;
            // The first get for "A" gives 1 * 100 + 1 = 101, and each later get gives a different
            // value.
            entry.weight = static_cast<int>(barcode.size()) * 100 + m_gets;
            entry.deviation = 7;
            weights.push_back(entry);
        }
        return m_answer;
    }
    void update(const std::string&, int) override { ++m_updates; }
    void updateOutOfRange(const std::string&, int) override { ++m_updates; }
    void updateBulk(std::vector<std::pair<std::string, int>>) override { ++m_updates; }
    void updatePOSWeightRanges(const std::string&, const std::vector<WeightRangeMinMax>&) override { ++m_ranges; }
    bool remove(const std::string&) override { return true; }
    bool setAddress(const std::string&) override { return true; }
    bool statusIsOK() override { return true; }
    void closeSession() override {}

    int m_gets = 0;
    int m_updates = 0;
    int m_ranges = 0;
    bool m_answer = true;
};

// One step of a cache case, applied to the wrapper in order.
enum Call
{
    GET_A,
    GET_B,
    GET_EMPTY,
    UPDATE_A,
    OUT_OF_RANGE_A,
    BULK_A,
    REMOVE_A,
    RANGES_A
};

struct CacheCase
{
    const char* name;
    std::vector<Call> calls;
    // Expected number of get calls that reach CountingControl for the case.
    int gets; // reaching the implementation
};

TEST(WeightDatabaseControlInterfaceWrapperTest, CacheAnswersTheLatestBarcodeUntilAChange)
{
    // update, out-of-range and remove drop the cached answer, while bulk and range updates keep
    // it. The cache holds one barcode, so A, BB, A reaches the implementation three times. An
    // empty barcode never reaches it.
    const std::vector<CacheCase> cases = {
        {"repeat", {GET_A, GET_A, GET_A}, 1},
        {"update clears", {GET_A, UPDATE_A, GET_A}, 2},
        {"out of range clears", {GET_A, OUT_OF_RANGE_A, GET_A}, 2},
        {"remove clears", {GET_A, REMOVE_A, GET_A}, 2},
        {"bulk keeps", {GET_A, BULK_A, GET_A}, 1},
        {"ranges keep", {GET_A, RANGES_A, GET_A}, 1},
        {"other barcode", {GET_A, GET_B, GET_A}, 3},
        {"empty barcode after start", {GET_EMPTY}, 0},
    };
    for (const CacheCase& c : cases)
    {
        test::ScopedLogDirectory logs;
        CountingControl control;
        WeightDatabaseControlInterfaceWrapper wrapper;
        wrapper.setWeightDatabaseControlInterfaceImplementation(&control);
        // The list starts with three entries, so the size check after each get proves the answer
        // replaces the list instead of being appended.
        std::vector<WeightDeviationType> weights(3);
        for (Call call : c.calls)
        {
            switch (call)
            {
            case GET_A:
                EXPECT_TRUE(wrapper.get("A", weights)) << c.name;
                ASSERT_EQ(1u, weights.size()) << c.name << ": replaced, not appended";
                break;
            case GET_B:
                EXPECT_TRUE(wrapper.get("BB", weights));
                break;
            case GET_EMPTY:
                // The empty barcode is answered true with an emptied list, without calling the
                // implementation.
                EXPECT_TRUE(wrapper.get("", weights));
                EXPECT_TRUE(weights.empty());
                break;
            case UPDATE_A:
                wrapper.update("A", 1);
                break;
            case OUT_OF_RANGE_A:
                wrapper.updateOutOfRange("A", 1);
                break;
            case BULK_A:
                wrapper.updateBulk({{"A", 1}});
                break;
            case REMOVE_A:
                EXPECT_TRUE(wrapper.remove("A"));
                break;
            case RANGES_A:
                wrapper.updatePOSWeightRanges("A", {WeightRangeMinMax()});
                break;
            }
        }
        EXPECT_EQ(c.gets, control.m_gets) << c.name;
        // Range updates are kept by the wrapper in every case and never forwarded.
        EXPECT_EQ(0, control.m_ranges) << c.name << ": ranges never reach the implementation";
    }
}

TEST(WeightDatabaseControlInterfaceWrapperTest, AFailedLookUpIsCachedAsAnEmptyAnswer)
{
    test::ScopedLogDirectory logs;
    CountingControl control;
    control.m_answer = false;
    WeightDatabaseControlInterfaceWrapper wrapper;
    wrapper.setWeightDatabaseControlInterfaceImplementation(&control);
    std::vector<WeightDeviationType> weights;
    // The first, failing get returns false. The second is served from the cache as true with no
    // entries, as the log line shows.
    EXPECT_FALSE(wrapper.get("A", weights));
    EXPECT_TRUE(wrapper.get("A", weights));
    EXPECT_TRUE(weights.empty());
    EXPECT_NE(std::string::npos, logs.text().find("Use cached ranges for barcode=A Range size=0"));
    // Without an implementation the test hooks do nothing.
    wrapper.triggerDatabaseSynchronization("x");
    wrapper.triggerWeightRangeCalculator("x");
}

} // namespace
} // namespace sco
} // namespace zarn
