/*
 * libFuzzer entry point that runs the reply reader checks on each input.
 */
#include "LibWeightDatabase/Fuzz/HeuristicProtocolFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    zarn::sco::weightDatabase::fuzz::replyReader(data, size);
    return 0;
}
