/*
 * Decodes run-length coded scans from a light curtain into columns of beam states, collects them
 * into a contour, judges whether the contour looks like a rolling article and writes it out. add
 * admits a scan only while its decoded size stays within the row limit and the column and entry
 * bounds; extract then appends one column and one height, the number of rows up to the topmost
 * obscured entry, to heightHistory. fillout pads every column to the longest with unobscured
 * entries, and both writers call it first because they index every column by row. In debug mode
 * admitted scans are also kept, as raw bytes, in a size-capped store that every instance shares
 * under one mutex.
 */
#include "LibLightCurtain/Source/ContourData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "LightCurtain";

// Raw scans kept for the debug files of all curtains.
std::mutex& rawDataMutex()
{
    // Function-local statics are built on first use. This mutex guards the raw store, its byte
    // count and its warning flag.
    static std::mutex mutex;
    return mutex;
}
std::list<ContourData::Scan>& contourRawData()
{
    static std::list<ContourData::Scan> data;
    return data;
}
bool& rawDataLimitWarned()
{
    static bool warned = false;
    return warned;
}
// What the stored scans take, their list node and vector included.
std::size_t& rawStoreBytes()
{
    static std::size_t bytes = 0;
    return bytes;
}
// An estimate: the scan's bytes plus the vector object plus two pointers for the list node's
// links.
std::size_t rawScanBytes(const ContourData::Scan& scan)
{
    return scan.size() + sizeof(ContourData::Scan) + 2 * sizeof(void*);
}
// The caller holds rawDataMutex. The warning flag is reset as well, so the next overflow is
// reported again.
void clearRawDataLocked()
{
    contourRawData().clear();
    rawStoreBytes() = 0;
    rawDataLimitWarned() = false;
}

const char* stateName(int state)
{
    static const char* const names[3] = {"unobscured", "obscured", "unknown"};
    return names[state];
}

// Writes the low byte first: the value 0x013E with 2 bytes gives 0x3E and then 0x01.
void putLittleEndian(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
} // namespace

#define CONTOUR_LOG(level) SCO_LOG(Component, level) << "(" << m_id << ")"

ContourData::ContourData(int id)
    : m_id(id), m_debug(false), m_columnLimitWarned(false), m_rowLimitWarned(false), m_rowLimit(MaxRows), m_rows(0)
{
}

ContourData::ContourData(const std::list<Scan>& scans)
    : m_id(0), m_debug(false), m_columnLimitWarned(false), m_rowLimitWarned(false), m_rowLimit(MaxRows), m_rows(0)
{
    // Each scan is copied because extract takes a non-const reference. Once a column bound refuses
    // one scan, every later scan is refused too.
    for (Scan scan : scans)
    {
        int length = 0;
        if (!admit(scan, length))
        {
            continue;
        }
        Column column;
        extract(scan, column, length);
        m_rows = std::max(m_rows, column.size());
        extractedContour.push_back(std::move(column));
    }
}

void ContourData::setRowLimit(std::size_t rows)
{
    // 0 selects MaxRows, and larger values are clamped to it, so the limit never exceeds MaxRows.
    m_rowLimit = rows == 0 ? MaxRows : std::min(rows, MaxRows);
}

// Each byte holds a kind in its top two bits and a count in its low six. The scan is cut after its
// last unknown or obscured byte, together with at most one extension byte that follows it. For
// example, 0x85, 0xC1, 0x43 keeps two bytes and gives 5 + 1*64 = 69 rows. A scan with no unknown
// or obscured byte keeps nothing and decodes to 0 rows.
std::size_t ContourData::decodedRows(const Scan& scan, std::size_t& kept)
{
    // Trailing free runs and extensions of them carry nothing.
    kept = 0;
    for (std::size_t i = scan.size(); i > 0; --i)
    {
        const uint8_t kind = scan[i - 1] >> 6;
        if (kind == 0 || kind == 2)
        {
            kept = i;
            if (i < scan.size() && (scan[i] >> 6) == 3)
            {
                kept = i + 1;
            }
            break;
        }
    }
    std::size_t rows = 0;
    for (std::size_t i = 0; i < kept; ++i)
    {
        const std::size_t count = scan[i] & 0x3F;
        rows += (scan[i] >> 6) == 3 ? count * 64 : count;
    }
    return rows;
}

