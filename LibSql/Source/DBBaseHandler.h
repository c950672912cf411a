#pragma once

#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace boost {
template <typename R>
class promise;
}

namespace zarn {
namespace sco {

class DBHelper;
class DatabaseConnectionBase;
class ScopedQuery;
class ScopedQuerySet;
class ScopedThreadSafeQueryExecutor;

// Entry point of the SQL layer for one database file: a main connection for
// the synchronous work of its owner, and a worker pool "DBBaseHandler" with one
// connection per worker for the asynchronous and thread-safe paths.
//
// Thread rules: prepareQuery holds the main connection's mutex while it
// compiles; the other synchronous operations on the main connection take no
// lock, so an owner that shares a handler between threads serialises its calls.
// Workers and reserved connections lock their connection for each execution.
// Posted work refers to the caller's query, set or promise, which must live
// until the work has run; executors must be gone before the handler.
class DBBaseHandler : public IoServiceWorkClass
{
public:
    explicit DBBaseHandler(const DBBaseHandlerConfig& config);
    ~DBBaseHandler() override;
    DBBaseHandler(const DBBaseHandler&) = delete;
    DBBaseHandler& operator=(const DBBaseHandler&) = delete;

    // False without a main connection and when its file could not be opened.
    bool connectedToDatabase();
    std::string getLastError();
    static std::string getLastError(DatabaseConnectionBase* connection);

    bool prepareQuery(ScopedQuery& query);
    bool executeQuery(ScopedQuery& query);
    bool executeQuery(const char* text);
    static bool executeQuery(DatabaseConnectionBase* connection, ScopedQuery& query, bool verbose);
    // Holds the connection's mutex for the whole execution.
    static bool executeQuery(boost::shared_ptr<DatabaseConnectionBase> connection, ScopedQuery& query,
                             const DBBaseHandlerConfig& config);
    static bool executeQueryBase(DatabaseConnectionBase* connection, ScopedQuery& query, bool verbose,
                                 bool printExecutionTime);
    bool executeQuerySet(ScopedQuerySet& set);

    // Runs the work inside "SAVEPOINT on_function_failure": rolled back when the
    // work gives false or throws, released in every case. False for an empty
    // work (nothing is opened) and when the release fails (then rolled back).
    bool executeQueryFunctionWithRollBack(boost::function<bool()>& work);
    bool executeQueryWithRollBack(const char* text);
    bool executeQueryWithRollBack(ScopedQuery& query);
    bool executeQuerySetWithRollBack(ScopedQuerySet& set);

    bool createDatabaseBackup();
    bool loadDatabaseBackup();

    // Asynchronous paths: each query is resolved with its outcome; with no
    // worker threads configured every query is resolved false at once.
    void executeQueryAsync(ScopedQuery& query);
    void executeQuerySetAsyncSingleThread(ScopedQuerySet& set);
    void executeQuerySetAsyncMultiThread(ScopedQuerySet& set);
    void executeQueryAsyncBase(ScopedQuery& query);
    void executeQuerySetAsyncSingleThreadBase(ScopedQuerySet& set);
    void postWork(boost::function<void()> work);
    void postWork(boost::function<bool()> work, boost::promise<bool>& promise);
    void executeWorkAsyncBase(boost::function<bool()> work, boost::promise<bool>& promise);

    // Prepares and executes the query on every per-thread connection in turn,
    // on the caller's thread; false at the first failure.
    bool executeSynchronousQueryOnAllAsyncConnections(ScopedQuery& query);
    bool executeSynchronousQueryOnAllAsyncConnections(const char* text);

    // Throws std::runtime_error "Too many thread safe connections reserved"
    // when every per-thread connection is reserved (or there is none).
    std::string reserveThreadSafeConnection();
    void returnThreadSafeConnection(const std::string& identifier);
    boost::shared_ptr<ScopedThreadSafeQueryExecutor> getScopedThreadSafeQueryExecutor();

private:
    // Shared with the executors' release functions, so that an executor that
    // outlives its handler returns nothing into freed memory.
    struct Reservations
    {
        boost::mutex mutex;
        std::map<std::string, bool> reserved;
    };

    static void returnConnection(const boost::shared_ptr<Reservations>& reservations, const std::string& identifier);
    bool asynchronousPathsEnabled() const;
    boost::shared_ptr<DatabaseConnectionBase> connectionOfThisWorker() const;
    DatabaseConnectionBase* mainConnection() const;
    void stopWorkers();

    DBBaseHandlerConfig m_config;
    boost::shared_ptr<DatabaseConnectionBase> m_connection;
    boost::shared_ptr<DBHelper> m_dbHelper;
    // Filled in the constructor, read-only afterwards.
    std::map<std::string, boost::shared_ptr<DatabaseConnectionBase>> m_asyncConnections;
    boost::shared_ptr<Reservations> m_reservations;
};

} // namespace sco
} // namespace zarn
