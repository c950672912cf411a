/*
 * Implements the synchronous side of the handler. The constructor opens one SQLite connection for
 * the owner's calls and one per worker thread, keyed by the pool's thread identifiers, and the
 * destructor stops the workers before any connection closes. Each execution goes through
 * executeQueryBase, which logs, can time and print, runs the statement and reports failure on
 * standard error. The rollback family wraps a boolean work function in a named save point, so a
 * failing or throwing work is undone and the save point is then released. Backups are handed to
 * the main connection with the handler's settings.
 */
#include "LibSql/Source/DBBaseHandler.h"

#include <iostream>
#include <memory>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBHelper.h"
#include "LibSql/Source/DatabaseConnectionBase.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"
#include "LibUtilities/Source/StopWatch.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "DBHandler";
// All three save point statements name the same save point, so the rollback and the release refer
// to the one opened.
const char* const kSavepoint = "SAVEPOINT on_function_failure";
const char* const kRollbackToSavepoint = "ROLLBACK TO SAVEPOINT on_function_failure";
const char* const kReleaseSavepoint = "RELEASE SAVEPOINT on_function_failure";
const char* const kRollback = "ROLLBACK";
const StopWatchPrecision_t kMilliseconds = 0;
const int kSqliteConnection = 1;

// With m_singleThread set the pool gets one worker whatever m_numberOfThreads says (12 configured
// gives 1); otherwise it gets the configured count, which may be 0.
int workerCount(const DBBaseHandlerConfig& config)
{
    return config.m_singleThread ? 1 : config.m_numberOfThreads;
}

} // namespace

// The pool's threads exist before this body runs, since getThreadIds is read here to create one
// connection per thread. An unsupported connection type leaves no main connection and no
// per-thread entries, and queries then fail instead of throwing.
DBBaseHandler::DBBaseHandler(const DBBaseHandlerConfig& config)
    : IoServiceWorkClass("DBBaseHandler", workerCount(config))
    , m_config(config)
    , m_reservations(boost::make_shared<Reservations>())
{
    SCO_LOG(kComponent, INFO) << "Connect to database with name: " << m_config.m_databaseName;
    if (m_config.m_connectionType == kSqliteConnection)
    {
        SCO_LOG(kComponent, INFO) << "Create SQLite3 database connection.";
        m_connection.reset(new SQLite3Database(m_config.m_databaseName));
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "The connection type is not defined or not valid on the machine";
    }
    // The helper gets the handler's copy of the settings and shares the main connection, which may
    // be empty.
    m_dbHelper.reset(new DBHelper(m_config, m_connection));
    for (const std::string& identifier : getThreadIds())
    {
        if (m_config.m_connectionType == kSqliteConnection)
        {
            m_asyncConnections[identifier].reset(new SQLite3Database(m_config.m_databaseName));
        }
        else
        {
            SCO_LOG(kComponent, ERROR) << "The connection type is not defined or not valid on the machine";
        }
    }
}

DBBaseHandler::~DBBaseHandler()
{
    try
    {
        // The workers use the connections: they stop before any connection closes.
        stopWorkers();
        // The per-thread connections close first; then the helper drops its share of the main
        // connection before the handler drops its own.
        m_asyncConnections.clear();
        m_dbHelper.reset();
        m_connection.reset();
    }
    catch (...)
    {
        // An exception from stopping or closing is logged rather than propagated out of the
        // destructor.
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ~DBBaseHandler";
    }
}

// Sets the stop flag, stops the io service, interrupts every thread and joins them, so the call
// returns only after join_all.
void DBBaseHandler::stopWorkers()
{
    m_stop = true;
    m_ioService->stop();
    m_workerThread.interrupt_all();
    m_workerThread.join_all();
}

// Null when no connection type was supported; otherwise whatever raw pointer the shared connection
// gives.
DatabaseConnectionBase* DBBaseHandler::mainConnection() const
{
    return m_connection ? m_connection->getRawConnectionPtr() : nullptr;
}

bool DBBaseHandler::connectedToDatabase()
{
    DatabaseConnectionBase* connection = mainConnection();
    return connection != nullptr && connection->isConnected();
}

std::string DBBaseHandler::getLastError()
{
    return getLastError(mainConnection());
}

// Static so it can serve any connection; a null one gives the empty text with a debug log instead
// of a crash.
std::string DBBaseHandler::getLastError(DatabaseConnectionBase* connection)
{
    if (connection == nullptr)
    {
        SCO_LOG(kComponent, DEBUG) << "No database connection to take the last error from";
        return std::string();
    }
    return connection->getLastError();
}

