// libFuzzer entry point of the test, payment and attendant links' framing,
// reader and receivers (clang, -DSCO_FUZZ=ON).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LibLogger/Source/Logger.h"
#include "LibTestInterface/Test/LinkFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        return true;
    }();
    (void)quiet;
    if (!zarn::sco::testlink::checkLinkInput(data, size))
    {
        std::abort();
    }
    return 0;
}
