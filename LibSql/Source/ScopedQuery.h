#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <boost/format/format_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "LibSql/Source/DatabaseConnectionBase.h"

namespace boost {
template <typename R>
class promise;
}

namespace zarn {
namespace sco {

class QueryResultBase;

// One SQL statement: its text, optional Boost.Format arguments filled into the
// text, the result object a connection attaches when it prepares the statement,
// and a completion promise for the asynchronous paths of the handler.
//
// SAFETY: the Boost.Format arguments (operator%) are for numbers and for
// identifiers chosen by code only. Values that come from outside (barcodes,
// names, texts of peers or files) are always bound as parameters
// (bindParameter), never formatted into the text.
//
// Quirks the callers rely on: operator=(const char*) appends; the format is
// built from the text by the first argument or the first formatting, and built
// again only while it formats to an empty text, so text appended to a query
// that already formats to something does not reach the formatted text; copies share the
// result object, and destroying any copy resets it (bindings cleared, rows
// gone). A text that Boost.Format cannot format (a lone '%', too few arguments)
// raises boost::io::format_error from getFormattedQuery and operator%.
//
// Used by one thread at a time, except for the promise, which a worker
// resolves while the owner waits.
class ScopedQuery
{
public:
    ScopedQuery();
    ScopedQuery(const std::string& text, bool removeTabs);
    ScopedQuery(const char* text, bool removeTabs);
    ScopedQuery(const ScopedQuery& other);
    ~ScopedQuery();

    ScopedQuery& operator%(const std::string& value);
    ScopedQuery& operator%(int value);
    std::string getFormattedQuery() const;

    void append(const std::string& text);
    ScopedQuery& operator=(const char* text);
    void append(ScopedQuery& other);

    void setResult(boost::shared_ptr<QueryResultBase> result);
    const boost::shared_ptr<QueryResultBase>& getResult() const;

    // The completion promise is fulfilled once, and its outcome is taken once:
    // through one call of wait() or of finished().
    void resolve(bool value);
    bool wait();
    bool finished();

    bool bindParameter(int index, int value);
    bool bindParameter(int index, float value);
    bool bindParameter(int index, std::string value);
    bool getValue(int row, int column, int& out);
    bool getValue(int row, int column, float& out);
    bool getValue(int row, int column, std::string& out);
    const char* getValue(int row, int column);
    bool isQueryResultOk();
    int getNumberOfRows();
    int getNumberOfColumns();
    const char* getNumberOfAffectedRows();
    std::string getValueForInsert(int row, int column,
                                  const DatabaseConnectionBase::SQL_variableIdentifiers_t& identifiers);

    const std::string& getUuid() const { return m_uuid; }

private:
    ScopedQuery& operator=(const ScopedQuery&) = delete;

    boost::format& format() const;

    std::string m_query;
    // Built lazily from m_query; see the class comment.
    mutable std::unique_ptr<boost::format> m_format;
    boost::shared_ptr<QueryResultBase> m_result;
    std::unique_ptr<boost::promise<bool>> m_promise;
    std::string m_uuid;
};

std::ostream& operator<<(std::ostream& stream, ScopedQuery& query);

} // namespace sco
} // namespace zarn
