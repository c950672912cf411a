#include "LibSCOExtMessages/Source/XMLDefs.h"

#include <utility>

namespace zarn {
namespace sco {

// Defined in list order, so the map below is built after every constant.
#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) const std::string XMLDefs::constant = text;
#define SCO_MESSAGE_TYPE_XML(accessor, constant, text, versions) const std::string XMLDefs::constant = text;
#define SCO_MESSAGE_TYPE_NO_ACCESSOR(constant, text, versions) const std::string XMLDefs::constant = text;
#include "LibSCOExtMessages/Source/MessageTypeList.def"

namespace {

std::map<std::string, std::vector<float>> buildVersionTable()
{
    const std::pair<const std::string*, std::vector<float>> pairs[] = {
#define SCO_VERSIONS(...)                                                                                              \
    std::vector<float>                                                                                                 \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    }
#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) {&XMLDefs::constant, versions},
#define SCO_MESSAGE_TYPE_XML(accessor, constant, text, versions) {&XMLDefs::constant, versions},
#define SCO_MESSAGE_TYPE_NO_ACCESSOR(constant, text, versions) {&XMLDefs::constant, versions},
#include "LibSCOExtMessages/Source/MessageTypeList.def"
#undef SCO_VERSIONS
    };
    std::map<std::string, std::vector<float>> table;
    for (const auto& entry : pairs)
    {
        // A type without versions cannot be read or written. When two
        // constants hold one text, the first pair wins.
        if (!entry.second.empty())
        {
            table.emplace(*entry.first, entry.second);
        }
    }
    return table;
}

} // namespace

const std::map<std::string, std::vector<float>> XMLDefs::m_messVersions = buildVersionTable();

} // namespace sco
} // namespace zarn
