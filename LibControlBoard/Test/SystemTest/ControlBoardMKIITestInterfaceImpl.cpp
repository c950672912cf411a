/*
 * Drives photo sensors in test mode. For an MKII board, each change sets or clears one bit in a
 * per-IO-box state byte and sends those bytes as a message through an MK2Parser that init builds,
 * so observers hear it through the parser. For MKIII, states go straight to the observers. Sensor
 * id -2 switches on a pack mode in which changes only update the bytes, until the pack is closed
 * and one message is sent. Every public call takes the recursive mutex, which lets
 * sendPhotoSensorStateCommand take it again while setPhotoSensorState holds it.
 */
#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"

#include <iomanip>
#include <sstream>

#include <boost/thread/locks.hpp>

#include "LibControlBoard/Source/MK2/MK2Parser.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

namespace {
// Tag for this hook's log lines.
const char* const Component = "ControlBoardMKIITestInterfaceImpl";
// A sensor id that switches packing instead of naming a sensor.
const int PackMarker = -2;

// Two lower-case hex digits, zero-padded; 10 gives "0a".
std::string hexByte(unsigned char value)
{
    std::ostringstream text;
    text << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(value);
    return text.str();
}
} // namespace

// Every IO box starts with all bits clear, so the first message reports every sensor off.
ControlBoardMKIITestInterfaceImpl::ControlBoardMKIITestInterfaceImpl(const ControlBoardTiming& timing)
    : m_controlBoardVersion(static_cast<ControlBoardTypes::ControlBoardVersionType>(2))
    , m_packSensorStateValues(false)
    , m_timing(timing)
{
    for (const IOBox& box : IOBox::IOBoxes)
    {
        m_IOBoxesSensorStateMemories[box.id] = 0;
    }
}

ControlBoardMKIITestInterfaceImpl::~ControlBoardMKIITestInterfaceImpl()
{
    // Exceptions from detaching are swallowed, because a destructor must not throw.
    try
    {
        detachParser();
    }
    catch (...)
    {
    }
}

// Does nothing when no parser exists, so init and the destructor can call it unconditionally.
void ControlBoardMKIITestInterfaceImpl::detachParser()
{
    // A start-up timer on the I/O service may still hold the parser after this
    // hook is gone; from here it must reach no observer, whose owners may end.
    if (m_parser)
    {
        m_parser->removeAllSensorObservers();
        m_parser->stopMachineErrorWait();
        m_parser.reset();
    }
}

void ControlBoardMKIITestInterfaceImpl::setObservers(const std::vector<ControlBoardObserverInterface*>& observers)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_controlBoardObservers = observers;
}

// Clears both this hook's list, used for MKIII, and the parser's observers, so neither path
// notifies anyone afterwards.
void ControlBoardMKIITestInterfaceImpl::removeAllSensorObservers()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_controlBoardObservers.clear();
    if (m_parser)
    {
        // Its start-up timer may still run on the I/O service.
        m_parser->removeAllSensorObservers();
    }
}

// Any other version only records itself and keeps whatever parser exists. For MKII the old parser
// is detached before the new one is made, so its start-up timer reaches no observer.
void ControlBoardMKIITestInterfaceImpl::init(ControlBoardTypes::ControlBoardVersionType& version)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_controlBoardVersion = version;
    if (version == ControlBoardTypes::CV_MKII)
    {
        detachParser();
        m_parser = std::make_shared<MK2Parser>(m_controlBoardObservers, m_timing);
    }
}

// Not stored, unlike the machine type, so a parser created by a later init does not receive it;
// without a parser the call is ignored.
void ControlBoardMKIITestInterfaceImpl::setMachineDirection(const MachineDirectionType& direction)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(Component, TRACE) << "setMachineDirection(" << static_cast<int>(direction) << ")";
    if (m_parser)
    {
        m_parser->setMachineDirection(direction);
    }
}

void ControlBoardMKIITestInterfaceImpl::setMachineType(const std::string& machineType)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(Component, TRACE) << "setMachineType(" << machineType << ")";
    // Stored because sendPhotoSensorStateCommand reads it to choose the message length.
    m_machineType = machineType;
    if (m_parser)
    {
        m_parser->setMachineType(m_machineType);
    }
}

