#pragma once

// Test helper: points every log file at a fresh temp folder for the life of
// the object and puts the logger's global settings back afterwards.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

class ScopedLogDirectory
{
public:
    explicit ScopedLogDirectory(Logger::Level level = Logger::TRACE, bool threaded = false)
        : m_level(Logger::getReportLevel())
        , m_limit(Logger::getCharacterLimit())
        , m_threaded(Logger::isThreadingEnabled())
        , m_baseDir(Logger::getLogBaseDirPath())
        , m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-log-%%%%-%%%%-%%%%"))
    {
        Logger::flush();
        boost::filesystem::create_directories(m_dir);
        Logger::setLogBaseDirPath(m_dir.string());
        Logger::setReportLevel(level);
        Logger::enableThreading(threaded);
    }

    ~ScopedLogDirectory()
    {
        Logger::flush();
        Logger::enableThreading(m_threaded);
        Logger::setReportLevel(m_level);
        Logger::setCharacterLimit(m_limit);
        Logger::setLogBaseDirPath(m_baseDir);
        // The writers must not keep files of the removed folder open.
        closeFiles();
        // SCO_KEEP_TEST_LOGS keeps the folder for a look after the test.
        if (std::getenv("SCO_KEEP_TEST_LOGS") == nullptr)
        {
            boost::system::error_code ec;
            boost::filesystem::remove_all(m_dir, ec);
        }
    }

    ScopedLogDirectory(const ScopedLogDirectory&) = delete;
    ScopedLogDirectory& operator=(const ScopedLogDirectory&) = delete;

    const boost::filesystem::path& dir() const { return m_dir; }

    boost::filesystem::path path(Logger::LogTypes type = Logger::MAIN_LOG) const
    {
        return m_dir / Logger::getLogFileName(true, type);
    }

    // The whole file after the writers have caught up ("" when missing).
    std::string text(Logger::LogTypes type = Logger::MAIN_LOG) const { return readFile(path(type)); }

    std::vector<std::string> lines(Logger::LogTypes type = Logger::MAIN_LOG) const
    {
        return splitLines(text(type));
    }

    // Closes the file of every log type; the next line of a type opens it again.
    static void closeFiles()
    {
        std::string ignored;
        for (int type = Logger::MAIN_LOG; type <= Logger::DORVANEL_LOG; ++type)
        {
            Logger::closeFileStream(static_cast<Logger::LogTypes>(type), true, ignored);
        }
    }

    static std::string readFile(const boost::filesystem::path& file)
    {
        Logger::flush();
        std::ifstream in(file.string(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static std::vector<std::string> splitLines(const std::string& text)
    {
        std::vector<std::string> result;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
        {
            result.push_back(line);
        }
        return result;
    }

    // Index of the first line containing the text, or -1.
    static int find(const std::vector<std::string>& lines, const std::string& text, int from = 0)
    {
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
        {
            if (lines[i].find(text) != std::string::npos)
            {
                return i;
            }
        }
        return -1;
    }

private:
    Logger::Level m_level;
    unsigned m_limit;
    bool m_threaded;
    std::string m_baseDir;
    boost::filesystem::path m_dir;
};

} // namespace test
} // namespace sco
} // namespace zarn
