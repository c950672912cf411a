/*
 * Gives typed access to configuration keys over one ConfigurationFile. openIniFile builds the
 * merged table in a fixed order: the main (or test) file, the custom file, the hardware file named
 * by the values loaded so far, then the dynamic file. A later file overwrites earlier files for
 * the keys they share. Getters read the stored text under m_mutex and parse it, falling back to
 * the default with a warning. Setters format the value and store it, persisting to the dynamic
 * file, or in test mode to the test file. Column accessors treat a value as '|'-separated fields.
 */
#include "LibConfiguration/Source/ConfigurationImplementation.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ControlCharacter.h"
#include "LibUtilities/Source/SafeFile.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "ConfigurationImplementation";
const char* const kWhiteSpace = " \t\r\n\f\v";
const char* const kDefaultDataDirectory = "/home/sco/data/";
const char* const kDefaultHardwareFileName = "config_hw.ini";

std::string joinPath(const std::string& directory, const std::string& name)
{
    // ("../cfg/", "a.ini") gives "../cfg/a.ini", ("/d", "a") gives "/d/a", and an absolute name
    // such as "/abs" is returned as is.
    if (directory.empty() || (!name.empty() && name[0] == '/'))
    {
        return name;
    }
    if (directory.back() == '/')
    {
        return directory + name;
    }
    return directory + "/" + name;
}

std::vector<std::string> splitColumns(const std::string& text)
{
    // The result always holds at least one column: "" gives one empty column, and "a|b|" gives
    // "a", "b" and "".
    std::vector<std::string> columns;
    std::string::size_type begin = 0;
    for (;;)
    {
        const std::string::size_type bar = text.find('|', begin);
        if (bar == std::string::npos)
        {
            columns.push_back(text.substr(begin));
            return columns;
        }
        columns.push_back(text.substr(begin, bar - begin));
        begin = bar + 1;
    }
}

std::string trimmed(std::string text)
{
    // Trims the full white-space set at both ends, unlike the file parser, which keeps trailing
    // blanks.
    ConfigurationFile::RTrim(text, kWhiteSpace);
    ConfigurationFile::LTrim(text, kWhiteSpace);
    return text;
}

// Names as they may appear in a log line: control characters shown as '?'.
std::string printable(std::string text)
{
    for (char& c : text)
    {
        // Each control character becomes '?', so a name cannot break the log line it is written
        // into.
        if (isControlCharacter(c))
        {
            c = '?';
        }
    }
    return text;
}

// Numbers are read as formatted stream extraction reads them: leading white
// space skipped, reading stops at the first character that cannot continue the
// number. No number, or one out of the type's range, is refused.
bool parseNumber(const std::string& text, int& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long long wide = 0;
    // "12abc" gives 12. "3000000000" fits in long long but exceeds INT_MAX, so it is refused and
    // the caller keeps its default.
    if (!(in >> wide) || wide < INT_MIN || wide > INT_MAX)
    {
        return false;
    }
    value = static_cast<int>(wide);
    return true;
}

bool parseNumber(const std::string& text, uint64_t& value)
{
    // Extraction would wrap "-1" around to the largest value.
    const std::string::size_type first = text.find_first_not_of(kWhiteSpace);
    if (first != std::string::npos && text[first] == '-')
    {
        return false;
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    unsigned long long wide = 0;
    if (!(in >> wide))
    {
        return false;
    }
    value = static_cast<uint64_t>(wide);
    return true;
}

bool parseNumber(const std::string& text, double& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double read = 0.0;
    // Accepts exponent forms, so "1e3" reads as 1000.
    if (!(in >> read))
    {
        return false;
    }
    value = read;
    return true;
}

} // namespace

// m_mainFileName is initialised from two other members, so they must be declared before it in the
// class, since members are initialised in declaration order.
ConfigurationImplementation::ConfigurationImplementation(bool testMode)
    : m_testMode(testMode)
    , m_configDirectory("../cfg/")
    , m_mainConfigFileName("config.ini")
    , m_testConfigFileName("config_test.ini")
    , m_dynamicConfigFileName("config_dynamic.ini")
    , m_customConfigFileName("config_custom.ini")
    , m_mainFileName(testMode ? m_testConfigFileName : m_mainConfigFileName)
{
    SCO_LOG(kComponent, TRACE) << "Constructor";
}

ConfigurationImplementation::~ConfigurationImplementation()
{
    // Catches everything so that logging cannot throw out of the destructor.
    try
    {
        SCO_LOG(kComponent, TRACE) << "Destructor";
    }
    catch (...)
    {
    }
}

