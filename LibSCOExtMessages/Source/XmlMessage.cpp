/*
 * Holds one protocol document in a Boost property tree and reads and writes parameters by dotted
 * path under the current parameters element. Each parameter accessor builds its path from
 * m_parametersPath, which setType switches between the message and response elements. Required
 * getters propagate the tree's exceptions, and optional getters fall back to the given default.
 * Repeated blocks are appended with setNode and read back by index through findNode. The
 * process-wide negotiated version is an atomic that changes only to a value found in apiVersions.
 */
#include "LibSCOExtMessages/Source/XmlMessage.h"

#include <sstream>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/InterfaceVersions.h"
#include "LibSCOExtMessages/Source/XmlElementPaths.h"

namespace zarn {
namespace sco {
namespace pos {

namespace pt = boost::property_tree;

namespace {

const unsigned kReadableIndent = 4; // [blanks per level]
// For example, 12.345678f is written as "12.34568".
const std::streamsize kFloatDigits = 7; // significant digits of a written float

} // namespace

// The process starts at 1.8, the last and lowest entry of apiVersions.
std::atomic<float> XmlMessage::m_highestAPIVersion{1.8f};

XmlMessage::XmlMessage()
    : m_document(std::make_unique<pt::ptree>())
{}

XmlMessage::XmlMessage(const std::string& text)
    : XmlMessage()
{
    m_parametersPath = parameters_element;
    // false: a version the type does not list is rejected.
    parseText(text, false);
}

XmlMessage::XmlMessage(std::istream& input)
    : XmlMessage()
{
    m_parametersPath = parameters_element;
    parse(input, false);
}

// The tree is deep-copied, so the copy and the source share nothing.
XmlMessage::XmlMessage(const XmlMessage& other)
    : Message(other)
    , m_document(std::make_unique<pt::ptree>(*other.m_document))
    , m_parametersPath(other.m_parametersPath)
{}

// The source keeps a valid, empty document.
XmlMessage::XmlMessage(XmlMessage&& other)
    : XmlMessage()
{
    *this = std::move(other);
}

XmlMessage& XmlMessage::operator=(const XmlMessage& other)
{
    if (this != &other)
    {
        // Copy first, then move in: if the copy throws, *this is left unchanged.
        XmlMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

XmlMessage& XmlMessage::operator=(XmlMessage&& other) noexcept
{
    if (this != &other)
    {
        // Base fields are copied, and the tree and path are swapped. The source is left with this
        // object's old document, which is a fresh empty tree when called from the move
        // constructor.
        Message::operator=(other);
        m_document.swap(other.m_document);
        m_parametersPath.swap(other.m_parametersPath);
    }
    return *this;
}

XmlMessage::~XmlMessage() = default;

const std::string& XmlMessage::delimiter()
{
    return SCO_element_end_tag;
}

const std::string& XmlMessage::getDelimiter() const
{
    return delimiter();
}

int XmlMessage::getId() const
{
    return m_id;
}

void XmlMessage::setId(int id)
{
    m_id = id;
}

RefIdElement XmlMessage::getRefId() const
{
    return m_refId;
}

void XmlMessage::setRefId(RefIdElement refId)
{
    m_refId = refId;
}

const std::string& XmlMessage::getType() const
{
    return m_type;
}

void XmlMessage::setType(const std::string& type)
{
    m_type = type;
    // Parameters already in the document are not moved; only later accesses use the new path.
    m_parametersPath = type == getNakResponse() ? response_parameters_element : parameters_element;
}

const std::string& XmlMessage::getVersion() const
{
    return m_version;
}

float XmlMessage::getVersionFloat() const
{
    return m_versionFloat;
}

const std::string& XmlMessage::getParametersElement() const
{
    return m_parametersPath;
}

std::string XmlMessage::parameterPath(const std::string& name) const
{
    // For example, "amount" becomes "ZARN_SCO.message.parameters.amount" for a non-nak message.
    return m_parametersPath + "." + name;
}

bool XmlMessage::getBoolParameter(const std::string& name) const
{
    // A missing element throws ptree_bad_path. Only the exact true text gives true, and any text
    // other than the exact false text is logged as an error and read as false.
    const std::string text = m_document->get<std::string>(parameterPath(name));
    if (text == getBoolTrue())
    {
        return true;
    }
    if (text != getBoolFalse())
    {
        SCO_LOG("XmlMessage", ERROR) << "Error converting to boolean value: " << peerLogText(text);
    }
    return false;
}

bool XmlMessage::getOptionalBoolParameter(const std::string& name, const std::string& defaultValue) const
{
    const boost::optional<std::string> element = m_document->get_optional<std::string>(parameterPath(name));
    const std::string& text = element ? *element : defaultValue;
    // Unlike getBoolParameter, the comparison ignores case, and a missing element uses
    // defaultValue, which is checked the same way.
    const std::string upper = boost::algorithm::to_upper_copy(text);
    if (upper == boost::algorithm::to_upper_copy(getBoolTrue()))
    {
        return true;
    }
    if (upper != boost::algorithm::to_upper_copy(getBoolFalse()))
    {
        SCO_LOG("XmlMessage", ERROR) << "Error converting to boolean value: " << peerLogText(text);
    }
    return false;
}

int XmlMessage::getIntParameter(const std::string& name) const
{
    return m_document->get<int>(parameterPath(name));
}

int XmlMessage::getOptionalIntParameter(const std::string& name, int defaultValue) const
{
    // The default is returned when the element is missing and also when its text does not convert
    // to int.
    return m_document->get<int>(parameterPath(name), defaultValue);
}

float XmlMessage::getFloatParameter(const std::string& name) const
{
    return m_document->get<float>(parameterPath(name));
}

float XmlMessage::getOptionalFloatParameter(const std::string& name, float defaultValue) const
{
    return m_document->get<float>(parameterPath(name), defaultValue);
}

std::string XmlMessage::getStringParameter(const std::string& name) const
{
    return m_document->get<std::string>(parameterPath(name));
}

std::string XmlMessage::getOptionalStringParameter(const std::string& name, const std::string& defaultValue) const
{
    const boost::optional<std::string> element = m_document->get_optional<std::string>(parameterPath(name));
    return element ? *element : defaultValue;
}

// The index-th child called `node` of the parameters element (counted from 0
// in document order, other children skipped), or null. Raises the path error
// when there is no parameters element.
const pt::ptree* XmlMessage::findNode(int index, const std::string& node) const
{
    // get_child throws before the index is checked, so even a negative index fails when there is
    // no parameters element.
    const pt::ptree& parameters = m_document->get_child(m_parametersPath);
    if (index < 0)
    {
        return nullptr;
    }
    // For example, with children item, total, item, node "item" and index 1, the loop skips total
    // and returns the second item.
    int count = 0;
    for (const auto& child : parameters)
    {
        if (child.first == node)
        {
            if (count == index)
            {
                return &child.second;
            }
            ++count;
        }
    }
    return nullptr;
}

bool XmlMessage::getNodeValid(int index, const std::string& node) const
{
    return findNode(index, node) != nullptr;
}

template <typename T>
T XmlMessage::getParameterAtNode(int index, const std::string& node, const std::string& name) const
{
    const pt::ptree* occurrence = findNode(index, node);
    // A missing occurrence gives T() (empty string or 0), but a missing name inside an existing
    // occurrence throws.
    return occurrence ? occurrence->get<T>(name) : T();
}

std::string XmlMessage::getStringParameterAtNode(int index, const std::string& node, const std::string& name) const
{
    return getParameterAtNode<std::string>(index, node, name);
}

int XmlMessage::getIntParameterAtNode(int index, const std::string& node, const std::string& name) const
{
    return getParameterAtNode<int>(index, node, name);
}

float XmlMessage::getFloatParameterAtNode(int index, const std::string& node, const std::string& name) const
{
    return getParameterAtNode<float>(index, node, name);
}

void XmlMessage::setParameter(const std::string& name, bool value)
{
    // Booleans are written as the protocol's own true and false texts, which are what
    // getBoolParameter compares against.
    m_document->put(parameterPath(name), value ? getBoolTrue() : getBoolFalse());
}

void XmlMessage::setParameter(const std::string& name, int value)
{
    // put overwrites an existing element at that path rather than adding a second one.
    m_document->put(parameterPath(name), std::to_string(value));
}

void XmlMessage::setParameter(const std::string& name, const std::string& value)
{
    m_document->put(parameterPath(name), value);
}

void XmlMessage::setParameter(const std::string& name, float value)
{
    std::ostringstream text;
    text.precision(kFloatDigits);
    text << value;
    m_document->put(parameterPath(name), text.str());
}

pt::ptree& XmlMessage::setNode(const std::string& name)
{
    boost::optional<pt::ptree&> parameters = m_document->get_child_optional(m_parametersPath);
    // The parameters element is created on first use.
    pt::ptree& parent = parameters ? *parameters : m_document->put_child(m_parametersPath, pt::ptree());
    // push_back always appends, so blocks with the same name accumulate in document order, which
    // is the order findNode counts.
    return parent.push_back(std::make_pair(name, pt::ptree()))->second;
}

void XmlMessage::setParameterAtNode(const std::string& name, const std::string& value, pt::ptree& node)
{
    node.put(name, value);
}

void XmlMessage::setParameterAtNode(const std::string& name, int value, pt::ptree& node)
{
    node.put(name, std::to_string(value));
}

std::string XmlMessage::getReadableMessage() const
{
    std::ostringstream text;
    // Output uses four blanks per level and a utf-8 declaration.
    pt::write_xml(text, *m_document, pt::xml_writer_make_settings<std::string>(' ', kReadableIndent, "utf-8"));
    return text.str();
}

bool XmlMessage::setHighestAPIVersion(float version)
{
    // Membership is exact float equality, so an unlisted value such as 3.4f is rejected and the
    // stored version stays as it was.
    for (const float supported : apiVersions)
    {
        if (version == supported)
        {
            m_highestAPIVersion.store(version);
            return true;
        }
    }
    return false;
}

float XmlMessage::getHighestAPIVersion()
{
    return m_highestAPIVersion.load();
}

float XmlMessage::getHighestSupportedInterfaceVersion()
{
    // This is the first entry of apiVersions, 6.3.
    return apiVersions.front();
}

} // namespace pos
} // namespace sco
} // namespace zarn
