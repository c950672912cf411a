/*
 * Resolves a configured database path against the data folder, first stripping a leading
 * "../dat/".
 */
#include "LibWeightDatabase/Source/DataFolderPath.h"

#include <boost/filesystem/path.hpp>

namespace zarn {
namespace sco {

std::string pathInDataFolder(const std::string& dataFolder, const std::string& configured)
{
    const std::string legacyFolder = "../dat/";
    std::string path = configured;
    if (path.compare(0, legacyFolder.size(), legacyFolder) == 0)
    {
        path = path.substr(legacyFolder.size());
    }
    // Example: "../dat/w.db" with the folder /data gives /data/w.db, and an absolute path is
    // returned unchanged.
    return boost::filesystem::path(path).is_absolute() ? path : (boost::filesystem::path(dataFolder) / path).string();
}

} // namespace sco
} // namespace zarn
