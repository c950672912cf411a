// libFuzzer entry point of the configuration reader and of the values read
// out of it that the station parses further (-DSCO_FUZZ=ON).
#include <cstddef>
#include <cstdint>

#include "LibConfiguration/Test/fuzz/ConfigurationFuzzTarget.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool quiet = (zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL), true);
    (void)quiet;
    zarn::sco::fuzz::runConfigurationInput(data, size);
    return 0;
}
