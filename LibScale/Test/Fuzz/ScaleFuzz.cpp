// Fuzz target of the scale reply paths: the control scale's parser and
// max-weight answer, and every certified protocol's framing and decoder. With
// clang it is a libFuzzer target; otherwise it replays the files named on the
// command line.

#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibScale/Test/ScaleFuzzTarget.h"

namespace {
zarn::sco::test::ScaleFuzzHarness& harness()
{
    static zarn::sco::test::ScaleFuzzHarness* instance = [] {
        zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL);
        return new zarn::sco::test::ScaleFuzzHarness();
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    harness().run(data, size);
    return 0;
}
