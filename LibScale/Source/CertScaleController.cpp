/*
 * Drives a certified scale through a protocol object that a factory builds from the configured
 * protocol number, and turns that object's replies into weight-and-price reports. A one-thread
 * worker owns a deadline timer. On each expiry, while the port is open, the handler asks the
 * protocol for a weight and counts the request, and replies from the protocol clear that count
 * through answered(). A generation counter, bumped by start, stop and the destructor, makes stale
 * timer completions drop out, and the timer is only armed, cancelled or destroyed on the worker.
 * m_status is -5 without a protocol; otherwise it holds -1, 1, 0 or -3 as the poll, the replies
 * and getScaleStatus set it.
 */
#include "LibScale/Source/CertScaleController.h"

#include <climits>
#include <exception>
#include <future>
#include <stdexcept>

#include <boost/asio/error.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleController";

// Maps protocol numbers 1 to 9 to the log line for their scale type. Any other number yields null,
// which the constructor takes as no supported scale, so the factory is not even called.
const char* scaleTypeLine(int protocol)
{
    switch (protocol)
    {
    case 1:
        return "Scale type: NCR";
    case 2:
        return "Scale type: Magellan";
    case 3:
    case 4:
        return "Scale type: Dialog06";
    case 5:
    case 6:
        return "Scale type: ICL_OMRON";
    case 7:
        return "Scale type: SASI_Toledo";
    case 8:
        return "Scale type: NIXDORF";
    case 9:
        return "Scale type: IBM with ENQ";
    }
    return nullptr;
}
} // namespace

// The worker is built before the timer because the timer is bound to the worker's io_service. An
// unknown protocol, or a factory that yields nothing, leaves status -5 and no protocol, which
// every later call checks.
CertScaleController::CertScaleController(const ScaleControllerConfig& scaleConfig,
                                         const CertScaleProtocolFactory& factory)
    : m_pollWorker(new IoServiceWorkClass("Cert scale polling", 1))
    , m_pollTimer(new boost::asio::deadline_timer(*m_pollWorker->m_ioService))
    , m_unitPrice(100)
    , m_certWeight(0)
    , m_pollTimeMs(static_cast<unsigned int>(scaleConfig.certScalePollTimeMs))
    , m_status(-1)
    , m_pollGeneration(0)
    , m_settingsRefused(false)
    , m_reporting(true)
{
    if (scaleTypeLine(scaleConfig.certScaleProtocol) && factory)
    {
        m_certScale = factory(scaleConfig, this);
    }
    if (!m_certScale)
    {
        SCO_LOG(Component, ERROR) << "No scale type detected, scaleConfig.certScaleProtocol="
                                  << scaleConfig.certScaleProtocol;
        m_status = -5;
        return;
    }
    SCO_LOG(Component, DEBUG) << scaleTypeLine(scaleConfig.certScaleProtocol);

    ComSettings& settings = m_certScale->getSerialPortSettings();
    // A zero baud rate or data bit count keeps the protocol's own default.
    if (scaleConfig.baudrate != 0)
    {
        settings.baudRate = boost::asio::serial_port_base::baud_rate(static_cast<unsigned int>(scaleConfig.baudrate));
    }
    if (scaleConfig.dataBits != 0)
    {
        // boost's character_size throws std::out_of_range for sizes outside 5 to 8; it is caught
        // so construction still completes, and the flag makes init refuse later.
        try
        {
            settings.characterSize =
                boost::asio::serial_port_base::character_size(static_cast<unsigned int>(scaleConfig.dataBits));
        }
        catch (const std::out_of_range&)
        {
            // The port stays unopened; the module logs the failed scale and goes on.
            SCO_LOG(Component, ERROR) << "Invalid " << scaleConfig.scaleNumber << "_DATABITS value "
                                      << scaleConfig.dataBits << ", allowed are 5 to 8";
            m_settingsRefused = true;
        }
    }
    // Parity 1, 2 and 3 select none, odd and even; any other value leaves the protocol's default
    // parity.
    switch (scaleConfig.parity)
    {
    case 1:
        settings.parity = boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none);
        break;
    case 2:
        settings.parity = boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::odd);
        break;
    case 3:
        settings.parity = boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::even);
        break;
    default:
        break;
    }
    m_certScale->setDebugLogs(scaleConfig.debugLogs);
}

// The order matters: the generation bump and the cleared reporting flag stop new polls and reports
// before anything is freed, and the worker goes last because the timer reset runs on it.
CertScaleController::~CertScaleController()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
        // Any completion already queued now fails its generation check.
        ++m_pollGeneration;
        {
            std::lock_guard<std::mutex> lock(m_reportMutex);
            m_reporting = false;
        }
        // The timer goes first, on the worker's thread: a poll that is already
        // queued then finds no timer and leaves the protocol alone.
        runOnWorker([this] { m_pollTimer.reset(); });
        // The protocol's threads call back into this object: they end before it.
        try
        {
            m_certScale.reset();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in CertScaleController destructor "
                                      << e.what();
        }
        m_pollWorker.reset();
    }
    catch (...)
    {
    }
}

