#pragma once

#include <map>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// The message types of the protocol and the interface versions of each. Built
// during static initialisation, read-only afterwards: every thread reads it
// without a lock.
class XMLDefs
{
public:
#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) static const std::string constant;
#define SCO_MESSAGE_TYPE_XML(accessor, constant, text, versions) static const std::string constant;
#define SCO_MESSAGE_TYPE_NO_ACCESSOR(constant, text, versions) static const std::string constant;
#include "LibSCOExtMessages/Source/MessageTypeList.def"

    // Type text -> ascending interface versions in which its format was defined
    // or changed. Types without versions have no entry.
    static const std::map<std::string, std::vector<float>> m_messVersions;
};

} // namespace sco
} // namespace zarn
