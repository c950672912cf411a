/*
 * Holds the merged INI table and reads and writes the files behind it. A file is read whole, then
 * applyLines walks it line by line under m_storeMutex, tracking the current section and merging
 * key=value lines into a target table. setConfigValue changes the merged table and, when asked to
 * persist, queues a write-back for the single-thread worker. writeNextWriteBack takes the queued
 * entries one at a time, re-reads that one file into a scratch table, changes the key and saves
 * it. appendFile merges a file whose enumerated keys are renumbered after the counts already held.
 */
#include "LibConfiguration/Source/ConfigurationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <locale>
#include <sstream>

#include <boost/asio/post.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"
#include "LibUtilities/Source/SafeFile.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "ConfigurationFile";
// Stripped from the start of each line only; the end loses just CR and LF, so "A=1 \r" gives the
// value "1 " with its trailing blank.
const char* const kLineBlanks = " \t";
const char* const kLineEnds = "\r\n";
// Used only to find the closing bracket of a section line, so "[S]  " still names section S.
const char* const kSignificantEnd = " \t\r\n";

// Reads the whole file; false on any failure, including a path that names
// anything but a regular file. The open does not wait: a named pipe with no
// writer would otherwise hold the start for ever.
bool readWholeFile(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    std::string data;
    char buffer[8192];
    bool ok = true;
    for (;;)
    {
        // A read cut short by a signal (EINTR) loops and tries again rather than failing the whole
        // file.
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0)
        {
            data.append(buffer, static_cast<size_t>(got));
        }
        else if (got == 0)
        {
            break;
        }
        else if (errno != EINTR)
        {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (ok)
    {
        // The caller's string is replaced only after a complete read, so a failed read leaves it
        // as it was.
        content.swap(data);
    }
    return ok;
}

// Integer as formatted stream extraction reads it; 0 when there is none.
long long leadingInteger(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps a global locale with digit grouping from changing how the digits
    // are read.
    in.imbue(std::locale::classic());
    long long value = 0;
    // "12abc" gives 12 and "abc" gives 0; a number outside the range of long long fails the
    // extraction and also gives 0.
    if (!(in >> value))
    {
        return 0;
    }
    return value;
}

bool beginsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The next line of the content from `begin` on, without leading blanks and line
// ends; blank lines are skipped. False at the end of the content.
bool nextLine(const std::string& content, std::string::size_type& begin, std::string& line)
{
    while (begin < content.size())
    {
        std::string::size_type end = content.find('\n', begin);
        if (end == std::string::npos)
        {
            end = content.size();
        }
        line = content.substr(begin, end - begin);
        // Moves past the '\n'; after a last line with no line end this becomes size() + 1, which
        // ends the loop.
        begin = end + 1;

        ConfigurationFile::LTrim(line, kLineBlanks);
        ConfigurationFile::RTrim(line, kLineEnds);
        if (!line.empty())
        {
            return true;
        }
    }
    return false;
}

// True for a "[name]" line (blanks may follow the bracket); sets the name.
bool readSectionName(const std::string& line, std::string& section)
{
    const std::string::size_type last = line.find_last_not_of(kSignificantEnd);
    // The line is never empty here, because nextLine returns only non-empty lines. "[]" gives an
    // empty section name, whose keys applyLines then drops, and a lone "[" is not a section line
    // because last is 0.
    if (line[0] == '[' && last != std::string::npos && last > 0 && line[last] == ']')
    {
        section = line.substr(1, last - 1);
        return true;
    }
    return false;
}

// A line with neither a section nor a key is only logged.
void logOtherLine(const char* context, const std::string& line)
{
    // The '#' test only picks the log label; such lines are never stored.
    SCO_LOG(kComponent, TRACE) << context << (line[0] == '#' ? "Comment=" : "Other=") << line;
}

} // namespace

ConfigurationFile::ConfigurationFile() {}

ConfigurationFile::~ConfigurationFile()
{
    try
    {
        // A rewrite already running completes; the ones still queued are
        // written here, so a value persisted just before a stop survives it.
        m_writer.reset();
        drainWriteBacks();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ConfigurationFile destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ConfigurationFile destructor";
    }
}

bool ConfigurationFile::loadFile(const std::string& path, bool append)
{
    if (!append)
    {
        SCO_LOG(kComponent, TRACE) << "Clearing map";
        std::lock_guard<std::mutex> lock(m_storeMutex);
        // The lock is released before parseFile, which takes the same non-recursive mutex itself;
        // holding it across that call would deadlock.
        m_table.clear();
    }
    return parseFile(path, m_table);
}

