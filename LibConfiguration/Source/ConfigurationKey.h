/*
 * A plain value of two strings, category and name, both empty when default-constructed and each
 * replaceable through its setter; the getters hand out references that change when the matching
 * setter is called.
 */
#pragma once

#include <string>

namespace zarn {
namespace sco {

// Names one INI value: (section, key).
class ConfigurationKey
{
public:
    ConfigurationKey() = default;
    ConfigurationKey(const std::string& category, const std::string& name) : m_category(category), m_name(name) {}
    virtual ~ConfigurationKey() = default;

    const std::string& getCategory() const { return m_category; }
    const std::string& getName() const { return m_name; }
    void setCategory(const std::string& category) { m_category = category; }
    void setName(const std::string& name) { m_name = name; }

private:
    std::string m_category;
    std::string m_name;
};

} // namespace sco
} // namespace zarn
