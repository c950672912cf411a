/*
 * Builds a unique folder under /tmp with cfg/, hw/ and log/ subfolders. It points the process-wide
 * Logger at log/ and sets TRACE, so log() and logHas see every line this test logged. The
 * destructor does not restore those Logger settings. cfg() and hw() end in '/', so callers append
 * file names directly, while root() has no trailing slash. The static helpers wrap stat,
 * boost::filesystem and binary streams for reading and writing test files.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

// A temporary station folder with cfg/, hw/ and log/, removed again at the end.
// The main log goes to its log/ folder at TRACE level.
class TestFolder
{
public:
    TestFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so pattern must be a writable array, not a string
        // literal.
        char pattern[] = "/tmp/sco-config-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_root = made;
        boost::filesystem::create_directories(cfg());
        boost::filesystem::create_directories(hw());
        boost::filesystem::create_directories(m_root + "/log");
        Logger::setLogBaseDirPath(m_root + "/log");
        Logger::setReportLevel(Logger::TRACE);
    }
    // Flushing first writes pending log lines before the folder goes. remove_all takes an
    // error_code so that a failed removal does not throw from the destructor.
    ~TestFolder()
    {
        Logger::flush();
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }

    std::string root() const { return m_root; }
    std::string cfg() const { return m_root + "/cfg/"; }
    std::string hw() const { return m_root + "/hw/"; }

    // Binary mode writes CRLF bytes unchanged. A path that cannot be opened is skipped silently.
    static void write(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& path)
    {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0;
    }
    static ino_t inode(const std::string& path)
    {
        struct stat info{};
        // 0 stands for a path that stat cannot reach.
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // Names of the entries of a folder, for spotting left-over temporary files.
    static std::vector<std::string> entries(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : boost::filesystem::directory_iterator(folder))
        {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string log() const
    {
        // Flushing first makes lines logged just before this call visible in log.txt.
        Logger::flush();
        return read(m_root + "/log/log.txt");
    }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

private:
    std::string m_root;
};

} // namespace test
} // namespace sco
} // namespace zarn
