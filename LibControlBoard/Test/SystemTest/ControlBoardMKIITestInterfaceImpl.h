#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"
#include "LibControlBoard/Source/ControlBoardObserverInterface.h"
#include "LibControlBoard/Source/ControlBoardTiming.h"
#include "LibControlBoard/Source/MK2/IOBox.h"

namespace zarn {
namespace sco {

class MK2Parser;

namespace test {

// The photo sensors of test mode. For an MKII board a sensor change becomes
// the sensor-status message a real board would send, fed to a parser of the
// hook's own, so the observers see what a real board causes; for an MKIII
// board the observers are told directly. Sensor id -2 opens (state 0) and
// closes (state 1) a pack of changes sent as one message.
//
// The test link and a board's start call it from their own threads; every
// operation holds the hook's mutex.
class ControlBoardMKIITestInterfaceImpl : public ControlBoardMKIITestInterface
{
public:
    explicit ControlBoardMKIITestInterfaceImpl(const ControlBoardTiming& timing = ControlBoardTiming());
    ~ControlBoardMKIITestInterfaceImpl() override;

    void setPhotoSensorState(const ControlBoardTypes::SensorIdType& sensor,
                             const ControlBoardTypes::SensorStateType& state) override;
    virtual void setObservers(const std::vector<ControlBoardObserverInterface*>& observers);
    // Called when the boards stop: from then on nothing reaches the observers.
    virtual void removeAllSensorObservers();
    // Version 0 (MKII) creates a new parser over the current observers.
    virtual void init(ControlBoardTypes::ControlBoardVersionType& version);
    void setMachineDirection(const MachineDirectionType& direction);
    void setMachineType(const std::string& machineType);
    void sendPhotoSensorStateCommand();

private:
    void detachParser();

    boost::recursive_mutex m_mutex;
    std::vector<ControlBoardObserverInterface*> m_controlBoardObservers;
    std::shared_ptr<MK2Parser> m_parser;
    std::string m_machineType;
    ControlBoardTypes::ControlBoardVersionType m_controlBoardVersion;
    std::map<IOBox::IdType, unsigned char> m_IOBoxesSensorStateMemories;
    bool m_packSensorStateValues;
    const ControlBoardTiming m_timing; // of the parsers it creates
};

} // namespace test
} // namespace sco
} // namespace zarn