// Compiles the query on the main connection under that connection's mutex. The stopwatch is
// created stopped and is started only when verbose timing is on. On failure the last error is read
// while the mutex is still held, so another thread's statement cannot overwrite it before it is
// reported.
bool DBBaseHandler::prepareQuery(ScopedQuery& query)
{
    DatabaseConnectionBase* connection = mainConnection();
    const std::string text = query.getFormattedQuery();
    SCO_LOG(kComponent, DEBUG) << "Prepare Query: " << text;
    StopWatch watch(kMilliseconds, false);
    if (m_config.m_verbose)
    {
        std::cout << "Prepare query: " << std::endl << text << std::endl;
        if (m_config.m_printExecutionTime)
        {
            watch.start();
        }
    }
    if (connection == nullptr)
    {
        SCO_LOG(kComponent, DEBUG) << "Unable to execute query since database connection is NULL";
        return false;
    }
    // The lock starts empty; lockMutex makes it hold the connection's mutex until unlock or the
    // end of scope.
    boost::unique_lock<boost::mutex> lock;
    connection->lockMutex(lock);
    if (connection->prepareQuery(query))
    {
        lock.unlock();
        if (m_config.m_verbose)
        {
            if (m_config.m_printExecutionTime)
            {
                watch.stop();
                std::cout << "Execution time: " << watch.getTime() << watch.getUnit() << "\t\t";
            }
            std::cout << std::endl;
        }
        return true;
    }
    const std::string error = connection->getLastError();
    lock.unlock();
    SCO_LOG(kComponent, WARNING) << "SQL Query preparation failed: " << text;
    std::cerr << "SQL Query failed: " << text << std::endl << "Due to: " << error << std::endl << std::endl;
    return false;
}

// Runs on the main connection without taking its mutex, with the handler's verbose and timing
// settings.
bool DBBaseHandler::executeQuery(ScopedQuery& query)
{
    return executeQueryBase(mainConnection(), query, m_config.m_verbose, m_config.m_printExecutionTime);
}

bool DBBaseHandler::executeQuery(const char* text)
{
    // The text becomes a temporary query that lives only for this call.
    ScopedQuery query(text, true);
    return executeQuery(query);
}

// The same flag drives both printing and timing, so a verbose call also prints the execution time.
bool DBBaseHandler::executeQuery(DatabaseConnectionBase* connection, ScopedQuery& query, bool verbose)
{
    return executeQueryBase(connection, query, verbose, verbose);
}

bool DBBaseHandler::executeQuery(boost::shared_ptr<DatabaseConnectionBase> connection, ScopedQuery& query,
                                 const DBBaseHandlerConfig& config)
{
    // An empty connection still goes through executeQueryBase, so the failure is logged in one
    // place.
    if (!connection)
    {
        return executeQueryBase(nullptr, query, config.m_verbose, config.m_printExecutionTime);
    }
    // The mutex is held until return, covering the execution and the reading of its error.
    boost::unique_lock<boost::mutex> lock;
    connection->lockMutex(lock);
    return executeQueryBase(connection->getRawConnectionPtr(), query, config.m_verbose, config.m_printExecutionTime);
}

// Returns true only when the query reports a good result after execution. When verbose, the
// affected-row count is printed if the query gives one, else an empty line.
bool DBBaseHandler::executeQueryBase(DatabaseConnectionBase* connection, ScopedQuery& query, bool verbose,
                                     bool printExecutionTime)
{
    // The text is only formatted when someone reads it: this is the hot path
    // of every prepared statement.
    if (Logger::getReportLevel() <= Logger::DEBUG)
    {
        SCO_LOG(kComponent, DEBUG) << "Execute Query: " << query.getFormattedQuery();
    }
    // The stopwatch is allocated only when verbose timing is asked for, so the quiet path never
    // builds one.
    std::unique_ptr<StopWatch> watch;
    if (verbose)
    {
        std::cout << "Executing query: " << std::endl << query.getFormattedQuery() << std::endl;
        if (printExecutionTime)
        {
            watch.reset(new StopWatch(kMilliseconds, false));
            watch->start();
        }
    }
    // The null check comes after printing, so a verbose caller still sees the text of a query that
    // cannot run.
    if (connection == nullptr)
    {
        SCO_LOG(kComponent, DEBUG) << "Unable to execute query since database connection is NULL";
        return false;
    }
    connection->executeQuery(query);
    // Success is read from the query's result, not from the connection call.
    if (query.isQueryResultOk())
    {
        if (verbose)
        {
            if (watch)
            {
                watch->stop();
                std::cout << "Execution time: " << watch->getTime() << watch->getUnit() << "\t\t";
            }
            const char* affectedRows = query.getNumberOfAffectedRows();
            if (affectedRows != nullptr)
            {
                std::cout << "Affected rows: " << affectedRows << std::endl;
            }
            else
            {
                std::cout << std::endl;
            }
            std::cout << std::endl;
        }
        return true;
    }
    const std::string text = query.getFormattedQuery();
    // The error is taken from the same connection right after the failure; a lock taken by the
    // caller is still held here.
    const std::string error = connection->getLastError();
    SCO_LOG(kComponent, WARNING) << "SQL Query failed: " << text << " due to " << error;
    std::cerr << "SQL Query failed: " << text << std::endl << "Due to: " << error << std::endl << std::endl;
    return false;
}

