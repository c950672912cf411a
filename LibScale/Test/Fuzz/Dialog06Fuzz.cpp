// Fuzz target of the Dialog 06 reply path. With clang it is a libFuzzer
// target; otherwise it replays the files named on the command line.

#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibScale/Test/Dialog06FuzzTarget.h"

namespace {
zarn::sco::CertScaleFlintabDialog06& dialog()
{
    static zarn::sco::CertScaleFlintabDialog06* instance = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        zarn::sco::Dialog06Timing timing;
        timing.answerSteps = 0;
        auto* created = new zarn::sco::CertScaleFlintabDialog06(nullptr, timing);
        created->setDebugLogs(true);
        return created;
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zarn::sco::test::dialog06FuzzOne(dialog(), data, size);
    return 0;
}
