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
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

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

// The run letters a stop or off letter makes pointless while they wait: its
// own belt's or LED's. A stop letter also replaces itself.
bool supersedes(unsigned char stop, unsigned char waiting)
{
    if (stop == waiting)
    {
        return true;
    }
    switch (stop)
    {
    case 0x42: // B: infeed belt, high and low
        return waiting == 0x40 || waiting == 0x41;
    case 0x51: // Q
    case 0x45: // E
    case 0x4B: // K
    case 0x4E: // N
        return waiting == stop - 2;
    case 0x53: // S: separation belt, LED 1
    case 0x55: // U: LED 2
    case 0x57: // W: LED 3
    case 0x59: // Y: LED 4
    case 0x5B: // [: scale belt, LED 5
        return waiting == stop - 1;
    default:
        return false;
    }
}

// Whether some of the letters set what the stop letter stops or switches off.
bool writesWhatStops(const std::string& letters, char stop)
{
    return std::any_of(letters.begin(), letters.end(), [&](char letter) {
        return supersedes(static_cast<unsigned char>(stop), static_cast<unsigned char>(letter));
    });
}

bool isSingleLetter(const std::string& letters)
{
    return !letters.empty() && letters.find_first_not_of(letters[0]) == std::string::npos;
}

// Takes the letters that go as one off the front of a command: a letter, or
// of an arm's pair the first letter with the first of its second; what is
// left are copies.
std::string takeUnit(std::string& letters)
{
    std::string unit(1, letters[0]);
    const std::size_t second = letters.find_first_not_of(letters[0]);
    if (second != std::string::npos)
    {
        unit.push_back(letters[second]);
        letters.erase(second, 1);
    }
    letters.erase(0, 1);
    return unit;
}

// The driver's own requests, the ping, the status request and the reset: the
// board's state depends on them, and one waiting of each is enough.
bool isOwnRequest(unsigned char command)
{
    return command == 0x06 || command == 0x1C || command == 0xFA;
}
} // namespace

bool MK2Interface::isStopOf(const QueuedCommand& queued, char letter, int actuator)
{
    return queued.keep && queued.actuator == actuator && isSingleLetter(queued.letters) && queued.letters[0] == letter;
}

std::size_t MK2Interface::waitingFrom() const
{
    return !m_sendBuffer.empty() && (m_headOnWire || m_sendBuffer.front().whole) ? 1 : 0;
}

