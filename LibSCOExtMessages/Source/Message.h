#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "LibSCOExtMessages/Source/RefIdElement.h"

namespace zarn {
namespace sco {
namespace pos {

// Abstract protocol message: the header fields and the operations every link
// uses. The vocabulary accessors return the protocol's names and texts (not
// parameter values); each returns the same object at every call.
class Message
{
public:
    virtual ~Message() = default;

    // End-of-document marker that the links hand to their stream readers.
    virtual const std::string& getDelimiter() const = 0;

    virtual int getId() const = 0;
    virtual void setId(int id) = 0;
    virtual RefIdElement getRefId() const = 0;
    virtual void setRefId(RefIdElement refId) = 0;
    virtual const std::string& getType() const = 0;
    virtual void setType(const std::string& type) = 0;

    // Required parameters raise boost::property_tree::ptree_bad_path when the
    // element is missing and ptree_bad_data when its text does not convert.
    virtual bool getBoolParameter(const std::string& name) const = 0;
    virtual int getIntParameter(const std::string& name) const = 0;
    virtual int getOptionalIntParameter(const std::string& name, int defaultValue) const = 0;
    virtual std::string getStringParameter(const std::string& name) const = 0;
    virtual std::string getStringParameterAtNode(int index, const std::string& node, const std::string& name) const = 0;
    virtual bool getNodeValid(int index, const std::string& node) const = 0;

    virtual void setParameter(const std::string& name, bool value) = 0;
    virtual void setParameter(const std::string& name, int value) = 0;
    virtual void setParameter(const std::string& name, const std::string& value) = 0;
    // A string literal would otherwise pick the bool overload.
    void setParameter(const std::string& name, const char* value) { setParameter(name, std::string(value)); }

#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) virtual const std::string& accessor() const = 0;
#include "LibSCOExtMessages/Source/MessageTypeList.def"
#define SCO_PARAMETER(accessor, constant, text) virtual const std::string& accessor() const = 0;
#include "LibSCOExtMessages/Source/ParameterNameList.def"
#define SCO_VALUE_TEXT(accessor, constant, text) virtual const std::string& accessor() const = 0;
#include "LibSCOExtMessages/Source/ValueTextList.def"

    // Reads one document from the stream (to its end) into this message.
    virtual void parse(std::istream& input, bool acceptUnlistedVersion) = 0;

protected:
    Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;

    std::string m_version; // interface version as read (or chosen by the reader)
    float m_versionFloat = 0; // the same as a number; 0 until read
    int32_t m_id = 0;
    RefIdElement m_refId;
    std::string m_type; // message type, or "ack"/"nak" for a reply
};

} // namespace pos
} // namespace sco
} // namespace zarn
