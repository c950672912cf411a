#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "LibConfiguration/Source/ConfigurationFile.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"

namespace zarn {
namespace sco {

// ConfigurationInterface over the INI files of one configuration directory:
// "config.ini" (in test mode "config_test.ini"), "config_custom.ini", the
// hardware file named by CONFIG/DATA_DIRECTORY and CONFIG/CONFIG_HW_FILENAME,
// and "config_dynamic.ini", later files overriding earlier ones. In test mode
// the customer and dynamic files are skipped and persisted values go to
// "config_test.ini" itself.
class ConfigurationImplementation : public ConfigurationInterface
{
public:
    explicit ConfigurationImplementation(bool testMode);
    ~ConfigurationImplementation() override;
    ConfigurationImplementation(const ConfigurationImplementation&) = delete;
    ConfigurationImplementation& operator=(const ConfigurationImplementation&) = delete;

    bool keyExists(const ConfigurationKey& key) override;
    int getValue(const ConfigurationKey& key, const int& defaultValue) override;
    uint64_t getValue(const ConfigurationKey& key, const uint64_t& defaultValue) override;
    double getValue(const ConfigurationKey& key, const double& defaultValue) override;
    std::string getValue(const ConfigurationKey& key, const std::string& defaultValue) override;
    bool setValue(const ConfigurationKey& key, const int& value, bool persist) override;
    bool setValue(const ConfigurationKey& key, const int64_t& value, bool persist) override;
    bool setValue(const ConfigurationKey& key, const double& value, bool persist) override;
    bool setValue(const ConfigurationKey& key, const std::string& value, bool persist) override;
    int getValueColumn(const ConfigurationKey& key, const unsigned& column, const int& defaultValue) override;
    uint64_t getValueColumn(const ConfigurationKey& key, const unsigned& column,
                            const uint64_t& defaultValue) override;
    double getValueColumn(const ConfigurationKey& key, const unsigned& column, const double& defaultValue) override;
    std::string getValueColumn(const ConfigurationKey& key, const unsigned& column,
                               const std::string& defaultValue) override;
    bool setValueColumn(const ConfigurationKey& key, const unsigned& column, const std::string& value) override;
    bool appendConfigFile(const std::string& path) override;
    bool saveCurrentConfig(const std::string& path) override;
    std::string getConfigDirectory() override;

    // Loads the files again from the stored directory.
    virtual bool init();
    // A non-empty directory or main file name replaces the stored one; then
    // loads the files. True when the main file was read (or created).
    bool init(const std::string& directory, const std::string& mainFileName);
    // Writes the persisted values still waiting for the writer.
    void flushWriteBacks();
    std::string getFullConfigPath(const std::string& name) const;

    // The text a double setter stores: the shortest that reads back equal.
    static std::string formatDouble(double value);

private:
    bool openIniFile();
    bool readValue(const ConfigurationKey& key, std::string& value);
    bool writeValue(const ConfigurationKey& key, const std::string& value, bool persist);
    template <typename T>
    T getIniValue(const ConfigurationKey& key, const T& defaultValue);
    template <typename T>
    T getIniValueColumn(const ConfigurationKey& key, const unsigned& column, const T& defaultValue);
    bool readColumn(const ConfigurationKey& key, const unsigned& column, std::string& text);

    const bool m_testMode;
    std::mutex m_mutex;
    ConfigurationFile m_file;
    std::string m_configDirectory;
    const std::string m_mainConfigFileName;
    const std::string m_testConfigFileName;
    const std::string m_dynamicConfigFileName;
    const std::string m_customConfigFileName;
    std::string m_mainFileName;
};

} // namespace sco
} // namespace zarn
