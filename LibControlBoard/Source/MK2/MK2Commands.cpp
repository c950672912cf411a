// The command letters of the MKII board and the arm positions read from its
// IO-board status bytes.
#include "LibControlBoard/Source/MK2/MK2Interface.h"

#include <boost/thread/locks.hpp>

#include "LibControlBoard/Source/MK2/MK2Parser.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

using namespace ControlBoardTypes;

namespace {
const char* const Component = "MKII";

// The three command letters of one belt: stop, low speed, and any other speed.
struct BeltLetters
{
    unsigned char zero;
    unsigned char low;
    unsigned char other;
};

// Indexed by belt id.
const BeltLetters BeltTable[] = {
    {0x42, 0x40, 0x41}, // infeed belt: the only one with a low speed of its own
    {0x51, 0x4F, 0x4F}, // separation rolls
    {0x53, 0x52, 0x52}, // separation belt
    {0x5B, 0x5A, 0x5A}, // scale belt
    {0x45, 0x43, 0x43}, // exit belt separator
    {0x4B, 0x49, 0x49}, // customer pack belt 1
    {0x4E, 0x4C, 0x4C}, // customer pack belt 2
};

// LED n on is 0x52 + 2n, off the letter after it.
const unsigned char FirstLedOnLetter = 0x52;
} // namespace

// Turns the queue's yes or no into the 1 or 0 that every command here returns. A false means the
// driver is stopping or the buffer is full.
int MK2Interface::queueLetter(unsigned char letter, bool keep, int actuator)
{
    return addToSendBuffer(letter, keep, actuator) ? 1 : 0;
}

int MK2Interface::setBeltSpeed(const BeltIdType& belt, const BeltSpeedType& speed, const unsigned char&,
                               const MotorDirectionType&)
{
    boost::lock_guard<boost::mutex> lock(m_commandMutex);
    // A closed medium refuses the command with 0 and queues nothing.
    if (!m_medium->is_open())
    {
        return 0;
    }
    // Guards the table index, since ids outside 0 to 6 would read past BeltTable.
    if (belt < BI_infeed_belt || belt > BI_customer_pack_belt_2)
    {
        SCO_LOG(Component, ERROR) << "Unknown belt id: " << static_cast<int>(belt);
        return 0;
    }
    const BeltLetters& letters = BeltTable[belt];
    // Any speed that is neither zero nor low takes the third letter, BS_high included. For every
    // belt but the infeed, that letter equals the low one.
    const unsigned char letter = speed == BS_zero ? letters.zero : speed == BS_low ? letters.low : letters.other;
    // Only a stop is kept, so it is still taken while stopping and merges into a stop already
    // waiting for the same belt. The belt id is the actuator for runs as well.
    return queueLetter(letter, speed == BS_zero, static_cast<int>(belt));
}

// Takes no lock itself: each setBeltSpeed locks the non-recursive command mutex, so holding it
// here would deadlock. Belts go in ascending id order. A belt missing from the map, or refused by
// setBeltSpeed, makes the result 0, but the other belts are still set.
int MK2Interface::setBeltSpeedAll(const BeltSpeedType& speed, const unsigned char& value,
                                  const std::map<BeltIdType, MotorDirectionType>& directions)
{
    int result = 1;
    for (const BeltIdType belt : m_uniqueBeltIds)
    {
        const auto direction = directions.find(belt);
        if (direction == directions.end())
        {
            SCO_LOG(Component, ERROR) << "Failed to get motor direction for belt id: " << static_cast<int>(belt);
            result = 0;
            continue;
        }
        if (setBeltSpeed(belt, speed, value, direction->second) == 0)
        {
            SCO_LOG(Component, ERROR) << "Failed to set belt speed to: " << static_cast<int>(speed)
                                      << " for belt id: " << static_cast<int>(belt);
            result = 0;
        }
    }
    return result;
}

