// libFuzzer entry point of the light-curtain byte handling (clang, -DSCO_FUZZ=ON).
#include <cstddef>
#include <cstdint>

#include "LibLightCurtain/Test/fuzz/LightCurtainFuzzTarget.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    zarn::sco::fuzz::runOne(data, size);
    return 0;
}
