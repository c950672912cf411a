#pragma once

#include "LibLogger/Source/FileManagerControlInterface.h"

namespace zarn {
namespace sco {

class FileManager;

// Forwards registrations to the file manager; does nothing without one.
class FileManagerControlInterfaceImpl : public FileManagerControlInterface
{
public:
    explicit FileManagerControlInterfaceImpl(FileManager* fileManager);
    ~FileManagerControlInterfaceImpl() override;

    void addFile(const std::string& path, boost::mutex* mutex, Logger::LogTypes logType) override;
    void addFile(const std::string& path, boost::mutex* mutex, uint64_t maxFileSize, uint64_t maxTotalFileSize,
                 uint32_t checkIntervalMinutes, Logger::LogTypes logType) override;

private:
    FileManager* m_fileManager; // not owned
};

} // namespace sco
} // namespace zarn
