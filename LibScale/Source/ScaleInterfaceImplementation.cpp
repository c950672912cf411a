/*
 * Carries out commands to the scales by scale id, over a copy of the controller list given by the
 * container. Most commands run on the calling thread. Secure tare and certified weight requests
 * are posted to a boost::asio io_service run by one worker thread, started in the constructor. A
 * work object keeps that thread waiting while the queue is empty. stop ends the service and joins
 * the worker once; later posts are refused.
 */
#include "LibScale/Source/ScaleInterfaceImplementation.h"

#include <exception>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/ScaleController.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ScaleInterfaceImplementation";

// The enum's underlying type can hold any int32 value; values other than the four commands log as
// "UNDEFINED".
const char* commandName(ScaleInterface::AutoWeighingCommand command)
{
    switch (command)
    {
    case ScaleInterface::BELT_STOPPED:
        return "BELT_STOPPED";
    case ScaleInterface::BELT_STARTED:
        return "BELT_STARTED";
    case ScaleInterface::NO_ITEM_ON_SCALE:
        return "NO_ITEM_ON_SCALE";
    case ScaleInterface::ITEM_ON_SCALE:
        return "ITEM_ON_SCALE";
    }
    return "UNDEFINED";
}

} // namespace

// m_stopped is false before the worker thread starts, so its loop is entered.
ScaleInterfaceImplementation::ScaleInterfaceImplementation()
    : m_work(new boost::asio::io_service::work(m_ioService)), m_stopped(false)
{
    m_workerThread = boost::thread(&ScaleInterfaceImplementation::workerThread, this);
}

ScaleInterfaceImplementation::~ScaleInterfaceImplementation()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
        // Queued commands hold their own controller pointers, so clearing the list does not free a
        // controller still in use.
        m_scaleControllers.clear();
        stop();
        SCO_LOG(Component, TRACE) << "IO stopped";
    }
    catch (...)
    {
    }
}

void ScaleInterfaceImplementation::stop()
{
    // The calling thread must not be interrupted while it waits in join below.
    boost::this_thread::disable_interruption noInterruption;
    // The mutex and the exchange make stop run once; a second or concurrent call returns without
    // waiting again.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopped.exchange(true))
    {
        return;
    }
    try
    {
        SCO_LOG(Component, TRACE) << "Stopping ScaleInterfaceImplementation";
        // run returns as soon as it can; handlers still queued are not run.
        m_ioService.stop();
        SCO_LOG(Component, TRACE) << "Stopping: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(Component, TRACE) << "Stopping: work.reset() finished";
        m_workerThread.interrupt();
        SCO_LOG(Component, TRACE) << "Stopping: m_workerThread.interrupt() finished";
        // Stop called from a queued command would join its own thread; the throw is caught and
        // logged below, and the join is skipped.
        if (m_workerThread.get_id() == boost::this_thread::get_id())
        {
            throw std::runtime_error("the worker thread cannot join itself");
        }
        m_workerThread.join();
        SCO_LOG(Component, TRACE) << "Stopping: m_workerThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in stop: " << e.what();
    }
}

void ScaleInterfaceImplementation::workerThread()
{
    SCO_LOG(Component, TRACE) << "Worker service thread started";
    while (!m_stopped)
    {
        try
        {
            // run returns normally only after the service is stopped, which ends the loop.
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(Component, TRACE) << "Worker thread was stopped";
            break;
        }
        catch (const std::exception& e)
        {
            // One failed command must not end the worker.
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in worker thread: " << e.what();
        }
    }
}

std::shared_ptr<ScaleController> ScaleInterfaceImplementation::find(const std::string& scaleId)
{
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        if (controller && controller->getScale() && controller->getScale()->getId() == scaleId)
        {
            return controller;
        }
    }
    return std::shared_ptr<ScaleController>();
}

bool ScaleInterfaceImplementation::post(const std::shared_ptr<ScaleController>& controller, bool secure)
{
    // After stop nothing is queued, and the caller is told false.
    if (m_stopped)
    {
        return false;
    }
    // The controller is captured by value, so it stays alive until the command has run. A secure
    // tare run here notifies the observers from the worker thread.
    m_ioService.post([controller, secure] {
        if (secure)
        {
            controller->secureTare();
        }
        else
        {
            controller->requestCertifiedWeight();
        }
    });
    // True means queued, not done; the outcome of the command is not reported back.
    return true;
}

