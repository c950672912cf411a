#pragma once

#include <set>
#include <vector>

#include "LibControlBoard/Source/SensorInfo.h"

namespace zarn {
namespace sco {

// One IO board of an MKII controller; its status byte carries one input per bit.
struct IOBox
{
    enum IdType : int32_t
    {
        IOBI_1 = 0,
        IOBI_2 = 1
    };

    IdType id;
    std::set<SensorInfo> sensors;

    // Both IO boards with their inputs, IOBI_1 first.
    static const std::vector<IOBox> IOBoxes;
};

} // namespace sco
} // namespace zarn
