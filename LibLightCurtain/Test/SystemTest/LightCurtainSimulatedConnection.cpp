/*
 * Stands in for the serial light-curtain connection. writeData matches commands by substring and
 * answers with status or version frames, or switches on contour, object and binary output.
 * simulateObjectEnter and simulateObjectLeave produce the trigger frames, and on leave also the
 * object frame and the contour notice. Each outgoing frame is logged in hex and posted to
 * m_deliveries together with a copy of the report function; contour notices go to the controller's
 * observer list the same way. Writes and simulations need the cable plugged in
 * (m_connectionStatus) and a successful connectToLC (m_isOpen). m_mutex guards the port name, the
 * report function, the contour paths and the stopwatch.
 */
#include "LibLightCurtain/Test/SystemTest/LightCurtainSimulatedConnection.h"

#include <cstdio>

#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

namespace {
const char* const Component = "LightCurtainSimulatedConnection";

// Writes the value as decimal ASCII digits, e.g. 160 becomes '1','6','0'.
void appendNumber(std::vector<uint8_t>& frame, unsigned value)
{
    const std::string text = std::to_string(value);
    frame.insert(frame.end(), text.begin(), text.end());
}

// Writes the least significant byte first: 0x0123 over 2 bytes gives 0x23, 0x01.
void appendLittleEndian(std::vector<uint8_t>& frame, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        frame.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
    }
}
} // namespace

// The prefix "(id)" has no trailing space, so the messages supply their own leading space.
#define SIM_LOG(level) SCO_LOG(Component, level) << "(" << m_config.m_lcId << ")"

// The defaults of 160 selected and 6 inactive lines give the status frame "SsN00 160 6 \r". The
// cable starts plugged in, but nothing is open until connectToLC.
LightCurtainSimulatedConnection::LightCurtainSimulatedConnection(
    LightCurtainConfig config, std::list<LightCurtainObserverInterface*>* controllerObservers)
    : m_config(config)
    , m_objectDetails(0)
    , m_reportedSelectedLines(160)
    , m_reportedInactiveLines(6)
    , m_contourDataEnabled(false)
    , m_objectDataEnabled(false)
    , m_binaryDataEnabled(false)
    , m_isOpen(false)
    , m_blocked(false)
    , m_connectionStatus(true)
    , m_controllerObservers(controllerObservers)
    , m_triggerStopWatch(0, false)
    , m_deliveries("LightCurtainSimulatedConnection")
{
}

LightCurtainSimulatedConnection::~LightCurtainSimulatedConnection()
{
    // Stopping the deliveries or logging could throw; the catch keeps exceptions out of the
    // destructor.
    try
    {
        m_deliveries.stop();
        SIM_LOG(DEBUG) << " Destructor finished";
    }
    catch (...)
    {
    }
}

bool LightCurtainSimulatedConnection::connectToLC(std::string portName)
{
    // While unplugged nothing is stored or started, and isOpen stays false.
    if (!m_connectionStatus)
    {
        SIM_LOG(DEBUG) << " Failed to connect to light curtain on port: " << portName
                       << " since the virtual cable is unplugged. Set connection status to true first";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_portName = portName;
    }
    // The delivery queue is started before m_isOpen lets writes and simulations through.
    m_deliveries.start();
    m_isOpen = true;
    SIM_LOG(DEBUG) << " Connecting to lightCurtain on port: " << portName;
    return true;
}

// Does nothing; connectToLC already starts the deliveries.
void LightCurtainSimulatedConnection::start() {}

void LightCurtainSimulatedConnection::stop()
{
    std::string portName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        portName = m_portName;
    }
    // An empty port name means connectToLC never succeeded. The name is not cleared afterwards, so
    // a second stop takes the closing path again.
    if (portName.empty())
    {
        SIM_LOG(DEBUG) << " Found no active connection to close";
        return;
    }
    SIM_LOG(DEBUG) << " Closing old port connection" << portName;
    // From here on writeData and the simulations refuse with "not connected".
    m_isOpen = false;
    // Deliveries and contour announcements end here, before the controller
    // forgets its observers.
    m_deliveries.stop();
}