// Runs inline when already on the worker, because posting to its own queue and then waiting would
// block forever. Otherwise the promise is shared with the posted lambda so it lives until
// set_value, and a std::exception from the function is logged so the caller is still released.
void CertScaleController::runOnWorker(const std::function<void()>& function)
{
    if (m_pollWorker->m_ioService->get_executor().running_in_this_thread())
    {
        function();
        return;
    }
    std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_pollWorker->m_ioService->post([function, done] {
        try
        {
            function();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught on the polling worker: " << e.what();
        }
        done->set_value();
    });
    finished.wait();
}

// Fails without a protocol, when the constructor refused the data bit setting, or when the
// protocol cannot open the port. Only the first successful call stores the id.
bool CertScaleController::init(const std::string& id, const std::string& port, bool)
{
    if (!m_certScale || m_settingsRefused)
    {
        return false;
    }
    if (!m_certScale->init(port))
    {
        return false;
    }
    // Read without a lock by the status poll: set once, never rewritten.
    if (m_id.empty())
    {
        m_id = id;
    }
    return true;
}

bool CertScaleController::start(bool)
{
    if (!m_certScale)
    {
        SCO_LOG(Component, ERROR) << "Failed to start certified scale";
        return false;
    }
    SCO_LOG(Component, TRACE) << "Start polling of weight, interval: " << m_pollTimeMs << " ms";
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        m_reporting = true;
    }
    // Queued completions from earlier runs carry a lower generation and stop. Arming is posted
    // because the timer belongs to the worker, and the task also checks that the destructor has
    // not yet removed the timer.
    const uint64_t generation = ++m_pollGeneration;
    m_pollWorker->m_ioService->post([this, generation] {
        if (generation == m_pollGeneration && m_pollTimer)
        {
            armPollTimer(generation);
        }
    });
    m_certScale->start();
    return true;
}

// Called only on the worker, from start's posted task and from each handler, so the timer is never
// touched from two threads.
void CertScaleController::armPollTimer(uint64_t generation)
{
    // Re-arming cancels a pending wait, whose handler then sees the abort.
    m_pollTimer->expires_from_now(boost::posix_time::milliseconds(m_pollTimeMs));
    m_pollTimer->async_wait(
        [this, generation](const boost::system::error_code& error) { requestWeightHandler(generation, error); });
}

void CertScaleController::requestWeightHandler(uint64_t generation, const boost::system::error_code& error)
{
    // The timer first: only this thread changes it, and without it the
    // protocol may be going away.
    if (!m_pollTimer || !m_certScale)
    {
        return;
    }
    // A cancel from stop ends the chain here without re-arming.
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, INFO) << "Request Weight aborted. Do not restart timer";
        return;
    }
    // A completion queued before a cancel or a later start.
    if (generation != m_pollGeneration)
    {
        return;
    }
    try
    {
        // A timer error other than an abort is only logged; the chain still re-arms, so polling
        // goes on.
        if (error)
        {
            SCO_LOG(Component, ERROR) << "Request Weight Timeout timer error: " << error.category().name() << ":"
                                      << error.value();
        }
        else if (m_certScale->isPortOpen())
        {
            // Moves status from -1 to 1 (request outstanding) only; a poll leaves 0 and -3 as they
            // are.
            int notOpen = -1;
            m_status.compare_exchange_strong(notOpen, 1);
            SCO_LOG(Component, DEBUG) << "ScaleType: " << m_certScale->getName() << ". Requesting weight!";
            m_certScale->requestWeight();
            m_certScale->increaseRequestCounter();
        }
    }
    catch (const std::exception& e)
    {
        // The re-arm below still runs after this, so one failed request does not end polling.
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in weight poll: " << e.what();
    }
    armPollTimer(generation);
}

// Returns false only without a protocol or when an unexpected exception escapes. Waiting on the
// worker ensures the timer is cancelled before the protocol stops.
bool CertScaleController::stop()
{
    if (!m_certScale)
    {
        return false;
    }
    try
    {
        // Bumped before the cancel so that a completion already queued under the old generation is
        // dropped too.
        ++m_pollGeneration;
        runOnWorker([this] {
            if (m_pollTimer)
            {
                m_pollTimer->cancel();
            }
        });
        SCO_LOG(Component, DEBUG) << "Stopping scale communication";
        try
        {
            m_certScale->stop();
        }
        catch (const std::exception&)
        {
            SCO_LOG(Component, DEBUG) << "Exception while cancel serial port...";
        }
        {
            // Waits for a report in progress; none goes out after this.
            std::lock_guard<std::mutex> lock(m_reportMutex);
            m_reporting = false;
        }
        SCO_LOG(Component, TRACE) << "Cert Scale communication stopped";
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in CertScaleController stop: " << e.what();
    }
    return false;
}

