/*
 * Matches barcodes against configured single entries and ranges, where '*' stands for any digit.
 * prepareRanges turns each entry into a concrete lower and upper bound, which are then compared as
 * strings of equal-length digits. Both lookups try ranges before single entries and stop at the
 * first hit; empty tables match nothing.
 */
#include "LibUtilities/Source/EANTable.h"

#include <algorithm>

namespace zarn {
namespace sco {
namespace EANTable {

EANTable::EANTable(const std::vector<EANSpecificTable_t>& specificTable,
                   const std::vector<EANRangeTable_t>& rangeTable)
    : m_specificTable(specificTable), m_rangeTable(rangeTable)
{
}

bool EANTable::isInEANTable(const std::string& ean) const
{
    for (const EANRangeTable_t& range : m_rangeTable)
    {
        if (checkIfDataInRange(ean, range.start, range.stop))
        {
            return true;
        }
    }
    for (const EANSpecificTable_t& entry : m_specificTable)
    {
        // A single entry becomes a range with an empty stop, so "20**" tests as "2000" to "2099".
        if (checkIfDataInRange(ean, entry.ean, std::string()))
        {
            return true;
        }
    }
    return false;
}

bool EANTable::startsWithEANTable(const std::string& ean) const
{
    for (const EANRangeTable_t& range : m_rangeTable)
    {
        if (checkIfDataBeginsWith(ean, range.start, range.stop))
        {
            return true;
        }
    }
    for (const EANSpecificTable_t& entry : m_specificTable)
    {
        if (checkIfDataBeginsWith(ean, entry.ean, std::string()))
        {
            return true;
        }
    }
    return false;
}

void EANTable::prepareRanges(std::string& start, std::string& stop)
{
    if (stop.empty())
    {
        // stop is copied before start's '*' are replaced, so it keeps the wildcards that turn into
        // '9'.
        stop = start;
        std::replace(stop.begin(), stop.end(), '*', '9');
    }
    else
    {
        std::replace(stop.begin(), stop.end(), '*', '9');
    }
    std::replace(start.begin(), start.end(), '*', '0');
}

bool EANTable::checkIfDataInRange(const std::string& data, std::string start, std::string stop)
{
    prepareRanges(start, stop);
    // The length check is needed because comparison is lexicographic: "201" lies between "2000"
    // and "2099" but is rejected for being shorter.
    return data.size() >= start.size() && data.size() <= stop.size() && data >= start && data <= stop;
}

bool EANTable::checkIfDataBeginsWith(const std::string& data, std::string start, std::string stop)
{
    prepareRanges(start, stop);
    // Only the first start.size() characters are compared: with "20**", data "2012345" gives head
    // "2012", which is in range.
    if (data.size() < start.size() || data.size() < stop.size())
    {
        return false;
    }
    const std::string head = data.substr(0, start.size());
    return head >= start && head <= stop;
}

bool EANTable::checkIfDataInRange(int data, int entry)
{
    return checkIfDataInRange(std::to_string(data), std::to_string(entry), std::string());
}

bool EANTable::checkIfDataBeginsWith(int data, int entry)
{
    return checkIfDataBeginsWith(std::to_string(data), std::to_string(entry), std::string());
}

} // namespace EANTable
} // namespace sco
} // namespace zarn
