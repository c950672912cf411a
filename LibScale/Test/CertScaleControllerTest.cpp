/*
 * Unit tests of CertScaleController, which here gets a FakeProtocol from a factory so that poll
 * requests, port checks and stops can be counted, while reports are captured through the
 * weight-and-price callback. They cover how the configuration picks the protocol and line
 * settings, how a price is derived, the status code that follows polls, answers, silence and the
 * port, and the start, stop and destroy sequence. Counters are atomic and reports are guarded by a
 * mutex because the controller's poll thread updates them while the test thread reads.
 */
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/CertScaleBase.h"
#include "LibScale/Source/CertScaleController.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

// A protocol object whose port and answers the test controls.
class FakeProtocol : public CertScaleBase
{
public:
    // Line settings that the controller's configured baud rate, parity and data bits override; a
    // configured 0 keeps these, as the first settings row expects.
    explicit FakeProtocol(CertScaleController* controller) : CertScaleBase(controller)
    {
        m_serialPortSettings = ComSettings(9600, 7, 0, 2, 0);
    }
    bool init(const std::string& port) override
    {
        // The port name "closed" makes init fail; any other name opens.
        m_open = port != "closed";
        return m_open;
    }
    bool requestWeight() override
    {
        ++m_requests;
        return true;
    }
    void handleIncomingMessage(const std::vector<unsigned char>&) override {}
    const std::string& getName() override
    {
        static const std::string name("Fake");
        return name;
    }
    void stop() override { ++m_stops; }
    bool isPortOpen() override
    {
        // Counted so that a test can wait for the poller's next look at the port.
        ++m_openChecks;
        return m_open;
    }

    // Atomic because the poll thread calls requestWeight and isPortOpen while the test thread
    // reads and changes these.
    std::atomic<bool> m_open{false};
    std::atomic<int> m_openChecks{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_stops{0};
};

class CertScaleControllerTest : public ::testing::Test
{
protected:
    std::unique_ptr<CertScaleController> create(int protocol = 1, int pollMs = 20)
    {
        ScaleHWInterface::ScaleControllerConfig config;
        config.certScale = true;
        config.certScaleProtocol = protocol;
        config.certScalePollTimeMs = pollMs;
        config.scaleNumber = 1;
        return create(config);
    }

    std::unique_ptr<CertScaleController> create(const ScaleHWInterface::ScaleControllerConfig& config)
    {
        // Cleared first so that m_fake cannot keep pointing into the protocol of an earlier
        // controller if the factory is not called.
        m_fake = nullptr;
        std::unique_ptr<CertScaleController> controller(new CertScaleController(
            config, [this](const ScaleHWInterface::ScaleControllerConfig&, CertScaleController* owner) {
                // The controller holds the shared owner; m_fake is a raw view that is valid only
                // while that controller lives.
                std::shared_ptr<FakeProtocol> fake = std::make_shared<FakeProtocol>(owner);
                m_fake = fake.get();
                return fake;
            }));
        // Reports can come from the poll thread as well as from the test thread, hence the lock.
        controller->setReportWeightAndPriceFunction([this](const std::string& id, int weight, int price) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(id + " " + std::to_string(weight) + " " + std::to_string(price));
        });
        return controller;
    }

    std::vector<std::string> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    // Waits until the poll has asked the protocol count more times.
    void waitForPolls(int count)
    {
        // Target taken from the current count, so polls before this call do not count.
        const int target = m_fake->m_requests + count;
        ASSERT_TRUE(test::waitFor([&] { return m_fake->m_requests >= target; }, 5s));
    }

    test::ScopedLogDirectory m_logs;
    FakeProtocol* m_fake = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

TEST_F(CertScaleControllerTest, UnknownProtocolsLeaveTheScaleUndefined)
{
    // 0, 10 and -1 fall outside the known protocol codes: status -5, an empty id and false from
    // every command mark a controller with no protocol object.
    for (int protocol : {0, 10, -1})
    {
        SCOPED_TRACE(protocol);
        ScaleHWInterface::ScaleControllerConfig config;
        config.certScaleProtocol = protocol;
        CertScaleController controller(config);
        EXPECT_EQ(-5, controller.getScaleStatus());
        EXPECT_FALSE(controller.init("CertScale_1", "/dev/null", false));
        EXPECT_FALSE(controller.start(true));
        EXPECT_FALSE(controller.stop());
        EXPECT_FALSE(controller.requestCertifiedWeight());
        EXPECT_FALSE(controller.ping());
        EXPECT_EQ("", controller.getId());
    }
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("No scale type detected, scaleConfig.certScaleProtocol=10"));
    EXPECT_NE(std::string::npos, log.find("Failed to start certified scale"));
}

