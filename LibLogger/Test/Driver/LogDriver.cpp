// Test driver for the end-to-end logging test: started from a bin/ folder, it
// logs through the writer threads into ../log beside that folder and ends
// normally with lines still queued.
#include <string>

#include "LibLogger/Source/Logger.h"

int main(int argc, char** argv)
{
    using zarn::sco::Logger;
    const std::string program = argc > 0 ? argv[0] : "";
    const std::string::size_type slash = program.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);

    Logger::setReportLevel(Logger::TRACE);
    Logger::setLogBaseDirPath(dir + "../log");
    Logger::enableThreading(true);

    SCO_LOG("Driver", INFO) << "Driver started";
    SCO_LOG_T("Driver", INFO, Logger::COMM_LOG) << "[MSG] [POS -> SCO]: hello";
    SCO_LOG("Driver", WARNING) << std::string(3000, 'x');
    for (int i = 0; i < 300; ++i)
    {
        SCO_LOG("Driver", DEBUG) << "Queued line " << i << ".";
    }
    SCO_LOG("Driver", INFO) << "Driver stopped";
    return 0;
}
