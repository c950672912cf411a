#pragma once

#include <cstdint>

namespace zarn {
namespace sco {
namespace pos {

// The optional correlation number of a message. The message that answers a
// request carries the request's element unchanged, present or absent.
struct RefIdElement
{
    RefIdElement() = default;
    explicit RefIdElement(int32_t value)
        : m_value(value)
        , m_present(true)
    {}

    bool operator==(const RefIdElement& other) const
    {
        return m_value == other.m_value && m_present == other.m_present;
    }
    bool operator!=(const RefIdElement& other) const { return !(*this == other); }

    int32_t m_value = 0;
    bool m_present = false;
};

} // namespace pos
} // namespace sco
} // namespace zarn
