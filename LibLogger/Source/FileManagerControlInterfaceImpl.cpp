/*
 * Passes both addFile registrations, with every argument unchanged, to a FileManager it does not
 * own.
 */
#include "LibLogger/Source/FileManagerControlInterfaceImpl.h"

#include "LibLogger/Source/FileManager.h"

namespace zarn {
namespace sco {

FileManagerControlInterfaceImpl::FileManagerControlInterfaceImpl(FileManager* fileManager)
    : m_fileManager(fileManager)
{
}

FileManagerControlInterfaceImpl::~FileManagerControlInterfaceImpl() {}

void FileManagerControlInterfaceImpl::addFile(const std::string& path, boost::mutex* mutex, Logger::LogTypes logType)
{
    // With a null manager the registration is dropped without notice, since addFile returns
    // nothing to the caller.
    if (m_fileManager != nullptr)
    {
        m_fileManager->addFile(path, mutex, logType);
    }
}

void FileManagerControlInterfaceImpl::addFile(const std::string& path, boost::mutex* mutex, uint64_t maxFileSize,
                                              uint64_t maxTotalFileSize, uint32_t checkIntervalMinutes,
                                              Logger::LogTypes logType)
{
    if (m_fileManager != nullptr)
    {
        m_fileManager->addFile(path, mutex, maxFileSize, maxTotalFileSize, checkIntervalMinutes, logType);
    }
}

} // namespace sco
} // namespace zarn
