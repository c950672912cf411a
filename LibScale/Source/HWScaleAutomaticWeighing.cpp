// Automatic weighing of the control scale: the belt and item states go to the
// board, and the board's status is compared with them.

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/HWScale.h"

namespace zarn {
namespace sco {

namespace asio = boost::asio;

namespace {
const char* const Component = "Scale";
const char* const ControllerComponent = "ScaleController";
const int BeltBit = 0x10;
const int ItemBit = 0x20;
const int BeltGroup = 0;
const int ItemGroup = 1;
} // namespace

// Requested bits change at once on the caller's thread, but the write happens later on ioService2.
// So true means the command was queued, not written. If automatic weighing is off, or the command
// is unknown, it returns false and changes nothing.
bool HWScale::sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command)
{
    if (!m_automaticWeighing)
    {
        SCO_LOG(Component, ERROR) << "Trying to send Automatic Weighing Command but support is NOT configured";
        return false;
    }
    std::string text;
    // The group picks the pending slot, belt or item. It stays BeltGroup unless an item case sets
    // ItemGroup.
    int group = BeltGroup;
    switch (static_cast<int>(command))
    {
    case ScaleInterface::BELT_STOPPED:
        SCO_LOG(Component, DEBUG) << "Send: BELT STOPPED, to Scale";
        m_requestedAutomaticWeighingBits &= ~BeltBit;
        text = "]";
        break;
    case ScaleInterface::BELT_STARTED:
        SCO_LOG(Component, DEBUG) << "Send: BELT STARTED, to Scale";
        m_requestedAutomaticWeighingBits |= BeltBit;
        text = "[";
        break;
    case ScaleInterface::NO_ITEM_ON_SCALE:
        SCO_LOG(Component, DEBUG) << "Send: NO ITEM ON SCALE, to Scale";
        m_requestedAutomaticWeighingBits &= ~ItemBit;
        text = ")";
        group = ItemGroup;
        break;
    case ScaleInterface::ITEM_ON_SCALE:
        SCO_LOG(Component, DEBUG) << "Send: ITEM ON SCALE, to Scale";
        m_requestedAutomaticWeighingBits |= ItemBit;
        text = "(";
        group = ItemGroup;
        break;
    default:
        SCO_LOG(Component, ERROR) << "Unkown Auto weighing command: " << static_cast<int>(command);
        return false;
    }
    // Group and text are captured by value. Posting keeps m_pendingCommand and m_pendingOrder on
    // the thread that runs ioService2.
    asio::post(ioService2, [this, group, text] { queueAutomaticWeighingCommand(group, text); });
    return true;
}

void HWScale::queueAutomaticWeighingCommand(int group, const std::string& command)
{
    // A later command of the same group replaces a waiting one; the latest of
    // each group is written, in the order issued.
    m_pendingCommand[group] = command;
    // Removing the group before pushing it again keeps at most one entry per group, so the order
    // holds at most two. Example: belt "[", item "(", belt "]" leaves the order item, belt, with
    // "]" as the belt command.
    m_pendingOrder.erase(std::remove(m_pendingOrder.begin(), m_pendingOrder.end(), group), m_pendingOrder.end());
    m_pendingOrder.push_back(group);
    // Each call re-arms the same timer with no delay. A wait still pending is cancelled with
    // operation_aborted, so a burst of commands usually ends in one handler run that writes them
    // all.
    sendDelayedCommand(command, 0);
}

// The command argument is ignored. The handler takes the commands from the pending slots instead.
bool HWScale::sendDelayedCommand(const std::string&, int delayMs)
{
    m_automaticWeighingCommandDelayTimer.expires_from_now(boost::posix_time::milliseconds(delayMs));
    m_automaticWeighingCommandDelayTimer.async_wait(
        [this](const boost::system::error_code& error) { automaticWeighingCommandDelayTimeoutHandler(error); });
    return true;
}

void HWScale::automaticWeighingCommandDelayTimeoutHandler(const boost::system::error_code& error)
{
    if (error == asio::error::operation_aborted)
    {
        SCO_LOG(ControllerComponent, TRACE) << "automaticWeighingCommandDelay Timer canceled";
        return;
    }
    if (error)
    {
        SCO_LOG(ControllerComponent, ERROR) << "automaticWeighingCommandDelay timer error: "
                                            << error.category().name() << ":" << error.value();
        return;
    }
    // An expiry that finds nothing pending leaves the expected bits alone.
    if (m_pendingOrder.empty())
    {
        return;
    }
    while (!m_pendingOrder.empty())
    {
        const int group = m_pendingOrder.front();
        m_pendingOrder.pop_front();
        const std::string command = m_pendingCommand[group];
        // Clearing the slot after the copy keeps the slots in step with the emptied order.
        m_pendingCommand[group].clear();
        sendCommandWithMutexLock(command);
    }
    // Expected bits are copied only after the writes. Status reports are then judged against what
    // was requested up to the moment the commands were sent.
    m_expectedAutomaticWeighingBits = m_requestedAutomaticWeighingBits.load();
}

void HWScale::sendCommandWithMutexLock(const std::string& command)
{
    // m_mutex is held across the port check and the write, so the port cannot be found open and
    // then used in another state.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!portIsOpen())
    {
        SCO_LOG(Component, INFO) << "Command, " << command << ", ignored since port NOT open";
    }
    else if (m_stopRequested)
    {
        SCO_LOG(Component, INFO) << "Command, " << command << ", ignored since request to stop";
    }
    else
    {
        SCO_LOG(Component, DEBUG) << "Send command: " << command;
        write(std::make_shared<const std::string>(command));
    }
}

// Every status is stored, and a change is logged. A mismatch on the belt and item bits is logged
// only on the sixth report in a row, and then the count starts again. Example: expected 0x30,
// status 0x18 gives 0x10 after the mask, so the count rises.
void HWScale::reportAutomaticWeighingStatus(int status)
{
    if (status != m_currentAutomaticWeighingStatus)
    {
        std::string text;
        automaticWeighingStatusToString(status, text);
        SCO_LOG(ControllerComponent, INFO) << "New Automatic Weighing Status: " << text;
    }
    m_currentAutomaticWeighingStatus = status;
    const int expected = m_expectedAutomaticWeighingBits;
    // Only the belt and item bits are compared. Bits such as 0x08 and 0x02 are masked off.
    if ((status & (BeltBit | ItemBit)) == expected)
    {
        m_mismatchCount = 0;
        return;
    }
    if (++m_mismatchCount > 5)
    {
        m_mismatchCount = 0;
        std::string current;
        std::string wanted;
        automaticWeighingStatusToString(status, current);
        automaticWeighingStatusToString(expected, wanted);
        SCO_LOG(ControllerComponent, INFO) << "Difference in expected Automatic Weighing Status. Current: " << current
                                           << ", Expected: " << wanted;
    }
}

// Appends to text without clearing it, so callers pass an empty string. Example: status 0x38 gives
// "<Product On Scale> <Belt Running> <Stable> ".
void HWScale::automaticWeighingStatusToString(int status, std::string& text)
{
    if (status & 0x02)
    {
        text += "<Overflow> ";
    }
    if (status & 0x04)
    {
        text += "<No Scale> ";
    }
    text += (status & ItemBit) ? "<Product On Scale> " : "<No Product On Scale> ";
    text += (status & BeltBit) ? "<Belt Running> " : "<Belt Stopped> ";
    text += (status & 0x08) ? "<Stable> " : "<Unstable> ";
}

bool HWScale::secureTare()
{
    if (!m_automaticWeighing)
    {
        SCO_LOG(Component, ERROR) << "Trying to send secure tare but automaticWeighing support is NOT configured";
        return false;
    }
    // The check uses the last status the board reported, not the requested bits.
    if (m_currentAutomaticWeighingStatus & ItemBit)
    {
        SCO_LOG(Component, WARNING) << "Secure tare not possible, article on scale";
        return false;
    }
    return tare();
}

} // namespace sco
} // namespace zarn
