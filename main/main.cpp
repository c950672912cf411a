// Demo driver until the application frame exists: writes a few lines into
// ../log beside the executable and waits for Ctrl-C.
#include <csignal>
#include <iostream>
#include <string>

#include <unistd.h>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSigint(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    using zarn::sco::Logger;
    std::string program = argc > 0 ? argv[0] : "";
    std::string::size_type slash = program.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    std::cout << "[START]" << std::endl;
    Logger::setReportLevel(Logger::TRACE);
    Logger::setLogBaseDirPath(dir + "../log");
    Logger::enableThreading(true);
    std::signal(SIGINT, onSigint);
    SCO_LOG("main", INFO) << "Demo driver started";
    std::cout << "Stop/Abort application with Ctrl-c." << std::flush;
    while (!g_stop)
    {
        usleep(500 * 1000);
    }
    SCO_LOG("main", INFO) << "Demo driver stopped";
    std::cout << std::endl << "[DONE]" << std::endl;
    return 0;
}
