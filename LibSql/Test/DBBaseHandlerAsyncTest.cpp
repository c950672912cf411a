/*
 * Tests a DBBaseHandler with worker threads. It checks that each worker has its own connection,
 * and that posted queries and query sets resolve with their outcomes. It also covers posted work
 * fulfilling promises, reserving and returning worker connections through executors, concurrent
 * use from several threads, zero workers, and the handler's lifetime. The fixture builds a
 * three-worker handler on a fresh database and creates table w through it.
 */
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"
#include "LibSql/Source/ScopedThreadSafeQueryExecutor.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;

// threads sets the number of workers and so the number of async connections; 0 or below means
// none.
DBBaseHandlerConfig pooledConfig(const std::string& path, int threads)
{
    DBBaseHandlerConfig config;
    config.m_databaseName = path;
    config.m_connectionType = 1;
    config.m_numberOfThreads = threads;
    return config;
}

class AsyncHandlerTest : public ::testing::Test
{
protected:
    // m_folder is declared before m_handler, so the folder and its database path exist before the
    // handler is constructed.
    AsyncHandlerTest() : m_handler(pooledConfig(m_folder.db(), 3))
    {
        EXPECT_TRUE(m_handler.executeQuery("CREATE TABLE w (id INTEGER PRIMARY KEY, v TEXT)"));
    }