// A scan taller than the row limit is refused with length 0. A scan refused by the column bounds
// gets length set to its decoded row count. An accepted scan leaves length for extract to set.
bool ContourData::admit(const Scan& scan, int& length)
{
    // Judged before anything is decoded: a few bytes of extension runs
    // decode to millions of entries.
    std::size_t kept = 0;
    const std::size_t rows = decodedRows(scan, kept);
    if (rows > m_rowLimit)
    {
        if (!m_rowLimitWarned)
        {
            m_rowLimitWarned = true;
            CONTOUR_LOG(WARNING) << " Scan of " << rows << " rows refused, the curtain has " << m_rowLimit
                                 << " beams";
        }
        length = 0;
        return false;
    }
    // columns counts the scan being judged. Taking the taller of m_rows and rows bounds the size
    // that fillout will later pad every column to.
    const std::size_t columns = extractedContour.size() + 1;
    if (columns > MaxColumns || columns * std::max(m_rows, rows) > MaxEntries)
    {
        // No trigger-off ends the passage: the contour stops growing.
        if (!m_columnLimitWarned)
        {
            m_columnLimitWarned = true;
            CONTOUR_LOG(WARNING) << " Contour holds " << extractedContour.size() << " columns of up to "
                                 << std::max(m_rows, rows) << " rows, later scans are not kept";
        }
        length = static_cast<int>(rows);
        return false;
    }
    return true;
}

ContourData::~ContourData() {}

void ContourData::ContourDebug(bool on)
{
    m_debug = on;
}

// Always returns 0; the result is in length. A refused scan adds neither a column nor a height.
int ContourData::add(Scan& scan, int& length)
{
    if (!admit(scan, length))
    {
        return 0;
    }
    if (m_debug)
    {
        std::lock_guard<std::mutex> lock(rawDataMutex());
        // Scans past the byte cap are dropped and not stored; one warning is logged until the
        // store is cleared.
        if (rawStoreBytes() + rawScanBytes(scan) <= MaxRawBytes)
        {
            contourRawData().push_back(scan);
            rawStoreBytes() += rawScanBytes(scan);
        }
        else if (!rawDataLimitWarned())
        {
            rawDataLimitWarned() = true;
            CONTOUR_LOG(WARNING) << " Raw contour store holds " << contourRawData().size() << " scans in "
                                 << rawStoreBytes() << " bytes, later scans are not kept";
        }
    }
    Column column;
    extract(scan, column, length);
    m_rows = std::max(m_rows, column.size());
    extractedContour.push_back(std::move(column));
    return 0;
}

// Builds one column, bottom row first, and sets length to its size. With 0x85, 0xC1 the column
// holds 69 obscured entries and the height recorded is 69.
int ContourData::extract(Scan& scan, Column& column, int& length)
{
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " Extract 1: in_size = " << scan.size();
    }
    std::size_t kept = 0;
    const std::size_t rows = decodedRows(scan, kept);
    // A scan that is too tall yields an empty column and a height of 0.
    if (rows > m_rowLimit)
    {
        // Not decoded: see admit.
        kept = 0;
    }
    else
    {
        column.reserve(column.size() + rows);
    }
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " Extract 2: in_size = " << kept << " in.size() = " << scan.size();
    }
    // An extension byte at the start therefore adds unobscured entries.
    uint8_t state = unobscured;
    int height = 0;
    for (std::size_t i = 0; i < kept; ++i)
    {
        const uint8_t kind = scan[i] >> 6;
        std::size_t count = scan[i] & 0x3F;
        // Kinds 0, 1 and 2 begin a run of unknown, unobscured or obscured entries; kind 3 repeats
        // the current state count*64 times.
        switch (kind)
        {
        case 0:
            state = unknown;
            break;
        case 1:
            state = unobscured;
            break;
        case 2:
            state = obscured;
            break;
        default:
            count *= 64;
            break;
        }
        column.insert(column.end(), count, state);
        // A run of count 0 changes the state but adds no entries, and then does not move the
        // height.
        if (count > 0 && state == obscured)
        {
            height = static_cast<int>(column.size());
        }
    }
    heightHistory.push_back(height);
    length = static_cast<int>(column.size());
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " Extract 3: out.size = " << column.size() << " pixels. heightHistory["
                           << heightHistory.size() - 1 << "]: " << height;
    }
    return 0;
}