TEST_F(CertScaleControllerTest, ProtocolsThreeAndFourAreDialog06)
{
    for (int protocol : {3, 4})
    {
        ScaleHWInterface::ScaleControllerConfig config;
        config.certScaleProtocol = protocol;
        CertScaleController controller(config);
        // Without a factory the controller builds the real protocol, the same one for codes 3 and
        // 4; status -1 is the state before init.
        ASSERT_NE(nullptr, controller.getProtocol());
        EXPECT_EQ("Flintab Dialog06", controller.getProtocol()->getName());
        const ComSettings& settings = controller.getProtocol()->getSerialPortSettings();
        EXPECT_EQ(9600u, settings.baudRate.value());
        EXPECT_EQ(7u, settings.characterSize.value());
        EXPECT_EQ(boost::asio::serial_port_base::parity::odd, settings.parity.value());
        EXPECT_EQ(-1, controller.getScaleStatus());
    }
    EXPECT_NE(std::string::npos, m_logs.text().find("Scale type: Dialog06"));
}

struct SettingsRow
{
    int baudrate;
    int parity;
    int dataBits;
    unsigned expectedBaud;
    boost::asio::serial_port_base::parity::type expectedParity;
    unsigned expectedDataBits;
};

TEST_F(CertScaleControllerTest, ConfiguredLineSettingsOverrideTheProtocols)
{
    using P = boost::asio::serial_port_base::parity;
    // Each row: configured baud, parity and data bits, then the expected settings. 0 keeps the
    // fake's value, parity 1 gives none, 2 odd, 3 and 4 even, and data bits 8 replaces 7.
    const std::vector<SettingsRow> rows = {
        {0, 0, 0, 9600, P::even, 7},   {19200, 1, 0, 19200, P::none, 7}, {0, 2, 0, 9600, P::odd, 7},
        {0, 3, 8, 9600, P::even, 8},   {0, 4, 0, 9600, P::even, 7},
    };
    for (const SettingsRow& row : rows)
    {
        ScaleHWInterface::ScaleControllerConfig config;
        config.certScaleProtocol = 2;
        config.baudrate = row.baudrate;
        config.parity = row.parity;
        config.dataBits = row.dataBits;
        std::unique_ptr<CertScaleController> controller = create(config);
        const ComSettings& settings = m_fake->getSerialPortSettings();
        EXPECT_EQ(row.expectedBaud, settings.baudRate.value());
        EXPECT_EQ(row.expectedParity, settings.parity.value());
        EXPECT_EQ(row.expectedDataBits, settings.characterSize.value());
    }
    // Data bits outside 5 to 8: the port stays unopened, the scale fails to initialise.
    ScaleHWInterface::ScaleControllerConfig config;
    config.certScaleProtocol = 2;
    config.dataBits = 9;
    // The scale number appears as the prefix of the setting key in the log line checked below.
    config.scaleNumber = 2;
    std::unique_ptr<CertScaleController> controller = create(config);
    EXPECT_FALSE(controller->init("CertScale_1", "/dev/null", false));
    EXPECT_NE(std::string::npos, m_logs.text().find("Invalid 2_DATABITS value 9"));
}

TEST_F(CertScaleControllerTest, PriceFromTheUnitPriceRoundedUp)
{
    std::unique_ptr<CertScaleController> controller = create();
    ASSERT_TRUE(controller->init("CertScale_1", "port", false));
    // Weight and expected price. The pairs match (weight + 9) / 10 truncated toward zero: 11 gives
    // 20 / 10 = 2, -5 gives 4 / 10 = 0, -20 gives -11 / 10 = -1.
    const std::vector<std::pair<int, int>> rows = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {-5, 0}, {-20, -1}};
    std::vector<std::string> expected;
    for (const auto& row : rows)
    {
        controller->setCertWeight(row.first);
        expected.push_back("CertScale_1 " + std::to_string(row.first) + " " + std::to_string(row.second));
    }
    EXPECT_EQ(expected, reports());
    // The last weight set is kept and can be read back.
    EXPECT_EQ(-20, controller->getCertWeight());
    // A price outside 32 bits is not reported.
    controller->setUnitPrice(INT_MAX);
    // 100000 g at a unit price of INT_MAX cannot fit 32 bits, so no report is added and a warning
    // is logged instead.
    controller->setCertWeight(100000);
    EXPECT_EQ(expected.size(), reports().size());
    EXPECT_NE(std::string::npos, m_logs.text().find("gives a price out of range"));
    // A price of the scale passes unchanged.
    controller->setCertWeightAndPrice(250, 7);
    EXPECT_EQ("CertScale_1 250 7", reports().back());
}

