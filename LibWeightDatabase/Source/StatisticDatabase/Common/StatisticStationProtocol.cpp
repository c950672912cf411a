/*
 * Holds the line protocol shared by station clients and the master. It builds each request and
 * reply line, each ended by carriage return and line feed, and reads lines back by trimming,
 * splitting into words and parsing weights and versions strictly. Requests name a command and its
 * arguments; replies give weight lines, sample lines or a version, and lists close with an
 * endofdata line.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace zarn {
namespace sco {

const char* const StatisticStationProtocol::kDelimiter = "\r\n";
const char* const StatisticStationProtocol::kEndOfData = "endofdata";

bool StatisticStationProtocol::isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string StatisticStationProtocol::trim(const std::string& text)
{
    size_t first = 0;
    while (first < text.size() && isSpace(text[first]))
    {
        ++first;
    }
    size_t last = text.size();
    while (last > first && isSpace(text[last - 1]))
    {
        --last;
    }
    return text.substr(first, last - first);
}

std::vector<std::string> StatisticStationProtocol::splitWords(const std::string& line)
{
    // Starts with one word, so the result is never empty. Each separator starts a new word, so "a
    // b" gives "a", "" and "b", and an empty line gives one empty word.
    std::vector<std::string> words(1);
    for (char c : line)
    {
        if (isSpace(c))
        {
            words.emplace_back();
        }
        else
        {
            words.back().push_back(c);
        }
    }
    return words;
}

bool StatisticStationProtocol::isWriteRequest(const std::string& line)
{
    // Only the first word decides, and front is safe because splitWords never returns an empty
    // list.
    const std::string command = splitWords(trim(line)).front();
    return command == "update" || command == "updateoutofrange" || command == "remove";
}

bool StatisticStationProtocol::parseWeight(const std::string& word, int32_t& weight)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+'))
    {
        negative = word[i] == '-';
        ++i;
    }
    // Rejects an empty word and a bare sign.
    if (i == word.size())
    {
        return false;
    }
    int64_t value = 0;
    for (; i < word.size(); ++i)
    {
        if (word[i] < '0' || word[i] > '9')
        {
            return false;
        }
        value = value * 10 + (word[i] - '0');
        // One above INT32_MAX is let through so that -2147483648 parses; the check after negation
        // then rejects +2147483648. The bound also stops int64 overflow on long digit runs.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
        {
            return false;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    {
        return false;
    }
    weight = static_cast<int32_t>(value);
    return true;
}

bool StatisticStationProtocol::parseVersion(const std::string& word, float& version)
{
    // strtof would skip leading whitespace, so it is refused here to make the whole word the
    // number.
    if (word.empty() || isSpace(word[0]))
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    // The whole word must be consumed, so "1.5x" fails; out-of-range values and inf or nan are
    // refused.
    if (end != word.c_str() + word.size() || errno == ERANGE || !std::isfinite(value))
    {
        return false;
    }
    version = value;
    return true;
}

bool StatisticStationProtocol::isSendableBarcode(const std::string& barcode)
{
    if (barcode.empty() || barcode.size() > kMaxBarcodeBytes)
    {
        return false;
    }
    for (char c : barcode)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Space, control bytes and DEL are refused so a barcode stays one word and cannot break a
        // line; bytes from 0x80 up pass.
        if (byte <= 0x20 || byte == 0x7F)
        {
            return false;
        }
    }
    return true;
}

std::string StatisticStationProtocol::getRequest(const std::string& barcode)
{
    return "get " + barcode + kDelimiter;
}

std::string StatisticStationProtocol::updateRequest(const std::string& barcode, int32_t weight)
{
    return "update " + barcode + " " + std::to_string(weight) + kDelimiter;
}

std::string StatisticStationProtocol::updateOutOfRangeRequest(const std::string& barcode, int32_t weight)
{
    return "updateoutofrange " + barcode + " " + std::to_string(weight) + kDelimiter;
}

std::string StatisticStationProtocol::removeRequest(const std::string& barcode)
{
    return "remove " + barcode + kDelimiter;
}

std::string StatisticStationProtocol::getVersionRequest()
{
    return std::string("getversion") + kDelimiter;
}

std::string StatisticStationProtocol::getAllRequest(const std::string& timestamp)
{
    return "getall " + timestamp + kDelimiter;
}

std::string StatisticStationProtocol::weightLine(int32_t weight, int32_t deviation)
{
    return std::to_string(weight) + " " + std::to_string(deviation) + kDelimiter;
}

std::string StatisticStationProtocol::sampleLine(const std::string& barcode, int32_t weight)
{
    return barcode + " " + std::to_string(weight) + kDelimiter;
}

std::string StatisticStationProtocol::versionLine(double version)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a dot whatever the global locale, e.g. 1.5 gives
    // "1.5".
    text.imbue(std::locale::classic());
    text << version; // general form, six significant digits
    return text.str() + kDelimiter;
}

std::string StatisticStationProtocol::endOfDataLine()
{
    return std::string(kEndOfData) + kDelimiter;
}

} // namespace sco
} // namespace zarn