bool LightCurtainSimulatedConnection::writeData(const std::string& data)
{
    if (!m_connectionStatus)
    {
        SIM_LOG(DEBUG) << " Failed to simulate write since virtual light curtain is unplugged, set connection status "
                          "to true first";
        return false;
    }
    if (!m_isOpen)
    {
        SIM_LOG(DEBUG) << " Failed to simulate write since virtual light curtain is not connected to any port, there "
                          "hasn't been any successful connection attempt yet";
        return false;
    }
    // These are substring tests, and the first branch that matches wins. Only the "=1" forms
    // switch anything on; an "=0" command falls through to the final log branch and leaves the
    // flag set.
    if (data.find("CS") != std::string::npos || data.find("CC") != std::string::npos ||
        data.find("C1") != std::string::npos)
    {
        generateStatus();
    }
    else if (data.find("VI") != std::string::npos)
    {
        const std::string version = "$I LightCurtain $Name: LightCurtain_simulator $ \r";
        sendBack(std::vector<uint8_t>(version.begin(), version.end()));
    }
    else if (data.find("PENABLECONTOURDATA=1") != std::string::npos)
    {
        m_contourDataEnabled = true;
        SIM_LOG(DEBUG) << " Contour data enabled";
    }
    else if (data.find("PENABLEOBJECTDATA=1") != std::string::npos)
    {
        m_objectDataEnabled = true;
        SIM_LOG(DEBUG) << " object data enabled";
    }
    else if (data.find("PBINARYMODE=1") != std::string::npos)
    {
        m_binaryDataEnabled = true;
        SIM_LOG(DEBUG) << " Binary data enabled";
    }
    else
    {
        SIM_LOG(DEBUG) << " Received data: " << data;
    }
    return true;
}

std::string LightCurtainSimulatedConnection::getPortName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_portName;
}

bool LightCurtainSimulatedConnection::isOpen()
{
    return m_isOpen;
}

void LightCurtainSimulatedConnection::setReportDataFunction(const LightCurtainReportDataFunction& function)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportDataFunction = function;
}

// Refused when unplugged, not open or already blocked. Otherwise it sends the trigger-on frame,
// which also starts the stopwatch, and marks the curtain blocked.
bool LightCurtainSimulatedConnection::simulateObjectEnter()
{
    if (!m_connectionStatus)
    {
        SIM_LOG(DEBUG) << " Could not simulate object enter since virtual light curtain is unplugged, set connection "
                          "status to true first";
        return false;
    }
    if (!m_isOpen)
    {
        SIM_LOG(DEBUG) << " Could not simulate object enter since virtual light curtain is not connected to any "
                          "port, there hasn't been any successful connection attempt yet";
        return false;
    }
    if (m_blocked)
    {
        SIM_LOG(DEBUG) << " Virtual lightCurtain is already blocked, need to simulate object leave before it can be "
                          "entered again";
        return false;
    }
    generateTrigger(true);
    m_blocked = true;
    return true;
}

// The order on leave is: contour notice, then the object frame, then the trigger-off frame. Only
// the trigger is sent unconditionally.
void LightCurtainSimulatedConnection::simulateObjectLeave()
{
    if (!m_connectionStatus)
    {
        SIM_LOG(ERROR) << " Could not simulate object leave since virtual light curtain is unplugged, set connection "
                          "status to true first";
        return;
    }
    if (!m_isOpen)
    {
        SIM_LOG(ERROR) << " Could not simulate object leave since virtual light curtain is not connected to any "
                          "port, there hasn't been any successful connection attempt yet";
        return;
    }
    if (!m_blocked)
    {
        SIM_LOG(DEBUG) << " No object has entered virtual LC, need to simulate object enter before leave";
        return;
    }
    if (m_contourDataEnabled)
    {
        // The paths are copied under the lock, so a concurrent setContourDataPath cannot change
        // them halfway.
        std::string path, imagePath;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            path = m_contourDataPath;
            imagePath = m_contourDataImagePath;
        }
        generateContour(path, imagePath);
    }
    if (m_objectDataEnabled)
    {
        generateObject(m_objectDetails);
    }
    generateTrigger(false);
    m_blocked = false;
}

