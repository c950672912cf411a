/*
 * Throttles the refusal log. refused records each refusal under m_mutex, and tick and flush turn
 * what it recorded into at most one line per period through take. Each line is built under the
 * lock but handed to the writer only after the lock is released, so a slow writer does not hold up
 * refusals. The first refusal of a run is written at once and is not counted; later ones build up
 * until take resets them.
 */
#include "LibWeightDatabase/Source/ConnectionRefusalLog.h"

namespace zarn {
namespace sco {

ConnectionRefusalLog::ConnectionRefusalLog(std::chrono::milliseconds period, Writer writer)
    : m_period(period), m_writer(std::move(writer)), m_running(false), m_count(0), m_more(false)
{
}

void ConnectionRefusalLog::refused(const std::string& address, const std::string& reason)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
        {
            m_running = true;
            m_periodStart = Clock::now();
            text = firstLine(address, reason);
        }
        else
        {
            // The reason is overwritten each time, so a period's line carries the reason of its
            // last refusal.
            ++m_count;
            m_reason = reason;
            if (m_addresses.count(address) == 0)
            {
                // Beyond kDistinctAddresses, new addresses only set m_more, which keeps memory
                // bounded; the first kNamedAddresses are kept in arrival order for the line.
                if (m_addresses.size() < kDistinctAddresses)
                {
                    m_addresses.insert(address);
                    if (m_named.size() < kNamedAddresses)
                    {
                        m_named.push_back(address);
                    }
                }
                else
                {
                    m_more = true;
                }
            }
        }
    }
    if (!text.empty())
    {
        m_writer(text);
    }
}

bool ConnectionRefusalLog::tick()
{
    std::string text;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        if (m_running && now - m_periodStart >= m_period)
        {
            // take restarts the period at now, so a late tick also pushes back the end of the next
            // period.
            text = take(now);
            // A period without refusals ends the run: the next is written at once.
            m_running = !text.empty();
        }
        running = m_running;
    }
    if (!text.empty())
    {
        m_writer(text);
    }
    return running;
}

void ConnectionRefusalLog::flush()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = take(Clock::now());
        // Unlike tick, flush always ends the run, so the next refusal is written at once.
        m_running = false;
    }
    if (!text.empty())
    {
        m_writer(text);
    }
}

bool ConnectionRefusalLog::running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

ConnectionRefusalLog::Clock::time_point ConnectionRefusalLog::periodEnd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_periodStart + m_period;
}

std::string ConnectionRefusalLog::take(Clock::time_point now)
{
    std::string text;
    if (m_count > 0)
    {
        text = line(m_named, m_addresses.size(), m_more, m_reason, m_count);
    }
    m_periodStart = now;
    m_count = 0;
    m_named.clear();
    m_addresses.clear();
    m_more = false;
    m_reason.clear();
    return text;
}

std::string ConnectionRefusalLog::firstLine(const std::string& address, const std::string& reason)
{
    return "Refused weight database connection from " + address + (reason.empty() ? std::string() : ": " + reason);
}

std::string ConnectionRefusalLog::line(const std::vector<std::string>& named, std::size_t distinct, bool more,
                                       const std::string& reason, std::size_t count)
{
    std::string from;
    for (std::size_t i = 0; i < named.size(); ++i)
    {
        if (i > 0)
        {
            // "and" joins the last name only when every distinct address is named. Otherwise all
            // names are separated by commas and "and N more" follows: named a, b, c with distinct
            // 5 gives "a, b, c and 2 more addresses".
            from += (i + 1 == named.size() && distinct == named.size()) ? " and " : ", ";
        }
        from += named[i];
    }
    if (distinct > named.size())
    {
        const std::size_t others = distinct - named.size();
        // When more is set the true number is above distinct, so it reads "over N"; the singular
        // is used only for exactly one other address.
        from += std::string(" and ") + (more ? "over " : "") + std::to_string(others) +
                (others == 1 && !more ? " more address" : " more addresses");
    }
    // Always with its count: without one it would read as the first refusal
    // of a new run.
    return "Refused weight database connection from " + from + (reason.empty() ? std::string() : ": " + reason) +
           " (" + std::to_string(count) + (count == 1 ? " time" : " times") + " since the last line)";
}

} // namespace sco
} // namespace zarn
