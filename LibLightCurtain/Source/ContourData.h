#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/logic/tribool.hpp>

namespace zarn {
namespace sco {

// The contour of one passage through one light curtain: one column per scan
// (row 0 at the bottom), the height of each column, the rolling-article
// decision and the contour files. Used by one parser under its lock.
class ContourData
{
public:
    enum combinationTypes
    {
        unobscured = 0,
        obscured = 1,
        unknown = 2
    };

    typedef std::vector<uint8_t> Scan;
    typedef std::vector<boost::logic::tribool> Column;

    explicit ContourData(int id);
    explicit ContourData(const std::list<Scan>& scans);
    virtual ~ContourData();

    void ContourDebug(bool on);
    int add(Scan& scan, int& length);
    int extract(Scan& scan, Column& column, int& length);
    int size() const;
    int erase();
    int fillout();

    static float mean(const std::vector<float>& values, unsigned first, unsigned count);
    static void smoothe(std::vector<float>& values, unsigned half);
    template <typename T>
    static void derive(std::vector<T>& values, unsigned width);
    double calculatePercentualColumnDistortion(int const& rows);
    double calculateDerivatedIrregularity(std::vector<float> const& values);
    bool couldRoll(std::string const& path, unsigned const& maxStartHeight, unsigned const& minContourHeight,
                   unsigned const& minFrontWidth, unsigned const& minBackWidth, double const& distortionLimit,
                   double const& irregularityLimit, int const& smoothingFactor, int const& derivateWidth);

    int writeToFile(std::string base);
    int writeBMPToFile(std::string name);
    int writePNGToFile(std::string& name);
    template <typename T>
    void renderGraph(const std::vector<T>& values, std::string const& name, int, int, int, int);

    const std::vector<Column>& columns() const { return extractedContour; }
    const std::vector<int32_t>& heights() const { return heightHistory; }

    // The process-wide debug store of raw scans.
    static std::size_t rawDataSize();
    static void clearRawData();
    // Scans kept at most; later ones are dropped with one warning.
    static constexpr std::size_t MaxRawScans = 100000;
    // Columns of one contour kept at most, likewise: the contour file holds
    // the column count in 16 bits.
    static constexpr std::size_t MaxColumns = 65535;
    // Rows a scan may decode to when the curtain's beams are not known.
    static constexpr std::size_t MaxRows = 4096;
    // Entries of the filled-out contour kept at most (columns times the
    // longest column): 65535 columns of 256 beams.
    static constexpr std::size_t MaxEntries = 16 * 1024 * 1024;

    // Rows a scan may decode to: the curtain's beams (0: not known, and
    // never more than MaxRows). A longer scan is refused.
    void setRowLimit(std::size_t rows);

private:
    std::vector<std::vector<bool>> bitColumns() const;
    // Rows the kept part of a scan decodes to, counted without decoding.
    static std::size_t decodedRows(const Scan& scan, std::size_t& kept);
    bool admit(const Scan& scan, int& length);

    int m_id;
    std::vector<Column> extractedContour;
    std::vector<int32_t> heightHistory;
    bool m_debug;
    bool m_columnLimitWarned;
    bool m_rowLimitWarned;
    std::size_t m_rowLimit;
    // Length of the longest column.
    std::size_t m_rows;
};

} // namespace sco
} // namespace zarn