void MK2Interface::queueStop(const std::string& letters, int actuator, std::size_t firstWaiting)
{
    const char stop = letters[0];
    const auto now = std::chrono::steady_clock::now();
    if (firstWaiting == 1)
    {
        // Only the command on the wire goes before the stop, an arm's pair
        // with its second letter; the copies after it wait.
        QueuedCommand rest = m_sendBuffer.front();
        const std::string unit = takeUnit(rest.letters);
        if (!rest.letters.empty())
        {
            m_sendBuffer.front().letters = unit;
            rest.whole = false;
            m_sendBuffer.insert(m_sendBuffer.begin() + 1, rest);
        }
    }
    // The board knows letters, not actuators: every waiting run that this
    // letter makes pointless goes, whichever actuator queued it.
    m_sendBuffer.erase(std::remove_if(m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting),
                                      m_sendBuffer.end(),
                                      [&](const QueuedCommand& waiting) {
                                          return !waiting.keep && isSingleLetter(waiting.letters) &&
                                                 supersedes(static_cast<unsigned char>(stop),
                                                            static_cast<unsigned char>(waiting.letters[0]));
                                      }),
                       m_sendBuffer.end());
    // What stays of it is an arm's pair: the stop goes after the last one
    // that writes its letter or its run letter.
    const auto pastPairs = [&] {
        std::size_t past = firstWaiting;
        for (std::size_t i = firstWaiting; i < m_sendBuffer.size(); ++i)
        {
            past = !m_sendBuffer[i].keep && writesWhatStops(m_sendBuffer[i].letters, stop) ? i + 1 : past;
        }
        return past;
    };
    const auto waitingFirst = std::find_if(
        m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting), m_sendBuffer.end(),
        [&](const QueuedCommand& waiting) { return !waiting.repeat && isStopOf(waiting, stop, actuator); });
    // The driver's own stop takes the place of the same stop waiting, in its
    // letters' order.
    if (waitingFirst != m_sendBuffer.end() && !m_stopping &&
        static_cast<std::size_t>(waitingFirst - m_sendBuffer.begin()) >= pastPairs())
    {
        m_stoppedLetters.insert(stop);
        SCO_LOG(Component, TRACE) << "Command: " << decHex(static_cast<unsigned char>(stop))
                                  << " merged into the same stop waiting in send buffer";
        return;
    }
    // A stop given again since its run letter was last queued finds what the
    // board knows by that letter stopped or stopping (the letter on the wire
    // or answered): it takes its turn, so that stops coming faster than the
    // board answers hold nothing back. The driver's own stop keeps its order.
    const bool again = m_stoppedLetters.count(stop) != 0 ||
                       (firstWaiting == 1 && m_sendBuffer.front().keep &&
                        isSingleLetter(m_sendBuffer.front().letters) && m_sendBuffer.front().letters[0] == stop);
    const bool behind = !m_stopping && again;
    m_stoppedLetters.insert(stop);
    if (m_stopping && std::this_thread::get_id() == m_stopper)
    {
        m_stopGiven = actuator; // the stop gives its letters in their order
    }
    m_sendBuffer.erase(std::remove_if(m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting),
                                      m_sendBuffer.end(),
                                      [&](const QueuedCommand& waiting) { return isStopOf(waiting, stop, actuator); }),
                       m_sendBuffer.end());
    SCO_LOG(Component, TRACE) << letters.size() << " copies of command: " << decHex(static_cast<unsigned char>(stop))
                              << "added to send buffer";
    // Otherwise its first copy goes behind the first copies of the stops that
    // wait, ahead of the rest; its repeats go last. The driver's own stop
    // keeps its letters' order also among stops given before it that still
    // wait: every belt, then every LED.
    std::size_t at = m_sendBuffer.size();
    if (!behind)
    {
        at = firstWaiting;
        while (at < m_sendBuffer.size() && m_sendBuffer[at].keep && !m_sendBuffer[at].repeat &&
               (!m_stopping || m_sendBuffer[at].actuator < actuator))
        {
            ++at;
        }
        at = std::max(at, pastPairs());
    }
    const QueuedCommand first{letters.substr(0, 1), true, false, actuator, now};
    m_sendBuffer.insert(m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(at), first);
    if (letters.size() > 1)
    {
        m_sendBuffer.push_back({letters.substr(1), true, true, actuator, now});
    }
}

