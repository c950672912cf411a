// Reader and writer of XmlMessage: the bytes on the wire and the interface
// version rules.
#include "LibSCOExtMessages/Source/XmlMessage.h"

#include <cstdio>
#include <iterator>
#include <mutex>
#include <streambuf>
#include <sstream>

#include <boost/lexical_cast.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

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
    boost::optional<std::string> put_value(float version) const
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

// A stream over text that stays where it is: the reader gets the frame
// without another copy of it.
class TextViewBuffer : public std::streambuf
{
public:
    explicit TextViewBuffer(const std::string& text)
    {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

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
    if (xmlNestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth)
    {
        XML_LOG(ERROR) << "XML document nests elements deeper than " << kMaxNestingDepth << " levels";
        throw pt::xml_parser_error("elements nested too deeply", std::string(), 0);
    }
    {
        TextViewBuffer buffer(text);
        std::istream stream(&buffer);
        pt::ptree document;
        pt::read_xml(stream, document, pt::xml_parser::trim_whitespace);
        m_document->swap(document);
    }

    // A document with a response element is a reply, whatever else it holds.
    if (m_document->get_child_optional(response_element))
    {
        m_id = m_document->get<int>(response_id_element);
        m_type = m_document->get<std::string>(result_element);
        m_parametersPath = response_parameters_element;
    }
    else
    {
        m_id = m_document->get<int>(message_id_element);
        m_type = m_document->get<std::string>(type_element);
        m_parametersPath = parameters_element;
    }

    const auto entry = XMLDefs::m_messVersions.find(m_type);
    if (entry == XMLDefs::m_messVersions.end())
    {
        XML_LOG(ERROR) << "Message with type \"" << m_type
                       << "\" isn't supported. Please check spelling and interface definition.";
        throw std::exception();
    }
    const std::vector<float>& versions = entry->second;

    m_version = m_document->get_optional<std::string>(version_element).value_or(std::string());
    XML_LOG(INFO) << "Received message of type \"" << m_type << "\", with version: " << m_version;
    if (m_version.empty())
    {
        XML_LOG(TRACE) << "Version from xml is not specified";
        m_version = formatChosenVersion(selectInterfaceVersion(versions, getHighestAPIVersion()));
        XML_LOG(TRACE) << "Version set to: " << m_version;
    }

    m_versionFloat = 0;
    try
    {
        m_versionFloat = boost::lexical_cast<float>(m_version);
    }
    catch (const boost::bad_lexical_cast&)
    {
        XML_LOG(ERROR) << "Version string \"" << m_version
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
    if (const boost::optional<pt::ptree&> refId = m_document->get_child_optional(message_ref_id_element))
    {
        m_refId = RefIdElement(refId->get_value<int>());
    }

    if (!found && !acceptUnlistedVersion)
    {
        // The list is written out only for this line, not for every message.
        std::ostringstream listed;
        for (const float version : versions)
        {
            listed << version << ' ';
        }
        XML_LOG(ERROR) << "Interface version " << m_version << " is not supported, supported versions are "
                       << listed.str();
        throw std::exception();
    }
}

// Stamps the header into the document; the type is looked up first so that an
// unknown type changes nothing. Runs under the writer's lock.
void XmlMessage::stampHeader() const
{
    const std::vector<float>& versions = XMLDefs::m_messVersions.at(m_type);
    m_document->put(version_element, selectInterfaceVersion(versions, getHighestAPIVersion()), myVersionTranslator());
    if (m_type == getAckResponse() || m_type == getNakResponse())
    {
        m_document->put(response_id_element, std::to_string(m_id));
        m_document->put(result_element, m_type);
    }
    else
    {
        m_document->put(message_id_element, std::to_string(m_id));
        if (m_refId.m_present)
        {
            m_document->put(message_ref_id_element, std::to_string(m_refId.m_value));
        }
        m_document->put(type_element, m_type);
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
