// The built controller, started from a temp install tree on the shipped
// configuration (hardware simulation on), as a POS sees it: request-to-ack
// round trips of "POS status" (p50, p99) against a plain loopback echo of the
// same frame measured in the same run (target: p50 at most 2x the echo), and
// whole purchases per second (start, one article handled without weighing,
// pay, end).

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "bench/BenchFolder.h"
#include "bench/BenchSocket.h"
#include "main/Test/EndToEndSupport.h"

namespace {

using namespace zarn::sco;
namespace fs = boost::filesystem;

// The frame both round-trip benchmarks send unchanged, so every request carries id 42. Each reply
// is simply read as the next frame and is never matched to a request by id.
const std::string kStatusFrame =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.5</interface_version>"
    "<message><id>42</id><type>POS status</type><parameters><status>OK</status></parameters></message></ZARN_SCO>";

// The controller in a temp install tree with its POS link on a free port.
class Controller
{
public:
    // A start that never prints the banner leaves m_running false. Each benchmark that needs the
    // controller checks running() and skips itself, so an aborted start produces skip messages
    // rather than timings.
    Controller() : m_root(e2e::createInstallTree("sco-bench-%%%%-%%%%-%%%%"))
    {
        // The POS port is picked before the config is written, so posPort() returns the port the
        // controller was told to listen on. The test-interface and database ports also get free
        // ports, so the run does not depend on the shipped defaults being unused.
        m_posPort = bench::freePort();
        std::string config = e2e::readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        // Each setting is patched into the shipped config text in memory. The data directory gets
        // a trailing slash. OUTPUT_BEFORE_SET_HIGHEST_API_VERSION 0 is what lets BM_PosStatusToAck
        // treat every reply as an ack.
        for (const e2e::Setting& setting :
             {e2e::Setting{"CONFIG", "DATA_DIRECTORY", (m_root / "dat").string() + "/"},
              e2e::Setting{"POS_INTERFACE", "POS_PORT", std::to_string(m_posPort)},
              e2e::Setting{"POS_INTERFACE", "OUTPUT_BEFORE_SET_HIGHEST_API_VERSION", "0"},
              e2e::Setting{"TEST_INTERFACE", "SOCKET_PORT", std::to_string(bench::freePort())},
              e2e::Setting{"STORAGE", "DATABASE_PORT", std::to_string(bench::freePort())}})
        {
            e2e::setIniValue(config, setting);
        }
        // Writing cfg/config.ini in the temp tree has to come before startController so that the
        // started process sees the patched settings.
        std::ofstream((m_root / "cfg" / "config.ini").string(), std::ios::binary) << config;
        m_pid = e2e::startController(m_root, "ZK");
        // Polls stdout.txt for up to 60 s. Only the outcome is kept.
        m_running = e2e::waitUntil(
            [&] { return e2e::readFile(m_root / "stdout.txt").find("Stop/Abort application with Ctrl-c.") != std::string::npos; },
            std::chrono::seconds(60));
    }
    // controller() holds the only instance as a function-local static, so this runs once at
    // program exit, after every benchmark. The stop status is discarded and removal errors are
    // swallowed, so teardown does not throw.
    ~Controller()
    {
        int status = 0;
        e2e::stopController(m_pid, status);
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // A copy would stop the same pid and delete the same tree a second time.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    bool running() const { return m_running; }
    uint16_t posPort() const { return m_posPort; }

private:
    fs::path m_root;
    pid_t m_pid = -1;
    uint16_t m_posPort = 0;
    bool m_running = false;
};

// The POS's side on a blocking socket: numbered requests, every numbered
// message of the station acked as it comes.
class Pos
{
public:
    // A negative descriptor from connectTo is kept as is. connected() reports it, and the
    // destructor closes only descriptors that are not negative.
    explicit Pos(uint16_t port) : m_fd(bench::connectTo(port)) {}
    ~Pos()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    Pos(const Pos&) = delete;
    Pos& operator=(const Pos&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Ids count up from 1 on each Pos. Returns the id sent, or -1 when the write fails. acked()
    // treats -1 as failure without reading anything.
    int send(const std::string& type, const std::vector<std::pair<std::string, std::string>>& parameters = {})
    {
        pos::XmlMessage message;
        message.setType(type);
        message.setId(++m_lastId);
        for (const auto& parameter : parameters)
        {
            message.setParameter(parameter.first, parameter.second);
        }
        std::ostringstream text;
        text << message;
        return bench::sendAll(m_fd, text.str()) ? m_lastId : -1;
    }

    // Reads until a document matches; false when the link ends first.
    bool waitFor(const std::function<bool(const pos::XmlMessage&)>& match)
    {
        std::string frame;
        // readFrame keeps any bytes after the delimiter in m_buffer, so a second frame that
        // arrived together with the first is returned on the next pass instead of being lost.
        while (bench::readFrame(m_fd, m_buffer, pos::XmlMessage::delimiter(), frame))
        {
            std::unique_ptr<pos::XmlMessage> message;
            try
            {
                message.reset(new pos::XmlMessage(frame));
            }
            catch (const std::exception&)
            {
                // A frame that does not parse is dropped and reading continues.
                continue;
            }
            const std::string& type = message->getType();
            // Every station message other than an ack or nak is acknowledged before the match
            // test. This covers messages that arrive while the caller waits for something else,
            // such as "Article handled" during a request.
            if (type != "ack" && type != "nak")
            {
                pos::XmlMessage ack;
                ack.setType("ack");
                ack.setId(message->getId());
                std::ostringstream text;
                text << ack;
                bench::sendAll(m_fd, text.str());
            }
            if (match(*message))
            {
                return true;
            }
        }
        return false;
    }

    // Waits for the ack or nak that carries id and returns true only for an ack. Frames with other
    // ids are passed over. Example: after send returns 3, a nak with id 3 ends the wait with
    // false, and an id of -1 returns false at once.
    bool acked(int id)
    {
        bool ack = false;
        return id >= 0 &&
               waitFor([&](const pos::XmlMessage& m) {
                   ack = m.getType() == "ack";
                   return (m.getType() == "ack" || m.getType() == "nak") && m.getId() == id;
               }) &&
               ack;
    }

    // Sends and blocks until the station acks or naks that id, or until the link ends.
    bool request(const std::string& type, const std::vector<std::pair<std::string, std::string>>& parameters = {})
    {
        return acked(send(type, parameters));
    }

private:
    int m_fd;
    int m_lastId = 0;
    std::string m_buffer;
};

// The controller starts on the first call, so running only the echo benchmark never starts it.
// BM_PosStatusToAck and BM_Purchase share the one process, and each opens its own connection.
Controller& controller()
{
    static Controller instance;
    return instance;
}

// Holds the medians recorded under "controller" and "echo", which main compares after all runs.
bench::MedianRecorder g_medians;

// Sorts in place and takes the p99 index as min(n-1, n*99/100). For example, 5000 samples give
// index 4950 and a single sample gives index 0. An empty run records neither a counter nor a
// median.
void recordPercentiles(const char* name, std::vector<double>& micros, benchmark::State& state)
{
    if (micros.empty())
    {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    g_medians.record(name, micros, state);
}

// Request-to-reply round trips of one frame on one connection.
void roundTrips(benchmark::State& state, int fd, const char* name)
{
    std::string buffer;
    std::string frame;
    std::vector<double> micros;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        if (!bench::sendAll(fd, kStatusFrame) ||
            !bench::readFrame(fd, buffer, pos::XmlMessage::delimiter(), frame))
        {
            state.SkipWithError("link ended");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
    }
    recordPercentiles(name, micros, state);
}

// The echo server returns each delimited frame over loopback. The same roundTrips loop therefore
// gives the baseline for the controller figure.
void BM_LoopbackEcho(benchmark::State& state)
{
    bench::EchoServer echo(pos::XmlMessage::delimiter());
    const int fd = bench::connectTo(echo.port());
    roundTrips(state, fd, "echo");
    ::close(fd);
}
// A fixed 5000 iterations, on real time, because the waiting is on the socket rather than on this
// process's CPU.
BENCHMARK(BM_LoopbackEcho)->Iterations(5000)->UseRealTime();

// Without "Set highest api version" the station holds its own messages, so
// nothing but the acks comes back on this connection.
void BM_PosStatusToAck(benchmark::State& state)
{
    if (!controller().running())
    {
        state.SkipWithError("the controller did not start");
        return;
    }
    Pos pos(controller().posPort());
    std::string buffer;
    std::string frame;
    // One untimed request must come back as an ack. This confirms the link before the timed loop,
    // which no longer checks what the replies contain.
    if (!pos.connected() || !bench::sendAll(pos.fd(), kStatusFrame) ||
        !bench::readFrame(pos.fd(), buffer, pos::XmlMessage::delimiter(), frame) ||
        pos::XmlMessage(frame).getType() != "ack")
    {
        state.SkipWithError("no ack from the controller");
        return;
    }
    roundTrips(state, pos.fd(), "controller");
}
BENCHMARK(BM_PosStatusToAck)->Iterations(5000)->UseRealTime();

void BM_Purchase(benchmark::State& state)
{
    if (!controller().running())
    {
        state.SkipWithError("the controller did not start");
        return;
    }
    Pos pos(controller().posPort());
    // The version is negotiated with the station and then set on this process's message class.
    // Either one failing skips the benchmark.
    const bool negotiated = pos.connected() && pos.request("Set highest api version", {{"api_version", "5.0"}});
    if (!negotiated || !pos::XmlMessage::setHighestAPIVersion(5.0f))
    {
        state.SkipWithError("no negotiation");
        return;
    }
    int number = 0;
    for (auto _ : state)
    {
        // number goes up once per purchase. Barcodes cycle through indices 0 to 99 while receipt
        // ids never repeat: the first pass uses index 0 and B1, and the 101st uses index 0 again
        // with B101.
        const std::string barcode = bench::numberedBarcode("40", number % 100);
        // The && chain short-circuits, so each step runs only after the previous one succeeded.
        // Payment waits for the station's "Article handled" for this barcode, and waitFor acks
        // that message itself.
        const bool done =
            pos.request("Start session", {{"receipt_id", "B" + std::to_string(++number)}}) &&
            pos.request("Valid article", {{"article_barcode", barcode}, {"weight_suppression", "false"},
                                          {"weight_priced", "false"}, {"article_name", "Pens"}, {"age", "false"},
                                          {"bypass", "true"}, {"count", "1"}, {"age_level", "0"}}) &&
            pos.waitFor([&](const pos::XmlMessage& m) {
                return m.getType() == "Article handled" && m.getStringParameter("article_barcode") == barcode;
            }) &&
            pos.request("Pay session") && pos.request("End session", {{"pay_method", "CARD"}});
        if (!done)
        {
            state.SkipWithError("a purchase did not go through");
            break;
        }
    }
    // One item per purchase, so the reported item rate is purchases per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Purchase)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Keeps this process's logging at warnings and above for the whole run.
    Logger::init();
    Logger::setReportLevel(Logger::WARNING);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Uses the medians that recordPercentiles stored under "controller" and "echo". A skipped
    // benchmark stores none.
    g_medians.printRatio("POS request to ack at the built controller", {"controller", "controller"},
                         {"echo", "loopback echo"}, "controller/echo", "2.00");
    return 0;
}