bool ScaleInterfaceImplementation::setSerialPort(const std::string& scaleId, const std::string& port)
{
    SCO_LOG(Component, TRACE) << "Set serial port: " << peerLogText(port) << " for scale ID " << peerLogText(scaleId);
    bool result = false;
    // Every controller with the id is handled, and the answer is that of the last one; an unknown
    // id answers false.
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        ScaleHWInterface* scale = controller ? controller->getScale() : nullptr;
        if (scale && scale->getId() == scaleId)
        {
            // The port text comes from the POS: only a terminal device.
            if (!isTerminalDevicePath(port))
            {
                SCO_LOG(Component, ERROR) << "Serial port refused, not a terminal device: " << peerLogText(port);
                result = false;
                continue;
            }
            // The new line is tried before the answer. A certified scale's
            // init answers the open; a control scale keeps its old line, and
            // its name, when the new one fails.
            if (!scale->init(scaleId, port, false) || (!scale->isCertified() && scale->getPortName() != port))
            {
                SCO_LOG(Component, ERROR) << "Serial port " << peerLogText(port) << " could not be opened for scale ID "
                                          << peerLogText(scaleId);
                result = false;
                continue;
            }
            // The new line is started asynchronously, like the start done by the container.
            result = scale->start(true);
        }
    }
    return result;
}

bool ScaleInterfaceImplementation::closeCurrentSerialPort(const std::string& scaleId)
{
    bool result = false;
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        ScaleHWInterface* scale = controller ? controller->getScale() : nullptr;
        if (scale && scale->getId() == scaleId)
        {
            SCO_LOG(Component, TRACE) << "Close current serial port: " << scale->getPortName() << " for scale ID "
                                      << peerLogText(scaleId);
            // As above, the last matching scale gives the answer.
            result = scale->closeSerialPort();
        }
    }
    return result;
}

bool ScaleInterfaceImplementation::tare(const std::string& scaleId)
{
    SCO_LOG(Component, TRACE) << "Tare scale ID " << peerLogText(scaleId);
    const std::shared_ptr<ScaleController> controller = find(scaleId);
    // Runs on the caller's thread, unlike secureTare, which is queued.
    return controller ? controller->tare() : false;
}

bool ScaleInterfaceImplementation::secureTare(const std::string& scaleId)
{
    SCO_LOG(Component, TRACE) << "secure Tare scale ID" << peerLogText(scaleId);
    const std::shared_ptr<ScaleController> controller = find(scaleId);
    return controller ? post(controller, true) : false;
}

bool ScaleInterfaceImplementation::setUnitPrice(const std::string& scaleId, int price)
{
    SCO_LOG(Component, TRACE) << "Set unit price (int32) to " << price << " for scale ID " << peerLogText(scaleId);
    const std::shared_ptr<ScaleController> controller = find(scaleId);
    return controller ? controller->setUnitPrice(price) : false;
}

bool ScaleInterfaceImplementation::setWeightLogicStatus(const std::string& scaleId, WeightLogicStatus_t status)
{
    SCO_LOG(Component, TRACE) << "Setting new status on scale because of WeightLogic on scale ID "
                              << peerLogText(scaleId);
    const std::shared_ptr<ScaleController> controller = find(scaleId);
    return controller ? controller->setWeightLogicStatus(status) : false;
}

bool ScaleInterfaceImplementation::sendAutomaticWeighingCommand(const std::string& scaleId,
                                                                AutoWeighingCommand command)
{
    SCO_LOG(Component, TRACE) << "New Automatic weighing command: " << commandName(command) << " on scale ID "
                              << peerLogText(scaleId);
    const std::shared_ptr<ScaleController> controller = find(scaleId);
    return controller ? controller->sendAutomaticWeighingCommand(command) : false;
}

bool ScaleInterfaceImplementation::requestCertifiedWeight(const std::string& scaleId)
{
    SCO_LOG(Component, TRACE) << "Requesting a certified weight for scale ID " << peerLogText(scaleId);
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        ScaleHWInterface* scale = controller ? controller->getScale() : nullptr;
        if (!scale)
        {
            continue;
        }
        SCO_LOG(Component, TRACE) << "Scale ID " << scale->getId();
        // Only the first scale with the id gets the request.
        if (scale->getId() == scaleId)
        {
            SCO_LOG(Component, TRACE) << "Found";
            return post(controller, false);
        }
    }
    return false;
}

std::list<std::pair<std::string, bool>> ScaleInterfaceImplementation::listScales()
{
    SCO_LOG(Component, TRACE) << "Requesting a list of scales";
    std::list<std::pair<std::string, bool>> scales;
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        // Controllers without a driver are left out of the list.
        ScaleHWInterface* scale = controller ? controller->getScale() : nullptr;
        if (scale)
        {
            scales.emplace_back(scale->getId(), scale->isCertified());
        }
    }
    return scales;
}

// Must be called before commands can find a scale; the container calls it at the end of its init.
// The list is copied, but the controllers are shared with the container.
void ScaleInterfaceImplementation::setScaleControllers(std::list<std::shared_ptr<ScaleController>> controllers)
{
    m_scaleControllers = controllers;
}

} // namespace sco
} // namespace zarn