int ContourData::size() const
{
    return static_cast<int>(extractedContour.size());
}

// The row limit and the shared raw store are left as they are.
int ContourData::erase()
{
    extractedContour.clear();
    heightHistory.clear();
    m_columnLimitWarned = false;
    m_rowLimitWarned = false;
    m_rows = 0;
    return 0;
}

// Padding to the longest column makes every column the same length, which the writers need when
// they read column[r] for every column.
int ContourData::fillout()
{
    std::size_t rows = 0;
    for (const Column& column : extractedContour)
    {
        rows = std::max(rows, column.size());
    }
    // Compared through a division so that columns*rows cannot overflow.
    if (rows != 0 && extractedContour.size() > MaxEntries / rows)
    {
        // Only a contour that escaped the bounds of add gets here.
        CONTOUR_LOG(WARNING) << " Contour of " << extractedContour.size() << " columns of up to " << rows
                             << " rows is too large to fill out, it is dropped";
        extractedContour.clear();
        m_rows = 0;
        return 0;
    }
    for (Column& column : extractedContour)
    {
        column.reserve(rows);
        column.resize(rows, unobscured);
    }
    m_rows = rows;
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " Fillout 1: ymax = " << rows << " pixels";
    }
    return 0;
}

// Sums the values from first for count entries, stopping at the end of values, and divides by
// count; a count of 0 gives 0.
float ContourData::mean(const std::vector<float>& values, unsigned first, unsigned count)
{
    if (count == 0)
    {
        return 0;
    }
    double sum = 0;
    for (unsigned i = first; i < first + count && i < values.size(); ++i)
    {
        sum += values[i];
    }
    return static_cast<float>(sum / count);
}

// Every mean reads the unsmoothed copy, and the window is clipped at the ends: half 1 on {3,6,9}
// gives {4.5,6,7.5}.
void ContourData::smoothe(std::vector<float>& values, unsigned half)
{
    if (half == 0 || values.empty())
    {
        return;
    }
    const std::vector<float> input(values);
    const long n = static_cast<long>(input.size());
    const long h = static_cast<long>(half);
    for (long i = 0; i < n; ++i)
    {
        const long from = std::max(0L, i - h);
        const long to = std::min(n - 1, i + h);
        values[i] = mean(input, static_cast<unsigned>(from), static_cast<unsigned>(to - from + 1));
    }
}

// Central difference over 2*width. With width 2 and 7 values, entries 0, 1, 5 and 6 become 0 and
// entry 2 becomes (v[4]-v[0])/4. With width 0 every entry becomes NaN, which
// calculateDerivatedIrregularity treats as having no sign.
template <typename T>
void ContourData::derive(std::vector<T>& values, unsigned width)
{
    const std::vector<T> input(values);
    const std::size_t n = input.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i < width || i + width >= n)
        {
            values[i] = 0;
        }
        else if (width == 0)
        {
            values[i] = std::numeric_limits<T>::quiet_NaN();
        }
        else
        {
            values[i] = static_cast<T>((input[i + width] - input[i - width]) / static_cast<T>(2 * width));
        }
    }
}
// Only the float version is emitted from this file, so any other element type used from another
// file would not link.
template void ContourData::derive<float>(std::vector<float>&, unsigned);

