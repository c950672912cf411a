// The control scale's start-up sequence: configure the board, let it fall
// silent, read its maximum weight and start the weight lines.

#include <algorithm>
#include <climits>
#include <exception>
#include <sstream>

#include <boost/asio/error.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/HWScale.h"

namespace zarn {
namespace sco {

namespace asio = boost::asio;

namespace {
const char* const Component = "Scale";
const char* const ControllerComponent = "ScaleController";

// A 100 µs wait is used to run the next state almost at once through the timer handler.
boost::posix_time::time_duration tenthOfMillisecond()
{
    return boost::posix_time::microseconds(100);
}
} // namespace

// The generation lets maxWeightTimeoutHandler drop an expiry that had already completed without
// error when the timer was re-armed.
void HWScale::armTimeout(const boost::posix_time::time_duration& period)
{
    // Re-arming cancels the wait still pending; an expiry already queued is stale.
    const uint64_t generation = ++m_timerGeneration;
    m_timeout.expires_from_now(period);
    m_timeout.async_wait(
        [this, generation](const boost::system::error_code& error) { maxWeightTimeoutHandler(generation, error); });
}

// Called with timeout true from the timer handler and with false from maxWeightReadHandler. Each
// state sets the next state, and most arm the timer so the machine moves on. On its first run a
// state sends its command; later runs react to reads or expiry.
void HWScale::ScaleStateMachine(bool timeout)
{
    if (m_stopRequested)
    {
        SCO_LOG(Component, DEBUG) << "Quit Scale State Machine since request to stop";
        return;
    }
    const int state = m_sequenceState;
    // True only on the first call in a state, because the previous call's state is kept in
    // m_prevScaleState.
    const bool entered = state != m_prevScaleState;
    m_prevScaleState = state;
    switch (state)
    {
    case SS_START:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_START";
        // While m_configuring is set, maxWeightReadHandler sends read completions to this machine.
        m_configuring = true;
        try
        {
            // Any exception from the cancel is swallowed, so the sequence still goes on to
            // SS_CONFIG.
            cancelPort();
        }
        catch (...)
        {
            SCO_LOG(Component, DEBUG) << "Exception while cancel serial port...";
        }
        m_sequenceState = SS_CONFIG;
        armTimeout(tenthOfMillisecond());
        break;

    case SS_CONFIG:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_CONFIG";
        SCO_LOG(Component, DEBUG) << "Configure, send: " << m_configurationCommand;
        // Cleared here; any read during SS_EMPTY_BUFFER sets it again.
        m_scaleAlive = false;
        m_sequenceState = SS_EMPTY_BUFFER;
        write(m_configurationCommandText);
        armTimeout(boost::posix_time::milliseconds(1));
        break;

    case SS_EMPTY_BUFFER:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_EMPTY_BUFFER";
        // A call from a read, not the timer, shows the board is answering.
        if (!timeout)
        {
            m_scaleAlive = true;
        }
        // The timer is armed only on entry. The phase therefore ends emptyBufferMs after entry,
        // however many reads arrive, and each read re-sends the stop command and reads again.
        if (entered)
        {
            armTimeout(boost::posix_time::milliseconds(m_timing.emptyBufferMs));
            SCO_LOG(Component, DEBUG) << "Start Dummy read";
            write(m_stopCommand);
            requestRead(READ_MAX_WEIGHT);
            break;
        }
        write(m_stopCommand);
        if (!timeout)
        {
            SCO_LOG(Component, ERROR) << "Configure, read again";
            m_scaleAlive = true;
            requestRead(READ_MAX_WEIGHT);
        }
        else if (m_scaleAlive)
        {
            SCO_LOG(Component, ERROR) << "Configure, read buffer is now empty";
            m_sequenceState = SS_MAX_WEIGTH_CMD;
            armTimeout(tenthOfMillisecond());
        }
        else
        {
            // No read came in the whole period. No timer is armed and m_configuring is cleared, so
            // nothing in this machine restarts it.
            logFailure(Component, "No answer from scale... quit");
            m_configuring = false;
            m_sequenceState = SS_START;
        }
        break;

    case SS_MAX_WEIGTH_CMD:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_MAX_WEIGTH_CMD";
        // The reply is cleared before the write, so only the answer to "lwt;" is collected. The
        // maxWeightMs timer bounds the whole wait.
        if (entered)
        {
            armTimeout(boost::posix_time::milliseconds(m_timing.maxWeightMs));
            m_maxWeightReply.clear();
            SCO_LOG(Component, DEBUG) << "Configure, send: " << *m_maxWeightCommand;
            write(m_maxWeightCommand);
            SCO_LOG(Component, DEBUG) << "Start read of lwt answer";
            requestRead(READ_MAX_WEIGHT);
        }
        else if (timeout)
        {
            SCO_LOG(Component, DEBUG) << "No answer to lwt ... quit";
            m_sequenceState = SS_START_CMD;
            armTimeout(tenthOfMillisecond());
        }
        else if (m_maxWeightReply.size() > 9)
        {
            m_sequenceState = SS_PARSE_MAX_WEIGTH;
            armTimeout(tenthOfMillisecond());
        }
        else if (!m_maxWeightReply.empty() && m_maxWeightReply[0] == '?')
        {
            SCO_LOG(ControllerComponent, DEBUG) << "MaxWeight Scale doesn't support the lwt command...exit";
            m_sequenceState = SS_START_CMD;
            armTimeout(tenthOfMillisecond());
        }
        else
        {
            SCO_LOG(ControllerComponent, DEBUG) << "MaxWeight receive need more data ";
            requestRead(READ_MAX_WEIGHT);
        }
        break;

    case SS_PARSE_MAX_WEIGTH:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_PARSE_MAX_WEIGTH";
        parseMaxWeightReply();
        m_sequenceState = SS_START_CMD;
        armTimeout(tenthOfMillisecond());
        break;

    case SS_START_CMD:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_START_CMD";
        // m_configuring is cleared before startCommand, so later reads no longer reach this
        // machine.
        m_configuring = false;
        startCommand();
        m_sequenceState = SS_NORMAL;
        break;

    case SS_NORMAL:
        SCO_LOG(Component, DEBUG) << "ScaleStateMachine in State: SS_NORMAL";
        // No timer is armed. The configuration is sent only when something calls the machine
        // again.
        m_sequenceState = SS_CONFIG;
        break;

    default:
        SCO_LOG(Component, ERROR) << "ScaleStateMachine undefined State: " << state << " Restart machine";
        m_sequenceState = SS_START;
        armTimeout(tenthOfMillisecond());
        break;
    }
}

void HWScale::maxWeightTimeoutHandler(uint64_t generation, const boost::system::error_code& error)
{
    // Drops a cancelled wait and a successful expiry from an older arm. Any other error ends the
    // sequence through lostSequence.
    if (error == asio::error::operation_aborted || (!error && generation != m_timerGeneration))
    {
        SCO_LOG(ControllerComponent, TRACE) << "Timer canceled";
        return;
    }
    if (error)
    {
        SCO_LOG(ControllerComponent, ERROR) << "MaxWeight Timeout timer error: " << error.category().name() << ":"
                                            << error.value();
        lostSequence();
        return;
    }
    ScaleStateMachine(true);
}

void HWScale::maxWeightReadHandler(const boost::system::error_code& error, std::size_t bytes)
{
    if (error == asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "MaxWeight read Aborted";
        return;
    }
    if (error)
    {
        logFailure(ControllerComponent,
                   "MaxWeightReadHandler error: " + std::string(error.category().name()) + ":" +
                       std::to_string(error.value()));
        lostSequence();
        return;
    }
    SCO_LOG(ControllerComponent, DEBUG) << "MaxWeightReadHandler receive " << bytes << "nbr of bytes";
    // While configuring, bytes are kept only in SS_MAX_WEIGTH_CMD, capped at MaxWeightReplyLimit.
    // Example: 250 held and 20 read leaves room for 6, so 6 are kept. In other states the data is
    // dropped, but the machine still advances.
    if (m_configuring)
    {
        if (m_sequenceState == SS_MAX_WEIGTH_CMD)
        {
            const std::size_t room = MaxWeightReplyLimit - std::min(MaxWeightReplyLimit, m_maxWeightReply.size());
            m_maxWeightReply.insert(m_maxWeightReply.end(), m_readBuffer.begin(),
                                    m_readBuffer.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, room)));
        }
        ScaleStateMachine(false);
        return;
    }
    SCO_LOG(ControllerComponent, ERROR) << "maxWeightReadHandler not active now....ignore";
    // Outside the sequence, reading goes back to the normal handler.
    requestRead(READ_NORMAL);
}