TEST_F(CertScaleControllerTest, StatusFollowsPollsAnswersSilenceAndThePort)
{
    std::unique_ptr<CertScaleController> controller = create();
    // -1 before init: there is no port yet.
    EXPECT_EQ(-1, controller->getScaleStatus());
    ASSERT_TRUE(controller->init("CertScale_1", "port", false));
    EXPECT_TRUE(controller->start(true));
    waitForPolls(1);
    // Polling, no answer yet: 1 however many polls go unanswered.
    waitForPolls(4);
    EXPECT_EQ(1, controller->getScaleStatus());
    // ping stays false until an answer arrives; setCertWeight counts as one.
    EXPECT_FALSE(controller->ping());
    controller->setCertWeight(100);
    EXPECT_TRUE(controller->ping());
    EXPECT_EQ(0, controller->getScaleStatus());
    // Silence: three unanswered polls give -3.
    ASSERT_TRUE(test::waitFor([&] { return m_fake->getNumberOfMissedResponses() >= 3; }, 5s));
    EXPECT_EQ(-3, controller->getScaleStatus());
    EXPECT_NE(std::string::npos, m_logs.text().find("Scale status is now: -3"));
    // noteAnswer alone clears the missed polls and brings the status back to 0.
    controller->noteAnswer();
    EXPECT_EQ(0, controller->getScaleStatus());
    // A closed port: -1 and no requests; open again: 1, then 0 with an answer.
    m_fake->m_open = false;
    // The closed port shows as -1 at once, without waiting for a poll.
    EXPECT_EQ(-1, controller->getScaleStatus());
    // A poll that found the port open just before it closed may still ask
    // once: count from the poller's next look at the closed port.
    const int checks = m_fake->m_openChecks;
    ASSERT_TRUE(test::waitFor([&] { return m_fake->m_openChecks >= checks + 2; }, 5s));
    // From here the request count must hold still for 80 ms, four poll periods of 20 ms.
    const int requests = m_fake->m_requests;
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(requests, m_fake->m_requests);
    m_fake->m_open = true;
    waitForPolls(1);
    // Reopened and polled but not yet answered: status 1 again, not 0.
    EXPECT_EQ(1, controller->getScaleStatus());
    controller->setCertWeightAndPrice(5, 1);
    EXPECT_EQ(0, controller->getScaleStatus());
    // Stop: the pending poll is aborted and nothing is asked or reported after it.
    EXPECT_TRUE(controller->stop());
    // stop reaches the protocol exactly once.
    EXPECT_EQ(1, m_fake->m_stops);
    const int stoppedAt = m_fake->m_requests;
    const std::size_t reported = reports().size();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(stoppedAt, m_fake->m_requests);
    // After stop, a weight set from outside is not reported either.
    controller->setCertWeight(1);
    EXPECT_EQ(reported, reports().size());
    // Started again it polls again.
    EXPECT_TRUE(controller->start(true));
    waitForPolls(2);
}

TEST_F(CertScaleControllerTest, CertifiedWeightRequestCountsAndFixedAnswers)
{
    // A poll time of 100000 ms keeps the timer from firing during the test, so the missed-response
    // count below comes only from requestCertifiedWeight.
    std::unique_ptr<CertScaleController> controller = create(1, 100000);
    ASSERT_TRUE(controller->init("CertScale_1", "port", false));
    EXPECT_TRUE(controller->requestCertifiedWeight());
    // A certified weight request counts as a poll still awaiting its answer.
    EXPECT_EQ(1, m_fake->getNumberOfMissedResponses());
    EXPECT_TRUE(controller->isCertified());
    EXPECT_TRUE(controller->tare());
    EXPECT_TRUE(controller->secureTare());
    EXPECT_TRUE(controller->closeSerialPort());
    // The controller rejects automatic weighing commands, while tare, secure tare and closing the
    // port answer true.
    EXPECT_FALSE(controller->sendAutomaticWeighingCommand(ScaleInterface::BELT_STARTED));
    EXPECT_EQ("", controller->getPortName());
    EXPECT_EQ("", controller->getFirmwareVersion());
    // Stop while a poll is pending: the wait is aborted and not armed again.
    // A first poll shows the worker at work: it arms the next wait before it
    // takes the cancel, whose aborted wait then ends after stop returns. The
    // poll time keeps the next wait pending until then.
    std::unique_ptr<CertScaleController> polling = create(1, 500);
    ASSERT_TRUE(polling->init("CertScale_1", "port", false));
    EXPECT_TRUE(polling->start(true));
    ASSERT_TRUE(test::waitFor([&] { return m_fake->m_openChecks >= 1; }, 5s));
    EXPECT_TRUE(polling->stop());
    EXPECT_TRUE(test::waitFor(
        [&] { return m_logs.text().find("Request Weight aborted. Do not restart timer") != std::string::npos; }, 5s));
    // The temporary controller lives only for this statement; its fake refuses the port named
    // "closed".
    EXPECT_FALSE(create()->init("CertScale_1", "closed", false));
}

TEST_F(CertScaleControllerTest, CreateStartStopDestroyTwice)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        // A 5 ms poll keeps the timer busy, so stop, restart and destruction each meet a pending
        // wait.
        std::unique_ptr<CertScaleController> controller = create(1, 5);
        ASSERT_TRUE(controller->init("CertScale_1", "port", false));
        controller->start(true);
        waitForPolls(2);
        controller->stop();
        controller->start(true);
        // Destroyed while still started, so the destructor itself has to end polling.
        controller.reset();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