bool ConfigurationFile::parseFile(const std::string& path, Table& target)
{
    std::string content;
    // The file is read before the lock is taken, so a slow read does not block readers of the
    // merged table.
    if (!readWholeFile(path, content))
    {
        return false;
    }
    // The store lock is held even when the target is a scratch table, because applyLines also
    // consults m_table.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    SCO_LOG(kComponent, TRACE) << "Parsing file " << path;
    applyLines(content, target);
    return true;
}

void ConfigurationFile::applyLines(const std::string& content, Table& target)
{
    std::string section;
    std::string::size_type begin = 0;
    std::string line;
    while (nextLine(content, begin, line))
    {
        // A section line switches the section for the lines that follow, and a repeated section
        // name adds to the same inner map.
        if (readSectionName(line, section))
        {
            SCO_LOG(kComponent, TRACE) << "Parsing: Sector=" << line;
            continue;
        }
        const std::string::size_type equals = line.find('=');
        // A line that starts with '=' is not a key. Neither side is trimmed, so "A = 1" gives the
        // key "A " and the value " 1".
        if (equals != std::string::npos && equals > 0)
        {
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            // Keys that come before any section line are dropped.
            if (section.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Unable to parse key since there are no Section parsed";
                continue;
            }
            // A key the merged table holds takes the file's last value; one it
            // lacks keeps the first value found in this file's target.
            if (holds(m_table, section, key))
            {
                // When the target is m_table itself (loadFile), the first value stored makes holds
                // true, so a later duplicate in the same file overwrites it and the last value
                // wins.
                target[section][key] = value;
                SCO_LOG(kComponent, TRACE) << "Parsing: Key=" << key << " Updated Value=" << value;
            }
            else if (!holds(target, section, key))
            {
                target[section][key] = value;
                SCO_LOG(kComponent, TRACE) << "Parsing: Key=" << key << " Set Value=" << value;
            }
            continue;
        }
        // This covers lines with no '=' and lines that begin with '='.
        logOtherLine("Parsing: ", line);
    }
}

bool ConfigurationFile::saveFile(const std::string& path, const Table* table)
{
    SCO_LOG(kComponent, TRACE) << "Saving file=" << path;
    std::string data;
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        // A null table means the merged table is saved.
        const Table& source = table ? *table : m_table;
        for (const auto& section : source)
        {
            SCO_LOG(kComponent, TRACE) << "Writing Section=" << section.first;
            // Sections and keys come out in std::map order, that is byte order.
            data += "[" + section.first + "]\r\n";
            for (const auto& entry : section.second)
            {
                SCO_LOG(kComponent, TRACE) << "Writing Key=" << entry.first << " with Value=" << entry.second;
                data += entry.first + "=" + entry.second + "\r\n";
            }
        }
    }
    // The text is a snapshot taken under the lock; the file itself is written after the lock is
    // released, so readers are not held up by disk writes.
    return writeFileSafely(path, data);
}

bool ConfigurationFile::createEmptyFile(const std::string& path)
{
    SCO_LOG(kComponent, TRACE) << "Saving file=" << path;
    // With O_EXCL the open fails when the file already exists, so an existing file is never
    // truncated. The mode 0666 is further reduced by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // close runs even when fsync failed, and the result is true only when both succeeded.
    return (::close(fd) == 0) && synced;
}

bool ConfigurationFile::getConfigValue(const std::string& section, const std::string& key, std::string& value)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    const auto found = m_table.find(section);
    if (found == m_table.end())
    {
        return false;
    }
    const auto entry = found->second.find(key);
    if (entry == found->second.end())
    {
        return false;
    }
    value = entry->second;
    return true;
}

bool ConfigurationFile::keyExists(const std::string& section, const std::string& key, const Table* table)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // A null table means the merged table, and holds is called with the lock already taken.
    return holds(table ? *table : m_table, section, key);
}

bool ConfigurationFile::holds(const Table& table, const std::string& section, const std::string& key)
{
    const auto found = table.find(section);
    return found != table.end() && found->second.find(key) != found->second.end();
}