bool MK2Interface::chooseHead()
{
    m_heldForStop = false;
    QueuedCommand& head = m_sendBuffer.front();
    if (head.whole)
    {
        return true;
    }
    if (m_stopping)
    {
        if (!head.keep)
        {
            return true; // the command on the wire, sent again
        }
        // Every first copy of the stop goes before any repeat, also those the
        // stop has yet to give: a board that answers at once would otherwise
        // get repeats while the stop queues its letters. While it queues
        // them, only a letter it gave goes, in its order: a stop another
        // caller gave waits for its place.
        const auto given = [&](const QueuedCommand& c) {
            return c.keep && !c.repeat && (m_stopRequested || c.actuator <= m_stopGiven);
        };
        if (given(head))
        {
            return true;
        }
        const auto first = std::find_if(m_sendBuffer.begin(), m_sendBuffer.end(), given);
        if (first != m_sendBuffer.end())
        {
            const QueuedCommand next = *first;
            m_sendBuffer.erase(first);
            m_sendBuffer.push_front(next);
            return true;
        }
        if (!m_stopRequested)
        {
            SCO_LOG(Component, TRACE) << (head.repeat ? "Repeats wait until the stop has given all its letters"
                                                      : "Stop letters wait for the stop's next letter");
            m_heldForStop = true;
            return false;
        }
        return true;
    }
    const auto startedBefore = [&](std::deque<QueuedCommand>::const_iterator until, char stop) {
        return std::any_of(m_sendBuffer.cbegin(), until,
                           [&](const QueuedCommand& earlier) { return writesWhatStops(earlier.letters, stop); });
    };
    // It goes before the stops that wait, one letter of it or an arm's pair
    // as one, its copies waiting where it waited; a stop goes next.
    const auto goesAhead = [&](std::deque<QueuedCommand>::iterator waiting) {
        QueuedCommand ahead = *waiting;
        ahead.letters = takeUnit(waiting->letters);
        if (waiting->letters.empty())
        {
            m_sendBuffer.erase(waiting);
        }
        m_sendBuffer.push_front(ahead);
        m_overdueAhead = true;
    };
    if (m_overdueAhead)
    {
        // An overdue command went while stops waited: a stop letter goes
        // next, a first copy, a repeat or a stop given again. Of those that
        // stop nothing an earlier command writes, the copy of the earliest
        // round goes, every stop's first before any second, then the oldest:
        // a stop held behind its byte holds no other back, and a younger
        // stop waits for no older one's repeats.
        m_overdueAhead = false;
        const std::size_t extra = static_cast<std::size_t>(std::max(m_config.nbrOfExtraCommands, 0));
        const auto round = [&](const QueuedCommand& c) { return c.repeat ? 1 + extra - c.letters.size() : 0; };
        const auto sooner = [&](std::deque<QueuedCommand>::iterator c, std::deque<QueuedCommand>::iterator than) {
            return than == m_sendBuffer.end() || round(*c) < round(*than) ||
                   (round(*c) == round(*than) && c->queued < than->queued);
        };
        auto stop = m_sendBuffer.end();
        auto oldest = m_sendBuffer.end();
        for (auto c = m_sendBuffer.begin(); c != m_sendBuffer.end(); ++c)
        {
            if (c->keep && !startedBefore(c, c->letters[0]) && sooner(c, stop))
            {
                stop = c;
            }
            oldest = c->keep && sooner(c, oldest) ? c : oldest;
        }
        if (stop == m_sendBuffer.end() && oldest != m_sendBuffer.end())
        {
            // Every stop is held: the earliest command that writes what the
            // oldest stops goes, so that stop waits behind its holders only,
            // not behind the stream. A holder that starts what a stop ahead
            // of it stops waits for it, and that stop's holder goes instead.
            const auto writer = [&](std::deque<QueuedCommand>::iterator held) {
                return std::find_if(m_sendBuffer.begin(), held, [&](const QueuedCommand& earlier) {
                    return writesWhatStops(earlier.letters, held->letters[0]);
                });
            };
            auto holder = writer(oldest);
            for (auto ahead = m_sendBuffer.begin(); ahead != holder;)
            {
                ahead = std::find_if(m_sendBuffer.begin(), holder, [&](const QueuedCommand& earlier) {
                    return earlier.keep && writesWhatStops(holder->letters, earlier.letters[0]);
                });
                holder = ahead != holder ? writer(ahead) : holder;
            }
            SCO_LOG(Component, TRACE) << "Command: " << decHex(static_cast<unsigned char>(holder->letters[0]))
                                      << " holds the oldest stop, sent before the stops ahead of it";
            goesAhead(holder);
            return true;
        }
        if (stop != m_sendBuffer.end())
        {
            if (stop != m_sendBuffer.begin())
            {
                // One letter; its copies wait in place.
                QueuedCommand next = *stop;
                next.letters.resize(1);
                if (stop->letters.size() > 1)
                {
                    stop->letters.erase(0, 1);
                }
                else
                {
                    m_sendBuffer.erase(stop);
                }
                m_sendBuffer.push_front(next);
            }
            return true;
        }
    }
    const auto waiting =
        std::find_if(m_sendBuffer.begin(), m_sendBuffer.end(), [](const QueuedCommand& c) { return !c.keep; });
    if (waiting == m_sendBuffer.end() ||
        std::none_of(m_sendBuffer.begin(), m_sendBuffer.end(), [](const QueuedCommand& c) { return c.keep; }) ||
        std::chrono::steady_clock::now() - waiting->queued < m_timing.commandSendInterval)
    {
        return true;
    }
    // Never before a stop of what it starts.
    const auto until = std::deque<QueuedCommand>::const_iterator(waiting);
    if (std::any_of(m_sendBuffer.cbegin(), until, [&](const QueuedCommand& stop) {
            return std::any_of(waiting->letters.begin(), waiting->letters.end(), [&](char letter) {
                return supersedes(static_cast<unsigned char>(stop.letters[0]), static_cast<unsigned char>(letter));
            });
        }))
    {
        return true;
    }
    SCO_LOG(Component, TRACE) << "Command: " << decHex(static_cast<unsigned char>(waiting->letters[0]))
                              << " waited an answer window, sent before the stops ahead of it";
    goesAhead(waiting);
    return true;
}

bool MK2Interface::addToSendBuffer(const unsigned char& command, bool keep, int actuator)
{
    return enqueue(std::string(1, static_cast<char>(command)), keep, actuator);
}

