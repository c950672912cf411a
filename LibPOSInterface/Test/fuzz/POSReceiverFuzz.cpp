// libFuzzer entry point of the POS link's request dispatch (-DSCO_FUZZ=ON):
// bytes through the XML reader into the receiver with fakes. Any input must
// end in a result from 0 to 5 or in a refusal of the reader. Seeds:
// corpus/POSReceiverFuzz/ (also read by the corpus test of the suite).
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Test/fuzz/POSReceiverFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL), true);
    (void)quiet;
    // A bench of its own per input: nothing one input leaves behind reaches the next.
    zarn::sco::pos::fuzz::ReceiverBench bench;
    const int result = bench.dispatch(std::string(reinterpret_cast<const char*>(data), size));
    if (result < -1 || result > 5)
    {
        __builtin_trap();
    }
    return 0;
}
