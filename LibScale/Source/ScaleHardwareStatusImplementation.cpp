/*
 * Answers the system monitor's questions about the scales, one part per scale id. It reads the
 * container's controller list through a pointer, so it sees every controller added after its
 * construction. Each status query looks up the controller by id, derives a status from the
 * driver's status code, the weight logic status and a ping, and stores the result in a per-id
 * cache whose entry is returned by reference.
 */
#include "LibScale/Source/ScaleHardwareStatusImplementation.h"

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/ScaleController.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ScaleHardwareStatus";
}

ScaleHardwareStatusImplementation::ScaleHardwareStatusImplementation(
    const std::list<std::shared_ptr<ScaleController>>* controllers)
    : m_scaleControllers(controllers)
{
    if (m_scaleControllers)
    {
        for (const std::shared_ptr<ScaleController>& controller : *m_scaleControllers)
        {
            if (controller && controller->getScale())
            {
                m_statusCache[controller->getScale()->getId()] = HardwareStatus(HardwareStatusType::OK, "", false);
            }
        }
    }
}

ScaleHardwareStatusImplementation::~ScaleHardwareStatusImplementation()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& ScaleHardwareStatusImplementation::getName() const
{
    static const std::string name("Scale");
    return name;
}

const std::vector<std::string>& ScaleHardwareStatusImplementation::getNames() const
{
    // Rebuilt on each call, so the returned list always follows the current controllers.
    m_names.clear();
    if (m_scaleControllers)
    {
        for (const std::shared_ptr<ScaleController>& controller : *m_scaleControllers)
        {
            if (controller && controller->getScale())
            {
                m_names.push_back(controller->getScale()->getId());
            }
        }
    }
    return m_names;
}

const HardwareStatus& ScaleHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    std::shared_ptr<ScaleController> found;
    if (m_scaleControllers)
    {
        for (const std::shared_ptr<ScaleController>& controller : *m_scaleControllers)
        {
            if (!controller || !controller->getScale())
            {
                SCO_LOG(Component, DEBUG) << "Invalid scale handle";
                continue;
            }
            if (controller->getScale()->getId() == name)
            {
                found = controller;
                break;
            }
        }
    }
    // An unknown id gets a shared object marked OFF; a later unknown id overwrites its text.
    if (!found)
    {
        m_unknownStatus.m_type = HardwareStatusType::OFF;
        m_unknownStatus.m_text = "No scale with ID " + name;
        return m_unknownStatus;
    }

    // Starts from the last stored result, so any field not set below keeps its cached value.
    HardwareStatus status;
    const auto cached = m_statusCache.find(name);
    if (cached != m_statusCache.end())
    {
        status = cached->second;
    }
    ScaleHWInterface* scale = found->getScale();
    const int code = scale->getScaleStatus();
    const WeightLogicStatus_t weightLogicStatus = found->getWeightLogicStatus();
    // Checks run in priority order: port not open, weight logic not tared, not empty, type
    // undefined, then ping. A code of -1 wins over every weight logic status.
    if (code == -1)
    {
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Not able to open serial port";
    }
    else if (weightLogicStatus >= WEIGHT_BELOW_MIN_THRESHOLD && weightLogicStatus <= WEIGHT_NON_ZERO_WEIGHTS)
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "Scale is not tared";
    }
    else if (weightLogicStatus == WEIGHT_NOT_EMPTY)
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "Scale is not empty";
    }
    else if (code == -5)
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "Scale type is undefined";
    }
    else if (found->ping())
    {
        if (code == 1)
        {
            status.m_type = HardwareStatusType::OFF;
            status.m_text = "Scale is not ready yet";
        }
        else
        {
            status.m_type = HardwareStatusType::OK;
            status.m_text = "Working";
        }
    }
    else
    {
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Communication failure";
        // A failed ping also starts a reconnect, so the next poll may find the scale working.
        found->reconnect();
    }
    status.m_block = found->getBlockFlag();
    // A reference to a std::map element stays valid while the entry exists, so returning it is
    // sound.
    HardwareStatus& stored = m_statusCache[name];
    stored = status;
    return stored;
}

const std::string& ScaleHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    if (m_scaleControllers)
    {
        for (const std::shared_ptr<ScaleController>& controller : *m_scaleControllers)
        {
            if (controller && controller->getScale() && controller->getScale()->getId() == name)
            {
                // The last matching controller sets the value. When none matches, the value found
                // on an earlier call is returned.
                m_firmwareVersion = controller->getScale()->getFirmwareVersion();
            }
        }
    }
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
