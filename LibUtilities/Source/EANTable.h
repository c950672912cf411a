#pragma once

#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace EANTable {

// One single entry; "*" stands for any digit.
struct EANSpecificTable_t
{
    EANSpecificTable_t() = default;
    // Implicit: an entry is just its text.
    EANSpecificTable_t(const std::string& code) : ean(code) {}

    std::string ean;
};

// One range entry; either bound may hold "*". An empty stop makes it a single entry.
struct EANRangeTable_t
{
    std::string start;
    std::string stop;
};

// A configured list of barcodes, as single entries and ranges. Built once,
// then only read, so it needs no lock.
class EANTable
{
public:
    EANTable() = default;
    EANTable(const std::vector<EANSpecificTable_t>& specificTable, const std::vector<EANRangeTable_t>& rangeTable);
    virtual ~EANTable() = default;
    EANTable(const EANTable&) = default;
    EANTable& operator=(const EANTable&) = default;

    // The whole ean lies in a range or matches a single entry.
    bool isInEANTable(const std::string& ean) const;
    // The ean begins with a range or a single entry.
    bool startsWithEANTable(const std::string& ean) const;

    // Turns an entry into its lower and upper bound ("*" to "0" and "9").
    static void prepareRanges(std::string& start, std::string& stop);
    // Both test on copies of the bounds.
    static bool checkIfDataInRange(const std::string& data, std::string start, std::string stop);
    static bool checkIfDataBeginsWith(const std::string& data, std::string start, std::string stop);
    static bool checkIfDataInRange(int data, int entry);
    static bool checkIfDataBeginsWith(int data, int entry);

private:
    std::vector<EANSpecificTable_t> m_specificTable;
    std::vector<EANRangeTable_t> m_rangeTable;
};

} // namespace EANTable
} // namespace sco
} // namespace zarn
