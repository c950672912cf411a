#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zarn {
namespace sco {

class IoServiceWorkClass;

// The one in-memory store of all configuration values, merged from the INI
// files. One lock guards the merged table for every reader, setter, file read
// and write-back. Values persisted with setConfigValue are written back to
// their file, one rewrite at a time in setting order, on the "ConfigurationFile"
// worker; rewrites still queued at destruction are written before it returns.
class ConfigurationFile
{
public:
    // Section name -> key name -> value; both levels in byte order.
    typedef std::map<std::string, std::map<std::string, std::string>> Table;

    ConfigurationFile();
    virtual ~ConfigurationFile();
    ConfigurationFile(const ConfigurationFile&) = delete;
    ConfigurationFile& operator=(const ConfigurationFile&) = delete;

    // Without append the merged table is emptied first.
    bool loadFile(const std::string& path, bool append);
    // False, and the target untouched, when the file cannot be read.
    bool parseFile(const std::string& path, Table& target);
    // Writes the table (null: the merged table) sorted, with CR LF line ends,
    // through a temporary file that replaces the target only when complete.
    bool saveFile(const std::string& path, const Table* table = nullptr);
    bool getConfigValue(const std::string& section, const std::string& key, std::string& value);
    bool keyExists(const std::string& section, const std::string& key, const Table* table = nullptr);
    // False, and nothing stored, for a name or value the files cannot hold
    // (see isStorableName and isStorableValue).
    bool setConfigValue(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& dynamicPath, bool persist);
    // Rewrites one key of the file; an empty value removes the key (and its
    // section when it was the last).
    void updateDynamicFile(const std::string& section, const std::string& key, const std::string& value,
                           const std::string& path);
    // Creates a missing file empty; fails, touching nothing, when it exists.
    bool createEmptyFile(const std::string& path);
    // Merges one more file, renumbering its enumerated "X_" keys after the
    // blocks already counted by the matching "NUMBER_OF_" key.
    bool appendFile(const std::string& path);
    // Writes every write-back still queued, on the calling thread.
    void drainWriteBacks();

    static void LTrim(std::string& text, const std::string& characters);
    static void RTrim(std::string& text, const std::string& characters);

    // A section or key name is refused when it holds '=', ']', CR, LF or NUL or
    // begins with '[' or '#'; a value when it holds CR, LF or NUL.
    static bool isStorableName(const std::string& name);
    static bool isStorableValue(const std::string& value);

private:
    struct WriteBack
    {
        std::string section;
        std::string key;
        std::string value;
        std::string path;
    };

    static bool holds(const Table& table, const std::string& section, const std::string& key);
    bool writeNextWriteBack();
    void applyLines(const std::string& content, Table& target);

    Table m_table;
    std::mutex m_storeMutex;    // guards m_table and the order of m_writeBacks
    std::mutex m_writerMutex;   // one rewrite of a dynamic file at a time
    std::mutex m_sequenceMutex; // takes and writes the queued write-backs in order
    std::mutex m_queueMutex;    // guards m_writeBacks
    std::deque<WriteBack> m_writeBacks;
    std::unique_ptr<IoServiceWorkClass> m_writer;
};

} // namespace sco
} // namespace zarn
