// The send queue of the MKII driver: one command at a time, each written with
// its complement and kept at the head of the buffer until the board ACKs it or
// it went out m_commandResendTimes times unanswered.
//
// The timers are armed and cancelled on m_sendWorker only. The answer timer is
// armed by the handler that writes; the ACK input is posted to the worker, and
// an expiry looks at m_ackReceived first, so a prompt board gets each command
// once.
#include "LibControlBoard/Source/MK2/MK2Interface.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "MKII";

// "65(41)"
std::string decHex(unsigned char command)
{
    std::ostringstream text;
    text << static_cast<unsigned>(command) << "(" << std::hex << static_cast<unsigned>(command) << ")";
    return text.str();
}

bool isCommandLetter(unsigned char command)
{
    return command >= 0x40 && command <= 0x5D;
}

// Bytes that only ask for something: one waiting copy is enough.
bool isRequest(unsigned char command)
{
    return command == 0x06 || command == 0x1C;
}
} // namespace

bool MK2Interface::addToSendBuffer(const unsigned char& command, bool keep)
{
    if (m_stopRequested)
    {
        SCO_LOG(Component, TRACE) << "Command: " << decHex(command)
                                  << "NOT added to send buffer since we are shutting down";
        return false;
    }
    int32_t copies = 1;
    if (isCommandLetter(command) && m_config.nbrOfExtraCommands > 0)
    {
        copies += m_config.nbrOfExtraCommands;
    }
    bool wasEmpty = false;
    bool accepted = true;
    {
        boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
        // The head may be on the wire already; what follows it waits unsent.
        const std::size_t firstWaiting = m_sendingStarted && !m_sendBuffer.empty() ? 1 : 0;
        if (isRequest(command))
        {
            for (std::size_t i = firstWaiting; i < m_sendBuffer.size(); ++i)
            {
                if (m_sendBuffer[i].byte == command)
                {
                    SCO_LOG(Component, TRACE) << "Command: " << decHex(command)
                                              << " already waits in send buffer";
                    return true;
                }
            }
        }
        SCO_LOG(Component, TRACE) << copies << " copies of command: " << decHex(command) << "added to send buffer";
        wasEmpty = m_sendBuffer.empty();
        m_sendBuffer.push_back({command, copies, keep});
        // The cap counts commands, not copies. The oldest waiting command that
        // is not kept goes; when only kept ones wait, the buffer grows.
        while (m_sendBuffer.size() - firstWaiting > m_commandSendBufferSize)
        {
            const auto victim = std::find_if(m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting),
                                             m_sendBuffer.end(), [](const QueuedCommand& c) { return !c.keep; });
            if (victim == m_sendBuffer.end())
            {
                break;
            }
            SCO_LOG(Component, WARNING) << "Send buffer full, dropping oldest waiting command: "
                                        << decHex(victim->byte);
            accepted = accepted && victim + 1 != m_sendBuffer.end();
            m_sendBuffer.erase(victim);
        }
    }
    if (m_sendingStarted && wasEmpty)
    {
        SCO_LOG(Component, TRACE) << "Instant call to sendCommandHandler since no message is in buffer";
        postInstantSend();
    }
    return accepted;
}

void MK2Interface::postInstantSend()
{
    m_sendWorker->m_ioService->post([this] {
        if (m_sendHalted || m_hasSentCommand)
        {
            return; // the outstanding command's answer or timer sends on
        }
        sendCommandHandler(boost::system::error_code());
    });
}

void MK2Interface::ackReceivedHandler()
{
    if (m_sendHalted)
    {
        return;
    }
    std::size_t cancelled = 0;
    if (m_ackReceived)
    {
        boost::system::error_code ignored;
        cancelled = m_commandSendTimer->cancel(ignored);
    }
    SCO_LOG(Component, TRACE) << "AckRecieved Force call to timer handler. Ack sent to: " << cancelled
                              << " commandSendTimer";
}

void MK2Interface::sendCommandHandler(const boost::system::error_code& error)
{
    try
    {
        sendCommandStep(error);
    }
    catch (const boost::thread_interrupted&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in send queue: " << e.what();
    }
}