bool ConfigurationImplementation::init()
{
    return openIniFile();
}

bool ConfigurationImplementation::init(const std::string& directory, const std::string& mainFileName)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Empty arguments keep the current values, so init with "" and "" reloads the same files.
        if (!directory.empty())
        {
            m_configDirectory = directory;
        }
        if (!mainFileName.empty())
        {
            m_mainFileName = mainFileName;
        }
    }
    // The lock is released first, because openIniFile takes the same non-recursive mutex.
    return openIniFile();
}

void ConfigurationImplementation::flushWriteBacks()
{
    m_file.drainWriteBacks();
}

std::string ConfigurationImplementation::getConfigDirectory()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configDirectory;
}

std::string ConfigurationImplementation::getFullConfigPath(const std::string& name) const
{
    // Takes no lock itself, so callers must already hold m_mutex, as openIniFile and writeValue
    // do.
    return joinPath(m_configDirectory, name);
}

bool ConfigurationImplementation::openIniFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);

    // A write-back cut short leaves its temporary file, which the next write
    // of that file would only replace: of either mode, as a pass of the other
    // mode may have left it.
    removeLeftTemporary(getFullConfigPath(m_dynamicConfigFileName));
    removeLeftTemporary(getFullConfigPath(m_testConfigFileName));

    const std::string mainPath = getFullConfigPath(m_mainFileName);
    SCO_LOG(kComponent, TRACE) << "Open configuration file " << mainPath;
    // A load without append clears the merged table, so a reload drops values that were only set
    // in memory.
    bool result = m_file.loadFile(mainPath, false);
    if (!result)
    {
        // Only a missing file is created: one that exists but cannot be read
        // keeps its contents and the load fails.
        struct stat info{};
        // A stat failure with any error other than ENOENT counts as existing, so that file is not
        // overwritten and the error branch is taken.
        const bool missing = ::stat(mainPath.c_str(), &info) != 0 && errno == ENOENT;
        if (missing && m_testMode)
        {
            // The caller leaves test mode; an empty test file would end every later test start.
            SCO_LOG(kComponent, DEBUG) << "Test configuration file " << mainPath << " does not exist";
        }
        else if (missing)
        {
            SCO_LOG(kComponent, TRACE) << "File did not exist. Creating a new one.";
            if (m_file.createEmptyFile(mainPath))
            {
                SCO_LOG(kComponent, TRACE) << "File created. Loading it.";
                result = m_file.loadFile(mainPath, false);
                if (!result)
                {
                    SCO_LOG(kComponent, ERROR) << "Failed to open empty configuration file " << mainPath;
                }
            }
            else
            {
                SCO_LOG(kComponent, ERROR) << "Failed to write empty configuration file " << mainPath;
            }
        }
        else
        {
            SCO_LOG(kComponent, ERROR) << "Failed to read configuration file " << mainPath
                                       << ", leaving it unchanged";
        }
    }

    // The custom file is merged only outside test mode, and a missing custom file is skipped
    // without a log line.
    if (!m_testMode)
    {
        const std::string customPath = getFullConfigPath(m_customConfigFileName);
        if (m_file.loadFile(customPath, true))
        {
            SCO_LOG(kComponent, TRACE) << "Opened customer specific configuration file " << customPath;
        }
    }

    std::string dataDirectory = kDefaultDataDirectory;
    // Read from what has been merged so far (the main and custom files), so these two values
    // cannot come from the hardware or dynamic file.
    if (!m_file.getConfigValue("CONFIG", "DATA_DIRECTORY", dataDirectory))
    {
        SCO_LOG(kComponent, TRACE) << "Failed to read configuration value " << "CONFIG" << "." << "DATA_DIRECTORY. "
                                   << " Using default value: " << dataDirectory;
    }
    std::string hardwareFileName = kDefaultHardwareFileName;
    if (!m_file.getConfigValue("CONFIG", "CONFIG_HW_FILENAME", hardwareFileName))
    {
        SCO_LOG(kComponent, TRACE) << "Failed to read configuration value " << "CONFIG" << "."
                                   << "CONFIG_HW_FILENAME." << " Using default value: " << hardwareFileName;
    }
    // A hardware file name that begins with '/' ignores the data directory.
    const std::string hardwarePath = joinPath(dataDirectory, hardwareFileName);
    if (m_file.loadFile(hardwarePath, true))
    {
        SCO_LOG(kComponent, TRACE) << "Opened hardware specific configuration file " << hardwarePath;
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "Failed to open hardware specific configuration file " << hardwarePath;
    }

    // The dynamic file is merged last, so values persisted earlier overwrite every other file on
    // each reload.
    if (!m_testMode)
    {
        const std::string dynamicPath = getFullConfigPath(m_dynamicConfigFileName);
        if (m_file.loadFile(dynamicPath, true))
        {
            SCO_LOG(kComponent, TRACE) << "Opened dynamic configuration file " << dynamicPath;
        }
    }
    // Only the main file decides the result; failures of the other files are logged and do not
    // fail init.
    return result;
}

