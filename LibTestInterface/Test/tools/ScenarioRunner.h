// Runs scenarios of plain lines against a running station: requests on the
// POS link, commands to the simulated devices on the test link, signals to
// the process, and expectations that wait, each within a time limit, for a
// document of a type with given parameters. The language is described in
// README.md beside this file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {
namespace scenario {

class ScenarioLink;

struct ScenarioSettings
{
    std::string host = "127.0.0.1";
    uint16_t posPort = 0;  // 0: no POS link
    uint16_t testPort = 0; // 0: no test link
    pid_t pid = -1;        // target of "signal"; -1: none
    std::chrono::milliseconds defaultTimeout{5000};
    // Wait between connection attempts, also after the station restarted.
    uint32_t reconnectDelayMs = 200;
    // The station's log folder, for "expect log"; empty: none.
    std::string logDirectory;
};

class ScenarioRunner
{
public:
    // Every transcript line is also written to echo when given.
    explicit ScenarioRunner(const ScenarioSettings& settings, std::ostream* echo = nullptr);
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Runs the lines in order; false at the first one that fails (see failure()).
    bool run(const std::string& text, const std::string& name = "scenario");
    bool runFile(const std::string& path);

    // The failing line and why; empty after a scenario that passed.
    const std::string& failure() const { return m_failure; }
    // The failing line could not be read or sent as written (a fault of the
    // scenario, not of the station).
    bool lineRefused() const { return m_lineRefused; }
    // Every line so far: steps, documents written and read, connection changes.
    std::string transcript();

private:
    bool step(const std::vector<std::string>& words);
    // Runs the block's lines again, every period, until they all pass.
    bool poll(const std::vector<std::pair<std::string, std::vector<std::string>>>& block,
              std::chrono::milliseconds every, std::chrono::milliseconds within);
    bool fail(const std::string& why);
    bool refuse(const std::string& why);
    ScenarioLink* link(const std::string& name);
    bool ready(ScenarioLink& link);
    bool sendTest(const std::string& type, const std::vector<std::pair<std::string, std::string>>& parameters);
    bool expectLog(const std::vector<std::string>& words);
    void record(const std::string& line);

    ScenarioSettings m_settings;
    std::ostream* m_echo;
    std::mutex m_transcriptMutex;
    std::vector<std::string> m_transcript;
    const std::chrono::steady_clock::time_point m_begin;
    std::unique_ptr<ScenarioLink> m_pos;
    std::unique_ptr<ScenarioLink> m_test;
    // Connections of each link when the last signal was sent.
    int m_posConnectionsAtSignal = 0;
    int m_testConnectionsAtSignal = 0;
    std::string m_failure;
    std::string m_where;
    bool m_retrying = false;
    bool m_lineRefused = false;
    // Per log file: where the next "expect log" starts to look.
    std::map<std::string, std::size_t> m_logCursor;
    std::map<std::string, std::size_t> m_logSizesAtStart;
};

} // namespace scenario
} // namespace sco
} // namespace zarn
