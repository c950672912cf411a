/*
 * Gives each test an empty folder of its own as the process working directory, which is where the
 * receipt memory files are created. The constructor makes a uniquely named folder under the system
 * temp directory and changes into it. The destructor changes back and removes the folder, passing
 * an error_code so that neither step can throw during cleanup. read, write and exists take names
 * relative to that folder.
 */
#pragma once

// Test helper: makes a fresh temp folder the working directory (where the
// receipt memory files lie) and goes back and removes it afterwards.

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

namespace zarn {
namespace sco {
namespace test {

class TempWorkingDirectory
{
public:
    TempWorkingDirectory()
        : m_previous(boost::filesystem::current_path())
        , m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-exit-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(m_dir);
        boost::filesystem::current_path(m_dir);
    }
    ~TempWorkingDirectory()
    {
        // Errors from both steps are collected and dropped, so a folder that cannot be removed is
        // left behind without a failure.
        boost::system::error_code error;
        boost::filesystem::current_path(m_previous, error);
        boost::filesystem::remove_all(m_dir, error);
    }
    TempWorkingDirectory(const TempWorkingDirectory&) = delete;
    TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    std::string read(const std::string& name) const
    {
        // Binary mode keeps "\r" and other bytes exactly as stored. A file that cannot be opened
        // reads as an empty string, because inserting its buffer adds nothing.
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    bool exists(const std::string& name) const { return boost::filesystem::exists(path(name)); }
    void write(const std::string& name, const std::string& content) const
    {
        // trunc replaces any earlier content rather than appending.
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out << content;
    }

private:
    boost::filesystem::path m_previous;
    boost::filesystem::path m_dir;
};

} // namespace test
} // namespace sco
} // namespace zarn
