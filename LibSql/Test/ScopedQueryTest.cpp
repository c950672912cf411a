/*
 * Tests ScopedQuery's text handling, which follows boost::format: tabs are removed on request, %%
 * becomes %, positional %N% directives are filled by operator%, and format errors are thrown.
 * Other tests check what a query answers when it has no result, that a copy shares the result but
 * gets its own uuid, and the one-shot promise each query resolves and waits on. The ScopedQuerySet
 * tests cover generating paged queries from a step and a total, sharing queries between sets, and
 * the two ways of waiting.
 */
#include <sstream>
#include <string>
#include <vector>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/SQLite3/SQLite3QueryResult.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

TEST(ScopedQueryTest, TextsAreFormattedAsBoostFormatDoes)
{
    struct Case
    {
        const char* text;
        bool removeTabs;
        const char* expected;
    };
    // Tabs are removed only when the flag is true, %% collapses to %, and a newline is kept.
    const Case cases[] = {
        {"SELECT\ta\tFROM t", true, "SELECTaFROM t"},
        {"SELECT\ta", false, "SELECT\ta"},
        {"LIKE '0%%'", true, "LIKE '0%'"},
        {"SELECT 1;\nSELECT 2", true, "SELECT 1;\nSELECT 2"},
    };
    for (const Case& c : cases)
    {
        ScopedQuery query(c.text, c.removeTabs);
        EXPECT_EQ(c.expected, query.getFormattedQuery()) << c.text;
    }
}

TEST(ScopedQueryTest, ArgumentsFillTheDirectivesInOrder)
{
    ScopedQuery query("SELECT * FROM %1% LIMIT %2% OFFSET %3%", true);
    // Arguments fill the directives in the order of the operator% calls: %1% is weights, %2% is 50
    // and %3% is 100.
    query % std::string("weights") % 50 % 100;
    EXPECT_EQ("SELECT * FROM weights LIMIT 50 OFFSET 100", query.getFormattedQuery());
    std::ostringstream stream;
    // Streaming a query writes its formatted text.
    stream << query;
    EXPECT_EQ(query.getFormattedQuery(), stream.str());
}

TEST(ScopedQueryTest, AssignmentAppendsAndTextAfterTheFirstArgumentIsNotFormatted)
{
    ScopedQuery query("SELECT a ", true);
    // Assigning text appends it to the existing text. The tab is removed because the query was
    // made with removeTabs true.
    query = "FROM\tt";
    EXPECT_EQ("SELECT a FROMt", query.getFormattedQuery());

    ScopedQuery formatted("SELECT %1%", true);
    formatted % 7;
    // Once an argument has been supplied, text appended later is dropped, so the result is only
    // "SELECT 7".
    formatted.append(" WHERE x = 1");
    EXPECT_EQ("SELECT 7", formatted.getFormattedQuery());

    // An early look at an empty query does not fix its text at "".
    ScopedQuery late;
    EXPECT_EQ("", late.getFormattedQuery());
    // A default-constructed query takes its whole text by assignment, and 3 then fills %1%.
    late = "SELECT %1% FROM t";
    late % 3;
    EXPECT_EQ("SELECT 3 FROM t", late.getFormattedQuery());

    ScopedQuery joined("SELECT 1 ", true);
    ScopedQuery other("UNION SELECT %1%", true);
    other % 2;
    // Appending another query adds that query's formatted text, here "UNION SELECT 2".
    joined.append(other);
    EXPECT_EQ("SELECT 1 UNION SELECT 2", joined.getFormattedQuery());
}

TEST(ScopedQueryTest, UnformattableTextsRaise)
{
    // A % followed by a space is not a valid boost::format directive, so formatting throws
    // format_error.
    ScopedQuery lonePercent("SELECT 5 % 2", true);
    EXPECT_THROW(lonePercent.getFormattedQuery(), boost::io::format_error);
    // Two directives with only one argument also throw when the text is formatted.
    ScopedQuery missingArgument("SELECT %1%, %2%", true);
    missingArgument % 1;
    EXPECT_THROW(missingArgument.getFormattedQuery(), boost::io::format_error);
}

