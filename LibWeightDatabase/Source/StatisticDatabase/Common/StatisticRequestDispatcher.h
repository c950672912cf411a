#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace zarn {
namespace sco {

class StatisticRequestTarget;

// The master's handling of one received request line: splits it, checks
// command and word count, calls the target and gives the reply bytes (every
// line with its "\r\n"; empty when nothing is to be sent). Logs as the server.
class StatisticRequestDispatcher
{
public:
    // version: STORAGE/SERVER_MESSAGE_VERSION, sent for "getversion".
    // getAllPageRows: about how many samples a "getall" reads per page, so
    // the store is held for one page at a time. A "getall" is abandoned
    // (no reply) once *abandon is set.
    StatisticRequestDispatcher(StatisticRequestTarget& target, double version, int getAllPageRows = 1000,
                               const std::atomic<bool>* abandon = nullptr);

    // A "getall" reply a page at a time, so that a slow reader holds no more
    // than a page of it.
    struct GetAllCursor
    {
        bool active = false; // dispatch left this "getall" to getAllPage
        std::string timestamp;
        std::string after;
        std::size_t rows = 0;
        bool started = false; // lines have been given out
    };
    enum PageResult
    {
        PAGE_MORE,      // lines of this page, more follow
        PAGE_LAST,      // the last lines, "endofdata" included
        PAGE_FAILED,    // the store failed after lines were given out: no list can end here
        PAGE_ABANDONED, // no reply
    };

    // With a cursor, a "getall" is not run here but left to getAllPage.
    std::string dispatch(const std::string& line, const std::string& connectionId, GetAllCursor* paged = nullptr);
    PageResult getAllPage(GetAllCursor& cursor, std::string& lines);

    void setVersion(double version) { m_version = version; }

private:
    std::string getAll(const std::string& timestamp);
    bool readWeight(const std::string& word, const std::string& line, const std::string& connectionId, int& weight);

    StatisticRequestTarget& m_target;
    double m_version;
    int m_getAllPageRows;
    const std::atomic<bool>* m_abandon;
};

} // namespace sco
} // namespace zarn
