/*
 * Declares the pure virtual interface of the flow-logic state machine. It covers session steps,
 * cashier, load and unload requests, scale, light-curtain and belt inputs, and security-level
 * access, plus getters for mode, session state and the weight database logic. Most calls return a
 * bool answer. A few, such as unstableWeight, occupied and outOfUse, return nothing.
 */
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StaticWeightToleranceType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

// Forward declarations suffice, since only pointers and shared_ptrs to these types appear here.
class ConfigurationInterface;
class WeightDatabaseLogic;

namespace flowLogic {

// The flow logic's internal entry: what the controller, the observer adapters
// and the tunnel handler call. Requests block until the state machine has
// answered; notifications queue an event and return.
class StateMachineInterface
{
public:
    // A virtual destructor lets an implementation be destroyed through this interface.
    virtual ~StateMachineInterface() {}

    virtual bool init(const std::string& systemType, ConfigurationInterface* configuration) = 0;
    virtual void setHighestAPIVersion(float version) = 0;
    // In the implementation shown, this returns false without queueing when validation fails, and
    // otherwise returns the state's answer.
    virtual bool setWeightSecurityLevelRequest(const SecurityLevelParametersType& parameters, bool persist) = 0;
    // Fills the caller's parameters with the stored values instead of returning them.
    virtual void getWeightSecurityLevelRequest(SecurityLevelParametersType& parameters) = 0;
    virtual bool startSession(const std::string& receiptId) = 0;
    virtual bool nonBarcoded() = 0;
    virtual bool abortNonBarcoded() = 0;
    virtual bool validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                              const std::string& articleName, StaticWeightToleranceType weightTolerance, bool age,
                              bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                              const std::vector<WeightRangeMinMax>& weightRanges) = 0;
    virtual bool removeArticle(const std::string& barcode) = 0;
    virtual void cancelValidArticle(const std::string& barcode) = 0;
    virtual bool paySession() = 0;
    virtual bool abortPaySession() = 0;
    virtual bool endSession() = 0;
    virtual bool cashierEnter() = 0;
    virtual bool cashierEnd() = 0;
    virtual bool resume() = 0;
    virtual bool stableWeight(int weight, int difference) = 0;
    virtual bool changingWeight(int difference) = 0;
    virtual void unstableWeight() = 0;
    virtual bool invalidWeight(bool overload) = 0;
    virtual bool lightCurtainEnter() = 0;
    virtual bool lightCurtainLeave() = 0;
    virtual bool lightCurtainDetails(int minPos, int minArea) = 0;
    virtual bool startAllBelts() = 0;
    virtual bool stopAllBelts() = 0;
    virtual bool controlBelt(int belt, std::string command) = 0;
    virtual bool moveDividerArm() = 0;
    virtual bool loadSessionRequest() = 0;
    virtual bool abortLoadSessionRequest() = 0;
    virtual bool unloadSessionRequest() = 0;
    virtual bool abortUnloadSessionRequest() = 0;
    virtual bool payFailRequest() = 0;
    virtual bool resumePayFailToClosedSessionRequest() = 0;
    virtual bool help(bool on) = 0;
    virtual bool ageAccepted(int level) = 0;
    virtual bool signedOn(bool signedOn) = 0;
    // In the implementation shown, this stores the flag and schedules a light-tower update a
    // second later.
    virtual void occupied(bool occupied) = 0;
    virtual void outOfUse(bool blocked) = 0;
    virtual void notifyExitBeltFull() = 0;
    virtual bool attendantWeightAccepted(const std::string& barcode) = 0;
    virtual boost::shared_ptr<WeightDatabaseLogic> getWeightDbLogic() = 0;
    virtual void notifyTunnelHandlerEvent(QuobelTunnelHandler::TunnelHandlerEventType type) = 0;
    virtual ModeType getMode() = 0;
    virtual SessionStateType getSessionStateRequest(bool stored) = 0;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
