/*
 * Holds one SQL text with Boost.Format arguments built lazily into it, a result object that copies
 * share, and a one-shot completion promise. The binding and reading methods forward to the
 * attached result, and give false, 0, null or an empty text when none is attached. A copy takes
 * the text, the format with its arguments and the shared result, but gets a fresh promise and
 * uuid. A copy is therefore waited on apart from its source.
 */
#include "LibSql/Source/ScopedQuery.h"

#include <algorithm>
#include <ostream>

#include <boost/format.hpp>
#include <boost/thread/future.hpp>

#include "LibSql/Source/QueryResultBase.h"
#include "LibUtilities/Source/GenerateUuid.h"

namespace zarn {
namespace sco {

namespace {

void removeTabCharacters(std::string& text)
{
    text.erase(std::remove(text.begin(), text.end(), '\t'), text.end());
}

} // namespace

ScopedQuery::ScopedQuery() : m_promise(new boost::promise<bool>()), m_uuid(generateUuid()) {}

ScopedQuery::ScopedQuery(const std::string& text, bool removeTabs)
    : m_query(text), m_promise(new boost::promise<bool>()), m_uuid(generateUuid())
{
    if (removeTabs)
    {
        removeTabCharacters(m_query);
    }
}

// A null pointer becomes the empty text instead of constructing a string from null.
ScopedQuery::ScopedQuery(const char* text, bool removeTabs)
    : ScopedQuery(std::string(text != nullptr ? text : ""), removeTabs)
{
}

ScopedQuery::ScopedQuery(const ScopedQuery& other)
    : m_query(other.m_query)
    , m_format(other.m_format ? new boost::format(*other.m_format) : nullptr)
    , m_result(other.m_result)
    , m_promise(new boost::promise<bool>())
    , m_uuid(generateUuid())
{
}

ScopedQuery::~ScopedQuery()
{
    // Also while copies still share the result: the statement is reset so it
    // holds no read lock on the file once its query is gone.
    if (m_result)
    {
        m_result->resetResult();
    }
}

boost::format& ScopedQuery::format() const
{
    // Built again while it formats to nothing: a query filled after an early
    // look at its text still gets its text.
    if (!m_format || m_format->size() == 0)
    {
        // Example: for "LIMIT %1% OFFSET %2%" the first operator% builds the format here, 10 and
        // then 20 fill it, and getFormattedQuery gives "LIMIT 10 OFFSET 20".
        m_format.reset(new boost::format(m_query));
    }
    return *m_format;
}

ScopedQuery& ScopedQuery::operator%(const std::string& value)
{
    format() % value;
    return *this;
}

ScopedQuery& ScopedQuery::operator%(int value)
{
    format() % value;
    return *this;
}

std::string ScopedQuery::getFormattedQuery() const
{
    return format().str();
}

void ScopedQuery::append(const std::string& text)
{
    m_query += text;
    // Tabs are stripped on every append, whatever the constructor was told.
    removeTabCharacters(m_query);
}

ScopedQuery& ScopedQuery::operator=(const char* text)
{
    // Null appends nothing.
    append(std::string(text != nullptr ? text : ""));
    return *this;
}

void ScopedQuery::append(ScopedQuery& other)
{
    // The other query's text goes in already formatted, and unlike the text append its tabs are
    // kept.
    m_query += other.getFormattedQuery();
}

void ScopedQuery::setResult(boost::shared_ptr<QueryResultBase> result)
{
    m_result = result;
}

const boost::shared_ptr<QueryResultBase>& ScopedQuery::getResult() const
{
    return m_result;
}

void ScopedQuery::resolve(bool value)
{
    // A boost::promise takes one value; a second resolve throws.
    m_promise->set_value(value);
}

bool ScopedQuery::wait()
{
    // Blocks until resolve supplies the value. A boost::promise hands out its future once, so a
    // later wait or finished call throws.
    return m_promise->get_future().get();
}

bool ScopedQuery::finished()
{
    // Does not block; it tells whether resolve has run yet.
    return m_promise->get_future().is_ready();
}

bool ScopedQuery::bindParameter(int index, int value)
{
    return m_result ? m_result->bindParameter(index, value) : false;
}

bool ScopedQuery::bindParameter(int index, float value)
{
    return m_result ? m_result->bindParameter(index, value) : false;
}

bool ScopedQuery::bindParameter(int index, std::string value)
{
    // The by-value string is moved on instead of copied again.
    return m_result ? m_result->bindParameter(index, std::move(value)) : false;
}

bool ScopedQuery::getValue(int row, int column, int& out)
{
    return m_result ? m_result->getValue(row, column, out) : false;
}

bool ScopedQuery::getValue(int row, int column, float& out)
{
    return m_result ? m_result->getValue(row, column, out) : false;
}

bool ScopedQuery::getValue(int row, int column, std::string& out)
{
    return m_result ? m_result->getValue(row, column, out) : false;
}

const char* ScopedQuery::getValue(int row, int column)
{
    return m_result ? m_result->getValue(row, column) : nullptr;
}

bool ScopedQuery::isQueryResultOk()
{
    return m_result ? m_result->isQueryResultOk() : false;
}

int ScopedQuery::getNumberOfRows()
{
    return m_result ? m_result->getNumberOfRows() : 0;
}

int ScopedQuery::getNumberOfColumns()
{
    return m_result ? m_result->getNumberOfColumns() : 0;
}

const char* ScopedQuery::getNumberOfAffectedRows()
{
    return m_result ? m_result->getNumberOfAffectedRows() : nullptr;
}

std::string ScopedQuery::getValueForInsert(int row, int column,
                                           const DatabaseConnectionBase::SQL_variableIdentifiers_t& identifiers)
{
    return m_result ? m_result->getValueForInsert(row, column, identifiers) : std::string();
}

std::ostream& operator<<(std::ostream& stream, ScopedQuery& query)
{
    stream << query.getFormattedQuery();
    return stream;
}

} // namespace sco
} // namespace zarn