bool ConfigurationImplementation::readValue(const ConfigurationKey& key, std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.getConfigValue(key.getCategory(), key.getName(), value);
}

bool ConfigurationImplementation::writeValue(const ConfigurationKey& key, const std::string& value, bool persist)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // In test mode this is, unless init named another main file, the same file that was loaded as
    // the main file.
    const std::string dynamicPath =
        getFullConfigPath(m_testMode ? m_testConfigFileName : m_dynamicConfigFileName);
    return m_file.setConfigValue(key.getCategory(), key.getName(), value, dynamicPath, persist);
}

bool ConfigurationImplementation::keyExists(const ConfigurationKey& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.keyExists(key.getCategory(), key.getName());
}

template <typename T>
T ConfigurationImplementation::getIniValue(const ConfigurationKey& key, const T& defaultValue)
{
    std::string text;
    if (!readValue(key, text))
    {
        // A missing key gives the default, and so does a stored value that does not parse.
        SCO_LOG(kComponent, WARNING) << "Failed to read configuration value " << peerLogText(key.getCategory()) << "."
                                     << peerLogText(key.getName());
        return defaultValue;
    }
    // parseNumber writes value only on success, and T must be int, uint64_t or double, the types
    // it has overloads for.
    T value = defaultValue;
    if (!parseNumber(text, value))
    {
        SCO_LOG(kComponent, WARNING) << "Invalid number in configuration value " << peerLogText(key.getCategory())
                                     << "." << peerLogText(key.getName()) << ". Using default value: " << defaultValue;
        return defaultValue;
    }
    SCO_LOG(kComponent, TRACE) << "Read configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " = " << value;
    return value;
}

int ConfigurationImplementation::getValue(const ConfigurationKey& key, const int& defaultValue)
{
    return getIniValue(key, defaultValue);
}

uint64_t ConfigurationImplementation::getValue(const ConfigurationKey& key, const uint64_t& defaultValue)
{
    return getIniValue(key, defaultValue);
}

double ConfigurationImplementation::getValue(const ConfigurationKey& key, const double& defaultValue)
{
    return getIniValue(key, defaultValue);
}

std::string ConfigurationImplementation::getValue(const ConfigurationKey& key, const std::string& defaultValue)
{
    std::string text;
    if (!readValue(key, text))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to read configuration value " << peerLogText(key.getCategory()) << "."
                                     << peerLogText(key.getName());
        return defaultValue;
    }
    SCO_LOG(kComponent, TRACE) << "Read configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " = " << peerLogText(text);
    // The stored text is returned as is, including any trailing blanks the file parser kept.
    return text;
}

bool ConfigurationImplementation::setValue(const ConfigurationKey& key, const int& value, bool persist)
{
    return setValue(key, std::to_string(value), persist);
}

bool ConfigurationImplementation::setValue(const ConfigurationKey& key, const int64_t& value, bool persist)
{
    return setValue(key, std::to_string(value), persist);
}

bool ConfigurationImplementation::setValue(const ConfigurationKey& key, const double& value, bool persist)
{
    // formatDouble is used so that the stored text reads back as exactly the same double.
    return setValue(key, formatDouble(value), persist);
}

bool ConfigurationImplementation::setValue(const ConfigurationKey& key, const std::string& value, bool persist)
{
    // The only failure is a name or value that ConfigurationFile refuses to store.
    if (!writeValue(key, value, persist))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to write configuration value " << printable(key.getCategory())
                                     << "." << printable(key.getName())
                                     << ": the configuration files cannot hold this name or value";
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Write configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " = " << value;
    return true;
}