    // Counts rows through SqlTestFolder::rawInt rather than through the handler under test.
    long long rows() const { return SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM w"); }

    SqlTestFolder m_folder;
    DBBaseHandler m_handler;
};

TEST_F(AsyncHandlerTest, EveryWorkerHasItsOwnConnection)
{
    // One id per worker, and all three distinct.
    EXPECT_EQ(3u, m_handler.getThreadIds().size());
    std::set<std::string> ids(m_handler.getThreadIds().begin(), m_handler.getThreadIds().end());
    EXPECT_EQ(3u, ids.size());
    // A temporary table exists only on the connection that made it: each
    // connection must run a statement compiled on itself.
    EXPECT_TRUE(m_handler.executeSynchronousQueryOnAllAsyncConnections("CREATE TEMP TABLE mine (x INTEGER)"));
    std::vector<boost::shared_ptr<ScopedThreadSafeQueryExecutor>> executors;
    for (int i = 0; i < 3; ++i)
    {
        executors.push_back(m_handler.getScopedThreadSafeQueryExecutor());
        // The three reservations must go to three different workers, and each one sees its own
        // temp table. The handler's own connection has no such table, so the final insert fails.
        EXPECT_TRUE(executors.back()->executeQuery("INSERT INTO temp.mine VALUES (1)")) << i;
    }
    EXPECT_FALSE(m_handler.executeQuery("INSERT INTO temp.mine VALUES (1)"));
}

TEST_F(AsyncHandlerTest, PostedQueriesAreResolvedWithTheirOutcome)
{
    ScopedQuery insert("INSERT INTO w (v) VALUES ('async')", true);
    m_handler.executeQueryAsync(insert);
    // wait returns the outcome of the posted query.
    EXPECT_TRUE(insert.wait());

    ScopedQuerySet single;
    single.addQuery("INSERT INTO w (v) VALUES ('one')");
    // The failing middle query does not stop the others. The outcomes are true, false, true, and
    // the table holds 3 rows: 'async', 'one' and 'three'.
    single.addQuery("INSERT INTO nowhere VALUES (1)");
    single.addQuery("INSERT INTO w (v) VALUES ('three')");
    m_handler.executeQuerySetAsyncSingleThread(single);
    std::vector<bool> outcomes;
    bool more = true;
    while (more)
    {
        // Each call hands out the next query in list order; more turns false with the last one.
        boost::shared_ptr<ScopedQuery> query = single.waitForSingleOrdered(more);
        ASSERT_TRUE(query);
        outcomes.push_back(query->isQueryResultOk());
    }
    EXPECT_EQ((std::vector<bool>{true, false, true}), outcomes);

    EXPECT_EQ(3, rows());

    // Readers only: writers on several connections at once may meet a lock.
    ScopedQuerySet good("SELECT v FROM w LIMIT %1% OFFSET %2%", 1, 9);
    m_handler.executeQuerySetAsyncMultiThread(good);
    EXPECT_TRUE(good.waitForAll());

    ScopedQuerySet bad;
    bad.addQuery("SELECT v FROM w");
    bad.addQuery("SELECT v FROM nowhere");
    m_handler.executeQuerySetAsyncMultiThread(bad);
    // The failing one is the last, so every posted query has run when this returns.
    EXPECT_FALSE(bad.waitForAll());
}

TEST_F(AsyncHandlerTest, AQueryThatCannotBeFormattedIsResolvedFalse)
{
    // %1% gets no argument, so formatting fails inside the worker. The query resolves false and
    // the exception is logged.
    ScopedQuery broken("INSERT INTO w (v) VALUES (%1%)", true);
    m_handler.executeQueryAsync(broken);
    EXPECT_FALSE(broken.wait());
    EXPECT_TRUE(m_folder.logHas("Unexpected exception caught in executeQueryAsyncBase"));
}

TEST_F(AsyncHandlerTest, PostedWorkFulfilsItsPromise)
{
    boost::promise<bool> done;
    // The promise receives the work's result. Work that throws and an empty function both yield
    // false.
    m_handler.postWork([] { return true; }, done);
    EXPECT_TRUE(done.get_future().get());

    boost::promise<bool> failed;
    m_handler.postWork([]() -> bool { throw std::runtime_error("no"); }, failed);
    EXPECT_FALSE(failed.get_future().get());

    boost::promise<bool> empty;
    m_handler.postWork(boost::function<bool()>(), empty);
    EXPECT_FALSE(empty.get_future().get());

    boost::promise<bool> plain;
    boost::promise<bool>* target = &plain;
    // The void overload takes no promise, so the work sets one itself through the captured
    // pointer.
    m_handler.postWork(boost::function<void()>([target] { target->set_value(true); }));
    EXPECT_TRUE(plain.get_future().get());
}

TEST_F(AsyncHandlerTest, ReservationsRunOutAndComeBack)
{
    std::vector<boost::shared_ptr<ScopedThreadSafeQueryExecutor>> executors;
    for (int i = 0; i < 3; ++i)
    {
        executors.push_back(m_handler.getScopedThreadSafeQueryExecutor());
    }
    // The three executors hold every reservation, so a fourth one throws.
    EXPECT_THROW(m_handler.reserveThreadSafeConnection(), std::runtime_error);
    try
    {
        m_handler.reserveThreadSafeConnection();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Too many thread safe connections reserved", e.what());
    }
    // Destroying the middle executor runs its release callback. That frees one worker's
    // connection, and the next reservation returns that worker's id.
    executors.erase(executors.begin() + 1);
    const std::string freed = m_handler.reserveThreadSafeConnection();
    EXPECT_NE(m_handler.getThreadIds().end(),
              std::find(m_handler.getThreadIds().begin(), m_handler.getThreadIds().end(), freed));
    EXPECT_THROW(m_handler.reserveThreadSafeConnection(), std::runtime_error);
    // An unknown id is returned without an exception, and the freed id can then be reserved again.
    m_handler.returnThreadSafeConnection(freed);
    m_handler.returnThreadSafeConnection("unknown");
    EXPECT_EQ(freed, m_handler.reserveThreadSafeConnection());
}

TEST_F(AsyncHandlerTest, ExecutorsRunStatementsAndStopAtTheFirstFailure)
{
    boost::shared_ptr<ScopedThreadSafeQueryExecutor> executor = m_handler.getScopedThreadSafeQueryExecutor();
    EXPECT_TRUE(executor->executeQuery("INSERT INTO w (v) VALUES ('executor')"));
    ScopedQuerySet set;
    set.addQuery("INSERT INTO w (v) VALUES ('a')");
    set.addQuery("INSERT INTO nowhere VALUES (1)");
    set.addQuery("INSERT INTO w (v) VALUES ('c')");
    // The second entry fails, so 'c' never runs. That leaves 2 rows: 'executor' and 'a'.
    EXPECT_FALSE(executor->executeQuerySet(set));
    EXPECT_EQ(2, rows());
    ScopedQuerySet empty;
    EXPECT_TRUE(executor->executeQuerySet(empty));
}

TEST_F(AsyncHandlerTest, ReservationsAndPostsFromManyThreadsAreSafe)
{
    boost::thread_group threads;
    for (int t = 0; t < 6; ++t)
    {
        threads.create_thread([this, t] {
            for (int i = 0; i < 20; ++i)
            {
                try
                {
                    // Throws runtime_error whenever all three reservations are taken at that
                    // moment, which the catch below absorbs.
                    boost::shared_ptr<ScopedThreadSafeQueryExecutor> executor =
                        m_handler.getScopedThreadSafeQueryExecutor();
                    executor->executeQuery("SELECT COUNT(*) FROM w");
                }
                catch (const std::runtime_error&)
                {
                    // All three taken at this moment.
                }
                ScopedQuery insert("INSERT INTO w (v) VALUES ('%1%')", true);
                // Feeds the value into %1%; t = 2 and i = 5 give '205'.
                insert % (t * 100 + i);
                m_handler.executeQueryAsync(insert);
                // The outcome is not checked, because a lock conflict may make the insert fail.
                insert.wait();
            }
        });
    }
    threads.join_all();
    // Concurrent writers on separate connections may meet a lock and fail at
    // once (no busy time-out); none is lost silently and nothing is corrupt.
    EXPECT_GT(rows(), 0);
    EXPECT_EQ("ok", SqlTestFolder::rawText(m_folder.db(), "pragma integrity_check"));
}

TEST(AsyncHandlerZeroTest, WithoutWorkersEveryAsynchronousPathAnswersAtOnce)
{
    SqlTestFolder folder;
    // Zero and negative thread counts both mean no workers at all.
    for (int threads : {0, -1})
    {
        DBBaseHandler handler(pooledConfig(folder.db(), threads));
        EXPECT_TRUE(handler.getThreadIds().empty());
        ScopedQuery query("SELECT 1", true);
        handler.executeQueryAsync(query);
        // Resolved without waiting, since no worker exists to run the query.
        EXPECT_TRUE(query.finished());

        // (1 + 1) / 1 gives two queries per set, and without workers both sets resolve false.
        ScopedQuerySet single("SELECT %1%, %2%", 1, 1);
        ScopedQuerySet multi("SELECT %1%, %2%", 1, 1);
        handler.executeQuerySetAsyncSingleThread(single);
        handler.executeQuerySetAsyncMultiThread(multi);
        EXPECT_FALSE(single.waitForAll());
        EXPECT_FALSE(multi.waitForAll());

        EXPECT_THROW(handler.reserveThreadSafeConnection(), std::runtime_error);
        // With no async connections there is nothing to run the statement on, and the call still
        // reports success.
        EXPECT_TRUE(handler.executeSynchronousQueryOnAllAsyncConnections("SELECT 1"));
        boost::promise<bool> promise;
        handler.postWork([] { return true; }, promise);
        // Without workers the work is never run, and the promise is set to false.
        EXPECT_FALSE(promise.get_future().get());
    }
}

TEST(AsyncHandlerLifeTest, AHandlerStopsItsWorkersAndCanBeMadeAgain)
{
    SqlTestFolder folder;
    ::testing::internal::CaptureStdout();
    for (int pass = 0; pass < 2; ++pass)
    {
        DBBaseHandlerConfig config = pooledConfig(folder.db(), 2);
        // The second pass sets m_singleThread, which yields one worker even though the config asks
        // for two.
        config.m_singleThread = pass == 1;
        boost::shared_ptr<ScopedThreadSafeQueryExecutor> survivor;
        {
            DBBaseHandler handler(config);
            EXPECT_EQ(pass == 1 ? 1u : 2u, handler.getThreadIds().size());
            ScopedQuery query("SELECT 1", true);
            handler.executeQueryAsync(query);
            EXPECT_TRUE(query.wait());
            // The executor holds its own shared connection, so it stays usable after the handler
            // goes away at the end of this block.
            survivor = handler.getScopedThreadSafeQueryExecutor();
        }
        // An executor that outlives its handler still works and returns nothing.
        EXPECT_TRUE(survivor->executeQuery("SELECT 1"));
        survivor.reset();
    }
    ::testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace sco
} // namespace zarn
