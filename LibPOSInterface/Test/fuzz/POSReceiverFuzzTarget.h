#pragma once

// What the POS receiver fuzz target does with one input; the corpus test runs
// the same on the seed corpus kept beside the target (corpus/POSReceiverFuzz/).

#include <exception>
#include <string>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pos {
namespace fuzz {

// One proxy with fakes for one input; nothing is sent (no connection) and no
// signal is raised.
class ReceiverBench
{
public:
    ReceiverBench() : m_proxy(m_server)
    {
        m_server.setRestartSignalRaiser([](int) {});
        m_server.setShutdownDelaysMs(0, 0);
        m_config.set("EXTENDED_FUNCTION", "TORMEL", "1");
        m_proxy.setFlowLogicControlInterface(&m_flow);
        m_proxy.setConfigurationInterface(&m_config);
        m_proxy.setSystemMonitorControlInterface(&m_monitor);
        m_proxy.setHalvekControlInterface(&m_attend);
        m_proxy.setTormelControlInterface(&m_pay);
        m_proxy.setPortSwitchPause(std::chrono::milliseconds(0));
        m_proxy.init("VELDRIN", false);
    }
    ~ReceiverBench() { m_proxy.stop(); }

    // The receiver's result, or -1 when the reader refuses the text. The
    // fakes' records go with the input: a run of millions keeps none.
    int dispatch(const std::string& text)
    {
        const int result = receive(text);
        m_flow.log.clear();
        m_attend.log.clear();
        m_pay.log.clear();
        m_monitor.log.clear();
        return result;
    }

private:
    int receive(const std::string& text)
    {
        try
        {
            const XmlMessage message(text);
            return static_cast<int>((*m_proxy.getReceiver())(message));
        }
        catch (const std::exception&)
        {
            return -1;
        }
    }

    test::FakeConfigurationInterface m_config;
    postest::FakeFlowLogic m_flow;
    postest::FakeAttend m_attend;
    postest::FakePay m_pay;
    postest::FakeSystemMonitor m_monitor;
    IoController m_server;
    MessageProxy m_proxy;
};

} // namespace fuzz
} // namespace pos
} // namespace sco
} // namespace zarn