// Expects a space, then digits, then one resolution byte. With a line feed, end is the index just
// before it, and the byte at end is skipped. Example: " 15002x\n" has the LF at 7, so end is 6 and
// resolutionAt is 5. Digits "1500" with resolution '2' give 15000.
bool HWScale::parseMaxWeight(const std::vector<unsigned char>& reply, int& maximum)
{
    long end = static_cast<long>(reply.size());
    const auto lineFeed = std::find(reply.begin(), reply.end(), 0x0A);
    if (lineFeed != reply.end())
    {
        SCO_LOG(ControllerComponent, DEBUG) << "Found end of line ";
        end = static_cast<long>(lineFeed - reply.begin()) - 1;
    }
    if (reply.empty() || reply[0] != ' ')
    {
        SCO_LOG(ControllerComponent, DEBUG)
            << "MaxWeight received incorrect sign: "
            << logText(reply.empty() ? std::string() : std::string(1, static_cast<char>(reply[0])))
            << ", cancel operation";
        return false;
    }
    const long resolutionAt = end - 1;
    if (resolutionAt < 1)
    {
        SCO_LOG(ControllerComponent, ERROR) << "Invalid data in MaxWeight response";
        return false;
    }
    long long value = 0;
    // Digits sit at indexes 1 to resolutionAt-1. The i > 9 test allows nine digits at most.
    for (long i = 1; i < resolutionAt; ++i)
    {
        const unsigned char c = reply[static_cast<std::size_t>(i)];
        SCO_LOG(ControllerComponent, DEBUG) << "Parse " << logText(std::string(1, static_cast<char>(c)));
        // Nine digits at most: the maximum in grams must fit a signed 32-bit value.
        if (c < '0' || c > '9' || i > 9)
        {
            SCO_LOG(ControllerComponent, ERROR) << "Invalid data in MaxWeight response";
            return false;
        }
        value = value * 10 + (c - '0');
    }
    const unsigned char resolution = reply[static_cast<std::size_t>(resolutionAt)];
    // The resolution is compared as a character against '5'.
    if (resolution > '5')
    {
        SCO_LOG(ControllerComponent, ERROR) << "Scale resolution is larger than max (5g)";
        return false;
    }
    // The digits are scaled by ten. Rejecting any product above INT_MAX keeps the cast below from
    // overflowing.
    if (value * 10 > INT_MAX)
    {
        SCO_LOG(ControllerComponent, ERROR) << "Invalid data in MaxWeight response";
        return false;
    }
    maximum = static_cast<int>(value * 10);
    SCO_LOG(ControllerComponent, INFO) << "Scale MaxWeight : resolution is: " << maximum << " : "
                                       << logText(std::string(1, static_cast<char>(resolution)));
    // Accepted only at 5000 or more, which means a digit value of at least 500.
    if (maximum > 4999)
    {
        return true;
    }
    SCO_LOG(ControllerComponent, ERROR) << "Scale overload is less than 5000g, ignore";
    return false;
}

void HWScale::parseMaxWeightReply()
{
    int maximum = 0;
    const bool accepted = parseMaxWeight(m_maxWeightReply, maximum);
    // The reply is cleared whether or not it parsed. A failed parse reports nothing.
    m_maxWeightReply.clear();
    if (!accepted)
    {
        return;
    }
    // An exception from the callback is logged and caught, so the sequence still moves on to
    // SS_START_CMD.
    try
    {
        if (m_reportOverloadLimit)
        {
            m_reportOverloadLimit(m_reportId, maximum);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught reporting the overload limit: " << logText(e.what());
    }
    SCO_LOG(Component, TRACE) << "Scale configuration finished ";
}

} // namespace sco
} // namespace zarn
