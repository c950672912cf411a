/*
 * Runs queries and arbitrary work on the worker pool. Each posted job finds its connection by
 * formatting the current thread's handle the way the pool recorded it, locks that connection,
 * executes through executeQueryBase and resolves the caller's query or promise, also when an
 * exception occurs. With no worker, the asynchronous entry points resolve false at once instead of
 * posting. The per-thread connections can also be reserved one at a time for a
 * ScopedThreadSafeQueryExecutor, whose release function reaches the reservation table only while
 * that table still exists.
 */
#include "LibSql/Source/DBBaseHandler.h"

#include <pthread.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/lock_types.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DatabaseConnectionBase.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"
#include "LibSql/Source/ScopedThreadSafeQueryExecutor.h"

// The handler's worker pool, its per-thread connections and their reservations.

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "DBHandler";

// The same text the worker pool records for each of its threads.
std::string thisWorkerIdentifier()
{
    // The key is pthread_self in hex, so a call from a thread outside the pool finds no
    // connection.
    std::ostringstream id;
    id << std::hex << static_cast<unsigned long>(pthread_self());
    return id.str();
}

void resolveQuietly(ScopedQuery& query, bool value)
{
    // Any exception from resolve is dropped so that a catch handler cannot throw out of the worker
    // job.
    try
    {
        query.resolve(value);
    }
    catch (...)
    {
        // Already resolved: the outcome stands.
    }
}

} // namespace

bool DBBaseHandler::asynchronousPathsEnabled() const
{
    // A pool without threads would never resolve what is posted to it.
    return m_config.m_numberOfThreads > 0 && !getThreadIds().empty();
}

// Returns empty, with an error log, when called from a thread that is not a worker or whose
// connection was never created.
boost::shared_ptr<DatabaseConnectionBase> DBBaseHandler::connectionOfThisWorker() const
{
    const auto it = m_asyncConnections.find(thisWorkerIdentifier());
    if (it == m_asyncConnections.end())
    {
        SCO_LOG(kComponent, ERROR) << "No database connection for worker thread " << thisWorkerIdentifier();
        return boost::shared_ptr<DatabaseConnectionBase>();
    }
    return it->second;
}

void DBBaseHandler::executeQueryAsync(ScopedQuery& query)
{
    if (!asynchronousPathsEnabled())
    {
        query.resolve(false);
        return;
    }
    // The posted job keeps a raw pointer to the caller's query, so the query must outlive the job;
    // the caller learns the outcome through the query's resolution.
    ScopedQuery* target = &query;
    boost::asio::post(*m_ioService, [this, target]() { executeQueryAsyncBase(*target); });
}

void DBBaseHandler::executeQuerySetAsyncSingleThread(ScopedQuerySet& set)
{
    if (!asynchronousPathsEnabled())
    {
        for (const boost::shared_ptr<ScopedQuery>& query : set)
        {
            query->resolve(false);
        }
        return;
    }
    // The whole set goes to one worker, which runs its queries in order on its own connection.
    ScopedQuerySet* target = &set;
    boost::asio::post(*m_ioService, [this, target]() { executeQuerySetAsyncSingleThreadBase(*target); });
}

void DBBaseHandler::executeQuerySetAsyncMultiThread(ScopedQuerySet& set)
{
    if (!asynchronousPathsEnabled())
    {
        for (const boost::shared_ptr<ScopedQuery>& query : set)
        {
            query->resolve(false);
        }
        return;
    }
    // Each query is posted on its own, so the queries may run on different workers and in any
    // order, each under its own connection's lock.
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        ScopedQuery* target = query.get();
        boost::asio::post(*m_ioService, [this, target]() { executeQueryAsyncBase(*target); });
    }
}

void DBBaseHandler::executeQueryAsyncBase(ScopedQuery& query)
{
    try
    {
        const boost::shared_ptr<DatabaseConnectionBase> connection = connectionOfThisWorker();
        if (!connection)
        {
            query.resolve(false);
            return;
        }
        // The mutex is held through execution and resolve, so another user of the same connection
        // that locks it waits until the query is resolved.
        boost::unique_lock<boost::mutex> lock;
        connection->lockMutex(lock);
        const bool result = executeQueryBase(connection->getRawConnectionPtr(), query, m_config.m_verbose,
                                             m_config.m_printExecutionTime);
        query.resolve(result);
    }
    catch (const std::exception& e)
    {
        // The caller waits on the query: it must be resolved whatever happened.
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQueryAsyncBase: " << e.what();
        resolveQuietly(query, false);
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQueryAsyncBase";
        resolveQuietly(query, false);
    }
}

void DBBaseHandler::executeQuerySetAsyncSingleThreadBase(ScopedQuerySet& set)
{
    // The connection is locked once for the whole set, so no other locking user of it interleaves
    // with these queries.
    const boost::shared_ptr<DatabaseConnectionBase> connection = connectionOfThisWorker();
    boost::unique_lock<boost::mutex> lock;
    if (connection)
    {
        connection->lockMutex(lock);
    }
    // Without a connection each query is still resolved, with false, and an exception fails only
    // its own query while the rest still run.
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        try
        {
            // The short-circuit skips executeQueryBase when there is no connection, giving false.
            const bool result = connection && executeQueryBase(connection->getRawConnectionPtr(), *query,
                                                               m_config.m_verbose, m_config.m_printExecutionTime);
            query->resolve(result);
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQuerySetAsyncSingleThreadBase: "
                                       << e.what();
            resolveQuietly(*query, false);
        }
        catch (...)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQuerySetAsyncSingleThreadBase";
            resolveQuietly(*query, false);
        }
    }
}

