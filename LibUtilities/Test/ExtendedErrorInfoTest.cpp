/*
 * Tests the store that queues extended error records until a sent message id is bound to them, and
 * then hands them out by that id. Records are filed into one pending queue per category, either
 * ready-made or by code alone. Binding a category to a message id takes the oldest record in that
 * queue. Lookups by id give back the bound record, or a fixed "no information" record when nothing
 * is bound. The fixture checks the store's log lines, and the tests cover the bounds on both the
 * queues and the id map, how duplicate and unknown ids are handled, and use from several threads
 * at once.
 */
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace {

// Index and text pairs, in the order the record's begin and end walk them, so that a whole
// record's values can be compared in one check.
typedef ExtendedErrorInfo::IndexedValues_t Values;

// The description of the fallback record that lookups give when no record is bound to an id.
const char* const kNoInformation = "No error information available for this message id";

// The description is written into the record before it is filed, so that later checks can tell
// records apart by their text as well as by their pointer.
boost::shared_ptr<ExtendedErrorInfo> makeRecord(ExtendedErrorInfo::ExtendedErrorCode_t code,
                                                const std::string& description)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << description;
    return record;
}

void file(const ExtendedErrorInfoLogger& store, ExtendedErrorInfo::ExtendedErrorCode_t code,
          const std::string& description)
{
    store.addPendingExtendedErrorInfo(makeRecord(code, description));
}

// ASSERT_TRUE only leaves this helper, so a null record stops these checks but not the test that
// called it. The fallback must have code and id zero, the fixed text and no values.
void expectNoInformation(const boost::shared_ptr<const ExtendedErrorInfo>& record)
{
    ASSERT_TRUE(record);
    EXPECT_EQ(0, record->m_errorCode);
    EXPECT_EQ(0, record->m_messageId);
    EXPECT_EQ(kNoInformation, record->m_description.str());
    EXPECT_TRUE(record->m_values.empty());
}

