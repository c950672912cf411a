// libFuzzer entry point of the MKIII receive path (clang, -DSCO_FUZZ=ON): any
// bytes, cut at each end byte, into a driver of the target the first byte
// chooses; the driver keeps its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LibControlBoard/Test/Version3FuzzSupport.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using zarn::sco::test::Version3FuzzRig;
    static const bool quiet = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        return true;
    }();
    (void)quiet;
    static Version3FuzzRig rigs[4] = {Version3FuzzRig(-1), Version3FuzzRig(0), Version3FuzzRig(1), Version3FuzzRig(2)};
    if (size == 0)
    {
        return 0;
    }
    if (!zarn::sco::test::feedAndCheck(rigs[data[0] % 4], data + 1, size - 1))
    {
        std::abort();
    }
    return 0;
}
