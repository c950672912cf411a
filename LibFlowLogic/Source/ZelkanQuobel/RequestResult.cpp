/*
 * Gives a request's caller one boolean answer that can be set only once. RequestOutcome keeps the
 * answer, a flag for a filed error record, and the session state and mode at answer time, all
 * under one mutex. It wakes every waiter on the condition variable when the answer arrives.
 * RequestResult shares an outcome with the waiter: setValue first captures the state through the
 * optional source, then sets the answer. Its destructor answers false when no one did, so wait
 * never blocks on a dropped request.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

#include <boost/chrono/duration.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

RequestOutcome::RequestOutcome()
    : m_set(false), m_answer(false), m_recorded(false), m_stateKnown(false), m_state(SessionStateType::CLOSED),
      m_mode(ModeType::SCO)
{
}

bool RequestOutcome::set(bool answer)
{
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        if (m_set)
        {
            // A repeated set keeps the first answer; the false return is what setValue logs and
            // what the destructor uses to tell whether it still has to refuse.
            return false;
        }
        m_set = true;
        m_answer = answer;
    }
    // The lock is released before the notify, so woken waiters can take the mutex at once.
    m_answered.notify_all();
    return true;
}

bool RequestOutcome::isSet() const
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_set;
}

bool RequestOutcome::wait() const
{
    boost::unique_lock<boost::mutex> lock(m_mutex);
    // The loop absorbs spurious wakeups.
    while (!m_set)
    {
        m_answered.wait(lock);
    }
    return m_answer;
}

bool RequestOutcome::waitFor(unsigned milliseconds, bool& answer) const
{
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (!m_answered.wait_for(lock, boost::chrono::milliseconds(milliseconds), [this] { return m_set; }))
    {
        // On timeout the caller's answer is left untouched.
        return false;
    }
    answer = m_answer;
    return true;
}

void RequestOutcome::markRecorded()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_recorded = true;
}

bool RequestOutcome::isRecorded() const
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_recorded;
}

void RequestOutcome::setAnsweringState(SessionStateType state, ModeType mode)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // Ignored once answered, so the state is only kept if it is captured before set; setValue
    // calls this first for that reason.
    if (!m_set)
    {
        m_stateKnown = true;
        m_state = state;
        m_mode = mode;
    }
}

bool RequestOutcome::answeringState(SessionStateType& state, ModeType& mode) const
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_stateKnown)
    {
        return false;
    }
    state = m_state;
    mode = m_mode;
    return true;
}

RequestResult::RequestResult(const std::string& requestName, const StateSource& source)
    : m_name(requestName), m_outcome(new RequestOutcome()), m_source(source)
{
}

RequestResult::~RequestResult()
{
    // set locks a mutex, which can throw, and nothing may leave the destructor.
    try
    {
        if (m_outcome->set(false))
        {
            SCO_LOG("StateMachineImplementation", WARNING) << m_name << " dropped without an answer, refused";
        }
    }
    catch (...)
    {
    }
}

void RequestResult::setValue(bool answer)
{
    if (m_source)
    {
        SessionStateType state = SessionStateType::CLOSED;
        ModeType mode = ModeType::SCO;
        // CLOSED and SCO remain when the source writes nothing.
        m_source(state, mode);
        m_outcome->setAnsweringState(state, mode);
    }
    if (!m_outcome->set(answer))
    {
        SCO_LOG("StateMachineImplementation", ERROR)
            << m_name << " answered twice, second answer ignored: " << answer;
    }
}

void RequestResult::markRecorded()
{
    m_outcome->markRecorded();
}

bool RequestResult::isSet() const
{
    return m_outcome->isSet();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
