#pragma once

#include <cstdint>
#include <string>

#include "LibConfiguration/Source/ConfigurationKey.h"

namespace zarn {
namespace sco {

// Typed look-up by (section, key) with the caller's default, typed setters with
// a persist flag (persisted values are written back to "config_dynamic.ini"),
// and access to single columns of '|'-separated values.
class ConfigurationInterface
{
public:
    virtual ~ConfigurationInterface() = default;

    virtual bool keyExists(const ConfigurationKey& key) = 0;
    virtual int getValue(const ConfigurationKey& key, const int& defaultValue) = 0;
    virtual uint64_t getValue(const ConfigurationKey& key, const uint64_t& defaultValue) = 0;
    virtual double getValue(const ConfigurationKey& key, const double& defaultValue) = 0;
    virtual std::string getValue(const ConfigurationKey& key, const std::string& defaultValue) = 0;
    virtual bool setValue(const ConfigurationKey& key, const int& value, bool persist) = 0;
    virtual bool setValue(const ConfigurationKey& key, const int64_t& value, bool persist) = 0;
    virtual bool setValue(const ConfigurationKey& key, const double& value, bool persist) = 0;
    virtual bool setValue(const ConfigurationKey& key, const std::string& value, bool persist) = 0;
    virtual int getValueColumn(const ConfigurationKey& key, const unsigned& column, const int& defaultValue) = 0;
    virtual uint64_t getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                    const uint64_t& defaultValue) = 0;
    virtual double getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                  const double& defaultValue) = 0;
    virtual std::string getValueColumn(const ConfigurationKey& key, const unsigned& column,
                                       const std::string& defaultValue) = 0;
    virtual bool setValueColumn(const ConfigurationKey& key, const unsigned& column, const std::string& value) = 0;
    virtual bool appendConfigFile(const std::string& path) = 0;
    virtual bool saveCurrentConfig(const std::string& path) = 0;
    // The folder the configuration files came from; empty when there is none.
    virtual std::string getConfigDirectory() { return std::string(); }
};

} // namespace sco
} // namespace zarn