// Runs the set in order on the main connection and stops at the first failure: earlier queries
// keep their effects and later ones are not run. An empty set gives true.
bool DBBaseHandler::executeQuerySet(ScopedQuerySet& set)
{
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        if (!executeQuery(*query))
        {
            return false;
        }
    }
    return true;
}

bool DBBaseHandler::executeQueryFunctionWithRollBack(boost::function<bool()>& work)
{
    if (work.empty())
    {
        SCO_LOG(kComponent, WARNING) << "No work given for a save point, nothing executed";
        return false;
    }
    // The save point is opened on the main connection, so only statements the work runs on that
    // connection are covered by it.
    if (!executeQuery(kSavepoint))
    {
        std::cerr << "Failed to create save point for roll back" << std::endl;
        return false;
    }
    bool result = false;
    // Exceptions become a false result so that the rollback below still runs.
    try
    {
        result = work();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQueryFunctionWithRollBack: "
                                   << e.what();
        result = false;
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in executeQueryFunctionWithRollBack";
        result = false;
    }
    if (!result)
    {
        std::cerr << "Failed to execute query function" << std::endl;
        // Rolling back to the save point undoes the work but leaves the save point open, so the
        // release below is still needed.
        if (!executeQuery(kRollbackToSavepoint))
        {
            std::cerr << "Failed to roll back to save point" << std::endl;
        }
    }
    if (!executeQuery(kReleaseSavepoint))
    {
        std::cerr << "Failed to release save point for roll back" << std::endl;
        // The work is not committed (releasing the outermost save point is the
        // commit), and the transaction must not stay open and swallow every
        // later statement: it is rolled back as a whole.
        executeQuery(kRollbackToSavepoint);
        // The release is tried once more; only if it fails again is a plain ROLLBACK issued,
        // ending whatever transaction is open.
        if (!executeQuery(kReleaseSavepoint) && !executeQuery(kRollback))
        {
            SCO_LOG(kComponent, ERROR) << "Transaction of the save point could not be ended";
        }
        result = false;
    }
    return result;
}

bool DBBaseHandler::executeQueryWithRollBack(const char* text)
{
    // The lambda keeps the raw text pointer, which stays valid because the work runs before this
    // call returns.
    boost::function<bool()> work = [this, text]() { return executeQuery(text); };
    return executeQueryFunctionWithRollBack(work);
}

bool DBBaseHandler::executeQueryWithRollBack(ScopedQuery& query)
{
    ScopedQuery* target = &query;
    boost::function<bool()> work = [this, target]() { return executeQuery(*target); };
    return executeQueryFunctionWithRollBack(work);
}

bool DBBaseHandler::executeQuerySetWithRollBack(ScopedQuerySet& set)
{
    ScopedQuerySet copy(set);
    // The copy is captured by reference; it outlives the work because the work runs before this
    // call returns.
    boost::function<bool()> work = [this, &copy]() { return executeQuerySet(copy); };
    return executeQueryFunctionWithRollBack(work);
}

bool DBBaseHandler::createDatabaseBackup()
{
    if (!m_connection)
    {
        SCO_LOG(kComponent, ERROR) << "No database connection, no backup made";
        return false;
    }
    // Passes the handler's settings, which carry the backup interval and limits.
    return m_connection->createDatabaseBackup(m_config);
}

bool DBBaseHandler::loadDatabaseBackup()
{
    if (!m_connection)
    {
        SCO_LOG(kComponent, ERROR) << "No database connection, no backup loaded";
        return false;
    }
    return m_connection->loadDatabaseBackup();
}

} // namespace sco
} // namespace zarn
