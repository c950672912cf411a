#pragma once

#include <cstdint>
#include <string>

#include "LibLogger/Source/Logger.h"

namespace boost {
class mutex;
}

namespace zarn {
namespace sco {

// Registers files with the log-file manager. The mutex, when given, is the one
// the log's writer holds while writing; the check holds it while it renames or
// deletes the file. Not owned.
class FileManagerControlInterface
{
public:
    virtual ~FileManagerControlInterface() {}

    // With the manager's configured limits and interval.
    virtual void addFile(const std::string& path, boost::mutex* mutex, Logger::LogTypes logType) = 0;
    // Sizes in bytes; an interval of 0 takes the manager's configured one.
    virtual void addFile(const std::string& path, boost::mutex* mutex, uint64_t maxFileSize,
                         uint64_t maxTotalFileSize, uint32_t checkIntervalMinutes, Logger::LogTypes logType) = 0;
};

} // namespace sco
} // namespace zarn
