// Helpers the end-to-end tests share: a temp install tree with the built
// controller in bin/, starting it there and waiting for its texts.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace e2e {

inline std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often the token occurs in the text (overlapping occurrences count).
inline std::size_t count(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

struct Setting
{
    std::string section;
    std::string key;
    std::string value;
};

// Sets the key in its section of an ini text: in place when the section holds
// it, else as the section's first key, else in a new section at the end.
inline void setIniValue(std::string& text, const Setting& setting)
{
    const std::string header = "[" + setting.section + "]";
    std::string::size_type at = text.find(header);
    if (at == std::string::npos)
    {
        text += "\n" + header + "\n" + setting.key + "=" + setting.value + "\n";
        return;
    }
    const std::string::size_type bodyStart = text.find('\n', at);
    std::string::size_type bodyEnd = text.find("\n[", bodyStart);
    if (bodyEnd == std::string::npos)
    {
        bodyEnd = text.size();
    }
    const std::string line = "\n" + setting.key + "=";
    const std::string::size_type found = text.find(line, bodyStart);
    if (found != std::string::npos && found < bodyEnd)
    {
        const std::string::size_type valueStart = found + line.size();
        std::string::size_type valueEnd = text.find('\n', valueStart);
        if (valueEnd == std::string::npos)
        {
            valueEnd = text.size();
        }
        // A CR of a CRLF file stays.
        if (valueEnd > valueStart && text[valueEnd - 1] == '\r')
        {
            --valueEnd;
        }
        text.replace(valueStart, valueEnd - valueStart, setting.value);
        return;
    }
    text.insert(bodyStart + 1, setting.key + "=" + setting.value + "\n");
}

// Gives each listener the ini text leaves on its fixed default port (POS link,
// weight database, test link) a free port (see nettest::freePort): a station beside
// this one holds the defaults, and the POS link waits for its port nearly a
// minute before the station runs.
inline void useFreePorts(std::string& text)
{
    if (text.find("POS_PORT=") == std::string::npos)
    {
        setIniValue(text, {"POS_INTERFACE", "POS_PORT", std::to_string(nettest::freePort())});
    }
    if (text.find("DATABASE_PORT=") == std::string::npos)
    {
        setIniValue(text, {"STORAGE", "DATABASE_PORT", std::to_string(nettest::freePort())});
    }
    if (text.find("SOCKET_PORT=") == std::string::npos)
    {
        setIniValue(text, {"TEST_INTERFACE", "SOCKET_PORT", std::to_string(nettest::freePort())});
    }
}

// A process's resident memory in KiB, -1 when it cannot be read.
inline long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.compare(0, 6, "VmRSS:") == 0)
        {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// ASan keeps freed memory in quarantine (256 MB by default), which alone
// would look like growth: the stations started meanwhile keep 4 MB.
class SmallQuarantine
{
public:
    SmallQuarantine()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        m_had = asan != nullptr;
        m_old = asan ? asan : "";
        ::setenv("ASAN_OPTIONS", ((m_had ? m_old + ":" : std::string()) + "quarantine_size_mb=4").c_str(), 1);
    }
    ~SmallQuarantine()
    {
        if (m_had)
        {
            ::setenv("ASAN_OPTIONS", m_old.c_str(), 1);
        }
        else
        {
            ::unsetenv("ASAN_OPTIONS");
        }
    }

private:
    bool m_had = false;
    std::string m_old;
};

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A new temp install tree (bin/, cfg/, log/, dat/) with the controller
// hard-linked into bin/, copied only where no link can be made (another file
// system): a copy of the sanitizer build per tree fills the disk when many
// trees live at once. The pattern names the directory, e.g. "sco-x-%%%%-%%%%-%%%%".
inline boost::filesystem::path createInstallTree(const std::string& pattern)
{
    namespace fs = boost::filesystem;
    const fs::path root = fs::temp_directory_path() / fs::unique_path(pattern);
    for (const char* dir : {"bin", "cfg", "log", "dat"})
    {
        fs::create_directories(root / dir);
    }
    const fs::path program = root / "bin" / "sco";
    boost::system::error_code linkError;
    fs::create_hard_link(SCO_EXECUTABLE, program, linkError);
    if (linkError)
    {
        fs::copy_file(SCO_EXECUTABLE, program);
        fs::permissions(program, fs::owner_all);
    }
    return root;
}

