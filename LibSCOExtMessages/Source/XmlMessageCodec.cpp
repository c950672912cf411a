// Reader and writer of XmlMessage: the bytes on the wire and the interface
// version rules.
#include "LibSCOExtMessages/Source/XmlMessage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/InterfaceVersions.h"
#include "LibSCOExtMessages/Source/XMLDefs.h"
#include "LibSCOExtMessages/Source/XmlElementPaths.h"
#include "LibSCOExtMessages/Source/XmlNestingDepth.h"

namespace zarn {
namespace sco {
namespace pos {

namespace pt = boost::property_tree;

// The statement macro itself drops a statement below the report level before
// any of its text is built.
#define XML_LOG(level) SCO_LOG("XmlMessage", level)

namespace {

// Our documents nest five levels; anything far deeper is refused before the
// recursive XML reader sees it.
const std::size_t kMaxNestingDepth = 64;

// Puts an interface version into the document: fixed-point, one decimal.
struct myVersionTranslator
{
    typedef std::string internal_type;
    typedef float external_type;

    boost::optional<float> get_value(const std::string& text) const
    {
        try
        {
            return boost::lexical_cast<float>(text);
        }
        catch (const boost::bad_lexical_cast&)
        {
            return boost::none;
        }
    }

    // Fixed-point, one decimal, as a stream with those settings writes it.
    // The texts of the listed versions are made once.
    boost::optional<std::string> put_value(float version) const
    {
        static const std::vector<std::pair<float, std::string>> listed = [] {
            std::vector<std::pair<float, std::string>> texts;
            for (const float v : apiVersions)
            {
                texts.emplace_back(v, format(v));
            }
            return texts;
        }();
        for (const auto& entry : listed)
        {
            if (entry.first == version)
            {
                return entry.second;
            }
        }
        return format(version);
    }