// Used as minPos in the object frame of each later leave.
void LightCurtainSimulatedConnection::setObjectDetails(uint16_t minPos)
{
    m_objectDetails = minPos;
}

void LightCurtainSimulatedConnection::setContourDataPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_contourDataPath = path;
    // The picture path is always the contour path with ".bmp" appended.
    m_contourDataImagePath = path + ".bmp";
}

void LightCurtainSimulatedConnection::setConnectionStatus(bool connected)
{
    m_connectionStatus = connected;
}

void LightCurtainSimulatedConnection::setSelectedLines(uint16_t lines)
{
    m_reportedSelectedLines = lines;
}

void LightCurtainSimulatedConnection::setInactiveLines(uint16_t lines)
{
    m_reportedInactiveLines = lines;
}

// Callers use this before inspecting reports, so that every frame posted so far has been
// delivered.
void LightCurtainSimulatedConnection::drain()
{
    m_deliveries.drain();
}

// With the defaults this builds the 13 bytes "SsN00 160 6 \r".
void LightCurtainSimulatedConnection::generateStatus()
{
    std::vector<uint8_t> frame = {'S', 's', 'N', '0', '0', ' '};
    appendNumber(frame, m_reportedSelectedLines);
    frame.push_back(' ');
    appendNumber(frame, m_reportedInactiveLines);
    frame.push_back(' ');
    frame.push_back(0x0D);
    sendBack(frame);
}

// Trigger-on always sends count 1 and restarts the stopwatch. Trigger-off sends the elapsed
// milliseconds, kept to 16 bits, plus 1. Example: a leave 37 ms after the enter gives count 38,
// sent as "T 26 0 \r" in text mode, or 'T',0,0x26,0,0,0,0x0D in binary.
void LightCurtainSimulatedConnection::generateTrigger(bool on)
{
    uint16_t count = 1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (on)
        {
            m_triggerStopWatch.start();
        }
        else
        {
            // The & 0xFFFF keeps only the low 16 bits, so a block of 65536 ms or more wraps
            // around.
            count = static_cast<uint16_t>(m_triggerStopWatch.elapsedTime() & 0xFFFF);
        }
    }
    if (!on)
    {
        SCO_LOG(Component, DEBUG) << "Elapsed time since trigger on. ms=" << count;
        // Counted from the trigger-on count 1, so that the difference the
        // parser takes is the elapsed time; a leave in the same millisecond as
        // the enter would otherwise wrap to 65534 scans.
        count = static_cast<uint16_t>(count + 1);
    }
    std::vector<uint8_t> frame;
    if (m_binaryDataEnabled)
    {
        SCO_LOG(Component, DEBUG) << "Generate Trigger in binary";
        frame = {'T', 0x00};
        appendLittleEndian(frame, count, 2);
        frame.push_back(on ? 0x01 : 0x00);
        frame.push_back(0x00);
        frame.push_back(0x0D);
    }
    else
    {
        // The count goes as hexadecimal digits, as the curtain sends it.
        char digits[8];
        // A 16-bit count needs at most four uppercase hex digits, which fits the 8-byte buffer.
        std::snprintf(digits, sizeof(digits), "%X", static_cast<unsigned>(count));
        const std::string text = std::string("T ") + digits + " " + (on ? "1" : "0") + " \r";
        frame.assign(text.begin(), text.end());
    }
    sendBack(frame);
}

