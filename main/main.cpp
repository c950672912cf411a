// Process entry: builds logging and configuration, runs the application of the
// chosen system type and waits; a restart signal tears everything down and
// builds it again in the same process.
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "LibConfiguration/Source/Configuration.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogFileManager.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/OwnGroupSpawn.h"
#include "LibUtilities/Source/SignalLatch.h"
#include "main/ApplicationImplementationQB.h"
#include "main/ApplicationImplementationZK.h"

using namespace zarn::sco;

namespace {

// Written by the signal handlers, read by the main thread.
std::atomic<bool> running(true);
std::atomic<bool> restart(false);
std::atomic<bool> runLOMBRIXTests(false);
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "signal flags must be lock-free");

// Raised by every handler: the pass's wait ends on it.
SignalLatch signalled;

const int kRestartSignal = 62;
const int kRestartForTestSignal = 64;

// The signals the handlers take. They stay blocked on every thread; one
// thread takes them with sigwaitinfo, so no handler runs at the kernel's
// (or a sanitizer's) choice of time and order.
sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, kRestartSignal);
    sigaddset(&set, kRestartForTestSignal);
    return set;
}

// Before any constructor of a static object, some of which start threads:
// every thread inherits the block.
__attribute__((constructor(101))) void blockHandledSignals()
{
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockHandledSignals()
{
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The second interrupt ends the process in the middle of its stop, with
// threads still running and others finished but not yet joined. The plain
// exit_group call runs no atexit handler and no static destructor under those
// threads, waits for nothing, and passes by the exit hooks of the sanitizers,
// which _exit runs and which would take the threads the stop left as leaks.
// The programs the station started go with it: nothing else would end them.
[[noreturn]] void endAtOnce(int code)
{
    endOwnGroups();
    ::syscall(SYS_exit_group, code);
    _exit(code);
}

extern "C" void signal_interrupt_callback_handler(int signalNumber)
{
    bool expected = true;
    if (!running.compare_exchange_strong(expected, false))
    {
        endAtOnce(signalNumber);
    }
    SignalLatch::processInterrupt().raise();
    signalled.raise();
}

void requestRestart(bool testMode)
{
    bool expected = false;
    if (restart.compare_exchange_strong(expected, true))
    {
        runLOMBRIXTests = testMode;
    }
    signalled.raise();
}

extern "C" void signal_restart_callback_handler(int)
{
    requestRestart(false);
}

extern "C" void signal_restart_for_test_callback_handler(int)
{
    requestRestart(true);
}

// Held while a signal is taken and acted on, and while the pass decides on
// the flags or writes them: a decision sees every signal taken before it.
std::mutex decisionMutex;

void takeSignal(int number)
{
    switch (number)
    {
    case SIGINT: signal_interrupt_callback_handler(number); break;
    case kRestartSignal: signal_restart_callback_handler(number); break;
    case kRestartForTestSignal: signal_restart_for_test_callback_handler(number); break;
    default: break;
    }
}

// Takes every handled signal that waits, without waiting; under decisionMutex.
void takePendingSignals()
{
    const sigset_t set = handledSignals();
    const timespec none = {0, 0};
    for (int number = ::sigtimedwait(&set, nullptr, &none); number > 0; number = ::sigtimedwait(&set, nullptr, &none))
    {
        takeSignal(number);
    }
}

// The one thread that serves the handled signals, for the life of the
// process. It waits on a signalfd, which takes nothing, and takes a signal
// only under decisionMutex and together with acting on it: a decision then
// sees every signal sent before it. When no thread or descriptor can be had,
// the handlers run on the main thread and those it starts.
void startSignalThread()
{
    const sigset_t set = handledSignals();
    const int waitable = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (waitable < 0)
    {
        unblockHandledSignals();
        return;
    }
    try
    {
        std::thread([waitable] {
            for (;;)
            {
                pollfd ready = {waitable, POLLIN, 0};
                // Fails with EINTR after a stop and continue of the process.
                if (::poll(&ready, 1, -1) > 0)
                {
                    std::lock_guard<std::mutex> lock(decisionMutex);
                    takePendingSignals();
                }
            }
        }).detach();
    }
    catch (const std::exception&)
    {
        ::close(waitable);
        unblockHandledSignals();
    }
}

void out(const std::string& text)
{
    std::cout << text << std::flush;
}

void err(const std::string& text)
{
    std::cerr << text << std::endl;
}

void logUnexpectedInMain(std::exception_ptr error)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const boost::exception& e)
    {
        SCO_LOG_T("main", ERROR, Logger::FILE_MANAGER_LOG)
            << "Unexpected boost exception caught in main " << boost::diagnostic_information(e) << "\n";
    }
    catch (const std::exception& e)
    {
        SCO_LOG_T("main", ERROR, Logger::FILE_MANAGER_LOG) << "Unexpected std exception caught in main " << e.what();
    }
    catch (...)
    {
        SCO_LOG_T("main", ERROR, Logger::FILE_MANAGER_LOG) << "Unexpected exception caught in main";
    }
}

