// libFuzzer entry point of the MKII parser (clang, -DSCO_FUZZ=ON): any byte
// stream, QB or VN, whole or split at random, is parsed to the end and gives
// the same reports either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LibControlBoard/Test/MK2ParserFuzzSupport.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        return true;
    }();
    (void)quiet;
    if (!zarn::sco::test::checkInput(data, size))
    {
        std::abort();
    }
    return 0;
}
