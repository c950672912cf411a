#include "LibSCOExtMessages/Source/InterfaceVersions.h"

namespace zarn {
namespace sco {
namespace pos {

// Order as agreed with the peers: there is no 3.4, and 1.1 stands between 2.0
// and 1.9.
const std::array<float, 30> apiVersions = {6.3f, 6.2f, 6.1f, 6.0f, 5.1f, 5.0f, 4.9f, 4.8f, 4.7f, 4.6f,
                                           4.5f, 4.4f, 4.3f, 4.2f, 4.1f, 4.0f, 3.9f, 3.8f, 3.7f, 3.6f,
                                           3.5f, 3.3f, 3.2f, 3.1f, 3.0f, 2.1f, 2.0f, 1.1f, 1.9f, 1.8f};

float selectInterfaceVersion(const std::vector<float>& listed, float negotiated)
{
    if (listed.empty())
    {
        return 0.0f;
    }
    float chosen = listed.front();
    for (const float version : listed)
    {
        if (version > negotiated)
        {
            break;
        }
        chosen = version;
    }
    return chosen;
}

} // namespace pos
} // namespace sco
} // namespace zarn