// Points the main log at a temp folder, at level TRACE, so that the store's log
// texts can be read back.
class ExtendedErrorInfoTest : public ::testing::Test
{
protected:
    // Main-log lines of this store whose message is exactly `message` at `level`.
    int countLines(Logger::Level level, const std::string& message)
    {
        // For example, a WARNING about id 19 must end with the warning level's text, a space and
        // then the whole message. The component tag must also appear, so that lines written by
        // other parts of the program are not counted.
        const std::string tail = Logger::levelText(level) + " " + message;
        int count = 0;
        for (const std::string& line : m_logs.lines())
        {
            // The size check comes first because compare with a start position past the end throws
            // std::out_of_range.
            if (line.find("LibUtilities ExtendedErrorInfoLogger") != std::string::npos && line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            {
                ++count;
            }
        }
        return count;
    }

    // The log folder lasts for the whole test body. Counts therefore add up over every loop pass
    // and every store a test creates, not just the current one.
    test::ScopedLogDirectory m_logs{Logger::TRACE};
};

TEST_F(ExtendedErrorInfoTest, CodeDecidesCategoryAndWhetherRecordIsFiled)
{
    // Each valid range is checked at both of its ends and at the values just outside them: 1 to 13
    // gives category 1, 100 to 104 gives 2, and 200 to 208 gives 3. Codes 0, 14, 99, 105, 199, 209
    // and -1 fall in no category.
    const struct
    {
        ExtendedErrorInfo::ExtendedErrorCode_t code;
        ExtendedErrorInfo::MessageIdCategory_t category;
    } cases[] = {{-1, 0}, {0, 0},    {1, 1},    {4, 1},    {13, 1},   {14, 0},  {99, 0},
                 {100, 2}, {104, 2}, {105, 0}, {199, 0}, {200, 3}, {208, 3}, {209, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        ExtendedErrorInfo record(c.code);
        EXPECT_EQ(c.category, record.m_category);
        EXPECT_EQ(c.code, record.m_errorCode);
        EXPECT_EQ(0, record.m_messageId);
        EXPECT_EQ("", record.m_description.str());
        EXPECT_EQ(record.begin(), record.end());

        ExtendedErrorInfoLogger store;
        store.addPendingExtendedErrorInfo(c.code);
        // A code with no category files nothing. Binding id 7 in any of the three categories
        // therefore still gives the fallback. The error text includes the code, so each case logs
        // exactly one such line.
        if (c.category == 0)
        {
            EXPECT_EQ(1, countLines(Logger::ERROR, "Invalid error code specified that does not fit into any category: " +
                                                       std::to_string(c.code)));
            for (int category = 1; category <= 3; ++category)
            {
                store.addMessageIdToPendingExtendedErrorInfo(category, 7);
                expectNoInformation(store.getExtendedErrorInfo(7));
            }
        }
        else
        {
            store.addMessageIdToPendingExtendedErrorInfo(c.category, 7);
            EXPECT_EQ(c.code, store.getExtendedErrorInfo(7)->m_errorCode);
        }
    }
}

TEST_F(ExtendedErrorInfoTest, NumberedValuesKeepOrderAndTexts)
{
    ExtendedErrorInfo record(100);
    // Values of any type are kept as text, in the order they were pushed. Repeated indexes, such
    // as index 1 here, are kept as well.
    record.push_back(2, std::string("4006381333931"));
    record.push_back(1, -250);
    record.push_back(3, "text");
    record.push_back(1, 1234567);
    const Values expected = {{2, "4006381333931"}, {1, "-250"}, {3, "text"}, {1, "1234567"}};
    EXPECT_EQ(expected, Values(record.begin(), record.end()));
}

TEST_F(ExtendedErrorInfoTest, BindingTakesOldestPendingRecordOfItsCategory)
{
    // This fills three queues: category 2 holds 100; category 3 holds 205 and then 201; category 1
    // holds 4.
    ExtendedErrorInfoLogger store;
    const auto error = makeRecord(100, "Weight difference does not match any scanned article");
    store.addPendingExtendedErrorInfo(error);
    const auto firstNak = makeRecord(205, "Nak due negative weight on scale");
    store.addPendingExtendedErrorInfo(firstNak);
    store.addPendingExtendedErrorInfo(201);
    const auto abuse = makeRecord(4, "Invalid weight difference detected: 310");
    store.addPendingExtendedErrorInfo(abuse);

    const struct
    {
        ExtendedErrorInfo::MessageIdCategory_t category;
        int32_t messageId;
        ExtendedErrorInfo::ExtendedErrorCode_t expectedCode; // 0: nothing bound
    } cases[] = {{3, 17, 205}, {3, 18, 201}, {3, 19, 0}, {2, 20, 100}, {1, 21, 4}, {1, 22, 0}, {2, 23, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.messageId);
        store.addMessageIdToPendingExtendedErrorInfo(c.category, c.messageId);
        const auto record = store.getExtendedErrorInfo(c.messageId);
        if (c.expectedCode == 0)
        {
            expectNoInformation(record);
        }
        else
        {
            EXPECT_EQ(c.expectedCode, record->m_errorCode);
            EXPECT_EQ(c.messageId, record->m_messageId);
        }
    }
    // The producer's own record is the one handed out.
    EXPECT_EQ(firstNak.get(), store.getExtendedErrorInfo(17).get());
    EXPECT_EQ(error.get(), store.getExtendedErrorInfo(20).get());
    EXPECT_EQ(abuse.get(), store.getExtendedErrorInfo(21).get());
    // Each category logs exactly one warning about an empty queue, at the binding of id 19, 22 or
    // 23.
    for (const char* category : {"3", "1", "2"})
    {
        EXPECT_EQ(1, countLines(Logger::WARNING, std::string("No pending error info available for category: ") + category));
    }
    EXPECT_EQ(1, countLines(Logger::WARNING, "No extended error information available for message id: 19"));
}

TEST_F(ExtendedErrorInfoTest, InvalidCategoryChangesNothing)
{
    // 0, 4 and -1 are all outside the categories 1 to 3. The 203 record is untouched by the bad
    // binding, as the later binding in category 3 shows.
    for (const int category : {0, 4, -1})
    {
        SCOPED_TRACE(category);
        ExtendedErrorInfoLogger store;
        file(store, 203, "Nak due to sending message too frequent");
        store.addMessageIdToPendingExtendedErrorInfo(category, 5);
        EXPECT_EQ(1, countLines(Logger::ERROR, "Invalid category specified: " + std::to_string(category)));
        expectNoInformation(store.getExtendedErrorInfo(5));

        store.addMessageIdToPendingExtendedErrorInfo(3, 5);
        EXPECT_EQ(203, store.getExtendedErrorInfo(5)->m_errorCode);
    }
}

TEST_F(ExtendedErrorInfoTest, LaterBindingReplacesRecordButNotWhatCallerHolds)
{
    ExtendedErrorInfoLogger store;
    file(store, 200, "Nak due to non supported message type");
    store.addMessageIdToPendingExtendedErrorInfo(3, 40);
    // The shared pointer the caller holds keeps the first record alive and unchanged, while the
    // store's entry for id 40 is replaced.
    const auto held = store.getExtendedErrorInfo(40);

    // An empty queue binds nothing, and the earlier record no longer answers
    // for the id: the message sent now has no explanation.
    store.addMessageIdToPendingExtendedErrorInfo(3, 40);
    expectNoInformation(store.getExtendedErrorInfo(40));
    EXPECT_EQ(200, held->m_errorCode);

    file(store, 206, "Nak due to scale error");
    store.addMessageIdToPendingExtendedErrorInfo(3, 40);
    const auto later = store.getExtendedErrorInfo(40);
    EXPECT_EQ(206, later->m_errorCode);
    EXPECT_EQ("Nak due to scale error", later->m_description.str());
    EXPECT_EQ(200, held->m_errorCode);
    EXPECT_EQ("Nak due to non supported message type", held->m_description.str());
}

TEST_F(ExtendedErrorInfoTest, UnknownIdGivesNoInformationRecord)
{
    const struct
    {
        int32_t messageId;
        int warnings;
    } cases[] = {{42, 1}, {-1, 1}, {0, 0}};
    ExtendedErrorInfoLogger store;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.messageId);
        expectNoInformation(store.getExtendedErrorInfo(c.messageId));
        EXPECT_EQ(c.warnings, countLines(Logger::WARNING, "No extended error information available for message id: " +
                                                              std::to_string(c.messageId)));
    }
}

