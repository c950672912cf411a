/*
 * Turns each controller board's port state and status answer into a HardwareStatus that callers
 * can show. getHardwareStatus checks three things in order: whether the port is open, then
 * checkStatus, then which response code came back; the board's block flag is copied in at the end.
 * One HardwareStatus is kept per requested name in m_statuses and handed out by reference, so each
 * call rewrites the object a caller already holds. NAK answers are counted per name and shown as a
 * fault only once they persist.
 */
#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"

#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";
}

ControlBoardHardwareStatusImplementation::ControlBoardHardwareStatusImplementation(const Boards* controlBoards)
    : m_controlBoards(controlBoards)
{
}

ControlBoardHardwareStatusImplementation::~ControlBoardHardwareStatusImplementation() {}

const std::string& ControlBoardHardwareStatusImplementation::getName() const
{
    static const std::string name("ControlBoard");
    return name;
}

const std::vector<std::string>& ControlBoardHardwareStatusImplementation::getNames() const
{
    m_names.clear();
    for (const auto& board : *m_controlBoards)
    {
        m_names.push_back(board.first);
    }
    return m_names;
}

const HardwareStatus& ControlBoardHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    // std::map never moves its elements on insert, so references returned for earlier names stay
    // valid when a new name is added.
    auto entry = m_statuses.find(name);
    if (entry == m_statuses.end())
    {
        entry = m_statuses.emplace(name, HardwareStatus()).first;
        SCO_LOG(Component, TRACE) << "Added new name: " << name << " to hardware statuses";
    }
    HardwareStatus& status = entry->second;
    const auto board = m_controlBoards->find(name);
    if (board == m_controlBoards->end())
    {
        SCO_LOG(Component, TRACE) << "No control board with name: " << name;
        // An unknown name returns early, so m_block is forced false here rather than read from a
        // board at the end.
        status.m_type = HardwareStatusType::SENSOR;
        status.m_block = false;
        status.m_text = "No control board found with name: " + name;
        return status;
    }
    ControlBoardHardwareInterface& controlBoard = *board->second;
    // Starts as ack, so the mapping below reads an initialized value whatever checkStatus does to
    // it.
    ControlBoardResponseStatusType response = ack;
    if (!controlBoard.getPortOpen())
    {
        SCO_LOG(Component, TRACE) << "Not able to open communication port for name: " << name;
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Not able to open communication port";
    }
    else if (!controlBoard.checkStatus(response))
    {
        SCO_LOG(Component, TRACE) << "No communication with board with name: " << name;
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Communication failure";
    }
    else
    {
        switch (response)
        {
        case initializing:
            status.m_type = HardwareStatusType::SENSOR;
            status.m_text = "Initializing";
            break;
        case nak:
        {
            // Only ack, or any unlisted response, resets the count. Initializing, errors or a
            // communication failure leave it as it is. Example: nak, nak gives counts 1 and 2,
            // both "Working"; a third nak gives 3 and shows COMM. The sequence nak, sensor_error,
            // nak still reaches 2.
            int& count = m_nakCounts[name]; // a new count starts at 0
            ++count;
            status.m_type = count <= 2 ? HardwareStatusType::OK : HardwareStatusType::COMM;
            status.m_text = count <= 2 ? "Working" : "NAK from ControlBoard";
            break;
        }
        case sensor_error:
            status.m_type = HardwareStatusType::SENSOR;
            status.m_text = "Communication problem with sensors";
            break;
        case finger_guard:
            status.m_type = HardwareStatusType::SAFETY;
            status.m_text = "Finger Guard is Activated (All Motors are turned OFF)";
            break;
        case V24_error:
            status.m_type = HardwareStatusType::POWER;
            status.m_text = "24V DC is NOT OK";
            break;
        case machine_off:
            status.m_type = HardwareStatusType::OFF;
            status.m_text = "Machine is in OFF state";
            break;
        case machine_on:
            status.m_type = HardwareStatusType::OK;
            status.m_text = "Machine is in ON state";
            break;
        case V24_ok:
            status.m_type = HardwareStatusType::OK;
            status.m_text = "24V DC is OK";
            break;
        case motor_overload:
            status.m_type = HardwareStatusType::POWER;
            status.m_text = controlBoard.getMotorOverloadStatusDetails();
            break;
        case ack:
        // Any response not listed above is treated like ack and clears the NAK count.
        default:
            status.m_type = HardwareStatusType::OK;
            status.m_text = "Working";
            m_nakCounts[name] = 0;
            break;
        }
    }
    // Runs for every branch where the board exists, including a closed port and a communication
    // failure.
    status.m_block = controlBoard.getBlockFlag();
    return status;
}

const std::string& ControlBoardHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    const auto board = m_controlBoards->find(name);
    if (board == m_controlBoards->end())
    {
        SCO_LOG(Component, WARNING) << "Failed to get firmware version since no controller was found with name: "
                                    << name;
        // Returns whatever the member last held, from the previous successful lookup.
        return m_firmwareVersion;
    }
    // The version is copied into a member so the returned reference outlives the board's own copy,
    // which the driver may replace.
    m_firmwareVersion = board->second->getFirmwareVersion();
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
