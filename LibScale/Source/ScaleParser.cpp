/*
 * Splits the byte stream of a control-scale board into LF-ended lines and turns them into
 * callbacks. The owner appends read bytes with add, which caps the buffer, then calls parse until
 * it returns 1; each call consumes at most the first line. A line gives a weight when it starts
 * with ' ' or '-' and at least ten bytes are buffered, and a status after a comma is read only
 * when that line is the last thing buffered. Any 'O' in the buffer marks an overload, and
 * m_overload makes the true and false reports fire once per change.
 */
#include "LibScale/Source/ScaleParser.h"

#include <algorithm>
#include <climits>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "Scale";
const unsigned char LF = 0x0A;
// More digits than this cannot be a weight or a status of the board.
const std::size_t MaxDigits = 9;

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Reads the digit run from position; false when it is too long to be a value.
bool readDigits(const std::vector<unsigned char>& buffer, std::size_t& position, int& value)
{
    // Summed in long long; with at most nine digits the value stays below 1,000,000,000, so the
    // cast to int below cannot overflow.
    long long result = 0;
    std::size_t digits = 0;
    for (; position < buffer.size() && isDigit(buffer[position]); ++position)
    {
        result = result * 10 + (buffer[position] - '0');
        if (++digits > MaxDigits)
        {
            // Skip the rest of the run so that the position is still the first non-digit.
            while (position < buffer.size() && isDigit(buffer[position]))
            {
                ++position;
            }
            return false;
        }
    }
    value = static_cast<int>(result);
    return true;
}
} // namespace

ScaleParser::ScaleParser() : m_id("UNKNOWN"), m_overload(false) {}

ScaleParser::~ScaleParser() {}

void ScaleParser::setId(std::string id)
{
    m_id = std::move(id);
}

void ScaleParser::setReportWeightFunction(const ReportWeightFunction& callback)
{
    m_reportWeight = callback;
}

void ScaleParser::setReportOverloadFunction(const ReportOverloadFunction& callback)
{
    m_reportOverload = callback;
}

void ScaleParser::setReportAutomaticWeighingStatusFunction(const ReportAutomaticWeighingStatusFunction& callback)
{
    m_reportStatus = callback;
}

void ScaleParser::add(const std::vector<unsigned char>& data, const unsigned int& count)
{
    // A count larger than the vector is cut to its size, so a short read vector is never read past
    // its end.
    const std::size_t n = std::min<std::size_t>(count, data.size());
    m_buffer.insert(m_buffer.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    if (m_buffer.size() <= MaxBufferSize)
    {
        return;
    }
    // Reverse search for the last LF. rend() minus that iterator is the LF's index plus one, so
    // drop becomes its index. Example: 5000 bytes with the last LF at index 4990 drop 4990 bytes
    // and keep 10 that begin with the LF, which parse later discards as a line starting with
    // neither ' ' nor '-'.
    const auto lastLineFeed = std::find(m_buffer.rbegin(), m_buffer.rend(), LF);
    std::size_t drop = m_buffer.size();
    if (lastLineFeed != m_buffer.rend())
    {
        // Keep the last line end, so that what follows it starts a line.
        drop = static_cast<std::size_t>(m_buffer.rend() - lastLineFeed) - 1;
        // If the tail after the last LF is itself over the cap, or there is no LF at all, the
        // whole buffer goes.
        if (m_buffer.size() - drop > MaxBufferSize)
        {
            drop = m_buffer.size();
        }
    }
    SCO_LOG(Component, WARNING) << "Scale input of " << m_buffer.size() << " bytes without a usable line, dropping "
                                << drop << " bytes";
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(drop));
}

void ScaleParser::dropFirstLine(std::size_t lineFeed)
{
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(lineFeed + 1));
}

int ScaleParser::parse()
{
    // Five bytes or fewer cannot hold a reading; wait for more.
    if (m_buffer.size() <= 4)
    {
        return 1;
    }
    const auto lineFeedAt = std::find(m_buffer.begin(), m_buffer.end(), LF);
    if (lineFeedAt == m_buffer.end())
    {
        return 1;
    }
    const std::size_t lineFeed = static_cast<std::size_t>(lineFeedAt - m_buffer.begin());
    // The search covers the whole buffer, not only the first line, so an 'O' anywhere discards the
    // first line as an overload line.
    if (std::find(m_buffer.begin(), m_buffer.end(), 'O') != m_buffer.end())
    {
        dropFirstLine(lineFeed);
        if (!m_overload && m_reportOverload)
        {
            m_overload = true;
            m_reportOverload(m_id, true);
        }
        // 1 when nothing is left, 0 so that the caller parses the next line.
        return m_buffer.empty() ? 1 : 0;
    }
    if (m_overload)
    {
        m_overload = false;
        if (m_reportOverload)
        {
            m_reportOverload(m_id, false);
        }
    }
    // A first line with fewer than ten buffered bytes stays buffered until more bytes arrive.
    if (m_buffer.size() < 10)
    {
        return 1;
    }
    int sign = 0;
    if (m_buffer[0] == ' ')
    {
        sign = 1;
    }
    else if (m_buffer[0] == '-')
    {
        sign = -1;
    }
    if (sign == 0)
    {
        dropFirstLine(lineFeed);
        return m_buffer.empty() ? 1 : 0;
    }
    std::size_t position = 1;
    int value = 0;
    if (readDigits(m_buffer, position, value) && m_reportWeight)
    {
        m_reportWeight(m_id, sign * value);
    }
    // A status only from a line that is the last thing received: ',' digits and line end.
    if (m_buffer.size() - position == 6 && m_buffer[position] == ',')
    {
        std::size_t statusPosition = position + 1;
        int status = 0;
        if (readDigits(m_buffer, statusPosition, status) && m_reportStatus)
        {
            m_reportStatus(status);
        }
    }
    // Dropped even when the digit run was too long, so one bad line never stalls parsing.
    dropFirstLine(lineFeed);
    return m_buffer.empty() ? 1 : 0;
}

} // namespace sco
} // namespace zarn
