#pragma once

#include <map>
#include <string>

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/intrusive_ptr.hpp>
#include "LibExitLogic/Source/StateMachine/StatechartScheduler.h"
#include <boost/statechart/event_base.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltHardwareConfig.h"
#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class BeltClock;
class StateMachineInterface;
struct OuterState;
struct RunExitEvent;

// The asynchronous state machine of one pack belt. It runs on its line's
// scheduler thread; its states reach the line only through it.
class StateMachine
    : public boost::statechart::asynchronous_state_machine<StateMachine, OuterState,
                                                           boost::statechart::fifo_scheduler<>>
{
public:
    typedef BeltHardwareConfig HardwareConfig;

    // clock: where the states' timers come from (null: the system clock).
    StateMachine(my_context context, StateMachineInterface* line, HardwareConfig config, BeltClock* clock);
    ~StateMachine() override;

    ControlBoardTypes::SensorIdType getSensor1Id() const { return m_config.sensor1Id; }
    ControlBoardTypes::SensorIdType getSensor2Id() const { return m_config.sensor2Id; }
    ControlBoardTypes::SensorIdType getSensor3Id() const { return m_config.sensor3Id; }
    BeltNameType getBeltType() const { return m_config.beltType; }
    const boost::posix_time::time_duration& getBeltLength() const { return m_config.beltLength; }
    const boost::posix_time::time_duration& getBeltFullTimeout() const { return m_config.beltFullTimeout; }
    const boost::posix_time::time_duration& getBeltEmptyTimeout() const { return m_config.beltEmptyTimeout; }
    const boost::posix_time::time_duration& getPartialRunLength() const { return m_config.partialRunLength; }
    const boost::posix_time::time_duration& getBeltSyncTime() const { return m_config.beltSyncTime; }
    // "TOP", "BOTTOM", "BOTTOM_LEFT", else "BOTTOM_RIGHT".
    std::string getBeltName() const;
    static std::string beltName(BeltNameType belt);

    bool isSensor1On() const { return m_sensorStates.at(m_config.sensor1Id); }
    bool isSensor2On() const { return m_sensorStates.at(m_config.sensor2Id); }
    bool isSensor3On() const { return m_sensorStates.at(m_config.sensor3Id); }
    // Written only by the outer state's sensor processing.
    void setSensorState(ControlBoardTypes::SensorIdType sensor, bool on) { m_sensorStates[sensor] = on; }

    bool getStartup() const { return m_startup; }
    void setEnterArticle(bool value) { m_enterArticle = value; }
    bool getEnterArticle() const { return m_enterArticle; }
    void setEnterTransport(bool value) { m_enterTransport = value; }
    bool getEnterTransport() const { return m_enterTransport; }
    // A stop of the exit found this belt running, or about to.
    void markCutByStop() { m_cutByStop = true; }
    bool cutByStop() const { return m_cutByStop; }
    bool takeCutByStop()
    {
        const bool cut = m_cutByStop;
        m_cutByStop = false;
        return cut;
    }

    bool startBelt();
    bool stopBelt();
    void notifyBeltStatus(BeltNameType belt, BeltStatusType status);
    void notifyArticleRemoved(BeltNameType belt);
    bool getActOnRunExitEvent(BeltNameType belt);
    // A run asked for in this stop generation: no stop of the exit since and
    // none waiting for the flow's next run command.
    bool mayRun(StopGeneration generation);
    // The same and the line's getActOnRunExitEvent for this belt.
    bool actOnRun(StopGeneration generation);
    // mayRun and actOnRun for a run event: a delayed run that a stop
    // overtook after its wait marks the belt cut, as the stop would have.
    bool mayRun(const RunExitEvent& run);
    bool actOnRun(const RunExitEvent& run);
    // A run the belt's own sensors or timers ask for now.
    bool mayRunNow();
    void startupDone();

    // Expiry of a state's run timer: queues a TimerEvent like an outside event.
    void timerDone();
    // Queues an event to this machine from any thread, behind waiting ones.
    void queueOwnEvent(const boost::intrusive_ptr<const boost::statechart::event_base>& event);

    BeltClock& clock() { return *m_clock; }

private:
    HardwareConfig m_config;
    std::map<ControlBoardTypes::SensorIdType, bool> m_sensorStates;
    StateMachineInterface* m_line;
    BeltClock* m_clock;
    bool m_enterTransport;
    bool m_enterArticle;
    bool m_startup;
    bool m_cutByStop = false;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