TEST(ScopedQueryTest, WithoutAResultEveryReadGivesItsFixedAnswer)
{
    // This query is never prepared or executed, so it has no result. Every call below gives false,
    // null, zero or an empty string.
    ScopedQuery query("SELECT 1", true);
    int i = 0;
    float f = 0;
    std::string s;
    EXPECT_FALSE(query.bindParameter(1, 1));
    EXPECT_FALSE(query.bindParameter(1, 1.0f));
    EXPECT_FALSE(query.bindParameter(1, std::string("x")));
    EXPECT_FALSE(query.getValue(0, 0, i));
    EXPECT_FALSE(query.getValue(0, 0, f));
    EXPECT_FALSE(query.getValue(0, 0, s));
    EXPECT_EQ(nullptr, query.getValue(0, 0));
    EXPECT_FALSE(query.isQueryResultOk());
    EXPECT_EQ(0, query.getNumberOfRows());
    EXPECT_EQ(0, query.getNumberOfColumns());
    EXPECT_EQ(nullptr, query.getNumberOfAffectedRows());
    EXPECT_EQ("", query.getValueForInsert(0, 0, DatabaseConnectionBase::SQL_VARIABLE_NONE));
}

TEST(ScopedQueryTest, CopiesShareTheResultAndGetTheirOwnIdentity)
{
    test::SqlTestFolder folder;
    SQLite3Database db(folder.db());
    ScopedQuery create("CREATE TABLE t (id INTEGER)", true);
    db.executeQuery(create);
    ScopedQuery insert("INSERT INTO t VALUES (:id)", true);
    ASSERT_TRUE(db.prepareQuery(insert));
    ASSERT_TRUE(insert.bindParameter(1, 4));
    db.executeQuery(insert);
    ASSERT_TRUE(insert.isQueryResultOk());
    {
        // The copy shares the executed statement and is destroyed at the end of this block.
        ScopedQuery copy(insert);
        EXPECT_EQ(insert.getResult(), copy.getResult());
        EXPECT_NE(insert.getUuid(), copy.getUuid());
        // 36 characters is the hyphenated text form of a UUID.
        EXPECT_EQ(36u, copy.getUuid().size());
    }
    // The copy's end reset the shared statement: prepared, bindings cleared.
    auto* result = dynamic_cast<SQLite3QueryResult*>(insert.getResult().get());
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(SQLite3QueryResult::PREPARED, result->getState());
    // The bindings were cleared, so this execution inserts a NULL id, which the count below finds.
    db.executeQuery(insert);
    EXPECT_EQ(1, test::SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM t WHERE id IS NULL"));
}

TEST(ScopedQueryTest, ThePromiseIsResolvedOnceAndTakenOnce)
{
    ScopedQuery query;
    EXPECT_FALSE(query.getUuid().empty());
    // resolve is called from another thread; wait blocks until it runs and returns the resolved
    // value.
    boost::thread worker([&query] { query.resolve(true); });
    EXPECT_TRUE(query.wait());
    worker.join();
    // A second resolve throws promise_already_satisfied, and a second wait throws
    // future_already_retrieved because the future can be taken only once.
    EXPECT_THROW(query.resolve(false), boost::promise_already_satisfied);
    EXPECT_THROW(query.wait(), boost::future_already_retrieved);

    ScopedQuery other;
    other.resolve(false);
    // finished is true once the query is resolved, even though nobody has waited on it.
    EXPECT_TRUE(other.finished());
}

// Collects the formatted texts in the set's iteration order.
std::vector<std::string> formatted(ScopedQuerySet& set)
{
    std::vector<std::string> texts;
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        texts.push_back(query->getFormattedQuery());
    }
    return texts;
}

