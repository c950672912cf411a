/*
 * Tests the default state and copying of HardwareStatus, the default bodies of
 * SystemStatusObserverInterface, and that NullScoStatisticsInterface takes every report without
 * effect. Each test builds its objects locally, so the tests share no state and may run in any
 * order.
 */
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibInterfaces/Source/SystemStatusObserverInterface.h"

namespace zarn {
namespace sco {
namespace {

TEST(FrameInterfacesTest, DefaultHardwareStatusIsOkEmptyNotBlocking)
{
    const HardwareStatus status;
    EXPECT_EQ(HardwareStatusType::OK, status.m_type);
    EXPECT_EQ("", status.m_text);
    EXPECT_FALSE(status.m_block);
}

TEST(FrameInterfacesTest, CopiedHardwareStatusKeepsEveryField)
{
    // Copy assignment and copy construction are both checked against one source whose every field
    // differs from its default.
    const HardwareStatus original(HardwareStatusType::POWER, "Power failure", true);
    HardwareStatus copy;
    copy = original;
    const HardwareStatus constructed(original);
    for (const HardwareStatus* status : std::vector<const HardwareStatus*>{&copy, &constructed})
    {
        // POWER must compare equal to 2 and OFF to 5, which pins the numeric values of
        // HardwareStatusType; renumbering the enum fails this test.
        EXPECT_EQ(2, status->m_type);
        EXPECT_EQ("Power failure", status->m_text);
        EXPECT_TRUE(status->m_block);
    }
    EXPECT_EQ(5, HardwareStatusType::OFF);
}

// An observer overrides only the reports it wants: through the interface it
// gets those, and the others fall to the defaults, which take them quietly.
class BlockedStateOnly : public SystemStatusObserverInterface
{
public:
    // Records each blocked report as a string, so the test can check both the values and their
    // order.
    void notifySystemBlocked(bool blocked) override { m_reports.push_back(blocked ? "blocked" : "unblocked"); }
    std::vector<std::string> m_reports;
};

TEST(FrameInterfacesTest, ObserverThatOverridesNothingTakesEveryReport)
{
    BlockedStateOnly partial;
    // The base can be instantiated only because every method has a default body; a pure virtual
    // would stop this line from compiling.
    SystemStatusObserverInterface plain;
    const HardwareStatus status(HardwareStatusType::COMM, "Communication failure", true);
    for (SystemStatusObserverInterface* observer : std::vector<SystemStatusObserverInterface*>{&plain, &partial})
    {
        EXPECT_NO_THROW(observer->notifyStatusChange("Scale_ControlScale_1", status, true));
        EXPECT_NO_THROW(observer->repeatStatusNotOk("Scale_ControlScale_1", status, true));
        EXPECT_NO_THROW(observer->notifyFirmwareVersion("Scale_ControlScale_1", "UNKNOWN"));
        EXPECT_NO_THROW(observer->notifySystemBlocked(true));
        EXPECT_NO_THROW(observer->notifySystemBlocked(false));
    }
    // Only the overridden report was recorded, in call order; the other four calls went to the
    // base defaults.
    EXPECT_EQ((std::vector<std::string>{"blocked", "unblocked"}), partial.m_reports);
}

TEST(FrameInterfacesTest, NullSinkIgnoresEveryReportAndIsKnownByItsType)
{
    // Held through the base, so each call goes through the virtual table as a module's calls
    // would.
    std::unique_ptr<ScoStatisticsInterface> sink(new NullScoStatisticsInterface());
    ArticleInfo_t article;
    article.barcode = "4006381333931";
    article.flags = {ArticleInfo_t::WEIGHT_PRICED, ArticleInfo_t::AGE};
    article.ageLimit = 18;
    article.price = 1.5f;
    sink->sessionExitBelt(ExitLogicTypes::BOTTOM_LEFT, "c", "r");
    sink->reportBeltStatus("c", ExitLogicTypes::BOTTOM_RIGHT, ExitLogicTypes::FULL);
    sink->reportTunnelBarcode("a", "b", "c", "d");
    sink->reportIdentification("a", "b", "c", "d");
    sink->reportAbort("a");
    sink->reportTopIdentified("a", {{1, {"b", 0.5f}}});
    sink->reportStartup();
    sink->reportSessionStatus(ModeType::CASHIER, SessionStateType::PAYFAIL);
    sink->reportArticleFlags(article);
    sink->reportCanceled();
    sink->notifyArticleCanceled();
    sink->abuse(AbuseType::IB, "a");
    sink->learned(true, "a", 1, false, true, false, 2, "b", "c");
    sink->articleIdentified("a", 1u);
    sink->articleHandled("a", "b", 3);
    sink->attendantWeightVerification("a", 1, 2);
    // Any URLType value serves here, since the sink reads none of its arguments.
    sink->manualSelectionNeeded({FlowLogicTypes::ManualSelectionOptionType()}, true, "u", static_cast<URLType>(1),
                                "v");
    sink->notifyTimestamp("a");
    sink->notifyCalibrationStatistics("a", CalibrationResult());
    // Non-empty containers make sure the sink takes real elements, not only empty containers.
    sink->notifyTopClassifierResults("a", std::vector<Result>(2));
    sink->notifySignedOn(true);
    sink->notifyRemoveArticle("a");
    sink->notifySpectrometerCalibrationStatistics(SpectrometerCalibrationResult());
    sink->notifyStatisticsPayReport(PayLogicTypes::StatisticsPayReport());
    sink->notifyStatisticsDenominationReport(std::list<PayLogicTypes::StatisticsDenominationBlock>(1));
    sink->notifyNewStatisticsSessionId("a");
    sink->notifyStatusChange("a", HardwareStatus(), false);
    // A dynamic_cast through the base pointer is how a holder tells the default sink from one it
    // was handed.
    EXPECT_NE(nullptr, dynamic_cast<NullScoStatisticsInterface*>(sink.get()));
    // The one report it could change, it leaves as it was.
    EXPECT_EQ("4006381333931", article.barcode);
    // Every field set above, and the description left empty, must still hold after
    // reportArticleFlags.
    EXPECT_EQ((std::set<ArticleInfo_t::FlagTypes>{ArticleInfo_t::WEIGHT_PRICED, ArticleInfo_t::AGE}), article.flags);
    EXPECT_EQ(18, article.ageLimit);
    EXPECT_EQ(1.5f, article.price);
    EXPECT_TRUE(article.description.empty());
}

} // namespace
} // namespace sco
} // namespace zarn