std::string ConfigurationImplementation::formatDouble(double value)
{
    // Fewest digits that read back equal, preferring the plain form to the
    // exponent form ("100", not "1e+02"), so integer getters read it too.
    std::string exponentForm;
    std::string text;
    // Examples: 0.1 gives "0.1" at precision 1. 100 gives "1e+02" at precision 1, which is kept
    // aside, then "100" at precision 3, which is returned. 1e20 never loses its exponent, so
    // "1e+20" is returned.
    for (int precision = 1; precision <= 17; ++precision)
    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::setprecision(precision) << value;
        text = out.str();
        double back = 0.0;
        if (!parseNumber(text, back) || back != value)
        {
            continue;
        }
        if (text.find('e') == std::string::npos)
        {
            return text;
        }
        if (exponentForm.empty())
        {
            exponentForm = text;
        }
    }
    // NaN never compares equal, so no precision matches and the 17-digit text is returned.
    return exponentForm.empty() ? text : exponentForm;
}

bool ConfigurationImplementation::readColumn(const ConfigurationKey& key, const unsigned& column, std::string& text)
{
    std::string stored;
    if (!readValue(key, stored))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to read configuration value " << peerLogText(key.getCategory()) << "."
                                     << peerLogText(key.getName());
        return false;
    }
    // Columns count from 0: stored "a | b" splits into "a " and " b", and column 1 reads as "b"
    // after trimming.
    const std::vector<std::string> columns = splitColumns(stored);
    if (column >= columns.size())
    {
        // columns always has at least one element, so size() - 1 cannot wrap here.
        SCO_LOG(kComponent, WARNING) << "Invalid column specified: " << column << ". Should be between 0 and "
                                     << (columns.size() - 1);
        return false;
    }
    text = trimmed(columns[column]);
    return true;
}

template <typename T>
T ConfigurationImplementation::getIniValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                 const T& defaultValue)
{
    std::string text;
    if (!readColumn(key, column, text))
    {
        return defaultValue;
    }
    T value = defaultValue;
    if (!parseNumber(text, value))
    {
        SCO_LOG(kComponent, WARNING) << "Invalid number in configuration value " << peerLogText(key.getCategory())
                                     << "." << peerLogText(key.getName()) << " column " << column
                                     << ". Using default value: " << defaultValue;
        return defaultValue;
    }
    SCO_LOG(kComponent, TRACE) << "Read configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " column " << column << " = " << value;
    return value;
}

int ConfigurationImplementation::getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                const int& defaultValue)
{
    return getIniValueColumn(key, column, defaultValue);
}

uint64_t ConfigurationImplementation::getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                     const uint64_t& defaultValue)
{
    return getIniValueColumn(key, column, defaultValue);
}

double ConfigurationImplementation::getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                   const double& defaultValue)
{
    return getIniValueColumn(key, column, defaultValue);
}

std::string ConfigurationImplementation::getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                        const std::string& defaultValue)
{
    std::string text;
    if (!readColumn(key, column, text))
    {
        return defaultValue;
    }
    SCO_LOG(kComponent, TRACE) << "Read configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " column " << column << " = " << peerLogText(text);
    return text;
}

bool ConfigurationImplementation::setValueColumn(const ConfigurationKey& key, const unsigned& column,
                                                 const std::string& value)
{
    std::string stored;
    if (!readValue(key, stored))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to read configuration value " << peerLogText(key.getCategory()) << "."
                                     << peerLogText(key.getName());
        return false;
    }
    std::vector<std::string> columns = splitColumns(stored);
    if (column >= columns.size())
    {
        SCO_LOG(kComponent, WARNING) << "Invalid column specified: " << column << ". Should be between 0 and "
                                     << (columns.size() - 1);
        return false;
    }
    // Only the written column is rewritten, padded with one blank on each side; the other columns
    // keep their stored text. Setting column 1 of "a|b|c" to "x" stores "a| x |c".
    columns[column] = " " + trimmed(value) + " ";
    std::string joined;
    for (std::vector<std::string>::size_type i = 0; i < columns.size(); ++i)
    {
        if (i > 0)
        {
            joined += "|";
        }
        joined += columns[i];
    }
    // A column change is always persisted to the dynamic file, or to the test file in test mode.
    if (!writeValue(key, joined, true))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to write configuration value " << printable(key.getCategory())
                                     << "." << printable(key.getName())
                                     << ": the configuration files cannot hold this name or value";
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Write configuration value " << peerLogText(key.getCategory()) << "."
                               << peerLogText(key.getName()) << " = " << joined;
    return true;
}

bool ConfigurationImplementation::appendConfigFile(const std::string& path)
{
    // Merged without m_mutex, into the same table that loads and reloads use.
    return m_file.appendFile(path);
}

bool ConfigurationImplementation::saveCurrentConfig(const std::string& path)
{
    // Saves the whole merged table, including values never persisted, to the given path.
    return m_file.saveFile(path);
}

} // namespace sco
} // namespace zarn
