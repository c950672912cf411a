#pragma once

#include <string>

namespace FlowLogicTypes {

// One candidate article offered for manual selection.
struct ManualSelectionOptionType
{
    std::string barcode;
    std::string thumbnail;
    unsigned count = 0;
};

} // namespace FlowLogicTypes