void DBBaseHandler::postWork(boost::function<void()> work)
{
    // Without workers the job is dropped, not run on the caller's thread, and the caller gets no
    // signal beyond the warning.
    if (getThreadIds().empty())
    {
        SCO_LOG(kComponent, WARNING) << "No worker thread, posted work dropped";
        return;
    }
    boost::asio::post(*m_ioService, work);
}

void DBBaseHandler::postWork(boost::function<bool()> work, boost::promise<bool>& promise)
{
    // Without workers the promise is set false at once, so a waiting future does not block
    // forever.
    if (getThreadIds().empty())
    {
        SCO_LOG(kComponent, WARNING) << "No worker thread, posted work not run";
        promise.set_value(false);
        return;
    }
    // The work is copied into the job, but the promise is held by pointer and must outlive the
    // job.
    boost::promise<bool>* target = &promise;
    boost::asio::post(*m_ioService, [this, work, target]() { executeWorkAsyncBase(work, *target); });
}

void DBBaseHandler::executeWorkAsyncBase(boost::function<bool()> work, boost::promise<bool>& promise)
{
    bool result = false;
    try
    {
        result = work();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeWorkAsyncBase: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeWorkAsyncBase";
    }
    // set_value on a promise that is already satisfied throws; that is logged instead of escaping
    // the worker.
    try
    {
        promise.set_value(result);
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeWorkAsyncBase: promise already set";
    }
}

// Runs on the caller's thread and takes each connection's mutex in map order, so a worker busy on
// that connection delays the loop. Connections done before a failure keep their effects; an empty
// map gives true.
bool DBBaseHandler::executeSynchronousQueryOnAllAsyncConnections(ScopedQuery& query)
{
    for (const auto& entry : m_asyncConnections)
    {
        boost::unique_lock<boost::mutex> lock;
        entry.second->lockMutex(lock);
        DatabaseConnectionBase* connection = entry.second->getRawConnectionPtr();
        // Each connection runs its own statement: a statement belongs to the
        // connection that compiled it.
        if (connection == nullptr || !connection->prepareQuery(query))
        {
            SCO_LOG(kComponent, WARNING) << "SQL Query preparation failed: " << query.getFormattedQuery();
            return false;
        }
        if (!executeQueryBase(connection, query, m_config.m_verbose, m_config.m_printExecutionTime))
        {
            return false;
        }
    }
    return true;
}

bool DBBaseHandler::executeSynchronousQueryOnAllAsyncConnections(const char* text)
{
    ScopedQuery query(text, true);
    return executeSynchronousQueryOnAllAsyncConnections(query);
}

// A connection counts as free when its identifier is absent from the table, and map order decides
// which free one is taken. Reserving does not take the connection from its worker; both use it
// under its mutex.
std::string DBBaseHandler::reserveThreadSafeConnection()
{
    boost::lock_guard<boost::mutex> guard(m_reservations->mutex);
    for (const auto& entry : m_asyncConnections)
    {
        if (m_reservations->reserved.find(entry.first) == m_reservations->reserved.end())
        {
            m_reservations->reserved[entry.first] = true;
            std::cout << "Reserved connection id: " << entry.first << std::endl;
            return entry.first;
        }
    }
    throw std::runtime_error("Too many thread safe connections reserved");
}

// Static so the executor's release function can call it with only the shared table; erasing an
// unknown or already returned identifier does nothing.
void DBBaseHandler::returnConnection(const boost::shared_ptr<Reservations>& reservations,
                                     const std::string& identifier)
{
    std::cout << "Returned connection id: " << identifier << std::endl;
    boost::lock_guard<boost::mutex> guard(reservations->mutex);
    reservations->reserved.erase(identifier);
}

void DBBaseHandler::returnThreadSafeConnection(const std::string& identifier)
{
    returnConnection(m_reservations, identifier);
}

boost::shared_ptr<ScopedThreadSafeQueryExecutor> DBBaseHandler::getScopedThreadSafeQueryExecutor()
{
    const std::string identifier = reserveThreadSafeConnection();
    // A weak pointer, so an executor does not keep the table alive: after the handler's table is
    // freed the lock below fails and the return is skipped.
    const boost::weak_ptr<Reservations> reservations = m_reservations;
    boost::function<void()> release = [reservations, identifier]() {
        const boost::shared_ptr<Reservations> table = reservations.lock();
        if (table)
        {
            returnConnection(table, identifier);
        }
    };
    // The lookup always finds the entry, since the identifier came from iterating this map.
    return boost::make_shared<ScopedThreadSafeQueryExecutor>(m_config, m_asyncConnections[identifier], release);
}

} // namespace sco
} // namespace zarn
