#pragma once

// What the request handlers of the POS link's receiver share.
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
class AttendControlInterface;
namespace pos {
class MessageProxy;
class XmlMessage;
namespace receiver {

typedef IoControllerServer::Receiver::Result Result;
constexpr Result ACK = IoControllerServer::Receiver::RESULT_ACK;
constexpr Result NAK = IoControllerServer::Receiver::RESULT_NAK;
constexpr Result CLOSE = IoControllerServer::Receiver::RESULT_CLOSE_CONNECTION;
constexpr Result RELAYED = IoControllerServer::Receiver::RESULT_RELAYED;
constexpr ExtendedErrorInfo::MessageIdCategory_t kNakCategory = 3;

// Files the explanation of a refusal; items are (index, text) pairs.
inline Result nakWith(int code, const std::string& description,
               std::initializer_list<std::pair<int, std::string>> items = {})
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << description;
    for (const auto& item : items)
    {
        record->push_back(item.first, item.second);
    }
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
    return NAK;
}

inline Result ackIf(bool accepted)
{
    return accepted ? ACK : NAK;
}

// The session-state gate: true when the flow logic's current state is one of `states`.
inline bool stateIn(FlowLogicControlInterface* flow, std::initializer_list<SessionStateType> states)
{
    const SessionStateType current = flow->getSessionState(false);
    for (SessionStateType state : states)
    {
        if (state == current)
        {
            return true;
        }
    }
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(201);
    return false;
}

struct Context
{
    MessageProxy& proxy;
    const XmlMessage& message;
    FlowLogicControlInterface* flow;
    AttendControlInterface* attend;
};

typedef std::function<Result(Context&)> Handler;

// The device, configuration and information requests, by type.
const std::unordered_map<std::string, Handler>& deviceHandlers();

} // namespace receiver
} // namespace pos
} // namespace sco
} // namespace zarn
