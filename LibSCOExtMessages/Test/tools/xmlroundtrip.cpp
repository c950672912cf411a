// Reads one protocol document on standard input and writes it back through the
// message model on standard output, as a link of the station would send it.
//
//   xmlroundtrip [--api-version X.Y] [--lenient] [--log-dir DIR] < in.xml
//
// --api-version  negotiated interface version (default 1.8, as at start-up)
// --lenient      accept an interface version that the type does not list
// --log-dir      write the reader's log lines (all levels) into DIR/log.txt
//
// Exit status: 0 written, 1 the document was refused, 2 bad arguments.
#include <exception>
#include <iostream>
#include <string>

#include <boost/lexical_cast.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace {

int usage(const std::string& problem)
{
    std::cerr << "xmlroundtrip: " << problem << "\n"
              << "usage: xmlroundtrip [--api-version X.Y] [--lenient] [--log-dir DIR] < document.xml\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using zarn::sco::Logger;
    using zarn::sco::pos::XmlMessage;

    bool lenient = false;
    std::string logDir;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--lenient")
        {
            lenient = true;
        }
        else if (argument == "--api-version" && i + 1 < argc)
        {
            float version = 0;
            try
            {
                version = boost::lexical_cast<float>(argv[++i]);
            }
            catch (const boost::bad_lexical_cast&)
            {
                return usage(std::string("not a version: ") + argv[i]);
            }
            if (!XmlMessage::setHighestAPIVersion(version))
            {
                return usage(std::string("unsupported interface version: ") + argv[i]);
            }
        }
        else if (argument == "--log-dir" && i + 1 < argc)
        {
            logDir = argv[++i];
        }
        else
        {
            return usage("unknown argument: " + argument);
        }
    }

    if (logDir.empty())
    {
        Logger::setReportLevel(Logger::FATAL); // the model never logs at FATAL: stay quiet
    }
    else
    {
        // The logger announces its folder on standard output, which is ours.
        std::streambuf* const out = std::cout.rdbuf(std::cerr.rdbuf());
        Logger::setLogBaseDirPath(logDir);
        std::cout.rdbuf(out);
        Logger::setReportLevel(Logger::TRACE);
    }

    int status = 0;
    try
    {
        XmlMessage message;
        message.parse(std::cin, lenient);
        std::cout << message;
        if (!std::cout)
        {
            std::cerr << "xmlroundtrip: write failed\n";
            status = 1;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "xmlroundtrip: document refused: " << e.what() << "\n";
        status = 1;
    }
    Logger::flush();
    return status;
}
