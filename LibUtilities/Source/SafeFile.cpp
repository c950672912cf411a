#include "LibUtilities/Source/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <boost/filesystem/path.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

bool writeAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size())
    {
        const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The file a link names, so that replacing it keeps the link, as writing
// through it would; the path itself when it is no link or a dangling one.
std::string linkTarget(const std::string& path)
{
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
    {
        return path;
    }
    char* const real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
    {
        return path;
    }
    const std::string target(real);
    ::free(real);
    return target;
}

bool rewriteInPlace(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

// Every file has one temporary name: two writers of the same file in this
// process must not share it.
std::mutex& writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool writeFileSafely(const std::string& linkPath, const std::string& content)
{
    const std::string path = linkTarget(linkPath);
    struct stat existing{};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || ::access(path.c_str(), W_OK) != 0))
    {
        // Whatever was to be kept there is lost: a file made read-only must show.
        SCO_LOG("SafeFile", WARNING) << "Not written: " << logText(path)
                                     << (S_ISREG(existing.st_mode) ? " may not be written" : " is no regular file");
        return false;
    }
    std::lock_guard<std::mutex> lock(writeMutex());
    const std::string temporary = path + ".tmp";
    // One left by a crash is replaced; a link put in its place is not followed.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        // A folder it may not write: a file it may write is rewritten in place
        // rather than the content lost. On any other failure it stays whole.
        return (errno == EACCES || errno == EPERM) && exists && rewriteInPlace(path, content);
    }
    // Synced before the rename, so the renamed file is never a torn one.
    bool written = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
    written = written && writeAll(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const std::string folder = boost::filesystem::path(path).parent_path().string();
    const int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0)
    {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

void removeLeftTemporary(const std::string& linkPath)
{
    const std::string temporary = linkTarget(linkPath) + ".tmp";
    // Not while a write of this process has it open.
    std::lock_guard<std::mutex> lock(writeMutex());
    ::unlink(temporary.c_str());
}

} // namespace sco
} // namespace zarn
