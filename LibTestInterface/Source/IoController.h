#pragma once

#include <string>

#include "LibMessageServer/Source/IoControllerServer.h"

namespace zarn {
namespace sco {
namespace test {

// The test link's TCP server: one test client at a time, traffic written to
// its own log, "log-comm-service.txt".
class IoController : public IoControllerServer
{
public:
    IoController();
    ~IoController() override;

    const std::string& getName() const override;
};

} // namespace test
} // namespace sco
} // namespace zarn
