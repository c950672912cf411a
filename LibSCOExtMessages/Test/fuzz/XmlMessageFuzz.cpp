// libFuzzer entry point of the message reader and writer (clang,
// -DSCO_FUZZ=ON). Any input must end in a message or an exception, and the
// nesting guard must see the depth that the XML reader reaches. Seeds:
// corpus/XmlMessageFuzz/ (also read by the corpus test of the suite).
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Test/fuzz/XmlMessageFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!zarn::sco::pos::fuzz::guardAgreesWithReader(text))
    {
        __builtin_trap();
    }
    zarn::sco::pos::fuzz::readAndWrite(text);
    return 0;
}
