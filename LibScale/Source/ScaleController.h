#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "LibScale/Source/ScaleHWInterface.h"
#include "LibScale/Source/ScaleInterface.h"
#include "LibWeightLogic/Source/WeightLogicStatus_t.h"

namespace zarn {
namespace sco {

class ScaleObserverInterface;

// One configured scale: owns its driver and passes the driver's reports on to
// the scale observers. Observers are registered before start and removed only
// after stop, so the list needs no lock.
class ScaleController
{
public:
    ScaleController();
    virtual ~ScaleController();
    ScaleController(const ScaleController&) = delete;
    ScaleController& operator=(const ScaleController&) = delete;

    // Creates the driver: simulated in test mode, else certified or control.
    bool init(bool testMode, const ScaleHWInterface::ScaleControllerConfig& config);
    // Tests: a driver of their own, bound like a created one.
    bool init(const std::shared_ptr<ScaleHWInterface>& driver, const ScaleHWInterface::ScaleControllerConfig& config);
    bool start();
    bool stop();
    bool tare();
    virtual bool secureTare();
    bool setUnitPrice(int price);
    bool sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command);
    bool requestCertifiedWeight();
    bool ping();
    void reconnect();
    bool scaleIsOK();

    void addScaleObserver(ScaleObserverInterface* observer);
    void removeAllScaleObservers();
    ScaleHWInterface* getScale();
    bool getBlockFlag() const;
    WeightLogicStatus_t getWeightLogicStatus() const;
    bool setWeightLogicStatus(WeightLogicStatus_t status);

    void notifyObservers(const std::string& scaleId, int weight);
    void notifyWeightAnPriceObservers(const std::string& scaleId, int weight, int price);
    void notifyOverloadObservers(const std::string& scaleId, bool overloaded);
    void notifyOverloadLimitObservers(const std::string& scaleId, int limit);

private:
    bool bindAndInit();

    ScaleHWInterface::ScaleControllerConfig m_config;
    std::list<ScaleObserverInterface*> m_scaleObservers;
    std::shared_ptr<ScaleHWInterface> m_scale;
    std::atomic<int> m_weightLogicStatus;
};

} // namespace sco
} // namespace zarn
