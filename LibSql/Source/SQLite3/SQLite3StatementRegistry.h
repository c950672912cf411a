#pragma once

#include <mutex>
#include <set>

namespace zarn {
namespace sco {

class SQLite3QueryResult;

// The statements prepared on one SQLite connection. Shared by the connection
// and its results, so that whichever of them goes first finalizes under the
// same lock: a statement is never finalized twice, nor after its connection.
struct SQLite3StatementRegistry
{
    std::mutex mutex;
    std::set<SQLite3QueryResult*> results;
};

} // namespace sco
} // namespace zarn
