#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// Refused weight database connections of one kind. The first refusal after a
// quiet period is written at once; those that follow within the period are
// counted with their addresses and written when the period ends, from the
// owner's timer (tick), so that a peer refused in a loop cannot fill the log
// and no count waits for a later refusal. A period without refusals ends the
// run.
class ConnectionRefusalLog
{
public:
    typedef std::function<void(const std::string& line)> Writer;
    typedef std::chrono::steady_clock Clock;

    // Addresses a line names; the others are counted.
    static const std::size_t kNamedAddresses = 3;
    // Distinct addresses a period tells apart, so that a flood from many
    // addresses holds bounded memory.
    static const std::size_t kDistinctAddresses = 1024;

    ConnectionRefusalLog(std::chrono::milliseconds period, Writer writer);

    // One refusal of a peer; a reason that is not empty follows the addresses.
    void refused(const std::string& address, const std::string& reason = std::string());
    // Writes the count of a period that has ended. True while a period runs:
    // the owner keeps ticking until it answers false.
    bool tick();
    // Writes what has been counted, whether the period has ended or not.
    void flush();
    bool running();
    // When the running period ends: the owner's next tick is due then.
    Clock::time_point periodEnd();

    // The line of a period: "Refused weight database connection from " + the
    // addresses + reason + the count, for `count` refusals from `distinct`
    // addresses, of which `named` are named (at least `distinct` when `more`).
    static std::string line(const std::vector<std::string>& named, std::size_t distinct, bool more,
                            const std::string& reason, std::size_t count);

private:
    // The first refusal of a run, written at once, without a count.
    static std::string firstLine(const std::string& address, const std::string& reason);
    // The line of what is counted, and a new period; empty when none.
    std::string take(Clock::time_point now);

    const std::chrono::milliseconds m_period;
    const Writer m_writer;
    std::mutex m_mutex;
    bool m_running;
    Clock::time_point m_periodStart;
    std::size_t m_count;
    std::vector<std::string> m_named;
    std::set<std::string> m_addresses;
    bool m_more;
    std::string m_reason;
};

} // namespace sco
} // namespace zarn
