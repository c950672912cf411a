// libFuzzer entry point of the client's reply collectors (clang, -DSCO_FUZZ=ON).
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Test/fuzz/StatisticFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL), true);
    (void)quiet;
    zarn::sco::fuzz::checkReplyCollector(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