bool CertScaleController::closeSerialPort()
{
    return true;
}

void CertScaleController::setReportWeightFunction(const ReportWeightFunction&) {}

void CertScaleController::setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback)
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_reportWeightAndPrice = callback;
}

void CertScaleController::setReportOverloadFunction(const ReportOverloadFunction&) {}

void CertScaleController::setReportOverloadLimitFunction(const ReportOverloadLimitFunction&) {}

bool CertScaleController::tare()
{
    return true;
}

bool CertScaleController::secureTare()
{
    return true;
}

// True only after a poll request was answered and no later status check found a closed port or
// missed replies.
bool CertScaleController::ping()
{
    return m_status == 0;
}

void CertScaleController::reconnect() {}

// A closed port gives -1, an outstanding poll (1) stays 1, more than two missed responses give -3,
// and anything else gives 0. Example: with the port open, a previous status of 0 and three misses,
// the result is -3, logged once because it differs from the previous status.
int CertScaleController::getScaleStatus()
{
    if (!m_certScale)
    {
        return m_status;
    }
    const int previous = m_status;
    int code = 0;
    if (!m_certScale->isPortOpen())
    {
        code = -1;
    }
    else if (previous == 1)
    {
        code = 1;
    }
    else if (m_certScale->getNumberOfMissedResponses() > 2)
    {
        code = -3;
    }
    m_status = code;
    if (code != previous)
    {
        SCO_LOG(Component, INFO) << "Scale status is now: " << code;
    }
    return code;
}

std::string CertScaleController::getFirmwareVersion()
{
    return m_firmwareVersion;
}

const std::string& CertScaleController::getPortName()
{
    return m_portName;
}

const std::string& CertScaleController::getId()
{
    return m_id;
}

bool CertScaleController::isCertified()
{
    return true;
}

void CertScaleController::setUnitPrice(int price)
{
    m_unitPrice = price;
}

bool CertScaleController::sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand)
{
    return false;
}

// Asks the protocol directly, outside the poll timer, and counts the request like a poll so that
// an unanswered one shows in the missed count.
bool CertScaleController::requestCertifiedWeight()
{
    if (!m_certScale)
    {
        return false;
    }
    SCO_LOG(Component, INFO) << "Request certified weight";
    m_certScale->requestCertifiedWeight();
    m_certScale->increaseRequestCounter();
    return true;
}

// Moves status from 1 to 0 only, so a late reply does not hide -1 or -5. It also zeroes the
// protocol's missed-response counter.
void CertScaleController::answered()
{
    int notAnswered = 1;
    m_status.compare_exchange_strong(notAnswered, 0);
    if (m_certScale)
    {
        m_certScale->clearRequestCounter();
    }
}

void CertScaleController::noteAnswer()
{
    answered();
}

// The price is weight times unit price over 1000, rounded up for positive products: weight 1234
// with unit price 100 gives (123400 + 999) / 1000 = 124.
void CertScaleController::setCertWeight(int weight)
{
    answered();
    m_certWeight = weight;
    // 64 bits: a large weight times a large unit price does not overflow.
    const int64_t price = (static_cast<int64_t>(weight) * m_unitPrice + 999) / 1000;
    // A price outside int range is logged and dropped, but the weight is already stored and the
    // scale already counted as answering.
    if (price > INT_MAX || price < INT_MIN)
    {
        SCO_LOG(Component, ERROR) << "setCertWeight: Weight= " << weight << " with unit price " << m_unitPrice
                                  << " gives a price out of range: " << price << ", not reported";
        return;
    }
    SCO_LOG(Component, INFO) << "setCertWeight: Weight= " << weight << " and calculatedPrice=" << price;
    notifyObservers(weight, static_cast<int>(price));
}

// Takes the price the scale computed, with no rounding or range check here.
void CertScaleController::setCertWeightAndPrice(int weight, int price)
{
    answered();
    m_certWeight = weight;
    notifyObservers(weight, price);
    SCO_LOG(Component, INFO) << "setCertWeightAndPrice: Price= " << price << " Weight= " << weight;
}

// The callback runs while m_reportMutex is held, which is what lets stop wait for a report in
// flight. A missing callback, or any exception from it, ends in a warning and never reaches the
// caller.
void CertScaleController::notifyObservers(int weight, int price)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (!m_reporting)
        {
            return;
        }
        if (!m_reportWeightAndPrice)
        {
            throw std::runtime_error("no report function");
        }
        m_reportWeightAndPrice(m_id, weight, price);
    }
    catch (...)
    {
        SCO_LOG(Component, WARNING) << "Failed notifying observers";
    }
}

int CertScaleController::getCertWeight() const
{
    return m_certWeight;
}

int CertScaleController::getUnitPrice() const
{
    return m_unitPrice;
}

} // namespace sco
} // namespace zarn
