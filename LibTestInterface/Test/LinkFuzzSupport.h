#pragma once

// Shared by the links' corpus test and their libFuzzer entry point: bytes are
// cut into frames as the links cut them, read by the XML reader and handed to
// the test link's, the payment link's and the attendant link's receivers
// (hooks, filter and fakes behind them). Only the results the links know may
// come back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibAttendInterface/Test/RecordingAttendObserver.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibPayInterface/Source/PayController.h"
#include "LibPayInterface/Source/PayMessageProxy.h"
#include "LibPayInterface/Source/PaySender.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Source/IoController.h"
#include "LibTestInterface/Source/MessageProxy.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"
#include "LibTestInterface/Test/TestHookRecorder.h"

namespace zarn {
namespace sco {
namespace testlink {

class NullSender : public pay::PaySender
{
public:
    void send(pos::XmlMessage&) override {}
    bool sendRelayOnly(pos::XmlMessage&) override { return true; }
    bool sendTestRelay(pos::XmlMessage&) override { return true; }
};

// False when a receiver answered outside its results.
inline bool checkLinkInput(const uint8_t* data, std::size_t size)
{
    static const std::size_t kMaxFrame = 10240;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& delimiter = pos::XmlMessage::delimiter();

    test::IoController server;
    TestInterfaceHardwareStatus status;
    test::MessageProxy testProxy(server, status);
    HookRecorder hooks;
    testProxy.setScaleTestInterface(&hooks);
    testProxy.setLightCurtainTestInterface(&hooks);
    testProxy.setControlboardMKIITestInterface(&hooks);
    testProxy.setWeightDatabaseTestInterface(&hooks);
    testProxy.setTormelControlInterface(&hooks);
    testProxy.addTestInterfaceObserver(&hooks);

    NullSender sender;
    pay::PayController* filter = nullptr;
    pay::PayMessageProxy payProxy(sender, nullptr);
    pay::PayController controller(payProxy);
    filter = &controller;
    pay::PayMessageProxy payProxyWithFilter(sender, filter);
    controller.handleSocketConnection(true);
    controller.reportSessionState(SessionStateType::CLOSED);

    // Not started: what the attendant receiver sends back is dropped.
    attend::AttendIoController attendConnection;
    attend::AttendMessageProxy attendProxy(attendConnection);
    postest::FakeFlowLogic attendFlow;
    attendtest::RecordingAttendObserver attendObserver;
    attendtest::RecordingAttendObserver refusingObserver("", false);
    attendProxy.setFlowLogicControlInterface(&attendFlow);
    attendProxy.addAttendObserverInterface(&attendObserver);
    attendProxy.addAttendObserverInterface(&refusingObserver);

    std::size_t start = 0;
    while (start < bytes.size())
    {
        const std::size_t end = bytes.find(delimiter, start);
        if (end == std::string::npos)
        {
            break;
        }
        const std::string frame = bytes.substr(start, end + delimiter.size() - start);
        start = end + delimiter.size();
        if (frame.size() > kMaxFrame + delimiter.size())
        {
            continue;
        }
        try
        {
            const pos::XmlMessage message(frame);
            const int testResult = (*testProxy.getReceiver())(message);
            if (testResult < 0 || testResult > 2)
            {
                return false;
            }
            if (message.getType() == "ack" || message.getType() == "nak")
            {
                controller.handleAckFromPAY(message);
                continue;
            }
            const int payResult = (*payProxyWithFilter.getReceiver())(message);
            if (payResult != 0 && payResult != 1)
            {
                return false;
            }
            controller.handleMessageToPAY(message);
            const int attendResult = (*attendProxy.getReceiver())(message);
            if (attendResult != 0 && attendResult != 1)
            {
                return false;
            }
        }
        catch (...)
        {
            // The reader refused the frame: the link closes, nothing more.
        }
    }
    return true;
}

} // namespace testlink
} // namespace sco
} // namespace zarn
