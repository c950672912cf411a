#pragma once

// Fuzz harness of the tower board's message parser: the bytes arrive in
// chunks whose sizes the first byte chooses; a button is never reported
// pressed twice without its release between. Aborts on a violation.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/LightTowerParser.h"

namespace zarn {
namespace sco {
namespace test {

inline int runTowerParserFuzz(const uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    LightTowerParser parser;
    bool pressed[2] = {false, false};
    int reports = 0;
    parser.setReportFunction([&](LightTowerParser::CommandType command) {
        ++reports;
        const int button = command == 'A' || command == 'a' ? 0 : command == 'B' || command == 'b' ? 1 : -1;
        if (button < 0)
        {
            return;
        }
        const bool press = command == 'A' || command == 'B';
        if (pressed[button] == press)
        {
            std::abort();
        }
        pressed[button] = press;
    });
    const std::size_t chunk = data[0] % 10 + 1;
    for (std::size_t at = 1; at < size; at += chunk)
    {
        const std::size_t n = std::min(chunk, size - at);
        parser.add(std::vector<unsigned char>(data + at, data + at + n), static_cast<unsigned>(n));
        while (parser.parse() == 0)
        {
        }
    }
    return reports;
}

} // namespace test
} // namespace sco
} // namespace zarn
