// Latency of a belt command: setBeltSpeed through the control interface and an
// MKII driver on a pseudo-terminal, until its two bytes are read at the master
// side, against SerialPort::asyncSend of two bytes to a master in the same run.
// Prints both medians and their ratio.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"
#include "LibControlBoard/Source/MK2/MK2Interface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/SerialPort.h"
#include "bench/BenchFolder.h"

namespace {

using namespace zarn::sco;
using Clock = std::chrono::steady_clock;

// Master side of a pseudo-terminal; the slave is held open and raw.
class Pty
{
public:
    // The calls run in the order posix_openpt, grantpt, unlockpt, ptsname_r, which is needed to
    // get the slave's path. Any failure throws before a path is stored.
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {0};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof(name)) != 0)
        {
            throw std::runtime_error("cannot create a pseudo-terminal");
        }
        m_path = name;
        // The slave stays open for the Pty's lifetime. cfmakeraw turns off echo and line
        // processing, so bytes pass through unchanged.
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        termios settings{};
        ::tcgetattr(m_slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
    ~Pty()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    const std::string& path() const { return m_path; }
    // This reads exactly count bytes from the master. Each wait is limited to 1000 ms, and it
    // returns false on timeout, error or end of file.
    bool read(std::size_t count)
    {
        std::size_t got = 0;
        char buffer[64];
        while (got < count)
        {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
            {
                return false;
            }
            // Capping each read at the bytes still missing keeps it from consuming bytes that
            // belong to the next command.
            const ssize_t n = ::read(m_master, buffer, std::min(sizeof(buffer), count - got));
            if (n <= 0)
            {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // A short or failed write throws, and the benchmark stops.
    void write(const char* bytes, std::size_t count)
    {
        if (::write(m_master, bytes, count) != static_cast<ssize_t>(count))
        {
            throw std::runtime_error("write failed");
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// Both benchmarks fill this recorder, and main prints their ratio after the run.
zarn::sco::bench::MedianRecorder g_medians;

void BM_SetBeltSpeedToMaster(benchmark::State& state)
{
    Pty pty;
    ControlBoardConfig config;
    config.id = "1";
    config.comPort = pty.path();
    config.machineType = "QB";
    ControlBoardTiming timing;
    // With a one-hour ping interval, no ping bytes are sent during a run, so each read sees only
    // the belt command.
    timing.pingInterval = std::chrono::hours(1);
    boost::shared_ptr<SharedData> shared(new SharedData());
    ControlBoardControlInterfaceImplementation::Boards boards;
    boards["1"].reset(new MK2Interface(config, {}, shared, false, timing));
    ControlBoardControlInterfaceImplementation control(boards, shared);
    boards["1"]->init();
    boards["1"]->start();
    // The request is drained, and answered on the next line, before timing starts, so it never
    // counts as the first command.
    pty.read(2); // the first sensor-status request
    pty.write("\x06\xF9", 2);
    std::vector<double> samples;
    // The speed alternates between high and zero, so consecutive commands differ.
    bool high = true;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        control.setBeltSpeed(ControlBoardTypes::BI_infeed_belt, high ? ControlBoardTypes::BS_high
                                                                     : ControlBoardTypes::BS_zero,
                             100);
        // The timed span ends when both command bytes reach the master. The reply is written after
        // the sample is taken, outside the measurement.
        if (!pty.read(2))
        {
            state.SkipWithError("no command at the master");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        pty.write("\x06\xF9", 2);
        high = !high;
    }
    // This runs even after an error break. record ignores an empty sample set, and the ratio then
    // prints "not measured".
    g_medians.record("control board", samples, state);
    // The driver is stopped before the boards are cleared.
    boards["1"]->stop();
    boards.clear();
}

void BM_SerialPortToMaster(benchmark::State& state)
{
    Pty pty;
    SerialPort::Configuration configuration;
    // The port is set to 19200 baud, 8 data bits, no parity, one stop bit and no flow control. The
    // bytes pass over the pty either way.
    configuration.m_baudrate = boost::asio::serial_port_base::baud_rate(19200);
    configuration.m_characterSize = boost::asio::serial_port_base::character_size(8);
    configuration.m_flowControl =
        boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none);
    configuration.m_parity = boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none);
    configuration.m_stopBits = boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one);
    configuration.m_name = "bench";
    configuration.m_readRetryDelay = 10;
    // Received bytes are ignored; only the send path is measured.
    SerialPort port(configuration, [](const std::vector<unsigned char>&) {});
    port.open(pty.path());
    std::vector<double> samples;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        // The timed span covers queueing the asynchronous send and the two bytes reaching the
        // master.
        port.asyncSend(std::string("\x41\xBE", 2));
        if (!pty.read(2))
        {
            state.SkipWithError("no bytes at the master");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    g_medians.record("serial port", samples, state);
    port.stop();
}

// Real time is measured because the work finishes on other threads and in blocking reads.
// Microseconds are the unit, as in the recorded medians.
BENCHMARK(BM_SerialPortToMaster)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SetBeltSpeedToMaster)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // The folder lives until main returns. Logger::flush runs before its destructor removes the
    // folder.
    zarn::sco::bench::BenchFolder logFolder("cbbench", {}, Logger::ERROR);

    benchmark::RunSpecifiedBenchmarks();
    // The printed ratio is the control-board median divided by the serial-port median, against a
    // target of at most 2.
    g_medians.printRatio("Belt command to the wire", {"control board", "control board"},
                         {"serial port", "serial port"}, "control board/serial port", "2");
    benchmark::Shutdown();
    Logger::flush();
    return 0;
}
