// libFuzzer target with clang; otherwise it replays the files named on the
// command line.

#include <cstdint>
#include <string>

#include "LibLightTower/Test/TowerParserFuzzTarget.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
    zarn::sco::test::runTowerParserFuzz(data, size);
    return 0;
}
