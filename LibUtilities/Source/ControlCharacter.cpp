#include "LibUtilities/Source/ControlCharacter.h"

#include <algorithm>

namespace zarn {
namespace sco {

bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), isControlCharacter);
}

} // namespace sco
} // namespace zarn
