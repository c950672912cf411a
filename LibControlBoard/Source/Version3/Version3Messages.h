/*
 * Declares the messages exchanged with an MKIII board, all derived from one base class. The base
 * class holds the message id, the payload bytes and shared ownership of the interface's
 * incoming-message handler. Request classes differ only in their constructors. Each reply or
 * notification gets a handler-only constructor and overrides parse. A template helper at the end
 * expands a status bit word into a map keyed by id.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LibControlBoard/Source/Version3/Version3Defs.h"
#include "LibControlBoard/Source/Version3/Version3Interface.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

// Each message shares ownership of the handler, so the handler stays alive as long as any message
// that refers to it.
typedef std::shared_ptr<Version3Interface::IncomingMessageHandler> HandlerPtr;

// One MKIII message: an id and its payload. Requests fill the payload in
// their constructor; replies and notifications decode theirs in parse, whose
// bounds-checked reads raise std::out_of_range on a short payload.
class MessageBase
{
public:
    MessageBase(HandlerPtr handler, Version3Defs::MessageIdType messageId);
    virtual ~MessageBase() {}

    Version3Defs::MessageIdType getMessageId() const { return m_messageId; }
    const std::vector<unsigned char>& getPayload() const { return m_payload; }
    void setPayload(const std::vector<unsigned char>& payload) { m_payload = payload; }
    // The stuffed wire frame with this frame id.
    std::string generateMessage(const unsigned char& frameId) const;
    // Request classes keep this base version, and only the incoming classes and MotorStatusReply
    // override it.
    virtual void parse(const std::vector<unsigned char>& payload);

protected:
    // Left null by nothing shown here; subclasses receive it through their constructor and pass it
    // to the base.
    HandlerPtr m_handler;
    Version3Defs::MessageIdType m_messageId;
    std::vector<unsigned char> m_payload;
};

class SetMotorOnRequest : public MessageBase
{
public:
    SetMotorOnRequest(HandlerPtr handler, const Version3Defs::Motor& motor);
};

class SetMotorOffRequest : public MessageBase
{
public:
    SetMotorOffRequest(HandlerPtr handler, const Version3Defs::Motor& motor);
};

class SetDigitalOutputRequest : public MessageBase
{
public:
    SetDigitalOutputRequest(HandlerPtr handler, Version3Defs::DigitalOutputParameterIdType id, bool on);
};

class SetPowerControlRequest : public MessageBase
{
public:
    SetPowerControlRequest(HandlerPtr handler, Version3Defs::SetPowerControlParameterIdType id, bool on);
};

// Each use declares one incoming message type. The macro is undefined right after the list, so the
// name does not leak to files that include this header.
#define SCO_V3_INCOMING(ClassName)                                                                                     \
    class ClassName : public MessageBase                                                                               \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit ClassName(HandlerPtr handler);                                                                        \
        void parse(const std::vector<unsigned char>& payload) override;                                                \
    };

SCO_V3_INCOMING(MachineConfigurationReply)
SCO_V3_INCOMING(FirmwareVersionReply)
SCO_V3_INCOMING(TemperatureReply)
SCO_V3_INCOMING(LightIntensityReply)
SCO_V3_INCOMING(DigitalInputReply)
SCO_V3_INCOMING(DigitalInputNotification)
SCO_V3_INCOMING(DigitalOutputReply)
SCO_V3_INCOMING(PowerControlStatusReply)
SCO_V3_INCOMING(FingerGuardStatusReply)
SCO_V3_INCOMING(FingerGuardStatusNotification)
SCO_V3_INCOMING(FingerGuardInactiveConfirmNotification)
SCO_V3_INCOMING(ModeReply)
SCO_V3_INCOMING(ModeNotification)
SCO_V3_INCOMING(MotorOverloadStatusReply)
SCO_V3_INCOMING(MotorOverloadStatusNotification)

#undef SCO_V3_INCOMING

class MotorStatusReply : public MessageBase
{
public:
    // Per-motor byte counts for the three layouts a motor's data can take in the reply payload.
    static const int VACMotorDataBlockSize = 2;
    static const int VDCHighLowMotorDataBlockSize = 4;
    static const int VDCForwardBackwardVACMotorDataBlockSize = 3;
    // The ten motors of a status reply, in reply order.
    static const std::vector<Version3Defs::Motor>& Motors();

    explicit MotorStatusReply(HandlerPtr handler);
    void parse(const std::vector<unsigned char>& payload) override;
};

// Map of ids 1..last, id k true when bit k-1 of the word is set.
template <typename Key>
std::map<Key, bool> bitMap(unsigned word, int last)
{
    std::map<Key, bool> map;
    for (int id = 1; id <= last; ++id)
    {
        // Bit id-1 is tested because ids start at 1. For example, word 5 (binary 101) with last 3
        // gives id 1 true, id 2 false and id 3 true. Bits at or above last are ignored, and a last
        // below 1 returns an empty map.
        map[static_cast<Key>(id)] = ((word >> (id - 1)) & 1u) != 0;
    }
    return map;
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