TEST_F(ExtendedErrorInfoTest, RefusalOfRequestWithIdZeroKeepsTheFallBack)
{
    ExtendedErrorInfoLogger store;
    store.addPendingExtendedErrorInfo(201);
    // Id 0 can be bound like any other id. Binding it does not change what unbound ids such as 99
    // get back.
    store.addMessageIdToPendingExtendedErrorInfo(3, 0);

    const auto bound = store.getExtendedErrorInfo(0);
    EXPECT_EQ(201, bound->m_errorCode);
    EXPECT_EQ("Nak due to invalid state", bound->m_description.str());
    expectNoInformation(store.getExtendedErrorInfo(99));
}

TEST_F(ExtendedErrorInfoTest, InvalidStateNakNamesModeAndState)
{
    const struct
    {
        const char* mode;  // nullptr: never reported
        const char* state; // nullptr: never reported
        const char* expectedMode;
        const char* expectedState;
    } cases[] = {{nullptr, nullptr, "SCO", "CLOSED"},
                 {"CASHIER", "OPEN", "CASHIER", "OPEN"},
                 {nullptr, "PAY", "SCO", "PAY"},
                 {"UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expectedMode + std::string("/") + c.expectedState);
        ExtendedErrorInfoLogger store;
        if (c.mode)
        {
            store.setCurrentMode(c.mode);
        }
        if (c.state)
        {
            store.setCurrentState(c.state);
        }
        EXPECT_EQ(c.expectedMode, store.getCurrentMode());
        EXPECT_EQ(c.expectedState, store.getCurrentState());

        // Code 201 filed by code alone gets its own description, plus the current mode at index 1
        // and the current state at index 2.
        store.addPendingExtendedErrorInfo(201);
        store.addMessageIdToPendingExtendedErrorInfo(3, 17);
        const auto record = store.getExtendedErrorInfo(17);
        EXPECT_EQ(201, record->m_errorCode);
        EXPECT_EQ(17, record->m_messageId);
        EXPECT_EQ("Nak due to invalid state", record->m_description.str());
        const Values expected = {{1, c.expectedMode}, {2, c.expectedState}};
        EXPECT_EQ(expected, Values(record->begin(), record->end()));
    }
    // Each of the four passes uses a fresh store, but all of them write to the same log, so each
    // line appears four times.
    EXPECT_EQ(4, countLines(Logger::TRACE, "Adding pending error info: 201, Nak due to invalid state"));
    EXPECT_EQ(4, countLines(Logger::TRACE, "Adding messageId (17) for error info: 201, Nak due to invalid state"));
}

TEST_F(ExtendedErrorInfoTest, OtherCodesFiledByCodeCarryNoText)
{
    ExtendedErrorInfoLogger store;
    store.addPendingExtendedErrorInfo(203);
    store.addMessageIdToPendingExtendedErrorInfo(3, 8);
    const auto record = store.getExtendedErrorInfo(8);
    EXPECT_EQ(203, record->m_errorCode);
    EXPECT_EQ("", record->m_description.str());
    EXPECT_EQ(record->begin(), record->end());
    // The trace line ends in ", " because the description is empty.
    EXPECT_EQ(1, countLines(Logger::TRACE, "Adding pending error info: 203, "));
}

TEST_F(ExtendedErrorInfoTest, FullPendingQueueDropsItsOldest)
{
    // Here the second argument bounds each pending queue, and the first bounds the id map, as the
    // next test shows. Of the five records 200 to 204 filed into a queue of three, 200 and then
    // 201 are dropped.
    ExtendedErrorInfoLogger store(10, 3);
    file(store, 102, "error");
    for (int i = 0; i < 5; ++i)
    {
        file(store, 200 + i, "r" + std::to_string(i));
    }
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many pending error infos for category: 3, dropping the oldest: 200, r0"));
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many pending error infos for category: 3, dropping the oldest: 201, r1"));

    // Ids 1 to 3 take 202, 203 and 204 in turn, so id 4 finds the queue empty. Category 2 still
    // holds its record, because the bound applies to each category separately.
    const std::pair<int32_t, ExtendedErrorInfo::ExtendedErrorCode_t> expected[] = {{1, 202}, {2, 203}, {3, 204}, {4, 0}};
    for (const auto& e : expected)
    {
        store.addMessageIdToPendingExtendedErrorInfo(3, e.first);
        EXPECT_EQ(e.second, store.getExtendedErrorInfo(e.first)->m_errorCode) << e.first;
    }
    store.addMessageIdToPendingExtendedErrorInfo(2, 9);
    EXPECT_EQ(102, store.getExtendedErrorInfo(9)->m_errorCode);
}

TEST_F(ExtendedErrorInfoTest, FullIdMapDropsOldestBinding)
{
    // Traced: ids 10, 11 and 12 fill the map, and binding 13 drops 10. Binding 11 again moves it
    // to the newest place, giving the order 12, 13, 11. Binding 14 then drops 12 rather than 11.
    ExtendedErrorInfoLogger store(3, 100);
    const auto bind = [&store](int32_t id, ExtendedErrorInfo::ExtendedErrorCode_t code) {
        file(store, code, "");
        store.addMessageIdToPendingExtendedErrorInfo(3, id);
    };
    bind(10, 200);
    bind(11, 201);
    bind(12, 202);
    bind(13, 203);
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many message ids with error info, dropping the oldest: 10"));
    expectNoInformation(store.getExtendedErrorInfo(10));

    bind(11, 204); // bound again: now the newest
    bind(14, 205);
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many message ids with error info, dropping the oldest: 12"));

    const std::pair<int32_t, ExtendedErrorInfo::ExtendedErrorCode_t> expected[] = {
        {10, 0}, {11, 204}, {12, 0}, {13, 203}, {14, 205}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(e.second, store.getExtendedErrorInfo(e.first)->m_errorCode) << e.first;
    }
}

TEST_F(ExtendedErrorInfoTest, DefaultBoundsKeepTenThousandIdsAndHundredPending)
{
    // Raising the report level keeps the many trace lines out of the log. The warnings checked
    // below are still written.
    Logger::setReportLevel(Logger::WARNING);
    ExtendedErrorInfoLogger store;
    for (int i = 0; i < 101; ++i)
    {
        file(store, 100, "p" + std::to_string(i));
    }
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many pending error infos for category: 2, dropping the oldest: 100, p0"));
    store.addMessageIdToPendingExtendedErrorInfo(2, 1);
    EXPECT_EQ("p1", store.getExtendedErrorInfo(1)->m_description.str());

    // Id 1, already bound to p1, is bound again first, which makes it the newest. Ids 2 to 10001
    // then make 10001 ids in all, one over the default bound. The last binding drops id 1.
    for (int32_t id = 1; id <= 10001; ++id)
    {
        store.addPendingExtendedErrorInfo(208);
        store.addMessageIdToPendingExtendedErrorInfo(3, id);
    }
    EXPECT_EQ(1, countLines(Logger::WARNING, "Too many message ids with error info, dropping the oldest: 1"));
    EXPECT_EQ(0, store.getExtendedErrorInfo(1)->m_errorCode);
    EXPECT_EQ(208, store.getExtendedErrorInfo(2)->m_errorCode);
    EXPECT_EQ(208, store.getExtendedErrorInfo(10001)->m_errorCode);
}

TEST_F(ExtendedErrorInfoTest, ConcurrentFilingAndBindingLosesAndDuplicatesNothing)
{
    Logger::setReportLevel(Logger::ERROR);
    const int kThreads = 4;
    const int kPerThread = 200;
    // The bounds are large enough that nothing is dropped: 800 records and 1600 ids fit well
    // within them.
    ExtendedErrorInfoLogger store(10000, 10000);
    // All nine threads wait on this flag and then start together, so that filing, binding and
    // setting mode and state overlap as much as possible.
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&store, &go, t] {
            while (!go)
            {
                std::this_thread::yield();
            }
            for (int i = 0; i < kPerThread; ++i)
            {
                file(store, 200 + i % 9, "p" + std::to_string(t) + "-" + std::to_string(i));
            }
        });
        threads.emplace_back([&store, &go, t] {
            while (!go)
            {
                std::this_thread::yield();
            }
            for (int i = 0; i < kPerThread; ++i)
            {
                // A binder may run ahead of the filers and find the queue empty. Those records
                // stay pending for the binding that follows the join.
                store.addMessageIdToPendingExtendedErrorInfo(3, 1000 * (t + 1) + i);
                store.getExtendedErrorInfo(1000 * (t + 1) + i);
            }
        });
    }
    threads.emplace_back([&store, &go] {
        while (!go)
        {
            std::this_thread::yield();
        }
        for (int i = 0; i < kPerThread; ++i)
        {
            store.setCurrentMode(i % 2 ? "CASHIER" : "SCO");
            store.setCurrentState(i % 2 ? "OPEN" : "PAY");
            store.getCurrentMode();
        }
    });
    go = true;
    for (auto& thread : threads)
    {
        thread.join();
    }

    std::vector<int32_t> ids;
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kPerThread; ++i)
        {
            ids.push_back(1000 * (t + 1) + i);
        }
    }
    // After the join, 800 more bindings are enough to empty the queue, because at most 800 records
    // can still be pending. Every filed record therefore ends up bound to some id.
    for (int i = 0; i < kThreads * kPerThread; ++i)
    {
        ids.push_back(100000 + i);
        store.addMessageIdToPendingExtendedErrorInfo(3, ids.back());
    }

    std::multiset<std::string> bound;
    for (const int32_t id : ids)
    {
        const auto record = store.getExtendedErrorInfo(id);
        if (record->m_errorCode != 0)
        {
            EXPECT_EQ(id, record->m_messageId);
            bound.insert(record->m_description.str());
        }
    }
    std::multiset<std::string> filed;
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kPerThread; ++i)
        {
            filed.insert("p" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    // Every filed description is unique. Equal multisets mean each record was bound to exactly one
    // id, with none lost and none bound twice.
    EXPECT_EQ(filed, bound);
}

TEST_F(ExtendedErrorInfoTest, SingletonIsOneStoreForAllThreads)
{
    std::atomic<bool> go(false);
    std::vector<ExtendedErrorInfoLogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
    {
        threads.emplace_back([&go, &seen, t] {
            while (!go)
            {
                std::this_thread::yield();
            }
            // Eight threads ask for the singleton at the same moment, and every one of them must
            // get the same pointer.
            seen[t] = ExtendedErrorInfoLoggerSingleton();
        });
    }
    go = true;
    for (auto& thread : threads)
    {
        thread.join();
    }
    ExtendedErrorInfoLogger* const store = ExtendedErrorInfoLoggerSingleton();
    ASSERT_NE(nullptr, store);
    for (ExtendedErrorInfoLogger* s : seen)
    {
        EXPECT_EQ(store, s);
    }

    // A record filed through one pointer and read back through a new singleton call shows that
    // both reach the same store.
    store->addPendingExtendedErrorInfo(makeRecord(207, "singleton"));
    store->addMessageIdToPendingExtendedErrorInfo(3, 987654);
    EXPECT_EQ("singleton", ExtendedErrorInfoLoggerSingleton()->getExtendedErrorInfo(987654)->m_description.str());
}

} // namespace
} // namespace sco
} // namespace zarn
