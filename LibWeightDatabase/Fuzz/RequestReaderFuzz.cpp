/*
 * libFuzzer entry point that runs the request reader checks on each input.
 */
#include "LibWeightDatabase/Fuzz/HeuristicProtocolFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    zarn::sco::weightDatabase::fuzz::requestReader(data, size);
    return 0;
}
