#pragma once

// A temporary folder kept for the life of the process (one fuzz run, one test
// executable) and removed at its end: a static of the code that uses it.

#include <stdlib.h>

#include <string>

#include <boost/filesystem/operations.hpp>

namespace zarn {
namespace sco {
namespace test {

class ProcessTempFolder
{
public:
    // The pattern ends in six X, as mkdtemp wants it.
    explicit ProcessTempFolder(std::string pattern)
    {
        const char* made = ::mkdtemp(&pattern[0]);
        m_made = made != nullptr;
        m_path = m_made ? std::string(made) : std::string("/tmp");
    }
    ~ProcessTempFolder()
    {
        if (m_made)
        {
            boost::system::error_code ignored;
            boost::filesystem::remove_all(m_path, ignored);
        }
    }
    ProcessTempFolder(const ProcessTempFolder&) = delete;
    ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    bool m_made;
    std::string m_path;
};

} // namespace test
} // namespace sco
} // namespace zarn
