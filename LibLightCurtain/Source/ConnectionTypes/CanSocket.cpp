/*
 * Provides the platform implementations behind CanSocketInterface and CommandRunnerInterface.
 * SocketCanSocket opens a raw SocketCAN socket bound to a named interface and moves classic frames
 * through a Boost.Asio stream descriptor, waiting for input with poll so each read has a time
 * limit. ForkExecCommandRunner starts a program in its own process group and checks every 10 ms
 * whether it has ended. Once its limit passes, it kills the group. The factory functions at the
 * end each return a new object that the caller owns.
 */
#include "LibLightCurtain/Source/ConnectionTypes/CanSocket.h"

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <thread>

#include <boost/asio/io_service.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/OwnGroupSpawn.h"

namespace zarn {
namespace sco {

namespace {
class SocketCanSocket : public CanSocketInterface
{
public:
    // m_ioService is declared before m_descriptor, so it is constructed first and destroyed last,
    // as the descriptor needs it from construction on.
    SocketCanSocket() : m_descriptor(m_ioService) {}
    // Takes over a descriptor that is already open; close, and so the destructor, closes it.
    explicit SocketCanSocket(int fd) : m_descriptor(m_ioService, fd) {}
    ~SocketCanSocket() override { close(); }

    bool open(const std::string& interfaceName, std::string& what) override
    {
        // Closing first lets open run again on a used socket without leaking the earlier
        // descriptor.
        close();
        const int fd = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
        if (fd < 0)
        {
            what = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        ifreq request;
        std::memset(&request, 0, sizeof(request));
        // At most IFNAMSIZ - 1 characters are copied into the zeroed request, so the name stays
        // terminated even when it is too long.
        std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
        sockaddr_can address;
        std::memset(&address, 0, sizeof(address));
        address.can_family = AF_CAN;
        // Both this index lookup and the bind report with the "bind" prefix, which the connection
        // uses to tell them from a failure to create the socket.
        if (::ioctl(fd, SIOCGIFINDEX, &request) < 0)
        {
            what = std::string("bind: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        address.can_ifindex = request.ifr_ifindex;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0)
        {
            what = std::string("bind: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        boost::system::error_code error;
        // On failure the descriptor does not own fd yet, so fd is closed here by hand.
        m_descriptor.assign(fd, error);
        if (error)
        {
            what = "assign: " + error.message();
            ::close(fd);
            return false;
        }
        return true;
    }

    int readFrame(CanFrame& frame, unsigned timeoutMs) override
    {
        if (!m_descriptor.is_open())
        {
            return -1;
        }
        // poll gives the read its time limit; read_some on its own would wait until a frame came.
        pollfd pfd{m_descriptor.native_handle(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(timeoutMs));
        if (ready == 0)
        {
            return 0;
        }
        // A poll error, or a wakeup without POLLIN such as a hangup or socket error, counts as a
        // failed read.
        if (ready < 0 || !(pfd.revents & POLLIN))
        {
            return -1;
        }
        can_frame raw;
        boost::system::error_code error;
        const std::size_t n = m_descriptor.read_some(boost::asio::buffer(&raw, sizeof(raw)), error);
        // SocketCAN delivers whole frames, so a short read is treated as a failure rather than
        // pieced together.
        if (error || n != sizeof(raw))
        {
            return -1;
        }
        frame.m_id = raw.can_id;
        // The length is clamped to 8, while all 8 data bytes are copied whatever the length.
        frame.m_length = raw.can_dlc > 8 ? 8 : raw.can_dlc;
        std::memcpy(frame.m_data, raw.data, 8);
        return 1;
    }

    bool writeFrame(const CanFrame& frame) override
    {
        if (!m_descriptor.is_open())
        {
            return false;
        }
        can_frame raw;
        // Zeroing first clears the padding and reserved fields of the frame written to the kernel.
        std::memset(&raw, 0, sizeof(raw));
        raw.can_id = frame.m_id;
        raw.can_dlc = frame.m_length > 8 ? 8 : frame.m_length;
        std::memcpy(raw.data, frame.m_data, 8);
        boost::system::error_code error;
        // asio::write keeps writing until the whole frame is written or an error occurs.
        const std::size_t n = boost::asio::write(m_descriptor, boost::asio::buffer(&raw, sizeof(raw)), error);
        return !error && n == sizeof(raw);
    }

    void close() override
    {
        boost::system::error_code ignored;
        if (m_descriptor.is_open())
        {
            // Errors on close are ignored, since close also runs from the destructor.
            m_descriptor.close(ignored);
        }
    }

private:
    boost::asio::io_service m_ioService;
    boost::asio::posix::stream_descriptor m_descriptor;
};

class ForkExecCommandRunner : public CommandRunnerInterface
{
public:
    explicit ForkExecCommandRunner(std::chrono::milliseconds limit) : m_limit(limit) {}

    int run(const std::vector<std::string>& argv, const std::string& outputFile) override
    {
        // An empty argv names no program, so it is refused before any process starts.
        if (argv.empty())
        {
            return -1;
        }
        // Its own group: a hung program and whatever it started can be
        // killed together, and a password prompt cannot read the terminal.
        int error = 0;
        const pid_t pid = spawnInOwnGroup(argv, outputFile, false, error);
        if (pid < 0)
        {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + m_limit;
        int status = 0;
        while (true)
        {
            // Non-blocking wait: pid means the child has ended, a negative value an error, and
            // anything else that it is still running.
            const pid_t done = waitOwnGroupChild(pid, status, false);
            if (done == pid)
            {
                // A child ended by a signal has no exit status and gives -1, the same as a failure
                // to run.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0)
            {
                return -1;
            }
            // The deadline is checked after the wait, so a child that ends right at the limit is
            // still reported with its status.
            if (std::chrono::steady_clock::now() >= deadline)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Both the whole group (the negative pid) and the child itself are sent SIGKILL after this
        // warning.
        SCO_LOG("Lightcurtain", WARNING) << " Program " << argv[0] << " did not end within " << m_limit.count()
                                         << " ms, killed";
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // A blocking wait reaps the killed child, so it does not stay behind as a zombie.
        waitOwnGroupChild(pid, status, true);
        return -1;
    }

private:
    const std::chrono::milliseconds m_limit;
};
} // namespace

// The socket starts closed; until open succeeds, reads return -1 and writes return false.
std::unique_ptr<CanSocketInterface> makeSocketCanSocket()
{
    return std::unique_ptr<CanSocketInterface>(new SocketCanSocket());
}

// No open is needed: reads and writes work on fd at once, and the socket closes fd when it is
// destroyed.
std::unique_ptr<CanSocketInterface> adoptSocketCanDescriptor(int fd)
{
    return std::unique_ptr<CanSocketInterface>(new SocketCanSocket(fd));
}

std::unique_ptr<CommandRunnerInterface> makeForkExecCommandRunner(std::chrono::milliseconds limit)
{
    return std::unique_ptr<CommandRunnerInterface>(new ForkExecCommandRunner(limit));
}

} // namespace sco
} // namespace zarn
