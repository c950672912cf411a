/*
 * Declares the do-nothing implementation of ScoStatisticsInterface, overriding each pure virtual
 * report so the class can be instantiated. The override on every declaration makes the compiler
 * reject this class when a base signature changes and this list is not changed with it. A holder
 * of a base pointer can tell this default from a sink handed in by a dynamic_cast, which
 * FrameInterfacesTest checks.
 */
#pragma once

#include "LibInterfaces/Source/ScoStatisticsInterface.h"

namespace zarn {
namespace sco {

// The sink used when nobody handed one in: every report does nothing. It has no
// state, so any number of threads may share one. A module deletes its sink only
// when it is of this type, so a sink handed in stays its giver's.
class NullScoStatisticsInterface : public ScoStatisticsInterface
{
public:
    // Overrides the base's virtual destructor, so deleting through a ScoStatisticsInterface
    // pointer, as a unique_ptr of the base does, runs this one.
    ~NullScoStatisticsInterface() override;

    void sessionExitBelt(ExitLogicTypes::BeltType, const std::string&, const std::string&) override;
    void reportBeltStatus(const std::string&, ExitLogicTypes::BeltType, ExitLogicTypes::BeltState) override;
    void reportTunnelBarcode(const std::string&, const std::string&, const std::string&,
                             const std::string&) override;
    void reportIdentification(const std::string&, const std::string&, const std::string&,
                              const std::string&) override;
    void reportAbort(const std::string&) override;
    void reportTopIdentified(const std::string&, const std::map<int, std::pair<std::string, float>>&) override;
    void reportStartup() override;
    void reportSessionStatus(const ModeType&, const SessionStateType&) override;
    // The non-const reference must match the base exactly: with a const reference this would be a
    // new overload, and override would fail to compile.
    void reportArticleFlags(ArticleInfo_t&) override;
    void reportCanceled() override;
    void notifyArticleCanceled() override;
    void abuse(AbuseType, const std::string&) override;
    void learned(bool, const std::string&, int, bool, bool, bool, int, const std::string&,
                 const std::string&) override;
    void articleIdentified(const std::string&, unsigned int) override;
    void articleHandled(const std::string&, const std::string&, const int&) override;
    void attendantWeightVerification(const std::string&, int, int) override;
    // Parameter names are left out here as in the definitions; the base header names those that
    // matter.
    void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>&, bool,
                               const std::string&, URLType, const std::string&) override;
    void notifyTimestamp(const std::string&) override;
    void notifyCalibrationStatistics(const std::string&, const CalibrationResult&) override;
    void notifyTopClassifierResults(const std::string&, const std::vector<Result>&) override;
    void notifySignedOn(bool) override;
    void notifyRemoveArticle(const std::string&) override;
    void notifySpectrometerCalibrationStatistics(const SpectrometerCalibrationResult&) override;
    void notifyStatisticsPayReport(const PayLogicTypes::StatisticsPayReport&) override;
    void notifyStatisticsDenominationReport(const std::list<PayLogicTypes::StatisticsDenominationBlock>&) override;
    void notifyNewStatisticsSessionId(const std::string&) override;
    void notifyStatusChange(const std::string&, const HardwareStatus&, bool) override;
};

} // namespace sco
} // namespace zarn
