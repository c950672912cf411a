/*
 * Turns belt and divider-arm service commands into control-board calls, each belt speed at 100
 * percent. Every command goes through unavailable before reaching the board, and gets false once
 * stop has run or when init got no board. controlBelt checks its speed text and belt number first,
 * so bad input is refused with its own log line even after stop.
 */
#include "LibService/Source/ServiceImplementation.h"

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "ServiceImplementation";
const unsigned char kSpeedPercentage = 100;

} // namespace

ServiceImplementation::ServiceImplementation() : m_controlBoard(nullptr), m_stopped(false) {}

// Returns true when the command must not be sent, logging a warning after stop or an error without
// a board.
bool ServiceImplementation::unavailable(const char* command)
{
    if (m_stopped)
    {
        SCO_LOG(kComponent, WARNING) << "Stopped, " << command << " not sent";
        return true;
    }
    if (m_controlBoard == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "No control board interface, command not sent";
        return true;
    }
    return false;
}

ServiceImplementation::~ServiceImplementation() {}

bool ServiceImplementation::init(ControlBoardControlInterface* controlBoard)
{
    m_controlBoard = controlBoard;
    return true;
}

void ServiceImplementation::start()
{
    SCO_LOG(kComponent, TRACE) << "Started";
}

void ServiceImplementation::stop()
{
    // Never reset, so after stop every command returns false for the rest of this object's life.
    m_stopped = true;
    SCO_LOG(kComponent, TRACE) << "Stopped";
}

bool ServiceImplementation::startAllBelts()
{
    SCO_LOG(kComponent, TRACE) << "Starting all belts";
    if (unavailable("startAllBelts"))
    {
        return false;
    }
    // All belts go to low first; if that fails, false is returned and the infeed belt is not
    // touched.
    if (!m_controlBoard->setBeltSpeedAll(ControlBoardTypes::BS_low, kSpeedPercentage))
    {
        return false;
    }
    // Then the infeed belt alone goes to high, and this call's result is returned.
    return m_controlBoard->setBeltSpeed(ControlBoardTypes::BI_infeed_belt, ControlBoardTypes::BS_high,
                                        kSpeedPercentage);
}

bool ServiceImplementation::stopAllBelts()
{
    SCO_LOG(kComponent, TRACE) << "Stopping all belts";
    if (unavailable("stopAllBelts"))
    {
        return false;
    }
    return m_controlBoard->setBeltSpeedAll(ControlBoardTypes::BS_zero, kSpeedPercentage);
}

bool ServiceImplementation::controlBelt(int belt, const std::string& speed)
{
    ControlBoardTypes::BeltSpeedType speedValue;
    // Exact, case-sensitive match: "low", "HIGH" or an empty text are refused.
    if (speed == "Zero")
    {
        speedValue = ControlBoardTypes::BS_zero;
    }
    else if (speed == "Low")
    {
        speedValue = ControlBoardTypes::BS_low;
    }
    else if (speed == "High")
    {
        speedValue = ControlBoardTypes::BS_high;
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "Undefined belt speed: " << speed;
        return false;
    }
    // The number comes from the POS; an id the boards do not know must not
    // reach an output.
    if (belt < ControlBoardTypes::BI_infeed_belt || belt > ControlBoardTypes::BI_customer_pack_belt_2)
    {
        SCO_LOG(kComponent, ERROR) << "Undefined belt: " << belt;
        return false;
    }
    // The pieces are streamed without spaces, giving lines such as "Running belt5at speedHigh",
    // which the tests look for.
    SCO_LOG(kComponent, TRACE) << "Running belt" << belt << "at speed" << speed;
    if (unavailable("controlBelt"))
    {
        return false;
    }
    const ControlBoardTypes::BeltIdType beltId = static_cast<ControlBoardTypes::BeltIdType>(belt);
    return m_controlBoard->setBeltSpeed(beltId, speedValue, kSpeedPercentage);
}

bool ServiceImplementation::moveDividerArm()
{
    if (unavailable("moveDividerArm"))
    {
        return false;
    }
    // The target comes from the board's reported direction: left and right swap, up and down swap,
    // and unknown goes to left.
    const ControlBoardTypes::DividerArmDirectionType current = m_controlBoard->getDividerArmDirection();
    ControlBoardTypes::DividerArmDirectionType target;
    switch (current)
    {
    case ControlBoardTypes::DA_left:
        SCO_LOG(kComponent, TRACE) << "Moving divider arm right";
        target = ControlBoardTypes::DA_right;
        break;
    case ControlBoardTypes::DA_right:
        SCO_LOG(kComponent, TRACE) << "Moving divider arm left";
        target = ControlBoardTypes::DA_left;
        break;
    case ControlBoardTypes::DA_up:
        SCO_LOG(kComponent, TRACE) << "Moving divider arm down";
        target = ControlBoardTypes::DA_down;
        break;
    case ControlBoardTypes::DA_down:
        SCO_LOG(kComponent, TRACE) << "Moving divider arm up";
        target = ControlBoardTypes::DA_up;
        break;
    case ControlBoardTypes::DA_unknown:
        SCO_LOG(kComponent, TRACE) << "Current arm position unknown move to default";
        target = ControlBoardTypes::DA_left;
        break;
    default:
        // A value outside the enum sends no move and returns false, after the direction query was
        // made.
        SCO_LOG(kComponent, TRACE) << "Unknown arm position: " << static_cast<int>(current);
        return false;
    }
    return m_controlBoard->moveDividerArm(target);
}

} // namespace sco
} // namespace zarn
