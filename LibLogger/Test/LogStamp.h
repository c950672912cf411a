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

} // namespace test
} // namespace sco
} // namespace zarn
