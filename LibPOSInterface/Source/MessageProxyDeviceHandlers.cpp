#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Source/ReceiverSupport.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

#define RECEIVER_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {
namespace receiver {

namespace {

constexpr Result RESTART = IoControllerServer::Receiver::RESULT_RESTART;
constexpr Result RESTART_TEST = IoControllerServer::Receiver::RESULT_RESTART_TEST;

} // namespace

const std::unordered_map<std::string, Handler>& deviceHandlers()
{
    static const std::unordered_map<std::string, Handler> handlers = {
        {"Restart",
         [](Context& c) {
             if (c.message.getOptionalBoolParameter("restart_for_test", "false"))
             {
                 RECEIVER_LOG(INFO) << "System has been requested to be restarted for test";
                 return RESTART_TEST;
             }
             RECEIVER_LOG(INFO) << "System has been requested to be restarted";
             return RESTART;
         }},
        {"Soft restart",
         [](Context&) {
             RECEIVER_LOG(INFO) << "System has been requested to be restarted";
             return RESTART;
         }},
    };
    return handlers;
}

} // namespace receiver
} // namespace pos
} // namespace sco
} // namespace zarn
