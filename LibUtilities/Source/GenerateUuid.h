#pragma once

#include <string>

namespace zarn {
namespace sco {

// A new random (version 4) UUID as 36 lower-case characters grouped 8-4-4-4-12.
std::string generateUuid();

} // namespace sco
} // namespace zarn
