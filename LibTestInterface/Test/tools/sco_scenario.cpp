// sco_scenario: runs scenario files against a running station and prints the
// transcript; exits 0 when every line passed, 1 at the first that failed and
// 2 on a usage error or a line that cannot be read or sent as written.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "LibLogger/Source/Logger.h"
#include "LibTestInterface/Test/tools/ScenarioRunner.h"

namespace {

void usage()
{
    std::cerr << "usage: sco_scenario --pos-port N [--test-port N] [--host ADDRESS] [--pid PID]\n"
                 "                    [--log DIR] [--timeout MS] SCENARIO... (- reads the standard input)\n";
}

// Parses the whole text as a base-10 integer and accepts it only if at least one digit was read,
// nothing follows, and the value lies in [low, high]. Out-of-range input that strtoll clamps to
// its limits is therefore also rejected.
bool number(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv)
{
    using zarn::sco::Logger;
    // The network classes log through the station's logger; the tool keeps quiet.
    Logger::setReportLevel(Logger::FATAL);

    zarn::sco::scenario::ScenarioSettings settings;
    std::vector<std::string> files;
    // An option with an accepted value falls through to the ++i below, which skips that value; a
    // scenario word leaves through continue and consumes only itself.
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        long long value = 0;
        const bool hasValue = i + 1 < argc;
        if (option == "--pos-port" && hasValue && number(argv[i + 1], 1, 65535, value))
        {
            settings.posPort = static_cast<uint16_t>(value);
        }
        else if (option == "--test-port" && hasValue && number(argv[i + 1], 1, 65535, value))
        {
            settings.testPort = static_cast<uint16_t>(value);
        }
        else if (option == "--pid" && hasValue && number(argv[i + 1], 1, 1LL << 30, value))
        {
            settings.pid = static_cast<pid_t>(value);
        }
        else if (option == "--timeout" && hasValue && number(argv[i + 1], 1, 3600000, value))
        {
            settings.defaultTimeout = std::chrono::milliseconds(value);
        }
        else if (option == "--log" && hasValue)
        {
            settings.logDirectory = argv[i + 1];
        }
        else if (option == "--host" && hasValue)
        {
            settings.host = argv[i + 1];
        }
        else if (!option.empty() && (option[0] != '-' || option == "-"))
        {
            files.push_back(option);
            continue;
        }
        else
        {
            usage();
            return 2;
        }
        ++i;
    }
    // At least one scenario and at least one link port are needed.
    if (files.empty() || (settings.posPort == 0 && settings.testPort == 0))
    {
        usage();
        return 2;
    }

    std::string failure;
    bool refused = false;
    {
        // One runner serves every file in turn, so its links, transcript and log cursors carry
        // over from one scenario to the next.
        zarn::sco::scenario::ScenarioRunner runner(settings, &std::cout);
        for (const auto& file : files)
        {
            bool passed = false;
            if (file == "-")
            {
                std::stringstream text;
                // The whole standard input is read before the run begins.
                text << std::cin.rdbuf();
                passed = runner.run(text.str(), "stdin");
            }
            else
            {
                passed = runner.runFile(file);
            }
            // The first scenario that fails stops the loop; later files are not run.
            if (!passed)
            {
                failure = runner.failure();
                refused = runner.lineRefused();
                break;
            }
        }
    }
    // The verdict comes last, after the links have closed.
    if (!failure.empty())
    {
        std::cout << "FAILED: " << failure << std::endl;
        // A refused line shares exit code 2 with usage errors, while a station failure gives 1.
        return refused ? 2 : 1;
    }
    std::cout << "PASSED" << std::endl;
    return 0;
}
