#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "LibSCOExtMessages/Source/Message.h"

namespace zarn {
namespace sco {
namespace pos {

// One protocol document (root element "ZARN_SCO") held in a property tree.
//
// A message is a value: copies share nothing. It has no lock of its own; one
// thread builds or reads it at a time. Writing (operator<<) stamps the header
// into the document under one process-wide lock; reading takes no lock.
class XmlMessage : public Message
{
public:
    XmlMessage();
    // Parse one document; an unlisted interface version is an error. Failures
    // propagate (see parse).
    explicit XmlMessage(const std::string& text);
    explicit XmlMessage(std::istream& input);
    XmlMessage(const XmlMessage& other);
    XmlMessage(XmlMessage&& other);
    XmlMessage& operator=(const XmlMessage& other);
    XmlMessage& operator=(XmlMessage&& other) noexcept;
    ~XmlMessage() override;

    static const std::string& delimiter();
    const std::string& getDelimiter() const override;

    int getId() const override;
    void setId(int id) override;
    RefIdElement getRefId() const override;
    void setRefId(RefIdElement refId) override;
    const std::string& getType() const override;
    // "nak" puts later parameters under the response element, any other type
    // under the message element.
    void setType(const std::string& type) override;

    bool getBoolParameter(const std::string& name) const override;
    int getIntParameter(const std::string& name) const override;
    int getOptionalIntParameter(const std::string& name, int defaultValue) const override;
    std::string getStringParameter(const std::string& name) const override;
    std::string getStringParameterAtNode(int index, const std::string& node, const std::string& name) const override;
    bool getNodeValid(int index, const std::string& node) const override;

    using Message::setParameter;
    void setParameter(const std::string& name, bool value) override;
    void setParameter(const std::string& name, int value) override;
    void setParameter(const std::string& name, const std::string& value) override;

#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) const std::string& accessor() const override;
#include "LibSCOExtMessages/Source/MessageTypeList.def"
#define SCO_PARAMETER(accessor, constant, text) const std::string& accessor() const override;
#include "LibSCOExtMessages/Source/ParameterNameList.def"
#define SCO_VALUE_TEXT(accessor, constant, text) const std::string& accessor() const override;
#include "LibSCOExtMessages/Source/ValueTextList.def"

    // Reader. Raises the XML library's error for text that is not well-formed,
    // ptree_bad_path / ptree_bad_data for a missing or non-numeric header
    // element, std::exception for an unknown type or (unless
    // acceptUnlistedVersion) an interface version the type does not list, and
    // boost::bad_lexical_cast for a version that is not a number.
    void parse(std::istream& input, bool acceptUnlistedVersion) override;

    virtual const std::string& getVersion() const;
    virtual float getVersionFloat() const;
    // The document as indented XML, for the logs.
    virtual std::string getReadableMessage() const;
    virtual bool getOptionalBoolParameter(const std::string& name, const std::string& defaultValue) const;
    virtual int getIntParameterAtNode(int index, const std::string& node, const std::string& name) const;
    virtual float getFloatParameter(const std::string& name) const;
    virtual float getOptionalFloatParameter(const std::string& name, float defaultValue) const;
    virtual float getFloatParameterAtNode(int index, const std::string& node, const std::string& name) const;
    virtual std::string getOptionalStringParameter(const std::string& name, const std::string& defaultValue) const;
    virtual void setParameter(const std::string& name, float value);
    // Appends a new repeated block under the parameters element; fill it with
    // setParameterAtNode. The reference stays valid while the block exists.
    virtual boost::property_tree::ptree& setNode(const std::string& name);
    virtual void setParameterAtNode(const std::string& name, const std::string& value,
                                    boost::property_tree::ptree& node);
    virtual void setParameterAtNode(const std::string& name, int value, boost::property_tree::ptree& node);
    void setParameterAtNode(const std::string& name, const char* value, boost::property_tree::ptree& node)
    {
        setParameterAtNode(name, std::string(value), node);
    }
    virtual const std::string& getParametersElement() const;

#define SCO_MESSAGE_TYPE_XML(accessor, constant, text, versions) virtual const std::string& accessor() const;
#include "LibSCOExtMessages/Source/MessageTypeList.def"
#define SCO_PARAMETER_XML(accessor, constant, text) virtual const std::string& accessor() const;
#include "LibSCOExtMessages/Source/ParameterNameList.def"
#define SCO_VALUE_TEXT_XML(accessor, constant, text) virtual const std::string& accessor() const;
#include "LibSCOExtMessages/Source/ValueTextList.def"

    // The negotiated interface version, one value for the whole process (1.8
    // at start). Set only to a supported version; false leaves it unchanged.
    static bool setHighestAPIVersion(float version);
    static float getHighestAPIVersion();
    static float getHighestSupportedInterfaceVersion();

    friend std::ostream& operator<<(std::ostream& out, const XmlMessage& message);

private:
    template <typename T> T getParameterAtNode(int index, const std::string& node, const std::string& name) const;
    const boost::property_tree::ptree* findNode(int index, const std::string& node) const;
    std::string parameterPath(const std::string& name) const;
    void readDocument(std::istream& input, bool acceptUnlistedVersion);
    // The same on the whole document text, which is parsed where it lies.
    void readDocumentText(const std::string& text, bool acceptUnlistedVersion);
    void parseText(const std::string& text, bool acceptUnlistedVersion);
    void stampHeader() const;

    // Never null. Mutable: writing a const message stamps its header into it.
    mutable std::unique_ptr<boost::property_tree::ptree> m_document;
    std::string m_parametersPath;

    // Read by every link without a lock: one whole 32-bit value.
    static std::atomic<float> m_highestAPIVersion;
};

// Writer: stamps the header (interface version, id, ref_id, type or result)
// into the message's document, writes it without indentation and ends it with
// a line feed. Raises std::out_of_range, writing nothing, for a type that has
// no version list.
std::ostream& operator<<(std::ostream& out, const XmlMessage& message);

} // namespace pos
} // namespace sco
} // namespace zarn
