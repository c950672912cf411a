/*
 * Gives every report of the statistics sink an empty body, so a module with no sink handed in can
 * call any report without first checking for one. No member holds state, so calls have no effect
 * and their order never matters. reportArticleFlags takes its article by non-const reference but
 * leaves it as it was.
 */
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"

namespace zarn {
namespace sco {

// Nothing to release: the class has no members.
NullScoStatisticsInterface::~NullScoStatisticsInterface() {}

void NullScoStatisticsInterface::sessionExitBelt(ExitLogicTypes::BeltType, const std::string&, const std::string&) {}
void NullScoStatisticsInterface::reportBeltStatus(const std::string&, ExitLogicTypes::BeltType,
                                                  ExitLogicTypes::BeltState)
{
}
void NullScoStatisticsInterface::reportTunnelBarcode(const std::string&, const std::string&, const std::string&,
                                                     const std::string&)
{
}
void NullScoStatisticsInterface::reportIdentification(const std::string&, const std::string&, const std::string&,
                                                      const std::string&)
{
}
void NullScoStatisticsInterface::reportAbort(const std::string&) {}
void NullScoStatisticsInterface::reportTopIdentified(const std::string&,
                                                     const std::map<int, std::pair<std::string, float>>&)
{
}
void NullScoStatisticsInterface::reportStartup() {}
void NullScoStatisticsInterface::reportSessionStatus(const ModeType&, const SessionStateType&) {}
// The interface lets a sink change the caller's article through this reference; this one leaves
// every field untouched, which FrameInterfacesTest checks field by field.
void NullScoStatisticsInterface::reportArticleFlags(ArticleInfo_t&) {}
void NullScoStatisticsInterface::reportCanceled() {}
void NullScoStatisticsInterface::notifyArticleCanceled() {}
void NullScoStatisticsInterface::abuse(AbuseType, const std::string&) {}
// All nine arguments are dropped unread, so callers need not build meaningful values for this
// sink.
void NullScoStatisticsInterface::learned(bool, const std::string&, int, bool, bool, bool, int, const std::string&,
                                         const std::string&)
{
}
void NullScoStatisticsInterface::articleIdentified(const std::string&, unsigned int) {}
void NullScoStatisticsInterface::articleHandled(const std::string&, const std::string&, const int&) {}
void NullScoStatisticsInterface::attendantWeightVerification(const std::string&, int, int) {}
// The options and URLs are only borrowed by const reference and never kept, so the caller may
// destroy them as soon as the call returns.
void NullScoStatisticsInterface::manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>&,
                                                       bool, const std::string&, URLType, const std::string&)
{
}
void NullScoStatisticsInterface::notifyTimestamp(const std::string&) {}
void NullScoStatisticsInterface::notifyCalibrationStatistics(const std::string&, const CalibrationResult&) {}
void NullScoStatisticsInterface::notifyTopClassifierResults(const std::string&, const std::vector<Result>&) {}
void NullScoStatisticsInterface::notifySignedOn(bool) {}
void NullScoStatisticsInterface::notifyRemoveArticle(const std::string&) {}
void NullScoStatisticsInterface::notifySpectrometerCalibrationStatistics(const SpectrometerCalibrationResult&) {}
void NullScoStatisticsInterface::notifyStatisticsPayReport(const PayLogicTypes::StatisticsPayReport&) {}
void NullScoStatisticsInterface::notifyStatisticsDenominationReport(
    const std::list<PayLogicTypes::StatisticsDenominationBlock>&)
{
}
void NullScoStatisticsInterface::notifyNewStatisticsSessionId(const std::string&) {}
// Hardware status changes end here as well, so while this sink is in use no monitor report is
// recorded through it.
void NullScoStatisticsInterface::notifyStatusChange(const std::string&, const HardwareStatus&, bool) {}

} // namespace sco
} // namespace zarn
