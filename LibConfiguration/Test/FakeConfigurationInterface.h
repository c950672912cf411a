/*
 * A configuration double that answers reads from a map keyed by category and name. The int, uint64
 * and double getters convert stored text with std::stoi, std::stoull and std::stod, which throw on
 * text that is not a number instead of returning the default. Column getters ignore the map and
 * always return the default. Every setter and file operation returns false and stores nothing.
 */
#pragma once

// Test helper: a configuration that answers from a map of (section, key) to
// text and the caller's default for every other key; every setter and file
// operation is refused.

#include <map>
#include <string>
#include <utility>

#include "LibConfiguration/Source/ConfigurationInterface.h"

namespace zarn {
namespace sco {
namespace test {

class FakeConfigurationInterface : public ConfigurationInterface
{
public:
    // A second call with the same section and key replaces the earlier text.
    void set(const std::string& section, const std::string& key, const std::string& value)
    {
        m_values[{section, key}] = value;
    }

    bool keyExists(const ConfigurationKey& key) override { return find(key) != nullptr; }
    int getValue(const ConfigurationKey& key, const int& defaultValue) override
    {
        const std::string* value = find(key);
        return value ? std::stoi(*value) : defaultValue;
    }
    uint64_t getValue(const ConfigurationKey& key, const uint64_t& defaultValue) override
    {
        const std::string* value = find(key);
        return value ? std::stoull(*value) : defaultValue;
    }
    double getValue(const ConfigurationKey& key, const double& defaultValue) override
    {
        const std::string* value = find(key);
        return value ? std::stod(*value) : defaultValue;
    }
    std::string getValue(const ConfigurationKey& key, const std::string& defaultValue) override
    {
        const std::string* value = find(key);
        return value ? *value : defaultValue;
    }
    bool setValue(const ConfigurationKey&, const int&, bool) override { return false; }
    bool setValue(const ConfigurationKey&, const int64_t&, bool) override { return false; }
    bool setValue(const ConfigurationKey&, const double&, bool) override { return false; }
    bool setValue(const ConfigurationKey&, const std::string&, bool) override { return false; }
    int getValueColumn(const ConfigurationKey&, const unsigned&, const int& defaultValue) override
    {
        return defaultValue;
    }
    uint64_t getValueColumn(const ConfigurationKey&, const unsigned&, const uint64_t& defaultValue) override
    {
        return defaultValue;
    }
    double getValueColumn(const ConfigurationKey&, const unsigned&, const double& defaultValue) override
    {
        return defaultValue;
    }
    std::string getValueColumn(const ConfigurationKey&, const unsigned&, const std::string& defaultValue) override
    {
        return defaultValue;
    }
    bool setValueColumn(const ConfigurationKey&, const unsigned&, const std::string&) override { return false; }
    bool appendConfigFile(const std::string&) override { return false; }
    bool saveCurrentConfig(const std::string&) override { return false; }

private:
    // The pointer refers into m_values and stays valid as long as that entry is not erased;
    // nullptr means the caller's default applies.
    const std::string* find(const ConfigurationKey& key) const
    {
        const auto it = m_values.find({key.getCategory(), key.getName()});
        return it == m_values.end() ? nullptr : &it->second;
    }

    std::map<std::pair<std::string, std::string>, std::string> m_values;
};

} // namespace test
} // namespace sco
} // namespace zarn
