/*
 * Gathers shared queries to run as a group and waits on them, either all at once or one by one in
 * insertion order. generateAsyncQuerySet splits one paged text into many queries, each filled with
 * the page size and its own offset. waitForSingleOrdered keeps a cursor between calls, so a caller
 * calls it repeatedly until more turns false.
 */
#include "LibSql/Source/ScopedQuerySet.h"

#include <cstdint>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/ScopedQuery.h"

namespace zarn {
namespace sco {

ScopedQuerySet::ScopedQuerySet() : m_nextOrdered(0), m_orderedWaitStarted(false) {}

ScopedQuerySet::ScopedQuerySet(const std::string& text, int step, int total) : ScopedQuerySet()
{
    generateAsyncQuerySet(text, step, total);
}

ScopedQuerySet::ScopedQuerySet(const boost::shared_ptr<ScopedQuery>& query, int step, int total) : ScopedQuerySet()
{
    generateAsyncQuerySet(query, step, total);
}

ScopedQuerySet::ScopedQuerySet(ScopedQuery& query, int step, int total) : ScopedQuerySet()
{
    generateAsyncQuerySet(query, step, total);
}

ScopedQuerySet::~ScopedQuerySet() = default;

void ScopedQuerySet::addQuery(boost::shared_ptr<ScopedQuery> query)
{
    if (query)
    {
        // Null queries are dropped, so the waits below never dereference a null entry.
        m_queries.push_back(query);
    }
}

void ScopedQuerySet::addQuery(const char* text)
{
    m_queries.push_back(boost::shared_ptr<ScopedQuery>(new ScopedQuery(text, true)));
}

void ScopedQuerySet::addQuerySet(ScopedQuerySet& other)
{
    // The queries are shared, not copied: both sets then refer to the same queries and promises.
    m_queries.insert(m_queries.end(), other.m_queries.begin(), other.m_queries.end());
}

void ScopedQuerySet::generateAsyncQuerySet(const std::string& text, int step, int total)
{
    if (step <= 0)
    {
        SCO_LOG("DBHandler", WARNING) << "Query set not generated, step must be above 0: " << step;
        return;
    }
    // 64 bits: step + total must not overflow for large totals.
    const int64_t count = (static_cast<int64_t>(step) + total) / step;
    for (int64_t i = 0; i < count; ++i)
    {
        boost::shared_ptr<ScopedQuery> query(new ScopedQuery(text, true));
        *query % step % static_cast<int>(i * step);
        m_queries.push_back(query);
    }
}

void ScopedQuerySet::generateAsyncQuerySet(const boost::shared_ptr<ScopedQuery>& query, int step, int total)
{
    if (query)
    {
        // Only the formatted text is used; the source query's result and promise are not carried
        // over.
        generateAsyncQuerySet(query->getFormattedQuery(), step, total);
    }
}

void ScopedQuerySet::generateAsyncQuerySet(ScopedQuery& query, int step, int total)
{
    generateAsyncQuerySet(query.getFormattedQuery(), step, total);
}

bool ScopedQuerySet::waitForAll()
{
    for (const boost::shared_ptr<ScopedQuery>& query : m_queries)
    {
        // Stops at the first query resolved false and leaves the rest unwaited.
        if (!query->wait())
        {
            return false;
        }
    }
    return true;
}

boost::shared_ptr<ScopedQuery> ScopedQuerySet::waitForSingleOrdered(bool& more)
{
    // The cursor starts at 0 on the first call and afterwards only moves forward.
    if (!m_orderedWaitStarted)
    {
        m_nextOrdered = 0;
        m_orderedWaitStarted = true;
    }
    if (m_nextOrdered >= m_queries.size())
    {
        more = false;
        return boost::shared_ptr<ScopedQuery>();
    }
    boost::shared_ptr<ScopedQuery> query = m_queries[m_nextOrdered];
    // The resolved value is dropped here, and the query's future is used up by this wait.
    query->wait();
    ++m_nextOrdered;
    // more tells whether another query follows, so a loop can stop after the last one without a
    // further call returning null.
    more = m_nextOrdered < m_queries.size();
    return query;
}

} // namespace sco
} // namespace zarn
