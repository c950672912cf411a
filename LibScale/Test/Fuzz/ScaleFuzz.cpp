// Fuzz target of the scale reply paths: the control scale's parser and
// max-weight answer, and every certified protocol's framing and decoder. With
// clang it is a libFuzzer target; otherwise it replays the files named on the
// command line.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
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

#ifdef SCO_FUZZ_REPLAY_MAIN
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::cout << argv[i] << ": ok\n";
    }
    return 0;
}
#endif