// Each column is cut to the given number of rows and reduced to its sequence of state changes. A
// column counts as distorted when three consecutive runs form a hole: unobscured between two runs
// that are not unobscured, unknown between two obscured runs, or unknown between two unobscured
// runs.
double ContourData::calculatePercentualColumnDistortion(int const& rows)
{
    double result = 0;
    const std::size_t columns = extractedContour.size();
    for (std::size_t k = 0; k < columns; ++k)
    {
        const Column& column = extractedContour[k];
        const std::size_t limit = std::min(column.size(), static_cast<std::size_t>(std::max(rows, 0)));
        std::vector<int> runs;
        for (std::size_t i = 0; i < limit; ++i)
        {
            const int state = column[i];
            if (runs.empty() || runs.back() != state)
            {
                runs.push_back(state);
            }
        }
        for (std::size_t i = 0; i + 2 < runs.size(); ++i)
        {
            const int a = runs[i], b = runs[i + 1], c = runs[i + 2];
            const bool hole = (a != unobscured && b == unobscured && c != unobscured) ||
                              (a == obscured && b == unknown && c == obscured) ||
                              (a == unobscured && b == unknown && c == unobscured);
            if (hole)
            {
                if (m_debug)
                {
                    CONTOUR_LOG(DEBUG) << " found distorted column at extractedContour[" << k << "] "
                                       << " combination: " << stateName(a) << ", " << stateName(b) << ", "
                                       << stateName(c);
                }
                // Each column counts once, so the result is the share of distorted columns: 1 of 4
                // columns gives 0.25.
                result += 1.0 / static_cast<double>(columns);
                break;
            }
        }
    }
    CONTOUR_LOG(DEBUG) << " accumulatedPercentualDistortion: " << result;
    return result;
}

// Counts the changes of sign among the nonzero values, then divides by the count of all values,
// zeros included: {1,0,-2,3} has 2 changes and gives 0.5.
double ContourData::calculateDerivatedIrregularity(std::vector<float> const& values)
{
    int sign = 0;
    int counter = 0;
    for (float value : values)
    {
        int s = 0;
        if (value > 0)
        {
            s = 1;
        }
        else if (value < 0)
        {
            s = -1;
        }
        if (s == 0)
        {
            continue;
        }
        if (sign != 0 && s != sign)
        {
            ++counter;
        }
        sign = s;
    }
    CONTOUR_LOG(DEBUG) << "irregularityCounter: " << counter;
    return values.empty() ? 0.0 : static_cast<double>(counter) / static_cast<double>(values.size());
}

