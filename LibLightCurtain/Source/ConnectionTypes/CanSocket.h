#pragma once

#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// One classic CAN frame as SocketCAN carries it.
struct CanFrame
{
    uint32_t m_id = 0; // identifier bits and flags (bit 29: error frame)
    uint8_t m_length = 0;
    uint8_t m_data[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    static const uint32_t IdMask = 0x1FFFFFFF;
    static const uint32_t ErrorFlag = 0x20000000;
};

// A raw CAN socket bound to one network interface.
class CanSocketInterface
{
public:
    virtual ~CanSocketInterface() {}
    // Opens a raw socket and binds it to the interface; false on failure,
    // with the failed step in what.
    virtual bool open(const std::string& interfaceName, std::string& what) = 0;
    // 1: a frame was read; 0: nothing within the time; -1: a failed read.
    virtual int readFrame(CanFrame& frame, unsigned timeoutMs) = 0;
    virtual bool writeFrame(const CanFrame& frame) = 0;
    virtual void close() = 0;
};

// The SocketCAN socket of the platform, read and written through an Asio
// stream descriptor.
std::unique_ptr<CanSocketInterface> makeSocketCanSocket();
// The same over a descriptor that is already open (tests: one end of a socket
// pair carrying SocketCAN's frame layout).
std::unique_ptr<CanSocketInterface> adoptSocketCanDescriptor(int fd);

// Runs a program with its arguments, no shell in between. With an output file
// the program's standard output goes there, opened without following links,
// mode 0600. Returns the exit status, -1 when it could not run or did not end
// within the time limit (it is then killed with its process group and reaped).
class CommandRunnerInterface
{
public:
    virtual ~CommandRunnerInterface() {}
    virtual int run(const std::vector<std::string>& argv, const std::string& outputFile) = 0;
};

std::unique_ptr<CommandRunnerInterface> makeForkExecCommandRunner(
    std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace sco
} // namespace zarn
