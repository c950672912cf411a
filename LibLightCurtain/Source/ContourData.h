#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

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
    // One entry per row, its combinationTypes value: a byte each.
    typedef std::vector<uint8_t> Column;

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

    // The process-wide debug store of raw scans: their count, and the bytes
    // they hold as counted against MaxRawBytes.
    static std::size_t rawDataSize();
    static std::size_t rawDataBytes();
    static void clearRawData();

    // The memory budget of one curtain. A passage keeps its first MaxColumns
    // columns, later scans are dropped with one warning: a real passage lasts
    // a few seconds, and MaxColumns scans are 15 s at the first generation's
    // 3.744 ms a scan. It keeps at most MaxEntries entries of a byte (columns
    // times the longest column), so a curtain of 4096 lines, whose scan takes
    // 26 times as long, keeps 1024 columns. The fill-out, the files and the
    // rolling decision work on the columns in place. With the column and
    // height lists and a passage's raw scans for the debug files (at most
    // MaxRawBytes, for all curtains), a curtain's passage takes at most
    // PassageBudgetBytes from its first scan to its files.
    static constexpr std::size_t MaxColumns = 4096;
    // Rows a scan may decode to when the curtain's beams are not known.
    static constexpr std::size_t MaxRows = 4096;
    static constexpr std::size_t MaxEntries = 4 * 1024 * 1024;
    static constexpr std::size_t MaxRawBytes = 1024 * 1024;
    static constexpr std::size_t PassageBudgetBytes = 6 * 1024 * 1024;

    // Rows a scan may decode to: the curtain's beams (0: not known, and
    // never more than MaxRows). A longer scan is refused.
    void setRowLimit(std::size_t rows);

private:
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