// In a forked child before exec: a controller ends with the test process, so a
// test killed by its time-out leaves no station holding the ports.
inline void endWithTheTestProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The environment of a controller started in the tree, made before the fork:
// a ThreadSanitizer build writes its reports into the tree, where
// sanitizerReports finds them (its standard error is nobody's to read).
class ControllerEnvironment
{
public:
    explicit ControllerEnvironment(const boost::filesystem::path& root)
    {
        std::string tsan = "log_path=" + (root / "sanitizer").string();
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text(*entry);
            if (text.rfind("TSAN_OPTIONS=", 0) == 0)
            {
                tsan = text.substr(13) + ":" + tsan;
            }
            else
            {
                m_entries.push_back(text);
            }
        }
        m_entries.push_back("TSAN_OPTIONS=" + tsan);
        for (std::string& entry : m_entries)
        {
            m_pointers.push_back(&entry[0]);
        }
        m_pointers.push_back(nullptr);
    }
    char* const* get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// The reports the tree's controllers wrote ("" when none): a race in the
// child fails the test that started it.
inline std::string sanitizerReports(const boost::filesystem::path& root)
{
    std::string reports;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->path().filename().string().rfind("sanitizer.", 0) == 0)
        {
            reports += readFile(it->path());
        }
    }
    return reports;
}

// Starts the tree's controller in the tree (or in the given working folder),
// its standard output in stdout.txt there; the machine type is its one
// argument when given.
inline pid_t startController(const boost::filesystem::path& root, const char* machineType = nullptr,
                             const boost::filesystem::path& workDir = boost::filesystem::path())
{
    const boost::filesystem::path cwd = workDir.empty() ? root : workDir;
    const boost::filesystem::path out = root / "stdout.txt";
    const ControllerEnvironment environment(root);
    const pid_t pid = fork();
    if (pid == 0)
    {
        endWithTheTestProcess();
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(cwd.c_str()) != 0)
        {
            _exit(126);
        }
        const std::string program = (root / "bin" / "sco").string();
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(machineType), nullptr};
        execve(program.c_str(), argv, environment.get());
        _exit(127);
    }
    return pid;
}

// Interrupts the controller and waits up to a minute for its end, killing it
// when it does not end; whether it ended by itself.
inline bool stopController(pid_t pid, int& status)
{
    kill(pid, SIGINT);
    const bool exited = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return exited;
}

// A temp install tree and the controller started in it; the end kills a
// controller still running and removes the tree.
class StationProcess
{
public:
    explicit StationProcess(const std::string& pattern) : m_root(createInstallTree(pattern)) {}
    ~StationProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        EXPECT_EQ("", sanitizerReports(m_root));
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    void start(const char* machineType = nullptr, const boost::filesystem::path& workDir = boost::filesystem::path())
    {
        m_pid = startController(m_root, machineType, workDir);
    }

    // Waits until the controller has come up `starts` times.
    bool running(std::size_t starts = 1)
    {
        return waitUntil([&] { return count(out(), "Stop/Abort application with Ctrl-c.") >= starts; },
                         std::chrono::seconds(60));
    }
    std::string out() const { return readFile(m_root / "stdout.txt"); }
    std::string mainLog() const { return readFile(m_root / "log" / "log.txt"); }
    const boost::filesystem::path& root() const { return m_root; }
    pid_t pid() const { return m_pid; }

    // Exit code after an interrupt, -1 when it did not end in time (it is then killed).
    int stop()
    {
        int status = 0;
        const bool exited = stopController(m_pid, status);
        m_pid = -1;
        if (!exited)
        {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    boost::filesystem::path m_root;
    pid_t m_pid = -1;
};

// A document of the POS with the given interface version.
inline std::string posFrame(const std::string& type, const std::string& version, const std::string& parameters, int id)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>" + version +
           "</interface_version><message><id>" + std::to_string(id) + "</id><type>" + type + "</type><parameters>" +
           parameters + "</parameters></message></ZARN_SCO>";
}

inline std::string posAckFrame(int id)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>1.8</interface_version>"
           "<response><id>" + std::to_string(id) + "</id><result>ack</result></response></ZARN_SCO>";
}

// The POS's side: acks every numbered message of the station, keeps the
// "System status" messages apart and returns the others.
class PosClient
{
public:
    // Again until the station listens, as a POS does (within 10 s).
    bool connect(uint16_t port, const char* source = nullptr)
    {
        return m_peer.connectWithin(port, 10000, "127.0.0.1", source);
    }
    bool send(const std::string& text) { return m_peer.send(text); }
    void close() { m_peer.close(); }
    bool waitClosed() { return m_peer.waitClosed(); }

    std::unique_ptr<pos::XmlMessage> next(int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
            {
                return nullptr;
            }
            const std::string text = m_peer.readUntil(pos::XmlMessage::delimiter(), static_cast<int>(left));
            if (text.empty())
            {
                return nullptr;
            }
            std::unique_ptr<pos::XmlMessage> message(new pos::XmlMessage(text));
            if (message->getType() != "ack" && message->getType() != "nak")
            {
                m_peer.send(posAckFrame(message->getId()));
            }
            if (message->getType() == "System status")
            {
                const std::string details = message->getStringParameter("status_details");
                m_statuses.insert(details);
                m_latestStatus[details.substr(0, details.find(": "))] =
                    message->getOptionalStringParameter("status_id", "");
                ++m_statusCount;
                continue;
            }
            return message;
        }
    }

    // Reads for a while, collecting status messages only.
    void drain(int ms)
    {
        while (next(ms) != nullptr)
        {
        }
    }

    std::set<std::string> m_statuses;
    // By device: the status id ("OK", "COMM", ...) it last reported.
    std::map<std::string, std::string> m_latestStatus;
    int m_statusCount = 0;

