#pragma once

// The seed corpus of a fuzz target, for the corpus tests that replay it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {
namespace test {

// Every file under the folder (name, bytes), in the order of their paths.
inline std::vector<std::pair<std::string, std::string>> readCorpus(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(entry.path().string(),
                               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace test
} // namespace sco
} // namespace zarn
