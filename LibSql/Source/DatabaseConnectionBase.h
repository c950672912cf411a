#pragma once

#include <string>

#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>

namespace zarn {
namespace sco {

class ScopedQuery;
struct DBBaseHandlerConfig;

// One open database file. Connections are created by the handler and held
// through shared pointers; see SQLite3Database for the only implementation.
class DatabaseConnectionBase
{
public:
    // Names of per-database SQL variables; no database of the station defines any.
    enum SQL_variableIdentifiers_t
    {
        SQL_VARIABLE_NONE = 0
    };

    virtual ~DatabaseConnectionBase() = default;

    virtual std::string getLastError() { return std::string(); }
    virtual void executeQuery(ScopedQuery& /*query*/) {}
    virtual bool prepareQuery(ScopedQuery& /*query*/) { return true; }
    virtual DatabaseConnectionBase* getRawConnectionPtr() { return nullptr; }
    // Locks the connection's mutex and moves the ownership into the caller's lock.
    virtual void lockMutex(boost::unique_lock<boost::mutex>& /*lock*/) {}
    virtual bool createDatabaseBackup(DBBaseHandlerConfig& /*config*/) { return false; }
    virtual bool loadDatabaseBackup() { return false; }
    virtual bool performSelfCheck(bool& /*corrupt*/) { return false; }
    // True while the database file is open.
    virtual bool isConnected() const { return false; }
};

} // namespace sco
} // namespace zarn
