#pragma once

#include <cstdint>

// Kind of error reported by the error states; 0 (no error) is never reported.
enum class ErrorType : int32_t
{
    SCAN = 1,
    TOUCH = 2,
    AWAY = 3,
    INC = 4,
    OVERLOAD = 5
};