// Checks run in order and the first failure returns false: heights present, peak tall enough,
// first and last positive heights low enough, rising and falling parts wide enough, then
// distortion and irregularity within their limits. For heights {0,2,5,9,9,4,1,0} the peak is 9,
// the front is {2,5,9} and the back is {9,4,1}.
bool ContourData::couldRoll(std::string const& path, unsigned const& maxStartHeight, unsigned const& minContourHeight,
                            unsigned const& minFrontWidth, unsigned const& minBackWidth, double const& distortionLimit,
                            double const& irregularityLimit, int const& /*smoothingFactor*/, int const& derivateWidth)
{
    if (heightHistory.empty())
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since heightHistory is empty";
        return false;
    }
    // Heights are signed, the limits unsigned: compared as wide signed numbers.
    const int32_t maxHeight = *std::max_element(heightHistory.begin(), heightHistory.end());
    if (static_cast<int64_t>(maxHeight) < static_cast<int64_t>(minContourHeight))
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since max height in contour sample: " << maxHeight
                           << " is below config value MIN_CONTOUR_HEIGHT: " << minContourHeight;
        return false;
    }

    // The front runs from the first positive height up to the first occurrence of the peak. With
    // no positive height it stays empty and firstHeight stays -1.
    std::vector<float> front;
    int32_t firstHeight = -1;
    std::size_t i = 0;
    while (i < heightHistory.size() && heightHistory[i] <= 0)
    {
        ++i;
    }
    if (i < heightHistory.size())
    {
        firstHeight = heightHistory[i];
        if (static_cast<int64_t>(firstHeight) > static_cast<int64_t>(maxStartHeight))
        {
            CONTOUR_LOG(DEBUG) << ". Quit rolling article check since first recorded contour height: " << firstHeight
                               << " is above config value MAX_ALLOWED_START_HEIGHT " << maxStartHeight;
            return false;
        }
        for (; i < heightHistory.size(); ++i)
        {
            front.push_back(static_cast<float>(heightHistory[i]));
            if (heightHistory[i] == maxHeight)
            {
                break;
            }
        }
    }
    if (m_debug)
    {
        for (std::size_t k = 0; k < front.size(); ++k)
        {
            CONTOUR_LOG(DEBUG) << ". heightHistorySample[" << k << "]: " << front[k];
        }
    }
    if (front.size() < minFrontWidth)
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since heightHistorySample width: " << front.size()
                           << " is smaller than configured MIN_FRONT_CURVE_WIDTH_SAMPLES: " << minFrontWidth;
        return false;
    }

    // The back runs from the last positive height back to the last occurrence of the peak, and is
    // kept in forward order.
    std::vector<float> back;
    int32_t lastHeight = -1;
    std::size_t j = heightHistory.size();
    while (j > 0 && heightHistory[j - 1] <= 0)
    {
        --j;
    }
    if (j > 0)
    {
        lastHeight = heightHistory[j - 1];
        if (static_cast<int64_t>(lastHeight) > static_cast<int64_t>(maxStartHeight))
        {
            CONTOUR_LOG(DEBUG) << ". Quit rolling article check since last recorded contour height: " << lastHeight
                               << " is above config value MAX_ALLOWED_START_HEIGHT " << maxStartHeight;
            return false;
        }
        for (; j > 0; --j)
        {
            back.insert(back.begin(), static_cast<float>(heightHistory[j - 1]));
            if (heightHistory[j - 1] == maxHeight)
            {
                break;
            }
        }
    }
    if (m_debug)
    {
        for (std::size_t k = 0; k < back.size(); ++k)
        {
            CONTOUR_LOG(DEBUG) << ". backHeightHistorySample[" << k << "]: " << back[k];
        }
    }
    if (back.size() < minBackWidth)
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since backHeightHistorySample width: " << back.size()
                           << " is smaller than configured MIN_BACK_CURVE_WIDTH_SAMPLEs: " << minBackWidth;
        return false;
    }
    CONTOUR_LOG(DEBUG) << ". maxHeight: " << maxHeight << " firstHeight: " << firstHeight
                       << " lastHeight: " << lastHeight << " first curve width: " << front.size()
                       << " second curve width: " << back.size();
    if (m_debug)
    {
        renderGraph(front, path + ".front", 0, 0, 0, 10);
        renderGraph(back, path + ".back", 0, 0, 0, 10);
    }

    CONTOUR_LOG(DEBUG) << ". Calculate Percentual column distortion";
    // Only rows below the peak height are examined, so anything above the article's top is
    // ignored.
    const double distortion = calculatePercentualColumnDistortion(maxHeight);
    if (distortion > distortionLimit)
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since percentual column distortion: " << distortion
                           << " is above percentual column distortion limit: " << distortionLimit
                           << ". The contour has more holes in it than allowed.";
        return false;
    }
    CONTOUR_LOG(DEBUG) << ". Percentual column distortion: " << distortion
                       << " is below percentual column distortion limit: " << distortionLimit
                       << ". There aren't too many holes in the contour data.";

    CONTOUR_LOG(DEBUG) << ". derive heightHistory pre";
    // The slopes are taken from the unsmoothed heights.
    std::vector<float> slopes(heightHistory.begin(), heightHistory.end());
    derive(slopes, static_cast<unsigned>(std::max(derivateWidth, 0)));
    if (m_debug)
    {
        for (std::size_t k = 0; k < slopes.size(); ++k)
        {
            CONTOUR_LOG(DEBUG) << ". derivatedHistorySample[" << k << "]: " << slopes[k];
        }
        renderGraph(slopes, path + ".derivated", -5, 5, 256, 1);
    }
    CONTOUR_LOG(DEBUG) << ". Calculate derivated irregularity";
    const double irregularity = calculateDerivatedIrregularity(slopes);
    if (irregularity > irregularityLimit)
    {
        CONTOUR_LOG(DEBUG) << ". Quit rolling article check since derivated irregularity: " << irregularity
                           << " is above derivated irregularity limit: " << irregularityLimit
                           << ". The contours outline is to irregular.";
        return false;
    }
    CONTOUR_LOG(DEBUG) << ". Derivated irregularity: " << irregularity
                       << " is below derivated irregularity limit: " << irregularityLimit
                       << ". The contours outline is regular enough";
    return true;
}

