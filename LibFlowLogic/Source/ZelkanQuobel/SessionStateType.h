#pragma once

#include <cstdint>

// Session state reported by the flow states on entry.
enum class SessionStateType : int32_t
{
    INITIATION = 0,
    CLOSED = 1,
    OPEN = 2,
    PAY = 3,
    ERROR = 4,
    ABUSE = 5,
    AUTO_CALIBRATING = 6,
    LOAD = 7,
    UNLOAD = 8,
    PAYFAIL = 9
};