bool MK2Interface::enqueue(const std::string& commands, bool keep, int actuator)
{
    const unsigned char command = static_cast<unsigned char>(commands[0]);
    if (m_stopRequested || (m_stopping && !keep))
    {
        SCO_LOG(Component, TRACE) << "Command: " << decHex(command)
                                  << "NOT added to send buffer since we are shutting down";
        return false;
    }
    std::string letters;
    for (const char c : commands)
    {
        int32_t copies = 1;
        if (isCommandLetter(static_cast<unsigned char>(c)) && m_config.nbrOfExtraCommands > 0)
        {
            copies += m_config.nbrOfExtraCommands;
        }
        letters.append(static_cast<std::size_t>(copies), c);
    }
    bool wasEmpty = false;
    {
        boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
        // A run that raced the start of the stop finds it here.
        if (m_stopRequested || (m_stopping && !keep))
        {
            SCO_LOG(Component, TRACE) << "Command: " << decHex(command)
                                      << "NOT added to send buffer since we are shutting down";
            return false;
        }
        // The head may be on the wire already; what follows it waits unsent.
        const std::size_t firstWaiting = waitingFrom();
        if (isOwnRequest(command))
        {
            for (std::size_t i = firstWaiting; i < m_sendBuffer.size(); ++i)
            {
                if (m_sendBuffer[i].letters[0] == commands[0])
                {
                    SCO_LOG(Component, TRACE) << "Command: " << decHex(command)
                                              << " already waits in send buffer";
                    return true;
                }
            }
        }
        // The sender waits for the stop's letters: this may be one.
        wasEmpty = m_sendBuffer.empty() || m_heldForStop;
        if (keep)
        {
            queueStop(letters, actuator, firstWaiting);
        }
        else if (!isOwnRequest(command) &&
                 static_cast<std::size_t>(std::count_if(m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting),
                                                        m_sendBuffer.end(),
                                                        [](const QueuedCommand& c) { return !c.keep; })) >=
                     m_commandSendBufferSize)
        {
            // The caller learns it; what waits was promised already.
            SCO_LOG(Component, WARNING) << "Send buffer full, command refused: " << decHex(command);
            return false;
        }
        else
        {
            SCO_LOG(Component, TRACE) << letters.size() << " copies of command: " << decHex(command)
                                      << "added to send buffer";
            // A run letter, whoever writes it: the next stop of what the
            // board knows by that letter goes ahead again.
            for (auto stopped = m_stoppedLetters.begin(); stopped != m_stoppedLetters.end();)
            {
                const char stop = *stopped;
                const bool runs = std::any_of(letters.begin(), letters.end(), [&](char letter) {
                    return letter != stop &&
                           supersedes(static_cast<unsigned char>(stop), static_cast<unsigned char>(letter));
                });
                stopped = runs ? m_stoppedLetters.erase(stopped) : std::next(stopped);
            }
            m_sendBuffer.push_back({letters, false, false, NoActuator, std::chrono::steady_clock::now()});
        }
    }
    if (m_sendingStarted && wasEmpty)
    {
        SCO_LOG(Component, TRACE) << "Instant call to sendCommandHandler since no message is in buffer";
        postInstantSend();
    }
    return true;
}

void MK2Interface::dropWaitingRuns()
{
    boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
    // A head chosen from what waits but not written yet is no command on the
    // wire: it goes like the rest.
    const std::size_t firstWaiting = waitingFrom();
    if (firstWaiting == 1)
    {
        QueuedCommand& head = m_sendBuffer.front();
        if (!head.keep)
        {
            // The letter on the wire finishes, a pair with its second letter;
            // their repeats go.
            std::string once;
            for (const char c : head.letters)
            {
                if (once.find(c) == std::string::npos)
                {
                    once.push_back(c);
                }
            }
            head.letters = once;
        }
    }
    const auto first = m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(firstWaiting);
    const auto kept = std::remove_if(first, m_sendBuffer.end(), [](const QueuedCommand& c) { return !c.keep; });
    if (kept != m_sendBuffer.end())
    {
        SCO_LOG(Component, DEBUG) << "Stop drops " << (m_sendBuffer.end() - kept) << " waiting commands";
    }
    m_sendBuffer.erase(kept, m_sendBuffer.end());
    if (firstWaiting == 1)
    {
        SCO_LOG(Component, TRACE) << "Stop letters follow the command on the wire: "
                                  << decHex(static_cast<unsigned char>(m_sendBuffer.front().letters[0]));
    }
    else
    {
        SCO_LOG(Component, TRACE) << "Stop letters follow no command on the wire";
    }
}

