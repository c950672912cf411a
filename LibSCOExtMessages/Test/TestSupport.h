#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pos {
namespace test {

// Points the main log at a fresh temp folder at TRACE level for one test and
// gives the lines written since.
class LogCapture
{
public:
    LogCapture()
        : m_previousDir(Logger::getLogBaseDirPath())
        , m_previousLevel(Logger::getReportLevel())
        , m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("xmlmsg-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(m_dir);
        Logger::setLogBaseDirPath(m_dir.string() + "/");
        Logger::setReportLevel(Logger::TRACE);
    }

    ~LogCapture()
    {
        Logger::flush();
        Logger::setReportLevel(m_previousLevel);
        Logger::setLogBaseDirPath(m_previousDir);
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_dir, ignored);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const
    {
        Logger::flush();
        std::ifstream in((m_dir / "log.txt").string());
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string m_previousDir;
    Logger::Level m_previousLevel;
    boost::filesystem::path m_dir;
};

// Restores the process-wide negotiated interface version after a test.
class NegotiatedVersion
{
public:
    explicit NegotiatedVersion(float version)
        : m_previous(XmlMessage::getHighestAPIVersion())
    {
        XmlMessage::setHighestAPIVersion(version);
    }
    ~NegotiatedVersion() { XmlMessage::setHighestAPIVersion(m_previous); }
    NegotiatedVersion(const NegotiatedVersion&) = delete;
    NegotiatedVersion& operator=(const NegotiatedVersion&) = delete;

private:
    float m_previous;
};

inline std::string written(const XmlMessage& message)
{
    std::ostringstream out;
    out << message;
    return out.str();
}

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A document as a peer would send it: declaration, root, the given body.
inline std::string document(const std::string& body)
{
    return std::string(kDeclaration) + "<ZARN_SCO>" + body + "</ZARN_SCO>\n";
}

} // namespace test
} // namespace pos
} // namespace sco
} // namespace zarn
