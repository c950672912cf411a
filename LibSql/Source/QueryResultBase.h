#pragma once

#include <string>

#include "LibSql/Source/DatabaseConnectionBase.h"

namespace zarn {
namespace sco {

// The result side of one prepared statement: bound parameters (1-based index),
// a forward-only row cursor and typed cell access (rows and columns from 0).
// Used by one thread at a time, the one that holds its query.
class QueryResultBase
{
public:
    virtual ~QueryResultBase() = default;

    virtual void resetResult() {}
    virtual bool isQueryResultOk() = 0;
    virtual bool bindParameter(int /*index*/, int /*value*/) { return true; }
    virtual bool bindParameter(int /*index*/, std::string /*value*/) { return true; }
    virtual bool bindParameter(int /*index*/, float /*value*/) { return true; }
    virtual int getNumberOfRows() { return 0; }
    virtual int getNumberOfColumns() { return 0; }
    virtual const char* getNumberOfAffectedRows() { return nullptr; }
    virtual const char* getValue(int /*row*/, int /*column*/) { return nullptr; }
    virtual bool getValue(int /*row*/, int /*column*/, std::string& /*out*/) { return false; }
    virtual bool getValue(int /*row*/, int /*column*/, int& /*out*/) { return false; }
    virtual bool getValue(int /*row*/, int /*column*/, float& /*out*/) { return false; }
    virtual std::string getValueForInsert(int /*row*/, int /*column*/,
                                          const DatabaseConnectionBase::SQL_variableIdentifiers_t& /*identifiers*/)
    {
        return std::string();
    }
};

} // namespace sco
} // namespace zarn
