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
    static const bool quiet = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        return true;
    }();
    (void)quiet;
    if (!zarn::sco::test::runVersion3Input(data, size))
    {
        std::abort();
    }
    return 0;
}
