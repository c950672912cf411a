#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "LibSql/Source/DBBaseHandlerConfig.h"

namespace zarn {
namespace sco {

class DBHelper;
class DatabaseConnectionBase;
class ScopedQuery;
class ScopedQuerySet;

// Exclusive use of one reserved per-thread connection of a handler; the
// reservation ends when the executor is destroyed. Used by one thread at a
// time; every execution locks the connection, so work the handler's workers
// run on the same connection takes turns with it.
class ScopedThreadSafeQueryExecutor
{
public:
    ScopedThreadSafeQueryExecutor(DBBaseHandlerConfig& config, boost::shared_ptr<DatabaseConnectionBase> connection,
                                  boost::function<void()> release);
    ~ScopedThreadSafeQueryExecutor();
    ScopedThreadSafeQueryExecutor(const ScopedThreadSafeQueryExecutor&) = delete;
    ScopedThreadSafeQueryExecutor& operator=(const ScopedThreadSafeQueryExecutor&) = delete;

    bool executeQuery(ScopedQuery& query);
    bool executeQuery(const char* text);
    // False at the first failure; the rest are not executed.
    bool executeQuerySet(ScopedQuerySet& set);

private:
    // Its own copy of the settings, so an executor never reads freed memory.
    DBBaseHandlerConfig m_config;
    boost::shared_ptr<DatabaseConnectionBase> m_connection;
    boost::shared_ptr<DBHelper> m_dbHelper;
    boost::function<void()> m_releaseConnection;
};

} // namespace sco
} // namespace zarn
