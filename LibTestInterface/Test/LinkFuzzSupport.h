#pragma once

// Shared by the links' corpus test and their libFuzzer entry point: the bytes
// are read by the test link's, the payment link's and the attendant link's
// own read path, each on a connection of its own (bounded buffer, delimiter,
// reader, errors and close, receivers with hooks, filter and fakes behind
// them). Only the results the links know may come back from the receivers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibAttendInterface/Test/RecordingAttendObserver.h"
#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibPayInterface/Source/PayController.h"
#include "LibPayInterface/Source/PayIoController.h"
#include "LibPayInterface/Source/PayMessageProxy.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibTestInterface/Source/IoController.h"
#include "LibTestInterface/Source/MessageProxy.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"
#include "LibTestInterface/Test/TestHookRecorder.h"
#include "LibUtilities/Source/Network/ByteFeed.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarterConfig.h"

namespace zarn {
namespace sco {
namespace testlink {

// Each receiver between its link and the proxy's: notes a result outside the
// link's results.
class CheckedTestReceiver : public IoControllerServer::Receiver
{
public:
    explicit CheckedTestReceiver(IoControllerServer::Receiver& inner) : m_inner(inner) {}
    Result operator()(const pos::XmlMessage& message) override
    {
        const Result result = m_inner(message);
        m_outside = m_outside || result < RESULT_ACK || result > RESULT_CLOSE_CONNECTION;
        return result;
    }
    void notifyConnection(bool connected) override { m_inner.notifyConnection(connected); }
    bool m_outside = false;

private:
    IoControllerServer::Receiver& m_inner;
};

class CheckedPayReceiver : public pay::PayIoReceiver
{
public:
    CheckedPayReceiver(pay::PayIoReceiver& inner, pay::PayIoInterface& filter) : m_inner(inner), m_filter(filter) {}
    int operator()(const pos::XmlMessage& message) override
    {
        const int result = m_inner(message);
        m_outside = m_outside || (result != 0 && result != 1);
        // The same text as a POS relay: its answers in later frames reach the
        // filter through the link's id table.
        m_filter.handleMessageToPAY(message);
        return result;
    }
    void notifyConnection(bool connected) override { m_inner.notifyConnection(connected); }
    bool m_outside = false;

private:
    pay::PayIoReceiver& m_inner;
    pay::PayIoInterface& m_filter;
};

class CheckedAttendReceiver : public attend::AttendIoController::Receiver
{
public:
    explicit CheckedAttendReceiver(attend::AttendIoController::Receiver& inner) : m_inner(inner) {}
    int operator()(const pos::XmlMessage& message) override
    {
        const int result = m_inner(message);
        m_outside = m_outside || (result != 0 && result != 1);
        return result;
    }
    bool m_outside = false;

private:
    attend::AttendIoController::Receiver& m_inner;
};

// A relay whose id is still out is refused at once.
struct PayModule
{
    PayModule()
        : link(&controller, pay::PayIoController::Periods(1000, 5000, 15000, 5000, 0))
        , proxy(link, &controller)
        , controller(proxy)
    {
    }
    pay::PayIoController link;
    pay::PayMessageProxy proxy;
    pay::PayController controller;
};

// False when a receiver answered outside its results.
inline bool checkLinkInput(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Not started: replies go to sockets that are never opened.
    test::IoController server;
    server.setRestartSignalRaiser([](int) {});
    server.setRestartDelayMs(0);
    TestInterfaceHardwareStatus status;
    test::MessageProxy testProxy(server, status);
    HookRecorder hooks;
    testProxy.setScaleTestInterface(&hooks);
    testProxy.setLightCurtainTestInterface(&hooks);
    testProxy.setControlboardMKIITestInterface(&hooks);
    testProxy.setWeightDatabaseTestInterface(&hooks);
    testProxy.setTormelControlInterface(&hooks);
    testProxy.addTestInterfaceObserver(&hooks);
    CheckedTestReceiver testReceiver(*testProxy.getReceiver());
    const TcpAcceptorStarter starter{TcpAcceptorStarterConfig(1, 0)};
    server.init(0, &testReceiver, &starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML, pos::XmlMessage::delimiter(),
                0);

    // Wired as the payment module wires them.
    PayModule payModule;
    CheckedPayReceiver payReceiver(*payModule.proxy.getReceiver(), payModule.controller);
    payModule.link.init(0, &payReceiver, "localhost");
    payModule.controller.reportSessionState(SessionStateType::CLOSED);

    attend::AttendIoController attendConnection;
    attend::AttendMessageProxy attendProxy(attendConnection);
    postest::FakeFlowLogic attendFlow;
    attendtest::RecordingAttendObserver attendObserver;
    attendtest::RecordingAttendObserver refusingObserver("", false);
    attendProxy.setFlowLogicControlInterface(&attendFlow);
    attendProxy.addAttendObserverInterface(&attendObserver);
    attendProxy.addAttendObserverInterface(&refusingObserver);
    CheckedAttendReceiver attendReceiver(*attendProxy.getReceiver());
    attendConnection.init(1, 1, &attendReceiver, "localhost");

    ByteFeed testFeed(bytes);
    server.readFrom(testFeed);
    ByteFeed payFeed(bytes);
    payModule.link.readFrom(payFeed);
    ByteFeed attendFeed(bytes);
    attendConnection.readFrom(attendFeed);
    return !testReceiver.m_outside && !payReceiver.m_outside && !attendReceiver.m_outside;
}

} // namespace testlink
} // namespace sco
} // namespace zarn
