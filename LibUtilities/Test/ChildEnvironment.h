#pragma once

// The environment for a child process that a test starts and may kill: this
// process's environment with TMPDIR set to a folder of the test's own, so that
// the temp folders the killed child leaves lie where the test cleans up. Made
// before the fork: the child only passes it to execve.

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace test {

class ChildEnvironment
{
public:
    explicit ChildEnvironment(const std::string& tempFolder)
    {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            {
                m_texts.push_back(*entry);
            }
        }
        m_texts.push_back("TMPDIR=" + tempFolder);
        for (std::string& text : m_texts)
        {
            m_pointers.push_back(&text[0]);
        }
        m_pointers.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char* const* get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

} // namespace test
} // namespace sco
} // namespace zarn
