#pragma once

#include <array>
#include <vector>

namespace zarn {
namespace sco {
namespace pos {

// The interface versions the system can negotiate. Only the first entry's
// place matters (the highest supported); membership is exact float equality.
extern const std::array<float, 30> apiVersions;

// The version stamped on (or assumed for) a document of a type listed with
// `listed` (ascending, not empty) while `negotiated` is in force: the highest
// listed version not above it, else the lowest listed one.
float selectInterfaceVersion(const std::vector<float>& listed, float negotiated);

} // namespace pos
} // namespace sco
} // namespace zarn