int MK2Interface::setLed(const LedIdType& led, const LedStateType& state)
{
    boost::lock_guard<boost::mutex> lock(m_commandMutex);
    if (!m_medium->is_open())
    {
        return 0;
    }
    if (led < LI_led_1 || led > LI_led_5)
    {
        SCO_LOG(Component, ERROR) << "Unknown led id: " << static_cast<int>(led);
        return 0;
    }
    // Example: LI_led_3 (2) gives the on letter 0x52 + 4 = 0x56 and the off letter 0x57, with
    // actuator 16 + 2 = 18, clear of belt ids 0 to 6.
    const unsigned char on = static_cast<unsigned char>(FirstLedOnLetter + 2 * static_cast<int>(led));
    const int actuator = FirstLedActuator + static_cast<int>(led);
    // The off letter is kept, like a belt stop, so the LEDs can still be cleared during stop.
    return state == LS_on ? queueLetter(on, false, actuator)
                          : queueLetter(static_cast<unsigned char>(on + 1), true, actuator);
}

int MK2Interface::moveDividerArm(const DividerArmDirectionType& direction)
{
    boost::lock_guard<boost::mutex> lock(m_commandMutex);
    if (!m_medium->is_open())
    {
        return 0;
    }
    switch (direction)
    {
    // Each side shares one letter with its single-line counterpart: left with down, right with up.
    // The move is neither kept nor tied to an actuator, so it is refused once stopping.
    case DA_left:
    case DA_down:
        return queueLetter(0x47, false); // G
    case DA_right:
    case DA_up:
        return queueLetter(0x46, false); // F
    default:
        SCO_LOG(Component, ERROR) << "Unknown divider arm direction: " << static_cast<int>(direction);
        return 0;
    }
}

int MK2Interface::moveReferenceArm(const ReferenceArmDirectionType& direction)
{
    boost::lock_guard<boost::mutex> lock(m_commandMutex);
    if (!m_medium->is_open())
    {
        return 0;
    }
    // RA_between and RA_unknown have no letters and fall to the error branch.
    unsigned char first = 0;
    unsigned char second = 0;
    switch (direction)
    {
    case RA_up:
        first = 0x55; // U
        second = 0x56; // V
        break;
    case RA_down:
        first = 0x57; // W
        second = 0x54; // T
        break;
    default:
        SCO_LOG(Component, ERROR) << "Unknown reference arm direction: " << static_cast<int>(direction);
        return 0;
    }
    // Both letters or neither.
    return enqueue(std::string{static_cast<char>(first), static_cast<char>(second)}, false) ? 1 : 0;
}

// Reads the IOBI_1 byte the parser kept last, without asking the board. Bit 4 is the right input,
// bit 5 the left, and bits 6 and 7 are the two hardware settings.
DividerArmDirectionType MK2Interface::getDividerArmDirection()
{
    const unsigned char status = m_parser->getLastBoard0SensorState();
    const bool right = (status & 0x10) != 0;
    const bool left = (status & 0x20) != 0;
    // Both hardware-setting bits set means a single-line exit, where right reads as up and left as
    // down; any other mix reads as dual line. When both arm bits are set, right wins.
    if ((status & 0xC0) == 0xC0)
    {
        SCO_LOG(Component, DEBUG) << "Exit type configuration says: Single Line";
        return right ? DA_up : left ? DA_down : DA_unknown;
    }
    SCO_LOG(Component, DEBUG) << "Exit type configuration says: Dual Line (old classic) or One Belt Dual Line";
    return right ? DA_right : left ? DA_left : DA_unknown;
}

// Reads the IOBI_2 byte: bit 0 is up and bit 1 is down, checked in that order, so both set reads
// as up. Neither set gives RA_between, never RA_unknown.
ReferenceArmDirectionType MK2Interface::getReferenceArmDirection()
{
    const unsigned char status = m_parser->getLastBoard1SensorState();
    if (status & 0x01)
    {
        return RA_up;
    }
    if (status & 0x02)
    {
        return RA_down;
    }
    return RA_between;
}

} // namespace sco
} // namespace zarn
