#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The answer of one request as the waiting caller sees it: set once, then
// every wait returns it.
class RequestOutcome
{
public:
    RequestOutcome();

    // True when this call gave the answer; a later call changes nothing.
    bool set(bool answer);
    bool isSet() const;
    // Blocks until the answer is there.
    bool wait() const;
    // False when no answer came within the time.
    bool waitFor(unsigned milliseconds, bool& answer) const;

    // An explanation (extended error record) was filed for a refusal.
    void markRecorded();
    bool isRecorded() const;

    // The session state and mode of the machine when the answer was given;
    // false when no state answered (the request was dropped).
    void setAnsweringState(SessionStateType state, ModeType mode);
    bool answeringState(SessionStateType& state, ModeType& mode) const;

private:
    mutable boost::mutex m_mutex;
    mutable boost::condition_variable m_answered;
    bool m_set;
    bool m_answer;
    bool m_recorded;
    bool m_stateKnown;
    SessionStateType m_state;
    ModeType m_mode;
};

// The answer channel a request event carries. Copies of the event share it;
// when the last copy goes without an answer, the request is refused, so no
// caller waits for an event that was dropped.
class RequestResult
{
public:
    // Reads the machine's session state and mode as an answer is given.
    typedef boost::function<void(SessionStateType&, ModeType&)> StateSource;

    explicit RequestResult(const std::string& requestName, const StateSource& source = StateSource());
    ~RequestResult();
    RequestResult(const RequestResult&) = delete;
    RequestResult& operator=(const RequestResult&) = delete;

    // The first answer counts; a second is logged and ignored.
    void setValue(bool answer);
    // Called by whoever filed an extended error record for this refusal, so that
    // the front files no second one.
    void markRecorded();
    bool isSet() const;

    const boost::shared_ptr<RequestOutcome>& outcome() const { return m_outcome; }
    const std::string& name() const { return m_name; }

private:
    const std::string m_name;
    boost::shared_ptr<RequestOutcome> m_outcome;
    StateSource m_source;
};

typedef boost::shared_ptr<RequestResult> RequestResultPtr;

// Base of every request event: its answer channel. The state that takes the
// request answers through result, exactly once.
struct RequestEvent
{
    explicit RequestEvent(const RequestResultPtr& result) : result(result) {}
    virtual ~RequestEvent() {}

    RequestResultPtr result;
};

inline RequestResultPtr makeRequestResult(const std::string& requestName,
                                          const RequestResult::StateSource& source = RequestResult::StateSource())
{
    return RequestResultPtr(new RequestResult(requestName, source));
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
