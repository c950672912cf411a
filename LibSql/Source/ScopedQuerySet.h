#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace zarn {
namespace sco {

class ScopedQuery;

// An ordered list of shared queries that the handler runs one after the other
// or hands to its workers. Not locked: filled before it is handed on. The
// queries are shared with whoever else holds them and must live until every
// posted one has been resolved.
class ScopedQuerySet
{
public:
    typedef std::vector<boost::shared_ptr<ScopedQuery>> QueryList;

    ScopedQuerySet();
    ScopedQuerySet(const std::string& text, int step, int total);
    ScopedQuerySet(const boost::shared_ptr<ScopedQuery>& query, int step, int total);
    ScopedQuerySet(ScopedQuery& query, int step, int total);
    ScopedQuerySet(const ScopedQuerySet& other) = default;
    ScopedQuerySet& operator=(const ScopedQuerySet& other) = default;
    ~ScopedQuerySet();

    QueryList::iterator begin() { return m_queries.begin(); }
    QueryList::iterator end() { return m_queries.end(); }
    size_t size() const { return m_queries.size(); }

    void addQuery(boost::shared_ptr<ScopedQuery> query);
    void addQuery(const char* text);
    void addQuerySet(ScopedQuerySet& other);

    // Appends (step + total) / step queries built from the text, each fed the
    // arguments step ("%1%", rows per query) and i * step ("%2%", the offset).
    // A step of 0 or below appends nothing.
    void generateAsyncQuerySet(const std::string& text, int step, int total);
    void generateAsyncQuerySet(const boost::shared_ptr<ScopedQuery>& query, int step, int total);
    void generateAsyncQuerySet(ScopedQuery& query, int step, int total);

    // Waits for each query in list order; false at the first one resolved false.
    bool waitForAll();
    // Waits for the next query in list order and returns it; empty at the end.
    boost::shared_ptr<ScopedQuery> waitForSingleOrdered(bool& more);

private:
    QueryList m_queries;
    size_t m_nextOrdered;
    bool m_orderedWaitStarted;
};

} // namespace sco
} // namespace zarn
