#pragma once

#include <cstdint>

// Kind of a URL handed out with a manual selection; the links pass it on as
// its integer value.
enum class URLType : int32_t
{
};