bool ConfigurationFile::setConfigValue(const std::string& section, const std::string& key, const std::string& value,
                                       const std::string& dynamicPath, bool persist)
{
    // These checks keep a stored line reading back as it was written. For example, key "A=B" with
    // value "1" would be written as "A=B=1" and read back as key "A" with value "B=1".
    if (!isStorableName(section) || !isStorableName(key) || !isStorableValue(value))
    {
        return false;
    }
    IoServiceWorkClass* writer = nullptr;
    {
        // The queue takes the write-backs in the order the table took the values.
        std::lock_guard<std::mutex> lock(m_storeMutex);
        // A value that is not persisted lives only in memory, until a loadFile without append
        // clears the table.
        m_table[section][key] = value;
        if (!persist)
        {
            return true;
        }
        // Lock order is m_storeMutex, then m_queueMutex; writeNextWriteBack takes only the queue
        // lock, so no cycle forms.
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        m_writeBacks.push_back(WriteBack{section, key, value, dynamicPath});
        if (!m_writer)
        {
            // Started by the first value to persist: a file that is only read
            // costs no thread.
            m_writer.reset(new IoServiceWorkClass("ConfigurationFile", 1));
        }
        writer = m_writer.get();
    }
    // Posted after the locks are released. Each set posts one task and each task writes the front
    // entry, so if a drain has already emptied the queue the task finds nothing and returns false.
    boost::asio::post(*writer->m_ioService, [this] { writeNextWriteBack(); });
    return true;
}

bool ConfigurationFile::writeNextWriteBack()
{
    // The sequence lock is held from taking an entry until it is written. Without it, a drain on
    // another thread and the worker could each take an entry and write them in the wrong order.
    std::lock_guard<std::mutex> sequence(m_sequenceMutex);
    WriteBack next;
    {
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        if (m_writeBacks.empty())
        {
            return false;
        }
        next = m_writeBacks.front();
        m_writeBacks.pop_front();
    }
    // The queue lock is already released here, so setters can keep queueing during a slow rewrite.
    updateDynamicFile(next.section, next.key, next.value, next.path);
    return true;
}

void ConfigurationFile::drainWriteBacks()
{
    // Runs on the calling thread until the queue is empty; entries queued meanwhile are written
    // too.
    while (writeNextWriteBack())
    {
    }
}

void ConfigurationFile::updateDynamicFile(const std::string& section, const std::string& key,
                                          const std::string& value, const std::string& path)
{
    try
    {
        // Serialises rewrites, so two read-modify-write passes on the same file cannot interleave
        // and lose a key.
        std::lock_guard<std::mutex> writerLock(m_writerMutex);
        Table scratch;
        // Only this file's contents are read, so values that come from other files are not copied
        // into it. Duplicate keys follow applyLines' rule against the merged table.
        if (!parseFile(path, scratch))
        {
            // Rewriting a file that exists but could not be read would drop
            // every other value it holds.
            struct stat info{};
            // Only a file that is missing goes on, with an empty table, so the first persisted
            // value creates the file.
            if (::stat(path.c_str(), &info) == 0 || errno != ENOENT)
            {
                SCO_LOG(kComponent, ERROR) << "Failed to read configuration file " << path
                                           << ", not writing back " << section << "." << key;
                return;
            }
        }
        const auto found = scratch.find(section);
        if (found != scratch.end() && found->second.find(key) != found->second.end())
        {
            // An empty value means removal; a key left with an empty value is never written.
            if (!value.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Updating config value=" << value;
                found->second[key] = value;
            }
            else
            {
                SCO_LOG(kComponent, TRACE) << "Remove config category.key=" << section << "." << key;
                found->second.erase(key);
                if (found->second.empty())
                {
                    SCO_LOG(kComponent, TRACE) << "Remove config category=" << section;
                    scratch.erase(found);
                }
            }
        }
        else if (value.empty())
        {
            // Removing a key the file does not hold leaves the file untouched.
            SCO_LOG(kComponent, TRACE) << "Config NOT modified since category.key=" << section << "." << key
                                       << " doesen't exist";
            return;
        }
        else
        {
            SCO_LOG(kComponent, TRACE) << "Setting new config value=" << value;
            scratch[section][key] = value;
        }
        // Writes only this file's own table, with the one key changed.
        if (!saveFile(path, &scratch))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to write configuration file " << path << " for " << section << "."
                                       << key;
        }
    }
    catch (const std::exception& e)
    {
        // Runs on the worker thread, so every error is caught and logged; the remaining queued
        // write-backs are still processed.
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ConfigurationFile::updateDynamicFile: "
                                   << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ConfigurationFile::updateDynamicFile";
    }
}

