/*
 * Abstract interface through which session, belt, identification, payment, calibration and
 * hardware events are handed to a statistics sink. Every method is pure virtual and returns void,
 * so a caller gets nothing back and cannot learn whether a report was recorded. The header pulls
 * in the types of each library that reports here (article data, exit logic, flow logic, hardware
 * status and the statistics records), so including it ties a sink to all of them.
 * NullScoStatisticsInterface is the implementation that discards every event.
 */
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LibArticleDatabase/Source/ArticleInfo_t.h"
#include "LibExitLogic/Source/ExitLogicTypes.h"
#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicTypes.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/URLType.h"
#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibInterfaces/Source/ScoStatisticsTypes.h"

namespace zarn {
namespace sco {

// Sink for the statistics events of a session.
class ScoStatisticsInterface
{
public:
    // Virtual, so a sink owned and deleted through this base type runs its own destructor.
    virtual ~ScoStatisticsInterface() {}

    virtual void sessionExitBelt(ExitLogicTypes::BeltType belt, const std::string& customerId,
                                 const std::string& receiptId) = 0;
    virtual void reportBeltStatus(const std::string& customerId, ExitLogicTypes::BeltType belt,
                                  ExitLogicTypes::BeltState state) = 0;
    virtual void reportTunnelBarcode(const std::string&, const std::string&, const std::string&,
                                     const std::string&) = 0;
    virtual void reportIdentification(const std::string&, const std::string&, const std::string&,
                                      const std::string&) = 0;
    virtual void reportAbort(const std::string&) = 0;
    virtual void reportTopIdentified(const std::string&, const std::map<int, std::pair<std::string, float>>&) = 0;
    virtual void reportStartup() = 0;
    virtual void reportSessionStatus(const ModeType& mode, const SessionStateType& state) = 0;
    // The article comes by non-const reference, so an implementation may change the caller's
    // article; a caller cannot rely on it being the same afterwards.
    virtual void reportArticleFlags(ArticleInfo_t& article) = 0;
    virtual void reportCanceled() = 0;
    virtual void notifyArticleCanceled() = 0;
    virtual void abuse(AbuseType abuse, const std::string&) = 0;
    virtual void learned(bool, const std::string&, int, bool, bool, bool, int, const std::string&,
                         const std::string&) = 0;
    virtual void articleIdentified(const std::string& barcode, unsigned int count) = 0;
    // The last value arrives as a const int reference rather than by value; an implementation that
    // keeps it past the call must copy it.
    virtual void articleHandled(const std::string& barcode, const std::string&, const int&) = 0;
    virtual void attendantWeightVerification(const std::string& barcode, int weight, int storedWeight) = 0;
    virtual void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                       bool attendant, const std::string& url, URLType urlType,
                                       const std::string& videoStreamUrl) = 0;
    virtual void notifyTimestamp(const std::string&) = 0;
    virtual void notifyCalibrationStatistics(const std::string&, const CalibrationResult&) = 0;
    virtual void notifyTopClassifierResults(const std::string&, const std::vector<Result>&) = 0;
    // notifySignedOn and notifyRemoveArticle have the same signatures as in
    // POSInterfaceObserverInterface, so a class deriving from both overrides each pair with a
    // single function.
    virtual void notifySignedOn(bool) = 0;
    virtual void notifyRemoveArticle(const std::string&) = 0;
    virtual void notifySpectrometerCalibrationStatistics(const SpectrometerCalibrationResult&) = 0;
    virtual void notifyStatisticsPayReport(const PayLogicTypes::StatisticsPayReport&) = 0;
    virtual void notifyStatisticsDenominationReport(const std::list<PayLogicTypes::StatisticsDenominationBlock>&) = 0;
    virtual void notifyNewStatisticsSessionId(const std::string&) = 0;
    // Same parameters as SystemStatusObserverInterface::notifyStatusChange, so a monitor report
    // can be forwarded here unchanged.
    virtual void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool systemBlocked) = 0;
};

} // namespace sco
} // namespace zarn