int ContourData::writeToFile(std::string base)
{
    // Each file written here needs equal-length columns. If fillout dropped the contour, no column
    // remains and the call ends with -1 after writing only the header.
    fillout();
    if (m_debug)
    {
        std::lock_guard<std::mutex> lock(rawDataMutex());
        // Each stored scan becomes one line of two-digit lowercase hex bytes. The store is shared,
        // so this dumps and clears the scans of every debug-mode instance.
        std::ofstream raw(base + ".Raw.txt", std::ios::trunc);
        if (!raw)
        {
            CONTOUR_LOG(DEBUG) << " Failed to open file for raw data";
        }
        else
        {
            static const char hex[] = "0123456789abcdef";
            for (const Scan& scan : contourRawData())
            {
                for (uint8_t byte : scan)
                {
                    raw << hex[byte >> 4] << hex[byte & 0x0F] << ' ';
                }
                raw << '\n';
            }
            raw.close();
            // Cleared only once the file was written; if it failed to open, the store keeps its
            // scans.
            clearRawDataLocked();
        }
    }
    if (m_debug)
    {
        std::ofstream extracted(base + ".extracted.txt", std::ios::trunc);
        if (!extracted)
        {
            CONTOUR_LOG(DEBUG) << " Failed to open debug file; ExtractedFile";
        }
        else
        {
            // Y is the length of the first column, which fillout made the length of every column;
            // each following line lists one column's state values.
            extracted << "X=" << extractedContour.size()
                      << "   Y=" << (extractedContour.empty() ? 0 : extractedContour.front().size()) << '\n';
            for (const Column& column : extractedContour)
            {
                for (uint8_t state : column)
                {
                    extracted << static_cast<int>(state);
                }
                extracted << '\n';
            }
        }
    }
    std::ofstream out(base, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        extractedContour.clear();
        m_rows = 0;
        CONTOUR_LOG(ERROR) << " Failed to write contour file " << base;
        return -1;
    }
    const std::size_t columns = extractedContour.size();
    const std::size_t rows = extractedContour.empty() ? 0 : extractedContour.front().size();
    // The header is 2 bytes of column count and 2 bytes of row count, both little-endian and cut
    // to 16 bits.
    putLittleEndian(out, static_cast<uint16_t>(columns), 2);
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " WriteToFile 1: x = " << static_cast<uint16_t>(columns) << " pixels";
    }
    putLittleEndian(out, static_cast<uint16_t>(rows), 2);
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " WriteToFile 2: y = " << static_cast<uint16_t>(rows) << " pixels";
    }
    // A bit is set for an obscured or unknown entry; read from the columns,
    // not from a copy of them.
    if (m_debug)
    {
        std::ofstream boolFile(base + ".extracted.bool.txt", std::ios::trunc);
        if (!boolFile)
        {
            CONTOUR_LOG(DEBUG) << " Failed to open debug file; ExtractedFile.bool";
        }
        else
        {
            boolFile << "X=" << columns << "   Y=" << rows << '\n';
            for (const Column& column : extractedContour)
            {
                for (uint8_t state : column)
                {
                    boolFile << (state != unobscured ? '1' : '0');
                }
                boolFile << '\n';
            }
        }
    }
    // An empty contour leaves a file that holds only the 4-byte header.
    if (columns == 0)
    {
        CONTOUR_LOG(WARNING) << " Shape according to contour is one dimensional, so we can't write it to file!";
        out.close();
        return -1;
    }
    // One bit per column, padded to whole bytes: 10 columns give 2 bytes per row.
    const std::size_t bytesPerRow = (columns + 7) / 8;
    if (m_debug)
    {
        CONTOUR_LOG(DEBUG) << " WriteToFile 3: BytesPerRow = " << bytesPerRow << " bytes";
    }
    // Rows go from the top row down. Within a byte, the lowest column takes the high bit, so
    // column 9 sets 0x40 in the second byte.
    for (std::size_t r = rows; r > 0; --r)
    {
        for (std::size_t b = 0; b < bytesPerRow; ++b)
        {
            uint8_t byte = 0;
            for (std::size_t bit = 0; bit < 8; ++bit)
            {
                const std::size_t c = b * 8 + bit;
                if (c < columns && extractedContour[c][r - 1] != unobscured)
                {
                    byte |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
            out.put(static_cast<char>(byte));
        }
    }
    out.close();
    if (!out)
    {
        // A full disk shows only here: the contour is not stored.
        CONTOUR_LOG(ERROR) << " Failed to write contour file " << base;
        return -1;
    }
    return 0;
}

// Writes a 1-bit BMP: a 14-byte file header, a 40-byte info header and a two-entry palette, so the
// pixels start at offset 62.
int ContourData::writeBMPToFile(std::string name)
{
    fillout();
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        CONTOUR_LOG(ERROR) << " Failed to write contour image " << name;
        return -1;
    }
    const std::size_t columns = extractedContour.size();
    const std::size_t rows = extractedContour.empty() ? 0 : extractedContour.front().size();
    // BMP rows are padded to multiples of 4 bytes: 10 columns need 2 bytes of bits but take 4.
    const std::size_t bytesPerRow = 4 * ((columns + 31) / 32);
    out.write("BM", 2);
    // The file size, two reserved fields, the pixel offset, then the info header: its size, width,
    // height, 1 plane and 1 bit per pixel.
    putLittleEndian(out, static_cast<uint32_t>(62 + rows * bytesPerRow), 4);
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, 62, 4);
    putLittleEndian(out, 40, 4);
    putLittleEndian(out, static_cast<uint32_t>(columns), 4);
    putLittleEndian(out, static_cast<uint32_t>(rows), 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 1, 2);
    // Compression, image size and both resolutions, all 0.
    for (int i = 0; i < 4; ++i)
    {
        putLittleEndian(out, 0, 4);
    }
    // Two palette colours, both counted as important.
    putLittleEndian(out, 2, 4);
    putLittleEndian(out, 0, 4);
    // Palette entries in blue-green-red-reserved order: entry 0 is white and entry 1 is black, so
    // obscured and unknown entries are drawn black.
    putLittleEndian(out, 0xFFFFFFFFu, 4);
    putLittleEndian(out, 0xFF000000u, 4);
    if (columns == 0)
    {
        CONTOUR_LOG(WARNING) << " Shape according to contour is one dimensional, so we can't write it to file!";
        out.close();
        return -1;
    }
    std::ofstream text;
    if (m_debug)
    {
        text.open(name + ".txt", std::ios::trunc);
        if (!text)
        {
            CONTOUR_LOG(DEBUG) << " Failed to open file for for text output of bmp";
        }
    }
    // A positive height makes the BMP bottom-up, so row 0, the first entry of each column, is the
    // bottom line of the image.
    for (std::size_t r = 0; r < rows; ++r)
    {
        for (std::size_t b = 0; b < bytesPerRow; ++b)
        {
            uint8_t byte = 0;
            for (std::size_t bit = 0; bit < 8; ++bit)
            {
                const std::size_t c = b * 8 + bit;
                if (c < columns && extractedContour[c][r] != unobscured)
                {
                    byte |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
            out.put(static_cast<char>(byte));
            if (text.is_open() && text)
            {
                char hexText[4];
                // Each byte is also written to the debug text file as two uppercase hex digits and
                // a space.
                std::snprintf(hexText, sizeof(hexText), "%02X ", byte);
                text << hexText;
            }
        }
    }
    out.close();
    if (!out)
    {
        CONTOUR_LOG(ERROR) << " Failed to write contour image " << name;
        return -1;
    }
    return 0;
}

// Creates no file; it only logs a warning and returns 0.
int ContourData::writePNGToFile(std::string& /*name*/)
{
    CONTOUR_LOG(WARNING) << ". writePNGToFile NOT available in LOMBRIX since no Qt dependency allowed";
    return 0;
}

template <typename T>
void ContourData::renderGraph(const std::vector<T>& /*values*/, std::string const& /*name*/, int, int, int, int)
{
    CONTOUR_LOG(WARNING) << ". renderGraph NOT available in LOMBRIX since no Qt dependency allowed";
}
template void ContourData::renderGraph<float>(const std::vector<float>&, std::string const&, int, int, int, int);

// These three accessors lock the shared mutex, so they can be called from any thread.
std::size_t ContourData::rawDataSize()
{
    std::lock_guard<std::mutex> lock(rawDataMutex());
    return contourRawData().size();
}

std::size_t ContourData::rawDataBytes()
{
    std::lock_guard<std::mutex> lock(rawDataMutex());
    return rawStoreBytes();
}

void ContourData::clearRawData()
{
    std::lock_guard<std::mutex> lock(rawDataMutex());
    clearRawDataLocked();
}

} // namespace sco
} // namespace zarn