bool ConfigurationFile::appendFile(const std::string& path)
{
    std::string content;
    if (!readWholeFile(path, content))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to open file: " << path;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_storeMutex);
    SCO_LOG(kComponent, TRACE) << "Appending file " << path;
    std::string section;
    // Block numbering starts at 1 and carries across sections; only a NUMBER_OF_ key already in
    // the table changes it.
    std::string prefix = "1_";
    std::string blockNumber = "1";
    std::string::size_type begin = 0;
    std::string line;
    while (nextLine(content, begin, line))
    {
        if (readSectionName(line, section))
        {
            SCO_LOG(kComponent, TRACE) << "Parsing for append: Sector=" << line;
            continue;
        }
        const std::string::size_type equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
        {
            logOtherLine("Parsing for append: ", line);
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);

        // Example: the table holds NUMBER_OF_X=2 and the file has NUMBER_OF_X=3. The stored count
        // becomes "5", and later X_ keys get the prefix "5_".
        if (beginsWith(key, "NUMBER_OF_"))
        {
            if (section.empty())
            {
                continue;
            }
            auto& entries = m_table[section];
            const auto stored = entries.find(key);
            if (stored != entries.end())
            {
                const std::string old = stored->second;
                // A count that is not a number adds as 0.
                const std::string sum = std::to_string(leadingInteger(old) + leadingInteger(value));
                stored->second = sum;
                blockNumber = sum;
                prefix = sum + "_";
                SCO_LOG(kComponent, TRACE) << "Parsing for append: enumerated count=" << key
                                           << " Updating Value from=" << old << " to=" << sum;
            }
            else
            {
                // A count seen for the first time is stored as written and leaves the prefix
                // unchanged.
                entries[key] = value;
                SCO_LOG(kComponent, TRACE) << "Parsing for append: enumerated count=" << key
                                           << " Set Value=" << value;
            }
        }
        else if (beginsWith(key, "X_"))
        {
            if (section.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Unable to parse enumerated key since there are no Section parsed";
                continue;
            }
            key = prefix + key.substr(2);
            const std::string::size_type id = key.find("_ID");
            // A renumbered key ending in "_ID" gets the block number as its value; with prefix
            // "5_", X_ID becomes 5_ID=5, whatever the file said.
            if (id != std::string::npos && id + 3 == key.size())
            {
                value = blockNumber;
            }
            auto& entries = m_table[section];
            // An enumerated key already present keeps its stored value, and the file's value is
            // dropped with a warning.
            if (entries.find(key) != entries.end())
            {
                SCO_LOG(kComponent, WARNING) << "Unable to parse enumerated key since it already exists: " << key;
            }
            else
            {
                entries[key] = value;
                SCO_LOG(kComponent, TRACE) << "Parsing for append: enumerated key=" << key << " Set Value=" << value;
            }
        }
        else
        {
            if (section.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Unable to append key since there is no Section parsed";
                continue;
            }
            auto& entries = m_table[section];
            const bool existed = entries.find(key) != entries.end();
            // A plain key overwrites any value merged earlier.
            entries[key] = value;
            SCO_LOG(kComponent, TRACE) << "Parsing for append: Key=" << key
                                       << (existed ? " Updated Value=" : " Set Value=") << value;
        }
    }
    // The result is true even when lines were skipped; only a failed read returns false.
    return true;
}

void ConfigurationFile::LTrim(std::string& text, const std::string& characters)
{
    // When every character is in the set, find_first_not_of gives npos and the whole string is
    // erased.
    text.erase(0, text.find_first_not_of(characters));
}

void ConfigurationFile::RTrim(std::string& text, const std::string& characters)
{
    const std::string::size_type last = text.find_last_not_of(characters);
    // When nothing but trimmed characters is left, the text is cleared from position 0.
    text.erase(last == std::string::npos ? 0 : last + 1);
}

bool ConfigurationFile::isStorableName(const std::string& name)
{
    if (!name.empty() && (name[0] == '[' || name[0] == '#'))
    {
        return false;
    }
    // The length 5 is given so the NUL is part of the set, since a plain literal would stop at it.
    // A key "[S" with the value "]" would be written as "[S=]" and read back as section "S=".
    return name.find_first_of(std::string("=]\r\n\0", 5)) == std::string::npos;
}

bool ConfigurationFile::isStorableValue(const std::string& value)
{
    // '=' is allowed in a value, because only the first '=' of a line splits the key from the
    // value.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace sco
} // namespace zarn
