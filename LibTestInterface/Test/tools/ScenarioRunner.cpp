/*
 * Runs a scenario script line by line against the station through up to two links, one to the POS
 * port and one to the test port. run splits each line into words, collects and repeats poll blocks
 * itself, and hands every other line to step, which sends requests, takes expected documents from
 * a link's inbox, drives test commands, signals the station's process or searches its log files.
 * Failures go through fail, which stores the reason in m_failure prefixed with m_where and records
 * it in the timestamped transcript; refuse also marks the line itself as malformed, so poll stops
 * retrying it. Connection counts saved at a signal, the last request ids of the links and per-file
 * log cursors carry state from one step to the next.
 */
#include "LibTestInterface/Test/tools/ScenarioRunner.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "LibSCOExtMessages/Source/XMLDefs.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Test/tools/ScenarioLink.h"

namespace zarn {
namespace sco {
namespace scenario {

namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// A message as a line names it: type, parameters and an optional time limit.
struct MessagePattern
{
    // Several type words are joined with single blanks, so a type such as "Set weight" can be
    // written unquoted.
    std::string type;
    Parameters parameters;
    // Stays -1 when the line names no limit; step then uses the default timeout.
    long long limitMs = -1;
    std::string limitWord; // "within" or "for"
};

// Splits at blanks; double quotes keep blanks inside a word and are dropped.
bool splitWords(const std::string& line, std::vector<std::string>& words)
{
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : line)
    {
        // A quote toggles quoting and also opens a word, so a bare "" yields one empty word. For
        // example, a "b c" d gives three words: a, b c and d.
        if (c == '"')
        {
            quoted = !quoted;
            inWord = true;
        }
        else if (!quoted && (c == ' ' || c == '\t'))
        {
            // A blank only closes a word that is open, so runs of blanks yield no empty words.
            if (inWord)
            {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
    {
        words.push_back(word);
    }
    // False for an odd number of quotes; the words read so far are still in the vector.
    return !quoted;
}

// Accepts the text only when stof consumed all of it, so "1.5x" is refused; stof throws on no
// digits or out of range, and that throw becomes false.
bool parseVersion(const std::string& text, float& value)
{
    try
    {
        std::size_t used = 0;
        value = std::stof(text, &used);
        return used == text.size();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Same rule as parseVersion: "12ms" is refused. A sign is accepted, so callers that need a count
// check for negative values themselves.
bool parseNumber(const std::string& text, long long& value)
{
    try
    {
        std::size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// "node[3].name" into its parts; false for a plain name.
bool splitNodeName(const std::string& name, std::string& node, int& index, std::string& leaf)
{
    // The "]." is searched from the bracket on. A "[" at the very start is refused because the
    // block has no name.
    const auto open = name.find('[');
    const auto close = name.find("].", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || open == 0)
    {
        return false;
    }
    long long value = 0;
    // An empty index, as in "item[].x", makes stoll throw and gives false.
    if (!parseNumber(name.substr(open + 1, close - open - 1), value) || value < 0)
    {
        return false;
    }
    node = name.substr(0, open);
    index = static_cast<int>(value);
    // Example: "item[2].price" gives node item, index 2, leaf price. "item[2]." has an empty leaf
    // and is refused.
    leaf = name.substr(close + 2);
    return !leaf.empty();
}

// Words from index first on: the type (words up to the first parameter or
// time word), parameters name=value, then "within N" or "for N".
bool parsePattern(const std::vector<std::string>& words, std::size_t first, MessagePattern& pattern, std::string& error)
{
    std::size_t i = first;
    std::vector<std::string> typeWords;
    // The type ends at the first word with '=' or at a time word, so a type containing "for" or
    // "within" as a word of its own cannot be named.
    while (i < words.size() && words[i].find('=') == std::string::npos && words[i] != "within" && words[i] != "for")
    {
        typeWords.push_back(words[i++]);
    }
    pattern.type = boost::algorithm::join(typeWords, " ");
    if (pattern.type.empty())
    {
        error = "no message type";
        return false;
    }
    while (i < words.size() && words[i] != "within" && words[i] != "for")
    {
        const auto equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0)
        {
            error = "expected name=value, got \"" + words[i] + "\"";
            return false;
        }
        const std::string name = words[i].substr(0, equals);
        std::string node;
        std::string leaf;
        int index = 0;
        // Names with a bracket must split cleanly here, so buildMessage and matches never meet a
        // malformed block name; the name is stored as written.
        if (name.find('[') != std::string::npos && !splitNodeName(name, node, index, leaf))
        {
            error = "bad block index in \"" + name + "\" (expected block[<number>].name)";
            return false;
        }
        pattern.parameters.emplace_back(name, words[i].substr(equals + 1));
        ++i;
    }
    if (i < words.size())
    {
        pattern.limitWord = words[i];
        // The time word must be followed by exactly one non-negative number that ends the line.
        // Example: from first=2, "expect pos ack ref_id=5 within 200" gives type ack, ref_id=5,
        // limitWord within and 200 ms.
        if (i + 2 != words.size() || !parseNumber(words[i + 1], pattern.limitMs) || pattern.limitMs < 0)
        {
            error = "expected \"" + pattern.limitWord + " <milliseconds>\" at the end";
            return false;
        }
    }
    return true;
}

// Empty when the message can be written; otherwise why not.
std::string unwritable(const pos::XmlMessage& message)
{
    // The type must be a key of the version table before anything else is tried.
    if (XMLDefs::m_messVersions.count(message.getType()) == 0)
    {
        return "unknown message type \"" + message.getType() + "\"";
    }
    try
    {
        // Writing to a throwaway stream brings out what operator<< throws before anything goes on
        // a link.
        std::ostringstream text;
        text << message;
        return std::string();
    }
    catch (const std::exception& e)
    {
        return "\"" + message.getType() + "\" cannot be written: " + e.what();
    }
}

void buildMessage(const MessagePattern& pattern, pos::XmlMessage& message)
{
    // Plain parameters are set in the order the line gives them.
    message.setType(pattern.type);
    // Repeated blocks are written in the order of their indexes.
    std::map<std::pair<std::string, int>, Parameters> blocks;
    std::vector<std::string> blockOrder;
    for (const auto& parameter : pattern.parameters)
    {
        std::string node;
        std::string leaf;
        int index = 0;
        if (splitNodeName(parameter.first, node, index, leaf))
        {
            // The map is ordered by node name and then index, so blocks are written in that order
            // whatever the line's order is.
            blocks[{node, index}].emplace_back(leaf, parameter.second);
        }
        else
        {
            message.setParameter(parameter.first, parameter.second);
        }
    }
    for (const auto& block : blocks)
    {
        // Each map entry opens a new node, so an index only orders blocks: item[0] and item[5]
        // become two consecutive item nodes.
        boost::property_tree::ptree& node = message.setNode(block.first.first);
        for (const auto& parameter : block.second)
        {
            message.setParameterAtNode(parameter.first, parameter.second, node);
        }
    }
}

bool matches(const pos::XmlMessage& message, const MessagePattern& pattern, int expectedId)
{
    // The type must match exactly; expectedId only counts when it is not negative.
    if (message.getType() != pattern.type)
    {
        return false;
    }
    if (expectedId >= 0 && message.getId() != expectedId)
    {
        return false;
    }
    for (const auto& parameter : pattern.parameters)
    {
        // "*" asks for the parameter to be present with any value; "~" asks for it to be absent.
        const bool anyValue = parameter.second == "*";
        if (parameter.second == "~")
        {
            // The parameter must not be there.
            std::string node;
            std::string leaf;
            int index = 0;
            bool present = false;
            try
            {
                // For a block name, only whether a block exists at that index is checked, not its
                // leaf. For a plain name, the optional getter's default coming back means the
                // parameter is not there.
                present = splitNodeName(parameter.first, node, index, leaf)
                              ? message.getNodeValid(index, node)
                              : message.getOptionalStringParameter(parameter.first, "\x01") != "\x01";
            }
            catch (const std::exception&)
            {
                // No parameters element at all.
            }
            if (present)
            {
                return false;
            }
            continue;
        }
        try
        {
            std::string node;
            std::string leaf;
            int index = 0;
            // The id is compared as decimal text, so "id=07" does not match id 7.
            if (parameter.first == "id")
            {
                if (std::to_string(message.getId()) != parameter.second)
                {
                    return false;
                }
            }
            else if (parameter.first == "ref_id")
            {
                // A ref_id pattern fails when the message has no ref_id at all.
                const pos::RefIdElement refId = message.getRefId();
                if (!refId.m_present || std::to_string(refId.m_value) != parameter.second)
                {
                    return false;
                }
            }
            else if (splitNodeName(parameter.first, node, index, leaf))
            {
                const std::string value = message.getStringParameterAtNode(index, node, leaf);
                if (!anyValue && value != parameter.second)
                {
                    return false;
                }
            }
            else
            {
                // A missing parameter throws: it matches no value, not even "*".
                const std::string value = message.getStringParameter(parameter.first);
                if (!anyValue && value != parameter.second)
                {
                    return false;
                }
            }
        }
        catch (const std::exception&)
        {
            // Any throw from a lookup counts as no match.
            return false;
        }
    }
    return true;
}

// "$last": the id of the last request on the link ("Get extended error
// information", or the ref_id of an answer).
void substituteLast(MessagePattern& pattern, ScenarioLink* link)
{
    for (auto& parameter : pattern.parameters)
    {
        // Only a value that is exactly "$last" is replaced; with no link it stays as written.
        if (parameter.second == "$last" && link != nullptr)
        {
            parameter.second = std::to_string(link->lastSentId());
        }
    }
}

bool hasParameter(const MessagePattern& pattern, const std::string& name)
{
    for (const auto& parameter : pattern.parameters)
    {
        if (parameter.first == name)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// Log sizes are taken first so that an expect log only searches text written after the runner
// started.
ScenarioRunner::ScenarioRunner(const ScenarioSettings& settings, std::ostream* echo)
    : m_settings(settings), m_echo(echo), m_begin(std::chrono::steady_clock::now())
{
    if (!m_settings.logDirectory.empty())
    {
        for (const char* file : {"log.txt", "log-comm.txt", "log-comm-service.txt", "log-comm-pay.txt",
                                 "log-comm-dorvanel.txt", "log_scrp.txt", "log_LogfileManager.txt"})
        {
            // Opening at the end makes tellg the file's size; a file that cannot be opened counts
            // as size 0.
            std::ifstream in(m_settings.logDirectory + "/" + file, std::ios::binary | std::ios::ate);
            m_logSizesAtStart[file] = in ? static_cast<std::size_t>(in.tellg()) : 0;
        }
    }
    // The links report through this sink, so record must lock m_transcriptMutex.
    const auto sink = [this](const std::string& line) { record(line); };
    // A link is made only for a port other than 0; steps that need a missing link fail with a
    // message.
    if (m_settings.posPort != 0)
    {
        m_pos.reset(new ScenarioLink("pos", sink, m_settings.reconnectDelayMs));
        m_pos->start(m_settings.posPort, m_settings.host);
    }
    if (m_settings.testPort != 0)
    {
        m_test.reset(new ScenarioLink("test", sink, m_settings.reconnectDelayMs));
        m_test->start(m_settings.testPort, m_settings.host);
    }
}

ScenarioRunner::~ScenarioRunner()
{
    // The links are stopped here, while the runner whose record their sink calls still exists.
    if (m_pos)
    {
        m_pos->stop();
    }
    if (m_test)
    {
        m_test->stop();
    }
}

void ScenarioRunner::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_transcriptMutex);
    // Example: 2.5 s after construction gives the stamp "[    2.500] ".
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "[%9.3f] ", seconds);
    m_transcript.push_back(stamp + line);
    // Echoing under the same lock keeps echoed lines in transcript order.
    if (m_echo != nullptr)
    {
        *m_echo << m_transcript.back() << std::endl;
    }
}

std::string ScenarioRunner::transcript()
{
    // Builds a copy under the lock, one line ending in a newline per entry.
    std::lock_guard<std::mutex> lock(m_transcriptMutex);
    std::string text;
    for (const auto& line : m_transcript)
    {
        text += line + "\n";
    }
    return text;
}

bool ScenarioRunner::runFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
    {
        // There is no line to point at, so the path alone leads the reason.
        m_failure = path + ": cannot be read";
        record("FAILED " + m_failure);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return run(text.str(), path);
}

bool ScenarioRunner::run(const std::string& text, const std::string& name)
{
    // Per script: an earlier failure or refused line does not carry over into this run.
    m_failure.clear();
    m_lineRefused = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines still count, so messages give the file's own line numbers.
        ++number;
        // The line is trimmed first, so at least one word exists unless the quotes are unbalanced.
        const std::string trimmed = boost::algorithm::trim_copy(line);
        if (trimmed.empty() || trimmed[0] == '#')
        {
            continue;
        }
        m_where = name + ":" + std::to_string(number) + ": " + trimmed;
        record("== " + m_where);
        std::vector<std::string> words;
        if (!splitWords(trimmed, words))
        {
            return refuse("unbalanced quotes");
        }
        // A poll line must be exactly five words, such as "poll every 200 within 2000".
        if (words[0] == "poll")
        {
            long long every = 0;
            long long within = 0;
            if (words.size() != 5 || words[1] != "every" || !parseNumber(words[2], every) || words[3] != "within" ||
                !parseNumber(words[4], within) || every < 0 || within < 0)
            {
                return refuse("expected \"poll every <milliseconds> within <milliseconds>\"");
            }
            std::vector<std::pair<std::string, std::vector<std::string>>> block;
            bool closed = false;
            // Block lines are read up to "end". A poll inside a block opens nothing; step refuses
            // it as an unknown command.
            while (!closed && std::getline(lines, line))
            {
                ++number;
                const std::string inner = boost::algorithm::trim_copy(line);
                std::vector<std::string> innerWords;
                if (inner.empty() || inner[0] == '#')
                {
                    continue;
                }
                if (!splitWords(inner, innerWords))
                {
                    m_where = name + ":" + std::to_string(number) + ": " + inner;
                    return refuse("unbalanced quotes");
                }
                closed = innerWords[0] == "end";
                if (!closed)
                {
                    // Each block line keeps its own file:line prefix, so a retry reports the right
                    // line.
                    block.emplace_back(name + ":" + std::to_string(number) + ": " + inner, innerWords);
                }
            }
            // End of the file before "end", or "end" with no lines, is refused; m_where still
            // names the poll line.
            if (!closed || block.empty())
            {
                return refuse("a poll block needs its lines and an \"end\"");
            }
            if (!poll(block, std::chrono::milliseconds(every), std::chrono::milliseconds(within)))
            {
                return false;
            }
            continue;
        }
        if (!step(words))
        {
            return false;
        }
    }
    // Reached only when every step and poll passed; the first failure returns false at once.
    record("== " + name + ": passed");
    return true;
}

// Each round runs the whole block from its first line and stops at the first failing line; rounds
// repeat until one passes.
bool ScenarioRunner::poll(const std::vector<std::pair<std::string, std::vector<std::string>>>& block,
                          std::chrono::milliseconds every, std::chrono::milliseconds within)
{
    const std::string where = m_where;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;)
    {
        bool passed = true;
        // While set, fail records "not yet:" instead of "FAILED", so failed rounds read as tries.
        m_retrying = true;
        for (const auto& line : block)
        {
            m_where = line.first;
            record("== " + m_where);
            if (!step(line.second))
            {
                passed = false;
                break;
            }
        }
        m_retrying = false;
        // The refusal was recorded as "not yet", so it is recorded again as FAILED.
        if (m_lineRefused)
        {
            // Trying again cannot mend the line.
            record("FAILED " + m_failure);
            return false;
        }
        if (passed)
        {
            // Drops the reason left by an earlier failed round.
            m_failure.clear();
            return true;
        }
        // A new round starts only if it can begin before the deadline, and time spent in the steps
        // counts. With every 200 and within 1000, a round failing at 850 ms ends the poll. At
        // least one round always runs, even with within 0.
        if (std::chrono::steady_clock::now() + every > deadline)
        {
            // fail overwrites m_failure, so the last reason is saved first, and the final message
            // names the poll line again.
            const std::string last = m_failure;
            m_where = where;
            return fail("not passed within " + std::to_string(within.count()) + " ms; last try: " + last);
        }
        std::this_thread::sleep_for(every);
    }
}

bool ScenarioRunner::refuse(const std::string& why)
{
    // Marks that the script line is wrong, not the station, so poll gives up at once.
    m_lineRefused = true;
    return fail(why);
}

bool ScenarioRunner::fail(const std::string& why)
{
    // Always false, which lets callers write "check || fail(...)".
    m_failure = m_where + ": " + why;
    record((m_retrying ? "not yet: " : "FAILED ") + m_failure);
    return false;
}

ScenarioLink* ScenarioRunner::link(const std::string& name)
{
    // Null for any other name and for a link that was not made.
    if (name == "pos")
    {
        return m_pos.get();
    }
    if (name == "test")
    {
        return m_test.get();
    }
    return nullptr;
}

bool ScenarioRunner::ready(ScenarioLink& link)
{
    // The count asked for is the one already reached, or one before the first connection, so this
    // waits for the current connection and not for a new one.
    const int count = std::max(1, link.connectionCount());
    if (!link.waitConnections(count, m_settings.defaultTimeout))
    {
        return fail("the " + link.name() + " link is not connected");
    }
    return true;
}

bool ScenarioRunner::sendTest(const std::string& type, const Parameters& parameters)
{
    if (!m_test)
    {
        return fail("no test link (no test port given)");
    }
    MessagePattern pattern;
    pattern.type = type;
    pattern.parameters = parameters;
    pos::XmlMessage message;
    buildMessage(pattern, message);
    // Checked before waiting for the link, so a malformed command is refused even with no station.
    const std::string why = unwritable(message);
    if (!why.empty())
    {
        return refuse(why);
    }
    if (!ready(*m_test))
    {
        return false;
    }
    const int id = m_test->send(message);
    if (id < 0)
    {
        return fail("cannot write to the test link");
    }
    // Test commands are steps: each waits for its answer.
    bool closed = false;
    // Only an ack or nak carrying the id just sent ends the wait; other documents stay in the
    // inbox.
    auto reply = m_test->take(
        [id](const pos::XmlMessage& m) { return (m.getType() == "ack" || m.getType() == "nak") && m.getId() == id; },
        m_settings.defaultTimeout, &closed);
    // closed means the connection in place at the call dropped while waiting.
    if (closed)
    {
        return fail("the station closed the test link");
    }
    if (!reply)
    {
        return fail("no answer to \"" + type + "\" within " + std::to_string(m_settings.defaultTimeout.count()) +
                    " ms");
    }
    if (reply->getType() != "ack")
    {
        return fail("\"" + type + "\" refused with a nak");
    }
    return true;
}

bool ScenarioRunner::expectLog(const std::vector<std::string>& words)
{
    // expect log FILE TEXT [within MS]
    long long limitMs = m_settings.defaultTimeout.count();
    std::size_t end = words.size();
    // The size of at least six keeps one text word in front of "within". With "expect log f within
    // 5" the size is 5, so "within 5" is taken as the text to find.
    if (end >= 6 && words[end - 2] == "within")
    {
        if (!parseNumber(words[end - 1], limitMs) || limitMs < 0)
        {
            return refuse("expected \"within <milliseconds>\" at the end");
        }
        end -= 2;
    }
    if (end < 4)
    {
        return refuse("expected \"expect log <file> <text> [within <milliseconds>]\"");
    }
    const std::string& file = words[2];
    if (m_settings.logDirectory.empty())
    {
        return fail("no log folder given");
    }
    // No slash and no leading dot, so the name stays a file inside logDirectory.
    if (file.empty() || file.find('/') != std::string::npos || file[0] == '.')
    {
        return refuse("a log file is named without a folder");
    }
    std::vector<std::string> textWords(words.begin() + 3, words.begin() + static_cast<long>(end));
    const std::string text = boost::algorithm::join(textWords, " ");
    const std::string path = m_settings.logDirectory + "/" + file;
    // Lines written before the runner started do not count.
    auto cursor = m_logCursor.find(file);
    if (cursor == m_logCursor.end())
    {
        // On the first search a file starts at its size when the runner started, or at 0 for a
        // file not measured then.
        cursor = m_logCursor.emplace(file, m_logSizesAtStart.count(file) ? m_logSizesAtStart[file] : 0).first;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;)
    {
        // A missing file reads as empty and simply finds nothing until the deadline.
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string all = content.str();
        // A log file that was started anew is read from its beginning.
        const std::size_t from = cursor->second <= all.size() ? cursor->second : 0;
        const std::size_t at = all.find(text, from);
        if (at != std::string::npos)
        {
            // The cursor moves past the match, so a later expect of the same text needs it written
            // again.
            cursor->second = at + text.size();
            record("log " + file + ": found \"" + text + "\"");
            return true;
        }
        // The file is read at least once even with a limit of 0, then again every 50 ms.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return fail("\"" + text + "\" not written to " + file + " within " + std::to_string(limitMs) + " ms");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool ScenarioRunner::step(const std::vector<std::string>& words)
{
    const std::string& command = words[0];
    // A missing word reads as empty, which the checks below refuse.
    const auto argument = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    std::string error;

    if (command == "pos" || command == "test")
    {
        MessagePattern pattern;
        if (!parsePattern(words, 1, pattern, error))
        {
            return refuse(error);
        }
        // "$last" takes the last id of the link the request goes to.
        substituteLast(pattern, link(command));
        if (!pattern.limitWord.empty())
        {
            return refuse("a request takes no time limit; expect its answer instead");
        }
        if (command == "test")
        {
            // Test commands wait for their own ack inside sendTest.
            return sendTest(pattern.type, pattern.parameters);
        }
        if (!m_pos)
        {
            return fail("no POS link (no POS port given)");
        }
        pos::XmlMessage message;
        buildMessage(pattern, message);
        const std::string why = unwritable(message);
        if (!why.empty())
        {
            return refuse(why);
        }
        // After a restart signal and before the link's next connection the
        // station may close the link at any moment: a request it no longer
        // takes is the POS's loss, no fault of the station.
        const bool restarting = m_posConnectionsAtSignal > 0 && m_pos->connectionCount() == m_posConnectionsAtSignal;
        // Skipping the request lets the step pass instead of waiting for a link the station
        // dropped.
        if (restarting && !m_pos->connected())
        {
            record("pos: not sent, the station closed the link in its restart");
            return true;
        }
        if (!ready(*m_pos))
        {
            return false;
        }
        // send gives the new id, or -1 when there is no connection.
        if (m_pos->send(message) >= 0)
        {
            return true;
        }
        if (restarting)
        {
            record("pos: not written, the station closed the link in its restart");
            return true;
        }
        return fail("cannot write to the POS link");
    }

    if (command == "expect" && argument(1) == "log")
    {
        return expectLog(words);
    }
    if (command == "expect" || command == "absent")
    {
        ScenarioLink* target = link(argument(1));
        if (target == nullptr)
        {
            return refuse("expected \"pos\" or \"test\" after " + command);
        }
        MessagePattern pattern;
        if (!parsePattern(words, 2, pattern, error))
        {
            return refuse(error);
        }
        substituteLast(pattern, target);
        const bool absent = command == "absent";
        // absent must name "for"; expect takes "within" or no limit.
        if ((absent && pattern.limitWord != "for") || (!absent && pattern.limitWord == "for"))
        {
            return refuse(absent ? "\"absent\" needs \"for <milliseconds>\"" : "\"expect\" takes \"within <milliseconds>\"");
        }
        const std::chrono::milliseconds limit =
            pattern.limitMs >= 0 ? std::chrono::milliseconds(pattern.limitMs) : m_settings.defaultTimeout;
        // An answer belongs to the last request on its link unless an id is given.
        const int expectedId = (pattern.type == "ack" || pattern.type == "nak") && !hasParameter(pattern, "id")
                                   ? target->lastSentId()
                                   : -1;
        if (expectedId >= 0)
        {
            // The answer to the request is taken whatever it is: a refusal
            // fails at once instead of at the time limit.
            auto answer = target->take(
                [&](const pos::XmlMessage& m) {
                    return (m.getType() == "ack" || m.getType() == "nak") && m.getId() == expectedId;
                },
                limit);
            if (absent)
            {
                // absent passes when no answer came or the answer does not match; either way the
                // answer is removed.
                return !answer || !matches(*answer, pattern, expectedId) ||
                       fail("\"" + pattern.type + "\" came although it must not");
            }
            if (!answer)
            {
                return fail("no answer to request " + std::to_string(expectedId) + " within " +
                            std::to_string(limit.count()) + " ms");
            }
            return matches(*answer, pattern, expectedId) ||
                   fail("the answer to request " + std::to_string(expectedId) + " is a " + answer->getType() +
                        " that does not match");
        }
        // The first matching document, oldest first, is taken; documents that do not match stay.
        auto found = target->take([&](const pos::XmlMessage& m) { return matches(m, pattern, expectedId); }, limit);
        if (absent)
        {
            // absent passes only when nothing matched for the whole limit.
            return !found || fail("\"" + pattern.type + "\" came although it must not");
        }
        if (!found)
        {
            // The leftover types help to see what the station sent instead.
            const auto pending = target->pendingTypes();
            return fail("nothing matched within " + std::to_string(limit.count()) + " ms; read and not taken: [" +
                        boost::algorithm::join(pending, ", ") + "]");
        }
        return true;
    }

    if (command == "negotiate")
    {
        float version = 0;
        if (words.size() != 2 || !parseVersion(argument(1), version))
        {
            return refuse("expected a version number, got \"" + argument(1) + "\"");
        }
        if (!m_pos)
        {
            return fail("no POS link (no POS port given)");
        }
        pos::XmlMessage message;
        message.setType("Set highest api version");
        // The version is sent as written, not as the parsed float.
        message.setParameter("api_version", argument(1));
        if (!ready(*m_pos))
        {
            return false;
        }
        const int id = m_pos->send(message);
        bool closed = false;
        auto reply = m_pos->take(
            [id](const pos::XmlMessage& m) { return (m.getType() == "ack" || m.getType() == "nak") && m.getId() == id; },
            m_settings.defaultTimeout, &closed);
        if (closed)
        {
            return fail("the station closed the POS link");
        }
        // Both a nak and no answer fail; the tool's own version is left as it was.
        if (!reply || reply->getType() != "ack")
        {
            return fail(reply ? "version refused with a nak" : "no answer to \"Set highest api version\"");
        }
        // The tool switches version only after the station acked it, so both sides agree.
        return pos::XmlMessage::setHighestAPIVersion(version) || fail("the tool does not know this version");
    }

    if (command == "version")
    {
        float version = 0;
        if (words.size() != 2 || !parseVersion(argument(1), version))
        {
            return refuse("expected a version number, got \"" + argument(1) + "\"");
        }
        // Only the tool's side changes; nothing is sent.
        return pos::XmlMessage::setHighestAPIVersion(version) || fail("unknown version");
    }

    long long a = 0;
    long long b = 0;
    if (command == "weight")
    {
        // The transition stays 0 when not given: "weight 500" sends goal_weight 500 and
        // transition_duration 0.
        if (!parseNumber(argument(1), a) || (words.size() > 2 && !parseNumber(argument(2), b)) || words.size() > 3)
        {
            return refuse("expected \"weight <grams> [<transition ms>]\"");
        }
        return sendTest("Set weight", {{"goal_weight", std::to_string(a)}, {"transition_duration", std::to_string(b)}});
    }
    if (command == "unstable")
    {
        if (words.size() != 3 || !parseNumber(argument(1), a) || !parseNumber(argument(2), b))
        {
            return refuse("expected \"unstable <peak grams> <seconds>\"");
        }
        return sendTest("Set unstable", {{"peak_weight", std::to_string(a)}, {"unstable_duration", std::to_string(b)}});
    }
    if (command == "lc")
    {
        // "lc enter 3" sends "LC object enter" with lc_id 3.
        if (words.size() != 3 || (argument(1) != "enter" && argument(1) != "leave") || !parseNumber(argument(2), a))
        {
            return refuse("expected \"lc enter|leave <curtain id>\"");
        }
        return sendTest(argument(1) == "enter" ? "LC object enter" : "LC object leave", {{"lc_id", std::to_string(a)}});
    }
    if (command == "sensor")
    {
        if (words.size() != 3 || !parseNumber(argument(1), a) || (argument(2) != "on" && argument(2) != "off"))
        {
            return refuse("expected \"sensor <id> on|off\"");
        }
        // "sensor 2 on" sends sensor_activated true for sensor_id 2.
        return sendTest("Set photo sensor state",
                        {{"sensor_activated", argument(2) == "on" ? "true" : "false"}, {"sensor_id", std::to_string(a)}});
    }
    if (command == "signal")
    {
        if (words.size() != 2 || !parseNumber(argument(1), a))
        {
            return refuse("expected \"signal <number>\"");
        }
        if (m_settings.pid <= 0)
        {
            return fail("no process id given");
        }
        // A reconnect is a connection after the one in place now: let a link
        // that is still making its first one finish it.
        for (ScenarioLink* each : {m_pos.get(), m_test.get()})
        {
            // A reconnect is counted against the counts saved here, so a link still making its
            // first connection is let finish it first.
            if (each != nullptr && each->connectionCount() == 0)
            {
                each->waitConnections(1, m_settings.defaultTimeout);
            }
        }
        // Saved before the signal so that "reconnected" and the restart check in requests know
        // which connection the station had.
        m_posConnectionsAtSignal = m_pos ? m_pos->connectionCount() : 0;
        m_testConnectionsAtSignal = m_test ? m_test->connectionCount() : 0;
        // The number is passed to kill as it stands.
        if (::kill(m_settings.pid, static_cast<int>(a)) != 0)
        {
            return fail("the signal could not be sent");
        }
        record("signal " + std::to_string(a) + " sent to " + std::to_string(m_settings.pid));
        return true;
    }
    if (command == "reconnected")
    {
        ScenarioLink* target = link(argument(1));
        if (target == nullptr || !(words.size() == 2 || (words.size() == 4 && argument(2) == "within")) ||
            (words.size() == 4 && !parseNumber(argument(3), a)))
        {
            return refuse("expected \"reconnected pos|test [within <milliseconds>]\"");
        }
        const std::chrono::milliseconds limit = words.size() == 4 ? std::chrono::milliseconds(a) : m_settings.defaultTimeout;
        // Example: a signal sent at 1 POS connection makes "reconnected pos" wait for a second.
        // Without a signal, before is 0 and one connection is enough.
        const int before = target == m_pos.get() ? m_posConnectionsAtSignal : m_testConnectionsAtSignal;
        return target->waitConnections(before + 1, limit) ||
               fail("no new connection within " + std::to_string(limit.count()) + " ms");
    }
    if (command == "disconnect")
    {
        ScenarioLink* target = link(argument(1));
        if (target == nullptr || words.size() != 2)
        {
            return refuse("expected \"disconnect pos|test\"");
        }
        // The link must be up before it can be dropped and made again.
        if (!ready(*target))
        {
            return false;
        }
        return target->reconnect(m_settings.defaultTimeout) ||
               fail("not connected again within " + std::to_string(m_settings.defaultTimeout.count()) + " ms");
    }
    if (command == "forget")
    {
        ScenarioLink* target = link(argument(1));
        if (target == nullptr || words.size() != 2)
        {
            return refuse("expected \"forget pos|test\"");
        }
        // Later expects then see only documents read after this step.
        target->clear();
        return true;
    }
    if (command == "sleep")
    {
        // A negative time is refused.
        if (words.size() != 2 || !parseNumber(argument(1), a) || a < 0)
        {
            return refuse("expected \"sleep <milliseconds>\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(a));
        return true;
    }
    // Any other first word, including "poll" inside a block, lands here.
    return refuse("unknown command \"" + command + "\"");
}

} // namespace scenario
} // namespace sco
} // namespace zarn