void ControlBoardMKIITestInterfaceImpl::setPhotoSensorState(const ControlBoardTypes::SensorIdType& sensor,
                                                            const ControlBoardTypes::SensorStateType& state)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // The MKIII path skips pack mode and the state bytes entirely.
    if (m_controlBoardVersion == ControlBoardTypes::CV_MKIII)
    {
        SCO_LOG(Component, TRACE) << "setPhotoSensorState for CB3 updates observer interface";
        for (ControlBoardObserverInterface* observer : m_controlBoardObservers)
        {
            observer->notifySensorState(sensor, state);
        }
        return;
    }
    // With any state other than SS_on or SS_off, the marker falls through to the ordinary sensor
    // lookup.
    if (static_cast<int>(sensor) == PackMarker)
    {
        if (state == ControlBoardTypes::SS_on)
        {
            SCO_LOG(Component, TRACE) << "setPhotoSensorState: m_packSensorStateValues true. Store all "
                                         "setPhotoSensorState calls and send them once m_packSensorStateValues is false";
            m_packSensorStateValues = true;
            return;
        }
        if (state == ControlBoardTypes::SS_off)
        {
            SCO_LOG(Component, TRACE)
                << "setPhotoSensorState: m_packSensorStateValues false. Stop storing of setPhotoSensorState calls";
            m_packSensorStateValues = false;
            sendPhotoSensorStateCommand();
            return;
        }
    }
    const char* const stateText = state == ControlBoardTypes::SS_on ? "on" : "off";
    SCO_LOG(Component, TRACE) << "setPhotoSensorState: sesorId=" << static_cast<int>(sensor)
                              << " state: " << stateText;
    // Only the first sensor entry with a matching id is updated; an id found in no box is logged
    // as an error and changes nothing.
    for (const IOBox& box : IOBox::IOBoxes)
    {
        for (const SensorInfo& info : box.sensors)
        {
            if (info.sensorId != sensor)
            {
                continue;
            }
            SCO_LOG(Component, TRACE) << "setPhotoSensorState: update sensor state for sensor: " << info.description
                                      << " to state: " << stateText << ". m_packSensorStateValues: "
                                      << (m_packSensorStateValues ? "true" : "false");
            // hardwareId picks the bit and must be below 8 to fit the byte; for example hardwareId
            // 3 turning on changes 0x01 to 0x09.
            const unsigned char mask = static_cast<unsigned char>(1u << info.hardwareId);
            unsigned char& byte = m_IOBoxesSensorStateMemories[box.id];
            byte = state == ControlBoardTypes::SS_on ? static_cast<unsigned char>(byte | mask)
                                                     : static_cast<unsigned char>(byte & ~mask);
            // In pack mode only the stored byte changes; closing the pack sends all the changes in
            // one message.
            if (!m_packSensorStateValues)
            {
                sendPhotoSensorStateCommand();
            }
            return;
        }
    }
    SCO_LOG(Component, ERROR) << "Invalid sensor id:" << static_cast<int>(sensor);
}

// Builds 0x1C 0xE3, then the box 1 byte and its bitwise complement, and for machine type "VN" also
// the box 2 byte and its complement. Example: box 1 at 0x09 gives 1C E3 09 F6. The bytes are
// handed to the parser and parsed at once, on this thread, while the lock is held.
void ControlBoardMKIITestInterfaceImpl::sendPhotoSensorStateCommand()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    const unsigned char first = m_IOBoxesSensorStateMemories[IOBox::IOBI_1];
    const unsigned char second = m_IOBoxesSensorStateMemories[IOBox::IOBI_2];
    std::vector<unsigned char> message = {0x1C, 0xE3, first, static_cast<unsigned char>(first ^ 0xFF)};
    if (m_machineType == "VN")
    {
        message.push_back(second);
        message.push_back(static_cast<unsigned char>(second ^ 0xFF));
    }
    SCO_LOG(Component, TRACE)
        << "setPhotoSensorState: Send sensor state to parser: m_IOBoxesSensorStateMemories.at(IOBox::IOBI_1)="
        << hexByte(first) << " m_IOBoxesSensorStateMemories.at(IOBox::IOBI_2)=" << hexByte(second);
    // Without a parser the message is dropped, but the state bytes keep the change, so the next
    // message sent includes it.
    if (!m_parser)
    {
        SCO_LOG(Component, ERROR) << "Parser is not initialized";
        return;
    }
    m_parser->add(message, static_cast<unsigned>(message.size()));
    m_parser->parse();
}

} // namespace test
} // namespace sco
} // namespace zarn