std::size_t MK2Interface::orderStopLetters()
{
    boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
    // From here on nothing is queued.
    m_stopRequested = true;
    const std::size_t copies = static_cast<std::size_t>(std::max(m_config.nbrOfExtraCommands, 0));
    std::deque<QueuedCommand> ordered;
    const std::size_t firstWaiting = waitingFrom();
    std::vector<Stop> stops;  // every stop with a copy waiting or on the wire
    std::vector<Stop> firsts; // those whose first copy waits
    std::map<Stop, std::size_t> repeats;
    const auto see = [&](const Stop& stop) {
        if (std::find(stops.begin(), stops.end(), stop) == stops.end())
        {
            stops.push_back(stop);
        }
    };
    if (firstWaiting == 1)
    {
        QueuedCommand head = m_sendBuffer.front();
        if (head.keep && isSingleLetter(head.letters))
        {
            // The copy on the wire is a first copy or one of the repeats.
            const Stop stop(head.letters[0], head.actuator);
            see(stop);
            repeats[stop] += head.letters.size() - 1;
            head.letters.resize(1);
        }
        ordered.push_back(head);
    }
    for (std::size_t i = firstWaiting; i < m_sendBuffer.size(); ++i)
    {
        const QueuedCommand& waiting = m_sendBuffer[i];
        if (!waiting.keep || !isSingleLetter(waiting.letters))
        {
            continue; // queued by a caller that raced the start of the stop
        }
        const Stop stop(waiting.letters[0], waiting.actuator);
        see(stop);
        if (waiting.repeat || std::find(firsts.begin(), firsts.end(), stop) != firsts.end())
        {
            repeats[stop] += waiting.letters.size();
        }
        else
        {
            firsts.push_back(stop);
            repeats[stop] += waiting.letters.size() - 1;
        }
    }
    // The order in which the stop gives its letters, every belt and then
    // every LED, whichever of its copies went already and whoever else gave
    // the same stop meanwhile.
    const auto given = [](const Stop& a, const Stop& b) { return a.second < b.second; };
    std::stable_sort(firsts.begin(), firsts.end(), given);
    std::stable_sort(stops.begin(), stops.end(), given);
    for (const Stop& stop : firsts)
    {
        ordered.push_back(
            {std::string(1, stop.first), true, false, stop.second, std::chrono::steady_clock::now()});
    }
    // The repeats in rounds: every stop's second copy before any third. A
    // stop whose copies went ahead of the rounds sits out as many of them.
    for (std::size_t round = 0; round < copies; ++round)
    {
        for (const Stop& stop : stops)
        {
            if (round + std::min(repeats[stop], copies) >= copies)
            {
                ordered.push_back({std::string(1, stop.first), true, true, stop.second,
                                   std::chrono::steady_clock::now()});
            }
        }
    }
    m_sendBuffer.swap(ordered);
    if (m_heldForStop)
    {
        postInstantSend();
    }
    std::size_t letters = 0;
    for (const QueuedCommand& command : m_sendBuffer)
    {
        letters += command.letters.size();
    }
    return letters;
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
    // The head is chosen and written under the buffer's lock, so that a stop
    // finds a command either on the wire or waiting.
    boost::lock_guard<boost::mutex> lock(m_sendBufferMutex);
    while (true)
    {
        if (m_sendBuffer.empty())
        {
            SCO_LOG(Component, TRACE) << "No messages in send buffer";
            if (m_stopRequested)
            {
                m_allCommandsSent = true;
            }
            return;
        }
        m_ackReceived = false;
        if (!chooseHead())
        {
            return; // the stop's next letter or its order posts the next step
        }
        QueuedCommand& next = m_sendBuffer.front();
        const unsigned char head = static_cast<unsigned char>(next.letters[0]);
        if (sendCommand(head))
        {
            SCO_LOG(Component, TRACE) << "Send command: " << decHex(head) << std::hex << std::setw(2)
                                      << std::setfill('0') << static_cast<unsigned>(head ^ 0xFF);
            m_headOnWire = true;
            next.whole = next.whole || !isSingleLetter(next.letters);
            m_lastSentCommand = head;
            m_hasSentCommand = true;
            return;
        }
        // Nobody can answer a send the medium refused: it goes, the next follows.
        SCO_LOG(Component, DEBUG) << "Command: " << decHex(head) << " refused by the medium, dropped";
        eraseHeadLetter();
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
    eraseHeadLetter();
}

void MK2Interface::eraseHeadLetter()
{
    m_headOnWire = false;
    if (m_sendBuffer.empty())
    {
        return;
    }
    std::string& letters = m_sendBuffer.front().letters;
    letters.erase(0, 1);
    if (letters.empty())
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
