#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include "LibScale/Source/ScaleInterface.h"

namespace zarn {
namespace sco {

class ScaleController;

// The scale module's command interface: finds the scale by id and forwards the
// command. Secure tare and certified weight requests run on a worker thread of
// their own, in posting order; the others on the caller's thread.
class ScaleInterfaceImplementation : public ScaleInterface
{
public:
    ScaleInterfaceImplementation();
    ~ScaleInterfaceImplementation() override;
    ScaleInterfaceImplementation(const ScaleInterfaceImplementation&) = delete;
    ScaleInterfaceImplementation& operator=(const ScaleInterfaceImplementation&) = delete;

    // Only a character device under /dev/ is taken.
    bool setSerialPort(const std::string& scaleId, const std::string& port) override;
    bool closeCurrentSerialPort(const std::string& scaleId) override;
    bool tare(const std::string& scaleId) override;
    bool secureTare(const std::string& scaleId) override;
    bool setUnitPrice(const std::string& scaleId, int price) override;
    bool setWeightLogicStatus(const std::string& scaleId, WeightLogicStatus_t status) override;
    bool sendAutomaticWeighingCommand(const std::string& scaleId, AutoWeighingCommand command) override;
    bool requestCertifiedWeight(const std::string& scaleId) override;
    std::list<std::pair<std::string, bool>> listScales() override;
    virtual void setScaleControllers(std::list<std::shared_ptr<ScaleController>> controllers);

    // Ends the worker; commands still queued are dropped and later posts answer false.
    void stop();

private:
    void workerThread();
    std::shared_ptr<ScaleController> find(const std::string& scaleId);
    bool post(const std::shared_ptr<ScaleController>& controller, bool secure);

    std::list<std::shared_ptr<ScaleController>> m_scaleControllers;
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_workerThread;
    std::mutex m_stopMutex;
    std::atomic<bool> m_stopped;
};

} // namespace sco
} // namespace zarn
