// libFuzzer target with clang; otherwise it replays the files named on the
// command line.

#include <cstdint>
#include <string>

#include "LibArticleDatabase/Test/ArticleFuzzTargets.h"
#include "LibLogger/Source/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    
    static zarn::sco::ArticleDatabaseManager* writer = [] { zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL); return new zarn::sco::ArticleDatabaseManager(); }();
    zarn::sco::test::runLearnedRowFuzz(*writer, data, size);
    return 0;
}
