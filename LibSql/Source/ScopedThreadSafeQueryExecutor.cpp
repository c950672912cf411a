/*
 * Runs statements on one reserved connection through DBBaseHandler's static execute path, using
 * the executor's own copy of the handler settings. A text statement is wrapped in a temporary
 * ScopedQuery, and a set is run entry by entry in list order. Destroying the executor calls the
 * release callback it was given, which is how the reservation ends.
 */
#include "LibSql/Source/ScopedThreadSafeQueryExecutor.h"

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/DBHelper.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"

namespace zarn {
namespace sco {

ScopedThreadSafeQueryExecutor::ScopedThreadSafeQueryExecutor(DBBaseHandlerConfig& config,
                                                             boost::shared_ptr<DatabaseConnectionBase> connection,
                                                             boost::function<void()> release)
    : m_config(config), m_connection(connection), m_releaseConnection(release)
{
    // The helper is given the member copy m_config, not the caller's config, together with the
    // same shared connection.
    m_dbHelper.reset(new DBHelper(m_config, m_connection));
}

ScopedThreadSafeQueryExecutor::~ScopedThreadSafeQueryExecutor()
{
    // A destructor must not throw, so any exception from the release callback is logged and
    // swallowed. An empty callback is simply skipped.
    try
    {
        if (m_releaseConnection)
        {
            m_releaseConnection();
        }
    }
    catch (...)
    {
        SCO_LOG("DBHandler", ERROR) << "Unexpected exception caught in ~ScopedThreadSafeQueryExecutor";
    }
}

bool ScopedThreadSafeQueryExecutor::executeQuery(ScopedQuery& query)
{
    return DBBaseHandler::executeQuery(m_connection, query, m_config);
}

bool ScopedThreadSafeQueryExecutor::executeQuery(const char* text)
{
    // The query is a local, so its rows are dropped when this returns and only the success flag
    // reaches the caller.
    ScopedQuery query(text, true);
    return executeQuery(query);
}

bool ScopedThreadSafeQueryExecutor::executeQuerySet(ScopedQuerySet& set)
{
    // An empty set never enters the loop and returns true.
    for (const boost::shared_ptr<ScopedQuery>& query : set)
    {
        if (!executeQuery(*query))
        {
            return false;
        }
    }
    return true;
}

} // namespace sco
} // namespace zarn
