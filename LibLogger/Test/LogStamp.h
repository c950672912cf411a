#pragma once

// Test helper: the time stamps of log lines, to time an event where the code
// under test logs it rather than where a test peer sees it.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace test {

// Microseconds since the epoch of the stamp that opens a log line (-1 when
// there is none). Only differences are meant: the stamps are read as one zone.
inline long long logStampMicros(const std::string& line)
{
    std::tm t{};
    int micros = 0;
    const int fields = std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                   &t.tm_hour, &t.tm_min, &t.tm_sec, &micros);
    if (fields < 6)
    {
        return -1;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<long long>(timegm(&t)) * 1000000 + micros;
}

// Milliseconds between consecutive lines that contain the text.
inline std::vector<long long> logGapsMs(const std::vector<std::string>& lines, const std::string& text)
{
    std::vector<long long> gaps;
    long long previous = -1;
    for (const std::string& line : lines)
    {
        if (line.find(text) == std::string::npos)
        {
            continue;
        }
        const long long at = logStampMicros(line);
        if (previous >= 0)
        {
            gaps.push_back((at - previous) / 1000);
        }
        previous = at;
    }
    return gaps;
}

// Milliseconds from the last line that contains `from` to the first line after
// it that contains `to`, by their stamps (-1 when either is missing).
inline long long logSpanMs(const std::vector<std::string>& lines, const std::string& from, const std::string& to)
{
    std::size_t start = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find(from) != std::string::npos)
        {
            start = i;
        }
    }
    for (std::size_t i = start + 1; i < lines.size(); ++i)
    {
        if (lines[i].find(to) != std::string::npos)
        {
            const long long begin = logStampMicros(lines[start]);
            const long long end = logStampMicros(lines[i]);
            return begin < 0 || end < 0 ? -1 : (end - begin) / 1000;
        }
    }
    return -1;
}

} // namespace test
} // namespace sco
} // namespace zarn