void MK2Interface::sendCommandStep(const boost::system::error_code& error)
{
    if (m_sendHalted)
    {
        return;
    }
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "sendCommandHandler (AckRecieved)";
        if (!m_hasSentCommand)
        {
            SCO_LOG(Component, ERROR) << "ACK received but no command sent";
        }
        else if (m_ackReceived)
        {
            m_ackReceived = false;
            m_hasSentCommand = false;
            m_resendCnt = 0;
            SCO_LOG(Component, TRACE) << "Erase acknowledged command: " << decHex(m_lastSentCommand)
                                      << " from send command buffer";
            eraseSentCommand();
            if (m_stopRequested && commandBufferIsEmpty(true))
            {
                SCO_LOG(Component, TRACE) << "Closing port since stop requested and all messages sent";
                m_allCommandsSent = true;
            }
        }
        else
        {
            SCO_LOG(Component, ERROR) << "ACK received for sent command but logic says not. Send command again";
            m_hasSentCommand = false;
            m_resendCnt = 0;
        }
        sendNext();
        return;
    }
    if (error)
    {
        SCO_LOG(Component, ERROR) << "Command send timer error (" << error.category().name() << ":"
                                  << error.value() << ")";
        startAnswerTimer();
        return;
    }
    if (!m_hasSentCommand)
    {
        SCO_LOG(Component, DEBUG) << "Instant call to sendCommandHandler received";
        sendNext();
        return;
    }
    if (m_ackReceived)
    {
        // The ACK was parsed but its posted input has not run yet.
        m_ackReceived = false;
        m_hasSentCommand = false;
        m_resendCnt = 0;
        SCO_LOG(Component, TRACE) << "Erase acknowledged command: " << decHex(m_lastSentCommand)
                                  << " from send command buffer";
        eraseSentCommand();
        sendNext();
        return;
    }
    SCO_LOG(Component, TRACE) << "No ACK received yet or NACK received for command: " << decHex(m_lastSentCommand);
    ++m_resendCnt;
    if (m_resendCnt < m_commandResendTimes)
    {
        if (sendCommand(m_lastSentCommand))
        {
            SCO_LOG(Component, TRACE) << "Resending command: " << decHex(m_lastSentCommand);
            return;
        }
    }
    else
    {
        SCO_LOG(Component, WARNING) << "No more resend tries for command: " << decHex(m_lastSentCommand)
                                    << "throw it.";
    }
    eraseSentCommand();
    m_ackReceived = false;
    m_hasSentCommand = false;
    m_resendCnt = 0;
    sendNext();
}

void MK2Interface::sendNext()
{
    while (true)
    {
        if (commandBufferIsEmpty(true))
        {
            SCO_LOG(Component, TRACE) << "No messages in send buffer";
            if (m_stopRequested)
            {
                m_allCommandsSent = true;
            }
            return;
        }
        m_ackReceived = false;
        const unsigned char head = getNextCommandFromBuffer();
        if (sendCommand(head))
        {
            SCO_LOG(Component, TRACE) << "Send command: " << decHex(head) << std::hex << std::setw(2)
                                      << std::setfill('0') << static_cast<unsigned>(head ^ 0xFF);
            m_lastSentCommand = head;
            m_hasSentCommand = true;
            return;
        }
        // Nobody can answer a send the medium refused: it goes, the next follows.
        SCO_LOG(Component, DEBUG) << "Command: " << decHex(head) << " refused by the medium, dropped";
        eraseSentCommand();
    }
}

bool MK2Interface::sendCommand(unsigned char command)
{
    const char bytes[2] = {static_cast<char>(command), static_cast<char>(command ^ 0xFF)};
    if (!m_medium->asyncSend(std::string(bytes, 2)))
    {
        return false;
    }
    startAnswerTimer();
    return true;
}

void MK2Interface::startAnswerTimer()
{
    const std::size_t cancelled = m_commandSendTimer->expires_from_now(
        boost::posix_time::milliseconds(m_timing.commandSendInterval.count()));
    SCO_LOG(Component, TRACE) << "Cancelled: " << cancelled
                              << " commandSendTimers and starting commandSendTimer which expires: "
                              << m_timing.commandSendInterval.count() << " ms from now";
    m_commandSendTimer->async_wait([this](const boost::system::error_code& error) { sendCommandHandler(error); });
}

void MK2Interface::eraseSentCommand()
{
    boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
    if (!m_sendBuffer.empty() && --m_sendBuffer.front().copiesLeft <= 0)
    {
        m_sendBuffer.pop_front();
    }
}

bool MK2Interface::commandBufferIsEmpty(bool lock)
{
    if (lock)
    {
        boost::lock_guard<boost::mutex> guard(m_sendBufferMutex);
        return m_sendBuffer.empty();
    }
    return m_sendBuffer.empty();
}

unsigned char MK2Interface::getNextCommandFromBuffer()
{
    boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
    return m_sendBuffer.front().byte;
}

void MK2Interface::haltSending()
{
    m_sendHalted = true;
    if (m_sendWorker)
    {
        runOn(*m_sendWorker, [this] {
            boost::system::error_code ignored;
            if (m_commandSendTimer)
            {
                m_commandSendTimer->cancel(ignored);
            }
            if (m_delayedSensorStatusRequestTimer)
            {
                m_delayedSensorStatusRequestTimer->cancel(ignored);
            }
        });
    }
}

} // namespace sco
} // namespace zarn