    static std::string format(float version)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(version));
        return std::string(text);
    }
};

// Serialises every document that any link writes, from stamping to flush.
// Kept: writing stamps the header into the message's own document, and one
// message may be written by several links at once (a copy sent to each is not
// what they do); the lock also keeps two documents written to one stream from
// interleaving.
std::mutex& writerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The XML library's reader (read_xml with trim_whitespace: same tree, same
// errors), fed from the text itself: its own entry point takes a stream and
// grows its buffer a byte at a time; here the text is copied into the
// reader's buffer once, at its size. Unlike read_xml it checks that every end
// tag closes the element it ends: a document that is not well-formed is
// refused, not read.
void readXmlText(const std::string& text, pt::ptree& tree)
{
    namespace rx = pt::detail::rapidxml;
    std::vector<char> buffer;
    buffer.reserve(text.size() + 1);
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    try
    {
        rx::xml_document<char> document;
        document.parse<rx::parse_normalize_whitespace | rx::parse_trim_whitespace | rx::parse_comment_nodes |
                       rx::parse_validate_closing_tags>(buffer.data());
        pt::ptree local;
        for (rx::xml_node<char>* child = document.first_node(); child; child = child->next_sibling())
        {
            pt::xml_parser::read_xml_node(child, local, pt::xml_parser::trim_whitespace);
        }
        tree.swap(local);
    }
    catch (rx::parse_error& e)
    {
        const long line = static_cast<long>(std::count(buffer.data(), e.where<char>(), '\n') + 1);
        BOOST_PROPERTY_TREE_THROW(pt::xml_parser_error(e.what(), std::string(), line));
    }
}

// A dotted element path split into its names once, walked with the tree's own
// child look-up: what get_child and put do, without parsing the path for
// every message.
struct ElementPath
{
    explicit ElementPath(const std::string& dotted) : text(dotted)
    {
        std::string::size_type begin = 0;
        for (;;)
        {
            const std::string::size_type dot = dotted.find('.', begin);
            names.push_back(dotted.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
            if (dot == std::string::npos)
            {
                break;
            }
            begin = dot + 1;
        }
    }

    const std::string text;
    std::vector<std::string> names;
};

struct HeaderPaths
{
    ElementPath root{SCO_element};
    ElementPath message{message_element};
    ElementPath version{version_element};
    ElementPath response{response_element};
    ElementPath responseId{response_id_element};
    ElementPath result{result_element};
    ElementPath messageId{message_id_element};
    ElementPath refId{message_ref_id_element};
    ElementPath type{type_element};
};

const HeaderPaths& headerPaths()
{
    static const HeaderPaths paths;
    return paths;
}

// The element at the path, or null (get_child_optional).
const pt::ptree* findElement(const pt::ptree& tree, const ElementPath& path)
{
    const pt::ptree* node = &tree;
    for (const std::string& name : path.names)
    {
        const auto it = node->find(name);
        if (it == node->not_found())
        {
            return nullptr;
        }
        node = &it->second;
    }
    return node;
}

// The element at the path below `node`, which is the element at its first
// `depth` names; missing ones are appended on the way (put).
pt::ptree& elementAt(pt::ptree& node, const ElementPath& path, std::size_t depth = 0)
{
    pt::ptree* at = &node;
    for (std::size_t i = depth; i < path.names.size(); ++i)
    {
        const std::string& name = path.names[i];
        const auto it = at->find(name);
        at = it == at->not_found() ? &at->push_back(std::make_pair(name, pt::ptree()))->second : &it->second;
    }
    return *at;
}

// The element's text as the tree's get<std::string> gives it; a missing
// element raises the tree's own path error.
const std::string& textAt(const pt::ptree& tree, const ElementPath& path)
{
    const pt::ptree* node = findElement(tree, path);
    return node ? node->data() : tree.get_child(path.text).data();
}

// An int as the tree's stream conversion reads it. Plain decimal digits,
// which every header carries, are converted here; anything else goes through
// the tree's conversion, with its errors.
int intValue(const pt::ptree& node)
{
    const std::string& text = node.data();
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digits = text.size() - sign;
    if (digits == 0 || digits > 9)
    {
        return node.get_value<int>();
    }
    int value = 0;
    for (std::size_t i = sign; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            return node.get_value<int>();
        }
        value = value * 10 + (text[i] - '0');
    }
    return sign ? -value : value;
}

int intAt(const pt::ptree& tree, const ElementPath& path)
{
    const pt::ptree* node = findElement(tree, path);
    return intValue(node ? *node : tree.get_child(path.text));
}

// A version text as lexical_cast<float> reads it; the usual "D.D" form comes
// from a table filled by that same conversion.
float versionNumber(const std::string& text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() == 3 && digit(text[0]) && text[1] == '.' && digit(text[2]))
    {
        static const std::array<float, 100> table = [] {
            std::array<float, 100> values{};
            for (int i = 0; i < 100; ++i)
            {
                values[static_cast<std::size_t>(i)] = boost::lexical_cast<float>(
                    std::string{static_cast<char>('0' + i / 10), '.', static_cast<char>('0' + i % 10)});
            }
            return values;
        }();
        return table[static_cast<std::size_t>((text[0] - '0') * 10 + (text[2] - '0'))];
    }
    return boost::lexical_cast<float>(text);
}

// "%|03.1f|": at least three characters, one decimal, zero padded.
std::string formatChosenVersion(float version)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%03.1f", static_cast<double>(version));
    return text;
}

} // namespace

void XmlMessage::parse(std::istream& input, bool acceptUnlistedVersion)
{
    try
    {
        readDocument(input, acceptUnlistedVersion);
    }
    catch (...)
    {
        XML_LOG(ERROR) << "Exception while reading XML string";
        throw;
    }
}

void XmlMessage::parseText(const std::string& text, bool acceptUnlistedVersion)
{
    try
    {
        readDocumentText(text, acceptUnlistedVersion);
    }
    catch (...)
    {
        XML_LOG(ERROR) << "Exception while reading XML string";
        throw;
    }
}

void XmlMessage::readDocument(std::istream& input, bool acceptUnlistedVersion)
{
    const std::string text(std::istreambuf_iterator<char>(input.rdbuf()), std::istreambuf_iterator<char>{});
    if (!input.good())
    {
        throw pt::xml_parser_error("read error", std::string(), 0);
    }
    readDocumentText(text, acceptUnlistedVersion);
}

