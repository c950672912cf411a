/*
 * Checks the message vocabulary of XmlMessage: the exact texts its accessors return, that those
 * accessors hand out the same shared objects held in XMLDefs, the contents of the per-type
 * interface version table, and that every type in that table comes back from a write followed by a
 * read. The text cases pin spellings as they stand, so a misspelled name or text must not be
 * corrected on either side without breaking the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "LibSCOExtMessages/Source/XMLDefs.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "TestSupport.h"

namespace zarn {
namespace sco {
namespace pos {
namespace {

TEST(XmlVocabularyTest, TextsAreExactOddSpellingsIncluded)
{
    const XmlMessage m;
    // Several accessors return the same text, such as "name", "sensor_id" and "MIN"; each pair is
    // checked on its own.
    const std::pair<std::string, const char*> cases[] = {
        {m.getArticleIdentifiedMessage(), "Article Identified"},
        {m.getSetCamConnectionMessage(), "Cam connerror"},
        {m.getTriggerWeightDatabaseMessage(), "Trig weightdatabase"},
        {m.getTimestampMessage(), "Available timestamp"},
        {m.getVersionNotificationMessage(), "Version"},
        {m.getLCObjectContourPathMessage(), "LC contour path"},
        {m.getShowTimestampPicturesRequest(), "Show timestamp pictures"},
        {m.getAckResponse(), "ack"},
        {m.getNakResponse(), "nak"},
        {m.getGoalWeigthParameter(), "goal_weight"},
        {m.getPeakWeigthParameter(), "peak_weight"},
        {m.getFirmwareVersionsVerisonParameter(), "firmware_version"},
        {m.getRecieptIdParameter(), "reciept_id"},
        {m.getReceiptIdParameter(), "receipt_id"},
        {m.getFirmwareVersionsNameParameter(), "name"},
        {m.getConfigNameParameter(), "name"},
        {m.getCurrencyNameParameter(), "name"},
        {m.getSensorIdParameter(), "sensor_id"},
        {m.getHardwareSensorIdParameter(), "sensor_id"},
        {m.getBCReaderIdParameter(), "id"},
        {m.getURLVideoStreamParameter(), "url_video_stream"},
        {m.getBoolTrue(), "true"},
        {m.getBoolFalse(), "false"},
        {m.getWeigthToleranceMIN(), "MIN"},
        {m.getUnloadLevelMIN(), "MIN"},
        {m.getTunnelProcessingRUNNING(), "RUNNING"},
        {m.getStateAUTOCALIBRATING(), "AUTO_CALIBRATING"},
        {m.getFillLevelNEAREMPTY(), "NEAR_EMPTY"},
        {m.getPayStatePAYINTERACTION(), "PAY_INTERACTION"},
        {m.getExitBeltBELTA(), "A"},
        {m.getEventTypeUNKNOWN(), "UNKNOWN_EVENT"},
        {m.getDriverVersion(), "6.3.28.0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.second, c.first);
    }
    // Equal texts still come from distinct objects, so each accessor has its own constant.
    EXPECT_NE(&m.getWeigthToleranceMIN(), &m.getUnloadLevelMIN()); // two constants, one text
}

// Equal addresses across two instances, through the Message base and against XMLDefs show that the
// accessors return references to shared static objects, not per-instance copies.
TEST(XmlVocabularyTest, AccessorsReturnTheSameObjectEveryTime)
{
    const XmlMessage a;
    const XmlMessage b;
    const Message& base = a;
    EXPECT_EQ(&a.getStartSessionMessage(), &b.getStartSessionMessage());
    EXPECT_EQ(&a.getStartSessionMessage(), &XMLDefs::start_session_message);
    EXPECT_EQ(&a.getCountParameter(), &base.getCountParameter());
    EXPECT_EQ(&a.getStateCLOSED(), &b.getStateCLOSED());
}

TEST(XmlVocabularyTest, VersionTableHoldsEveryTypeExceptThreeAndListsAscend)
{
    // The table must hold exactly 211 types; adding or removing a type changes this count.
    EXPECT_EQ(211u, XMLDefs::m_messVersions.size());
    for (const std::string& type : {XMLDefs::remote_cancel_transaction_message, XMLDefs::security_check_message,
                                    XMLDefs::attendant_weight_handled_message})
    {
        EXPECT_EQ(0u, XMLDefs::m_messVersions.count(type)) << type;
    }
    // Both names have the same text, so the single "Move divider arm" key covers both.
    EXPECT_EQ(XMLDefs::move_divider_arm_message, XMLDefs::move_divider_arm_request_message);
    // The float lists are compared exactly, so the expected literals must match the table's
    // values.
    EXPECT_EQ((std::vector<float>{1.8f, 3.9f}), XMLDefs::m_messVersions.at("Move divider arm"));
    EXPECT_EQ((std::vector<float>{1.8f, 3.0f, 3.1f, 3.3f, 5.0f}), XMLDefs::m_messVersions.at("Valid article"));
    EXPECT_EQ((std::vector<float>{3.4f, 3.7f, 4.1f, 6.0f}), XMLDefs::m_messVersions.at("Cash handler status"));
    // Each type lists at least one version, in ascending order.
    for (const auto& entry : XMLDefs::m_messVersions)
    {
        EXPECT_FALSE(entry.second.empty()) << entry.first;
        EXPECT_TRUE(std::is_sorted(entry.second.begin(), entry.second.end())) << entry.first;
    }
}

TEST(XmlVocabularyTest, EveryKnownTypeSurvivesAWriteAndARead)
{
    // Each negotiated version, from the lowest at 1.8 up to 6.3, gets its own NegotiatedVersion
    // object for one pass over the whole table.
    for (const float negotiated : {1.8f, 3.5f, 6.3f})
    {
        test::NegotiatedVersion version(negotiated);
        for (const auto& entry : XMLDefs::m_messVersions)
        {
            XmlMessage message;
            message.setType(entry.first);
            message.setId(3);
            message.setRefId(RefIdElement(4));
            std::ostringstream out;
            out << message;
            const XmlMessage back(out.str());
            EXPECT_EQ(entry.first, back.getType());
            EXPECT_EQ(3, back.getId());
            // The version read back need not equal the negotiated one, but it must be one that the
            // table lists for the type; at 6.3 a Valid article must come back as one of 1.8 to
            // 5.0.
            EXPECT_NE(entry.second.end(), std::find(entry.second.begin(), entry.second.end(), back.getVersionFloat()))
                << entry.first;
        }
    }
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