// Every field except minPos is fixed. The binary frame is 23 bytes; the text frame carries the
// same values in decimal without the unused field.
void LightCurtainSimulatedConnection::generateObject(uint16_t minPos)
{
    static const uint8_t typeId = 'O';
    static const uint16_t count = 1;
    static const uint16_t length = 20;
    static const uint16_t height = 20;
    static const uint16_t unused = 0;
    static const uint32_t minArea = 2;
    static const uint32_t maxArea = 4;
    static const int16_t enterCnt = 1;
    static const int16_t exitCnt = 2;
    static const uint8_t CR = 0x0D;
    SIM_LOG(DEBUG) << " Generate Object with MinPos=" << minPos;
    std::vector<uint8_t> frame;
    if (m_binaryDataEnabled)
    {
        frame = {typeId, 0x00};
        appendLittleEndian(frame, count, 2);
        appendLittleEndian(frame, length, 2);
        appendLittleEndian(frame, minPos, 2);
        appendLittleEndian(frame, height, 2);
        appendLittleEndian(frame, unused, 2);
        appendLittleEndian(frame, minArea, 4);
        appendLittleEndian(frame, maxArea, 4);
        // In binary the enter and exit counts take one byte each.
        frame.push_back(static_cast<uint8_t>(enterCnt & 0xFF));
        frame.push_back(static_cast<uint8_t>(exitCnt & 0xFF));
        frame.push_back(CR);
    }
    else
    {
        const std::string text = "O " + std::to_string(count) + " " + std::to_string(length) + " " +
                                 std::to_string(minPos) + " " + std::to_string(height) + " " +
                                 std::to_string(minArea) + " " + std::to_string(maxArea) + " " +
                                 std::to_string(static_cast<uint16_t>(enterCnt)) + " " +
                                 std::to_string(static_cast<uint16_t>(exitCnt)) + " \r";
        frame.assign(text.begin(), text.end());
    }
    sendBack(frame);
}

void LightCurtainSimulatedConnection::generateContour(const std::string& path, const std::string& imagePath)
{
    SIM_LOG(DEBUG) << " Notify observers about contour data path: " << path
                   << " and contourDataImagePath: " << imagePath;
    const int id = m_config.m_lcId;
    std::list<LightCurtainObserverInterface*>* observers = m_controllerObservers;
    // The closure holds the list pointer, not a copy, so it walks whatever the list contains when
    // it runs. A null list or null entries are skipped.
    m_deliveries.post([observers, id, path, imagePath] {
        if (!observers)
        {
            return;
        }
        for (LightCurtainObserverInterface* observer : *observers)
        {
            if (observer)
            {
                observer->notifyContourStored(id, path, imagePath);
            }
        }
    });
}

// Logs "[size]" followed by two lowercase hex digits and a space per byte, e.g. "[7]54 20 31 20 31
// 20 0d ".
void LightCurtainSimulatedConnection::logData(const std::vector<uint8_t>& frame)
{
    static const char hex[] = "0123456789abcdef";
    std::string text = "[" + std::to_string(frame.size()) + "]";
    for (uint8_t byte : frame)
    {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
        text += ' ';
    }
    SIM_LOG(DEBUG) << text;
}

void LightCurtainSimulatedConnection::sendBack(const std::vector<uint8_t>& frame)
{
    // Every frame is logged as it leaves, the passage's frames as much as the answers.
    logData(frame);
    // The function is copied under the lock, so frames already posted keep the reporter that was
    // set when they were sent. An empty function makes the delivery do nothing.
    LightCurtainReportDataFunction report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        report = m_reportDataFunction;
    }
    m_deliveries.post([report, frame] {
        if (report)
        {
            report(frame, static_cast<uint32_t>(frame.size()));
        }
    });
}

} // namespace test
} // namespace sco
} // namespace zarn
