/*
 * Runs every piece of work as a task on one queue served by one worker thread. Each public call
 * posts its task and blocks until the task returns, so the caller gets its result synchronously
 * while the observer's reportSessionState runs on the worker. request records the call's name,
 * then moves m_state only from one of the listed states. Tests read state() and calls() to check
 * results, and refuseAll makes every request fail without changing state.
 */
#pragma once

// A flow logic for the payment link's tests: cash requests are answered on a
// thread of its own, which reports each entered state to the filter before it
// answers, as the real state machine does.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace paytest {

class FakePayFlowLogic : public FlowLogicControlInterface
{
public:
    // m_thread is declared last, so the worker starts only after the mutex, queue and state it
    // uses exist.
    explicit FakePayFlowLogic(FlowLogicObserverInterface& observer) : m_observer(observer), m_thread([this] { run(); }) {}
    ~FakePayFlowLogic() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag is set under the lock, so the worker's wait predicate sees it. Tasks that
            // are already queued still run before run returns.
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Enters the state as the flow logic would, on its own thread.
    void enter(SessionStateType state)
    {
        // The call blocks until the worker has stored the state and reported it.
        post([this, state] {
            m_state = state;
            m_observer.reportSessionState(state);
            return true;
        });
    }
    SessionStateType state()
    {
        // The task always overwrites this value, since post waits for it. Reading through the
        // worker also orders the read after every earlier task.
        SessionStateType current = S::INITIATION;
        post([this, &current] {
            current = m_state;
            return true;
        });
        return current;
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy is taken under the lock, because request appends from the callers' threads.
        return m_calls;
    }
    // The flag is read inside the task, so a request that is already queued sees the newest value.
    void refuseAll(bool refuse) { m_refuse = refuse; }

    // For example, a pay request from OPEN moves to PAY and reports PAY, while one from CLOSED
    // returns false and reports nothing.
    bool paySessionRequest() override { return request("pay", {S::PAYFAIL, S::OPEN}, S::PAY); }
    bool loadSessionRequest() override { return request("load", {S::CLOSED, S::PAYFAIL}, S::LOAD); }
    bool unloadSessionRequest() override { return request("unload", {S::CLOSED, S::PAYFAIL}, S::UNLOAD); }
    bool abortLoadSessionRequest() override { return request("abortLoad", {S::LOAD}, S::CLOSED); }
    bool abortUnloadSessionRequest() override { return request("abortUnload", {S::UNLOAD}, S::CLOSED); }
    bool payFailRequest() override { return request("payFail", {S::PAY, S::LOAD, S::UNLOAD}, S::PAYFAIL); }
    bool resumePayFailToClosedSessionRequest() override { return request("resume", {S::PAYFAIL}, S::CLOSED); }

    // These requests are refused without being recorded and without any change of state.
    bool startSessionRequest(const std::string&) override { return false; }
    bool abortPaySessionRequest() override { return false; }
    bool endSessionRequest() override { return false; }
    bool cashierEnterRequest() override { return false; }
    bool cashierEndRequest() override { return false; }
    bool learningEnterRequest(const std::string&, const std::string&, int) override { return false; }
    bool learningEndRequest() override { return false; }
    bool manualCalibrationEnterRequest() override { return false; }
    bool manualCalibrationEndRequest() override { return false; }
    bool resetManualCalibrationRequest() override { return false; }
    bool nonBarcoded() override { return false; }
    bool abortNonBarcoded() override { return false; }
    bool validArticle(const std::string&, bool, bool, int, const std::string&, StaticWeightToleranceType, bool, bool, unsigned, bool, bool, unsigned, bool, const std::vector<WeightRangeMinMax>&) override { return false; }
    void cancelValidArticle(const std::string&) override {}
    bool resume() override { return false; }
    bool invalidArticle(const std::string&) override { return false; }
    bool articleSelected(const std::string&, unsigned) override { return false; }
    bool removeArticle(const std::string&) override { return false; }
    bool weightPricedArticleConfirmed(const std::string&, unsigned) override { return false; }
    bool attendantWeightAccepted(const std::string&) override { return false; }
    bool abort() override { return false; }
    void systemRestart() override {}
    bool infeedBeltPause() override { return false; }
    bool infeedBeltContinue() override { return false; }
    bool startAllBelts() override { return false; }
    bool stopAllBelts() override { return false; }
    bool controlBelt(int, std::string) override { return false; }
    bool moveDividerArm() override { return false; }
    bool ageAccepted(int) override { return false; }
    bool help(bool) override { return false; }
    bool signedOn(bool) override { return false; }
    bool pauseTunnelProcessing(bool) override { return false; }
    bool startTunnelProcessing() override { return false; }
    void getArticleInfo(const std::string&) override {}
    void setHighestAPIVersion(float) override {}
    void getCalculatedWeightRanges(const std::string&, std::vector<WeightRangeMinMax>&) override {}
    bool setWeightSecurityLevel(const SecurityLevelParametersType&, bool) override { return false; }
    void getWeightSecurityLevel(SecurityLevelParametersType&) override {}
    void remoteArticleCanceled(const std::string&, int, const std::string&) override {}
    ModeType getMode() override { return ModeType(); }
    // Does not depend on m_state: it always returns INITIATION.
    SessionStateType getSessionState(bool) override { return SessionStateType::INITIATION; }

private:
    typedef SessionStateType S;

    bool request(const std::string& name, std::vector<S> from, S to)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The name is recorded even when the request is then refused or made from the wrong
            // state.
            m_calls.push_back(name);
        }
        return post([this, from, to] {
            if (m_refuse)
                return false;
            for (S s : from)
            {
                if (s == m_state)
                {
                    m_state = to;
                    m_observer.reportSessionState(to);
                    return true;
                }
            }
            return false;
        });
    }
    bool post(std::function<bool()> work)
    {
        // std::function needs a copyable callable and packaged_task is move-only, so the task is
        // held through a shared_ptr. An exception thrown by the work is stored in the future and
        // rethrown by get.
        auto task = std::make_shared<std::packaged_task<bool()>>(work);
        std::future<bool> answer = task->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back([task] { (*task)(); });
        }
        m_wake.notify_all();
        // Blocks the caller until the task has run. It must not be called on the worker itself,
        // for example from an observer callback, because the worker would then wait on itself.
        return answer.get();
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // The worker returns only when stop is set and the queue is empty, so pending tasks
            // are finished first.
            if (m_queue.empty())
                return;
            std::function<void()> work = m_queue.front();
            m_queue.pop_front();
            // The lock is released while a task runs, so other threads can post work or read
            // calls() during observer callbacks.
            lock.unlock();
            work();
            lock.lock();
        }
    }

    FlowLogicObserverInterface& m_observer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::string> m_calls;
    bool m_stop = false;
    std::atomic<bool> m_refuse{false};
    S m_state = S::INITIATION;
    std::thread m_thread;
};

} // namespace paytest
} // namespace sco
} // namespace zarn