void XmlMessage::readDocumentText(const std::string& text, bool acceptUnlistedVersion)
{
    // Every level of nesting opens with a '<': text with no more of them than
    // the limit cannot nest deeper, and is not scanned.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > kMaxNestingDepth &&
        xmlNestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth)
    {
        XML_LOG(ERROR) << "XML document nests elements deeper than " << kMaxNestingDepth << " levels";
        throw pt::xml_parser_error("elements nested too deeply", std::string(), 0);
    }
    readXmlText(text, *m_document);

    // A document with a response element is a reply, whatever else it holds.
    const HeaderPaths& paths = headerPaths();
    if (findElement(*m_document, paths.response))
    {
        m_id = intAt(*m_document, paths.responseId);
        m_type = textAt(*m_document, paths.result);
        m_parametersPath = response_parameters_element;
    }
    else
    {
        m_id = intAt(*m_document, paths.messageId);
        m_type = textAt(*m_document, paths.type);
        m_parametersPath = parameters_element;
    }

    const auto entry = XMLDefs::m_messVersions.find(m_type);
    if (entry == XMLDefs::m_messVersions.end())
    {
        XML_LOG(ERROR) << "Message with type \"" << peerLogText(m_type)
                       << "\" isn't supported. Please check spelling and interface definition.";
        throw std::exception();
    }
    const std::vector<float>& versions = entry->second;

    const pt::ptree* version = findElement(*m_document, paths.version);
    m_version = version ? version->data() : std::string();
    XML_LOG(INFO) << "Received message of type \"" << m_type << "\", with version: " << peerLogText(m_version);
    if (m_version.empty())
    {
        XML_LOG(TRACE) << "Version from xml is not specified";
        m_version = formatChosenVersion(selectInterfaceVersion(versions, getHighestAPIVersion()));
        XML_LOG(TRACE) << "Version set to: " << m_version;
    }

    m_versionFloat = 0;
    try
    {
        m_versionFloat = versionNumber(m_version);
    }
    catch (const boost::bad_lexical_cast&)
    {
        XML_LOG(ERROR) << "Version string \"" << peerLogText(m_version)
                       << "\" does not have a valid format as float (X.Y): " << m_versionFloat;
        throw;
    }

    bool found = false;
    for (const float version : versions)
    {
        if (version == m_versionFloat)
        {
            XML_LOG(TRACE) << "Version from xml " << version << " found in list";
            found = true;
            break;
        }
    }

    m_refId = RefIdElement();
    if (const pt::ptree* refId = findElement(*m_document, paths.refId))
    {
        m_refId = RefIdElement(intValue(*refId));
    }

    if (!found && !acceptUnlistedVersion)
    {
        // The list is written out only for this line, not for every message.
        std::ostringstream listed;
        for (const float version : versions)
        {
            listed << version << ' ';
        }
        XML_LOG(ERROR) << "Interface version " << peerLogText(m_version) << " is not supported, supported versions are "
                       << listed.str();
        throw std::exception();
    }
}

// Stamps the header into the document; the type is looked up first so that an
// unknown type changes nothing. Runs under the writer's lock.
void XmlMessage::stampHeader() const
{
    const std::vector<float>& versions = XMLDefs::m_messVersions.at(m_type);
    const HeaderPaths& paths = headerPaths();
    // The elements in the order the dotted puts made them, each path walked
    // from the element above it.
    pt::ptree& root = elementAt(*m_document, paths.root);
    elementAt(root, paths.version, 1)
        .put_value(selectInterfaceVersion(versions, getHighestAPIVersion()), myVersionTranslator());
    if (m_type == getAckResponse() || m_type == getNakResponse())
    {
        pt::ptree& response = elementAt(root, paths.response, 1);
        elementAt(response, paths.responseId, 2).put_value(std::to_string(m_id));
        elementAt(response, paths.result, 2).put_value(m_type);
    }
    else
    {
        pt::ptree& message = elementAt(root, paths.message, 1);
        elementAt(message, paths.messageId, 2).put_value(std::to_string(m_id));
        if (m_refId.m_present)
        {
            elementAt(message, paths.refId, 2).put_value(std::to_string(m_refId.m_value));
        }
        elementAt(message, paths.type, 2).put_value(m_type);
    }
}

std::ostream& operator<<(std::ostream& out, const XmlMessage& message)
{
    std::lock_guard<std::mutex> lock(writerMutex());
    message.stampHeader();
    pt::write_xml(out, *message.m_document, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    out << '\n';
    out.flush();
    return out;
}

} // namespace pos
} // namespace sco
} // namespace zarn