private:
    nettest::TestPeer m_peer;
};

// The station's answer to the POS's message with the id; null when none came.
inline std::unique_ptr<pos::XmlMessage> answerTo(PosClient& client, int id, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::unique_ptr<pos::XmlMessage> message = client.next(1000);
        if (message && (message->getType() == "ack" || message->getType() == "nak") && message->getId() == id)
        {
            return message;
        }
    }
    return nullptr;
}

// The POS's side of one station: numbered requests and their answers.
class NumberedPos
{
public:
    explicit NumberedPos(uint16_t port) { EXPECT_TRUE(m_client.connect(port)); }

    std::unique_ptr<pos::XmlMessage> request(const std::string& type, const std::string& version,
                                             const std::string& parameters)
    {
        ++m_id;
        if (!m_client.send(posFrame(type, version, parameters, m_id)))
        {
            return nullptr;
        }
        return answerTo(m_client, m_id, 30000);
    }
    // "ack", "nak" with its error code when it has one, "none" when no answer came.
    std::string answer(const std::string& type, const std::string& version, const std::string& parameters)
    {
        return answerText(request(type, version, parameters));
    }
    static std::string answerText(const std::unique_ptr<pos::XmlMessage>& reply)
    {
        if (!reply)
        {
            return "none";
        }
        if (reply->getType() == "ack")
        {
            return "ack";
        }
        const int code = reply->getOptionalIntParameter("error_code", 0);
        return code == 0 ? "nak" : "nak " + std::to_string(code);
    }
    PosClient& client() { return m_client; }

protected:
    PosClient m_client;
    int m_id = 0;
};

// A Quobel station on a serial MKII board with its POS link on `posPort`:
// `extended` holds the EXTENDED_FUNCTION keys beside hardware simulation off,
// `devices` the scale, curtain and tower sections.
inline void writeBoardStationConfig(const StationProcess& station, uint16_t posPort, const std::string& boardPath,
                                    const std::string& extended, const std::string& devices)
{
    std::ofstream((station.root() / "cfg" / "config.ini").string(), std::ios::binary)
        // Inside the tree: the station runs in its root.
        << "[CONFIG]\nDATA_DIRECTORY=" << (station.root() / "dat").string() << "/\n"
        << "[FLOW]\nMACHINE_TYPE=QB\n"
        << "[EXTENDED_FUNCTION]\nHW_SIMULATION=0\n"
        << extended << "[LOG]\nLOG_LEVEL=TRACE\n" << devices << "[POS_INTERFACE]\nPOS_PORT=" << posPort
        << "\nOUTPUT_BEFORE_SET_HIGHEST_API_VERSION=0\nALLOWED_PEERS=127.0.0.1\n"
        << "[TEST_INTERFACE]\nSOCKET_PORT=" << nettest::freePort() << "\n"
        << "[STORAGE]\nDATABASE_PORT=" << nettest::freePort() << "\n"
        << "[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=1\n1_ID=1\n1_VERSION=0\n1_NBR_OF_EXTRA_COMMANDS=0\n"
        << "1_COMPORT=" << boardPath << "\n";
}

// Sends "Sign on" (ids from id + 1 on) until the station acks it, which it
// does once the flow has reached a closed session; false when it never did.
inline bool signOnOnceClosed(PosClient& client, int& id, std::chrono::seconds within = std::chrono::seconds(60))
{
    for (const auto deadline = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < deadline;)
    {
        if (!client.send(posFrame("Sign on", "3.0", "", ++id)))
        {
            return false;
        }
        std::unique_ptr<pos::XmlMessage> reply = answerTo(client, id);
        if (reply && reply->getType() == "ack")
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

struct TcpEntry
{
    unsigned localPort;
    unsigned remotePort;
    unsigned state; // 1 established, 6 time-wait
    unsigned long sendQueue;
    unsigned long receiveQueue;
};

// The TCP sockets in a /proc table (/proc/net/tcp, or a thread's namespace's).
inline std::vector<TcpEntry> tcpTable(const std::string& file)
{
    std::vector<TcpEntry> entries;
    std::ifstream table(file);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        TcpEntry entry{};
        entry.localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        entry.remotePort = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
        entry.state = std::stoul(state, nullptr, 16);
        entry.sendQueue = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
        entry.receiveQueue = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace e2e
} // namespace sco
} // namespace zarn