const int kContinue = -1;

// The one folder every folder of the install tree is found from: the folder
// of the program as started (argv[0]), made absolute now, or of the running
// executable when argv[0] names no folder (started through PATH). A bin/sco
// that links to a build thus keeps its configuration, logs and data in its
// own tree.
boost::filesystem::path programFolder(const char* argv0)
{
    const boost::filesystem::path folder = boost::filesystem::path(argv0 != nullptr ? argv0 : "").parent_path();
    boost::system::error_code ec;
    if (folder.empty())
    {
        const boost::filesystem::path executable = boost::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && !executable.empty())
        {
            return executable.parent_path();
        }
    }
    return boost::filesystem::absolute(folder);
}

// A restart into test mode whose configuration file is missing or names no
// machine type: the station goes on in normal mode instead of ending, and the
// file is left as it is.
int leaveTestMode(const boost::filesystem::path& programDir)
{
    SCO_LOG("main", ERROR) << "Test configuration file " << (programDir / "../cfg/config_test.ini").string()
                           << " is missing or names no machine type, restarting on config.ini";
    {
        std::lock_guard<std::mutex> lock(decisionMutex);
        runLOMBRIXTests = false;
    }
    out("[RESTARTING]\n");
    return kContinue;
}

// One pass of the restart loop; returns the exit code, or kContinue for a restart.
int runPass(const boost::filesystem::path& programDir, bool& argumentGiven, std::string& argumentType)
{
    std::unique_ptr<Application> application;
    std::unique_ptr<Configuration> configuration;
    std::unique_ptr<LogFileManager> logFileManager;
    try
    {
        out("[START]\n");
        Logger::setReportLevel(Logger::TRACE);
        Logger::setLogBaseDirPath((programDir / "../log").string());

        const bool testMode = runLOMBRIXTests;
        configuration.reset(new Configuration(testMode));
        if (!configuration->init((programDir / "../cfg/").string()))
        {
            if (testMode)
            {
                return leaveTestMode(programDir);
            }
            err("Failed to initialize configuration module.");
            return 4;
        }
        configuration->start();
        ConfigurationInterface* config = configuration->getConfigurationInterface();
        const std::string level = config->getValue(ConfigurationKey("LOG", "LOG_LEVEL"), std::string("WARNING"));
        const int limit = config->getValue(ConfigurationKey("LOG", "CHARACTER_LIMIT"), 450);
        const bool threaded = config->getValue(ConfigurationKey("LOG", "THREADED"), 1) != 0;

        logFileManager.reset(new LogFileManager());
        logFileManager->setConfigurationInterface(config);
        logFileManager->init();
        logFileManager->start();

        Logger::setReportLevelString(level);
        // As the log-file manager applies it: a negative limit wraps to no limit
        // instead of cutting every line to nothing.
        Logger::setCharacterLimit(static_cast<unsigned>(limit));
        Logger::enableThreading(threaded);

        Barcode::init(config);

        std::string systemType;
        // An empty argument is still the chosen type (and matches none).
        if (argumentGiven)
        {
            systemType = argumentType;
            out("System type " + systemType + " chosen from argument.");
        }
        else
        {
            systemType = config->getValue(ConfigurationKey("FLOW", "MACHINE_TYPE"), std::string());
        }

        if (systemType == "QB")
        {
            application.reset(new ApplicationImplementationQB(testMode));
        }
        else if (systemType == "ZK")
        {
            application.reset(new ApplicationImplementationZK(testMode));
        }
        else
        {
            const bool leave = testMode && !argumentGiven;
            if (!leave)
            {
                out("Type other than QB or ZK chosen in config. Type NOT available, exiting.");
            }
            logFileManager->stop();
            configuration->stop();
            return leave ? leaveTestMode(programDir) : 4;
        }

        static_cast<ApplicationImplementationBase&>(*application).setDataFolder((programDir / ".." / "dat").string());
        application->addModule(Configuration::name(), configuration.release());
        application->addModule(LogFileManager::name(), logFileManager.release());

        // An early end still stops what runs: started modules own threads.
        if (!application->create(systemType))
        {
            err("Failed to create application modules.");
            application->stop();
            return 1;
        }
        out(".");
        if (!application->init())
        {
            err("Failed to initialize application modules.");
            application->stop();
            return 2;
        }
        out(".");
        if (!application->start())
        {
            err("Failed to start main application.");
            application->stop();
            return 3;
        }
        out(". Stop/Abort application with Ctrl-c.");

        // The wait ends on the decision to stop, taken on every signal come
        // by then, those still waiting to be taken included: only a restart
        // asked for after it turns an interrupt's end into a new pass. An
        // interrupt together with an earlier restart request, or after it,
        // ends the process.
        bool restartBeforeStop = false;
        for (;;)
        {
            // Cleared before the look at the flags: a signal after it ends the wait.
            signalled.clear();
            {
                std::lock_guard<std::mutex> lock(decisionMutex);
                takePendingSignals();
                restartBeforeStop = restart;
                if (!running || restartBeforeStop)
                {
                    break;
                }
            }
            signalled.wait(std::chrono::milliseconds(-1));
        }

        application->stop();
        out("\n[DONE]\n");
        bool restarting = false;
        bool interrupted = false;
        {
            std::lock_guard<std::mutex> lock(decisionMutex);
            takePendingSignals();
            restarting = restart;
            if (restarting)
            {
                // From here on a restart request is one for the next pass.
                restart = false;
                // From the reset of `running` on, an interrupt stops the next pass.
                SignalLatch::processInterrupt().clear();
                interrupted = !running.exchange(true);
            }
        }
        if (!restarting || (interrupted && restartBeforeStop))
        {
            application.reset();
            return 0;
        }
        out("[RESTARTING]\n");
        application.reset();
        argumentGiven = false;
        argumentType.clear();
        return kContinue;
    }
    catch (...)
    {
        // Reporting a failure as success would hide it from the supervisor.
        logUnexpectedInMain(std::current_exception());
        try
        {
            if (application)
            {
                application->stop();
            }
            else
            {
                if (logFileManager)
                {
                    logFileManager->stop();
                }
                if (configuration)
                {
                    configuration->stop();
                }
            }
        }
        catch (...)
        {
            logUnexpectedInMain(std::current_exception());
        }
        return 5;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: a restart signal during the first start-up would otherwise
    // end the process. The handlers only set flags, read by the pass.
    if (std::signal(SIGINT, signal_interrupt_callback_handler) == SIG_ERR)
    {
        out("\nError registrating INT handler");
    }
    std::signal(kRestartForTestSignal, signal_restart_for_test_callback_handler);
    std::signal(kRestartSignal, signal_restart_callback_handler);
    startSignalThread();

    const boost::filesystem::path programDir = programFolder(argc > 0 ? argv[0] : nullptr);
    bool argumentGiven = argc > 1 && argv[1] != nullptr;
    std::string argumentType = argumentGiven ? argv[1] : "";
    for (;;)
    {
        const int code = runPass(programDir, argumentGiven, argumentType);
        if (code != kContinue)
        {
            return code;
        }
    }
}
