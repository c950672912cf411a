// Fuzz target of the Dialog 06 reply path. With clang it is a libFuzzer
// target; otherwise it replays the files named on the command line.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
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
