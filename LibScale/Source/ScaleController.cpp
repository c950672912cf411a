/*
 * Wraps one scale driver and fans its reports out to the registered observers. init picks or
 * receives a driver, stores the settings, then binds the four report callbacks to this controller
 * before initialising the driver on its port. Commands forward to the driver and answer false
 * while there is no driver. Tare results are also reported to the observers from here. The weight
 * logic status is kept beside the driver for the hardware status poller.
 */
#include "LibScale/Source/ScaleController.h"

#include <exception>

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/HWScale.h"
#include "LibScale/Source/ScaleObserverInterface.h"
#include "LibScale/Test/SystemTest/SimulatedHWScale.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ScaleController";
}

ScaleController::ScaleController() : m_weightLogicStatus(WEIGHT_OK)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
}

ScaleController::~ScaleController()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
        // The driver is released here, while the controller still exists, since its callbacks call
        // back into this object.
        m_scale.reset();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in ScaleController destructor " << e.what();
    }
    catch (...)
    {
    }
}

bool ScaleController::init(bool testMode, const ScaleHWInterface::ScaleControllerConfig& config)
{
    // The settings are stored before the driver is made, so a certified driver is built from the
    // stored record.
    m_config = config;
    if (testMode)
    {
        m_scale = std::make_shared<test::SimulatedHWScale>();
    }
    else if (config.certScale)
    {
        SCO_LOG(Component, DEBUG) << "Setup new Cert Scale";
        m_scale = std::make_shared<CertScaleController>(m_config);
    }
    else
    {
        SCO_LOG(Component, DEBUG) << "Setup new Control Scale";
        // A control scale gets only the two startup flags; its port comes with init below.
        m_scale = std::make_shared<HWScale>(m_config.tareAtStartup, m_config.automaticWeighing);
    }
    return bindAndInit();
}

// Uses the given driver in place of one made from the settings, then binds it the same way.
bool ScaleController::init(const std::shared_ptr<ScaleHWInterface>& driver,
                           const ScaleHWInterface::ScaleControllerConfig& config)
{
    m_config = config;
    m_scale = driver;
    return bindAndInit();
}

// Each callback captures this, so the controller must outlive any report from its driver. Init
// runs synchronously (false) on the configured port under the configured id.
bool ScaleController::bindAndInit()
{
    m_scale->setReportWeightFunction(
        [this](const std::string& id, int weight) { notifyObservers(id, weight); });
    m_scale->setReportWeightAndPriceFunction(
        [this](const std::string& id, int weight, int price) { notifyWeightAnPriceObservers(id, weight, price); });
    m_scale->setReportOverloadFunction(
        [this](const std::string& id, bool overloaded) { notifyOverloadObservers(id, overloaded); });
    m_scale->setReportOverloadLimitFunction(
        [this](const std::string& id, int limit) { notifyOverloadLimitObservers(id, limit); });
    return m_scale->init(m_config.id, m_config.comPort, false);
}

bool ScaleController::start()
{
    // Starts the driver asynchronously.
    return m_scale ? m_scale->start(true) : false;
}

bool ScaleController::stop()
{
    return m_scale ? m_scale->stop() : false;
}

bool ScaleController::tare()
{
    if (!m_scale)
    {
        return false;
    }
    // Observers hear of a tare only when the driver reports success, and under the driver's id.
    if (m_scale->tare())
    {
        const std::string id = m_scale->getId();
        for (ScaleObserverInterface* observer : m_scaleObservers)
        {
            observer->notifyTare(id);
        }
        return true;
    }
    SCO_LOG(Component, DEBUG) << "Failed to tare scale";
    return false;
}

bool ScaleController::secureTare()
{
    if (!m_scale)
    {
        return false;
    }
    if (m_scale->secureTare())
    {
        const std::string id = m_scale->getId();
        for (ScaleObserverInterface* observer : m_scaleObservers)
        {
            observer->notifyTare(id);
        }
        return true;
    }
    SCO_LOG(Component, DEBUG) << "Failed to do secure tare";
    return false;
}

bool ScaleController::setUnitPrice(int price)
{
    if (!m_scale)
    {
        return false;
    }
    // Answers true whenever a driver exists; the driver gives no result for a price.
    m_scale->setUnitPrice(price);
    return true;
}

bool ScaleController::sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command)
{
    return m_scale ? m_scale->sendAutomaticWeighingCommand(command) : false;
}

bool ScaleController::requestCertifiedWeight()
{
    return m_scale ? m_scale->requestCertifiedWeight() : false;
}

bool ScaleController::ping()
{
    return m_scale ? m_scale->ping() : false;
}

void ScaleController::reconnect()
{
    if (m_scale)
    {
        m_scale->reconnect();
    }
}

bool ScaleController::scaleIsOK()
{
    // Only status 0 counts as OK; "not answered yet" (1) and every error code give false.
    return m_scale ? m_scale->getScaleStatus() == 0 : false;
}

void ScaleController::addScaleObserver(ScaleObserverInterface* observer)
{
    SCO_LOG(Component, INFO) << "Adding scale observer";
    m_scaleObservers.push_back(observer);
}

void ScaleController::removeAllScaleObservers()
{
    m_scaleObservers.clear();
}

ScaleHWInterface* ScaleController::getScale()
{
    return m_scale.get();
}

bool ScaleController::getBlockFlag() const
{
    return m_config.blockAtFailure;
}

WeightLogicStatus_t ScaleController::getWeightLogicStatus() const
{
    // Held as an int in an atomic, so it can be set and read from different threads without a
    // lock.
    return static_cast<WeightLogicStatus_t>(m_weightLogicStatus.load());
}

bool ScaleController::setWeightLogicStatus(WeightLogicStatus_t status)
{
    m_weightLogicStatus = static_cast<int>(status);
    return true;
}

// Observers are called in the order added, on the thread that reports.
void ScaleController::notifyObservers(const std::string& scaleId, int weight)
{
    for (ScaleObserverInterface* observer : m_scaleObservers)
    {
        observer->notifyWeight(scaleId, weight);
    }
}

void ScaleController::notifyWeightAnPriceObservers(const std::string& scaleId, int weight, int price)
{
    for (ScaleObserverInterface* observer : m_scaleObservers)
    {
        observer->notifyWeightAndPrice(scaleId, weight, price);
    }
}

void ScaleController::notifyOverloadObservers(const std::string& scaleId, bool overloaded)
{
    for (ScaleObserverInterface* observer : m_scaleObservers)
    {
        observer->notifyOverload(scaleId, overloaded);
    }
}

void ScaleController::notifyOverloadLimitObservers(const std::string& scaleId, int limit)
{
    // A negative limit wraps when cast, e.g. -1 becomes the largest unsigned int.
    const unsigned int unsignedLimit = static_cast<unsigned int>(limit);
    for (ScaleObserverInterface* observer : m_scaleObservers)
    {
        observer->notifyOverloadLimit(scaleId, unsignedLimit);
    }
}

} // namespace sco
} // namespace zarn