TEST(ScopedQuerySetTest, GeneratedQueriesCoverTheTotalInSteps)
{
    struct Case
    {
        int step;
        int total;
        std::vector<std::string> expected;
    };
    // Offsets start at 0 and grow by step while they are at most total, so 250 with step 100 gives
    // 0, 100 and 200, while 300 also includes 300. A total of 0 gives a single query, a negative
    // total gives none, and a step of 0 or less gives none. The tab in the template is removed.
    const Case cases[] = {
        {100, 250, {"100 0", "100 100", "100 200"}},
        {100, 300, {"100 0", "100 100", "100 200", "100 300"}},
        {50, 0, {"50 0"}},
        {10, -20, {}},
        {0, 100, {}},
        {-5, 100, {}},
    };
    for (const Case& c : cases)
    {
        ScopedQuerySet set("%1%\t %2%", c.step, c.total);
        EXPECT_EQ(c.expected, formatted(set)) << c.step << " " << c.total;
    }
    // The folder is created here so that the zero-step case below logs into it.
    test::SqlTestFolder folder;
    ScopedQuerySet zero("%1% %2%", 0, 10);
    EXPECT_TRUE(folder.logHas("Query set not generated, step must be above 0: 0"));

    // The set is built from the query's formatted text: its directives are escaped.
    ScopedQuery base("LIMIT %%1%% OFFSET %%2%%", true);
    // The base formats to "LIMIT %1% OFFSET %2%"; step 5 with total 5 gives offsets 0 and 5.
    ScopedQuerySet fromQuery(base, 5, 5);
    EXPECT_EQ((std::vector<std::string>{"LIMIT 5 OFFSET 0", "LIMIT 5 OFFSET 5"}), formatted(fromQuery));
}

TEST(ScopedQuerySetTest, SetsShareTheirQueries)
{
    auto shared = boost::make_shared<ScopedQuery>("SELECT 1", true);
    ScopedQuerySet first;
    first.addQuery(shared);
    first.addQuery("SELECT\t2");
    // A null pointer is not added, so the set holds two queries.
    first.addQuery(boost::shared_ptr<ScopedQuery>());
    ScopedQuerySet second;
    // second takes the same shared pointers as first, not copies of the queries.
    second.addQuerySet(first);
    EXPECT_EQ(2u, second.size());
    EXPECT_EQ(shared, *second.begin());
    // A query added from plain text also has its tab removed.
    EXPECT_EQ((std::vector<std::string>{"SELECT 1", "SELECT2"}), formatted(second));
}

TEST(ScopedQuerySetTest, WaitForAllStopsAtTheFirstFalse)
{
    ScopedQuerySet set;
    for (int i = 0; i < 3; ++i)
    {
        set.addQuery("SELECT 1");
    }
    // The first query resolves true and the second false.
    auto it = set.begin();
    (*it)->resolve(true);
    (*++it)->resolve(false);
    // The third is never resolved: waiting for it would hang.
    EXPECT_FALSE(set.waitForAll());

    ScopedQuerySet empty;
    // An empty set has nothing to wait for and gives true.
    EXPECT_TRUE(empty.waitForAll());
    ScopedQuerySet good;
    good.addQuery("SELECT 1");
    (*good.begin())->resolve(true);
    EXPECT_TRUE(good.waitForAll());
}

TEST(ScopedQuerySetTest, OrderedWaitingHandsOutTheQueriesInListOrder)
{
    bool more = true;
    ScopedQuerySet empty;
    // An empty set gives a null pointer and sets more to false.
    EXPECT_FALSE(empty.waitForSingleOrdered(more));
    EXPECT_FALSE(more);

    ScopedQuerySet set;
    set.addQuery("SELECT 1");
    set.addQuery("SELECT 2");
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        query->resolve(true);
    }
    boost::shared_ptr<ScopedQuery> first = set.waitForSingleOrdered(more);
    // more stays true while queries remain after the one returned, and turns false with the last.
    EXPECT_TRUE(more);
    ASSERT_TRUE(first);
    EXPECT_EQ("SELECT 1", first->getFormattedQuery());
    boost::shared_ptr<ScopedQuery> second = set.waitForSingleOrdered(more);
    EXPECT_FALSE(more);
    ASSERT_TRUE(second);
    EXPECT_EQ("SELECT 2", second->getFormattedQuery());
    EXPECT_FALSE(set.waitForSingleOrdered(more));
}

} // namespace
} // namespace sco
} // namespace zarn
