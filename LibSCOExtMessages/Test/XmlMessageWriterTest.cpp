/*
 * Tests writing XmlMessage to a stream through operator<<. The header (id, ref_id, type or result,
 * and interface_version) is stamped into the tree at write time, after any parameters, with the
 * version chosen from the type's list and the negotiated version. The cases also cover escaping,
 * refusal of types that have no version list, rewriting a received document in place, the static
 * negotiated-version setter, and whole documents under concurrent writers. NegotiatedVersion sets
 * the negotiated version for each case, and written returns the compact written text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "TestSupport.h"

namespace zarn {
namespace sco {
namespace pos {
namespace {

using test::document;
using test::NegotiatedVersion;
using test::written;

TEST(XmlMessageWriterTest, AckIsWrittenWithVersion18AndTheAnsweredId)
{
    // An ack is stamped 1.8 even when the negotiated version is 6.3.
    NegotiatedVersion negotiated(6.3f);
    XmlMessage ack;
    ack.setType(ack.getAckResponse());
    ack.setId(7);
    EXPECT_EQ(document("<interface_version>1.8</interface_version><response><id>7</id><result>ack</result></response>"),
              written(ack));
}

// The parameters were added first, so they come before id and result, and the version is appended
// last. Elements keep the order in which they were inserted.
TEST(XmlMessageWriterTest, NakWithParametersGetsItsHeaderAfterTheParameters)
{
    NegotiatedVersion negotiated(5.0f);
    XmlMessage nak;
    nak.setType("nak");
    nak.setId(7);
    nak.setParameter(nak.getErrorCodeParameter(), 200);
    nak.setParameter(nak.getDescriptionParameter(), "Nak due to invalid state");
    boost::property_tree::ptree& item = nak.setNode(nak.getOptParameter());
    nak.setParameterAtNode(nak.getIndexParameter(), 1, item);
    nak.setParameterAtNode(nak.getValueParameter(), "SCO", item);

    EXPECT_EQ(document("<response><parameters><error_code>200</error_code>"
                       "<description>Nak due to invalid state</description>"
                       "<opt_parameter><index>1</index><value>SCO</value></opt_parameter></parameters>"
                       "<id>7</id><result>nak</result></response><interface_version>5.0</interface_version>"),
              written(nak));
}

TEST(XmlMessageWriterTest, MessageWithRefIdKeepsParametersIdRefIdTypeOrder)
{
    NegotiatedVersion negotiated(1.8f);
    XmlMessage message;
    message.setType(message.getSessionStateMessage());
    message.setParameter(message.getStateParameter(), message.getStateOPEN());
    message.setId(7);
    message.setRefId(RefIdElement(3));

    // Session state at a negotiated 1.8 is stamped 2.0, which is above the negotiated version.
    const std::string expected = document("<message><parameters><state>OPEN</state></parameters><id>7</id>"
                                          "<ref_id>3</ref_id><type>Session state</type></message>"
                                          "<interface_version>2.0</interface_version>");
    EXPECT_EQ(expected, written(message));
    // Stamping overwrites the header values already in the tree instead of adding more elements,
    // so a second write gives identical bytes.
    EXPECT_EQ(expected, written(message)); // stamping in place: the same bytes again
}

TEST(XmlMessageWriterTest, TextsAreEscaped)
{
    XmlMessage message;
    message.setType("Config");
    message.setId(1);
    message.setParameter("value", "a\"b&c'd<e>f");
    message.setParameter("name", "   ");
    message.setParameter("category", "");

    // Quote, ampersand, apostrophe and angle brackets are escaped. A text of only blanks has its
    // first blank written as a character reference, and an empty text becomes a self-closing
    // element.
    EXPECT_EQ(document("<message><parameters><value>a&quot;b&amp;c&apos;d&lt;e&gt;f</value>"
                       "<name>&#32;  </name><category/></parameters><id>1</id><type>Config</type></message>"
                       "<interface_version>3.1</interface_version>"),
              written(message));
}

TEST(XmlMessageWriterTest, StampedVersionFollowsTheTypesListAndTheNegotiatedVersion)
{
    struct Case
    {
        const char* type;
        float negotiated;
        const char* stamped;
    };
    // Every expected value fits this rule: the highest listed version not above the negotiated
    // one, otherwise the lowest listed. Get article info lists 3.6 and 3.8, so 3.7 gives 3.6 and
    // 4.0 gives 3.8.
    const Case cases[] = {
        {"ack", 1.8f, "1.8"},
        {"ack", 6.3f, "1.8"},
        {"nak", 3.5f, "1.8"},
        {"nak", 5.0f, "5.0"},
        {"nak", 6.3f, "5.0"},
        {"Get article info", 1.8f, "3.6"}, // listed 3.6, 3.8: all above, the lowest
        {"Get article info", 3.7f, "3.6"},
        {"Get article info", 4.0f, "3.8"},
        {"Transaction details", 3.5f, "3.4"}, // 3.4 is listed though it cannot be negotiated
        {"Soft restart", 1.8f, "6.3"},
        {"Start session", 3.5f, "3.0"},
        {"Move divider arm", 4.8f, "3.9"},
    };
    for (const Case& c : cases)
    {
        NegotiatedVersion negotiated(c.negotiated);
        XmlMessage message;
        message.setType(c.type);
        const std::string text = written(message);
        EXPECT_NE(std::string::npos, text.find(std::string("<interface_version>") + c.stamped + "</interface_version>"))
            << c.type << " at " << c.negotiated << ": " << text;
    }
}

TEST(XmlMessageWriterTest, TypeWithoutVersionsIsNotWritten)
{
    // These types, including an empty type, have no version list.
    for (const std::string type : {"Security check", "Remote cancel transaction", "Attendant weight handled", ""})
    {
        XmlMessage message;
        message.setType(type);
        message.setParameter("count", 1);
        const std::string before = message.getReadableMessage();
        std::ostringstream out;
        // The lookup fails with out_of_range before anything is written: the stream stays empty
        // and the readable text is unchanged, so no partial header is left behind.
        EXPECT_THROW(out << message, std::out_of_range) << type;
        EXPECT_EQ("", out.str());
        EXPECT_EQ(before, message.getReadableMessage());
    }
}

TEST(XmlMessageWriterTest, ReceivedDocumentKeepsItsOrderAndGetsNewHeaderTexts)
{
    // The received order, with type before id and the version after the message, is kept on
    // writing. Only the header texts are replaced: the id becomes 9 and the version becomes 1.8.
    XmlMessage message(document("<message><type>Get weight</type><id>4</id></message>"
                                "<interface_version>3.8</interface_version>"));
    message.setId(9);
    EXPECT_EQ(document("<message><type>Get weight</type><id>9</id></message>"
                       "<interface_version>1.8</interface_version>"),
              written(message));
}

TEST(XmlMessageWriterTest, NegotiatedVersionTakesOnlySupportedVersions)
{
    NegotiatedVersion restore(1.8f);
    EXPECT_FLOAT_EQ(1.8f, XmlMessage::getHighestAPIVersion());
    EXPECT_EQ(6.3f, XmlMessage::getHighestSupportedInterfaceVersion());

    // The value must equal a negotiable version exactly. A float just off 3.3 is refused, as are
    // 6.4 above the maximum of 6.3 and 3.4, which is listed by some types but cannot be
    // negotiated. A refused value leaves the current one unchanged.
    EXPECT_FALSE(XmlMessage::setHighestAPIVersion(3.4f)); // listed by some types, not negotiable
    EXPECT_FALSE(XmlMessage::setHighestAPIVersion(6.4f));
    EXPECT_FALSE(XmlMessage::setHighestAPIVersion(3.3000002f));
    EXPECT_EQ(1.8f, XmlMessage::getHighestAPIVersion());

    for (const float version : {4.8f, 1.1f, 6.3f, 3.3f, 1.9f})
    {
        EXPECT_TRUE(XmlMessage::setHighestAPIVersion(version)) << version;
        EXPECT_EQ(version, XmlMessage::getHighestAPIVersion());
    }
}

TEST(XmlMessageWriterTest, ConcurrentWritersNeverInterleaveDocuments)
{
    const int kThreads = 4;
    const int kPerThread = 50;
    std::ostringstream shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // Each thread writes its own message 50 times into one shared stream, changing only the id
        // between writes.
        threads.emplace_back([t, &shared] {
            XmlMessage message;
            message.setType("Weight");
            message.setParameter("weight", t);
            for (int i = 0; i < kPerThread; ++i)
            {
                message.setId(i);
                shared << message;
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    std::istringstream lines(shared.str());
    std::string declaration;
    std::string body;
    int documents = 0;
    // Each document is read as two lines, the declaration and then the body. Any interleaving
    // would break this pairing or the checks on the body.
    while (std::getline(lines, declaration) && std::getline(lines, body))
    {
        ++documents;
        EXPECT_EQ(std::string(test::kDeclaration), declaration + "\n");
        // rfind with position 0 only tests whether the body starts with this prefix.
        EXPECT_EQ(0u, body.rfind("<ZARN_SCO><message><parameters><weight>", 0)) << body;
        // find returns the first delimiter. Equality with the body's end means the body has
        // exactly one delimiter, so no second document was joined into it.
        EXPECT_EQ(body.size() - XmlMessage::delimiter().size(), body.find(XmlMessage::delimiter())) << body;
    }
    // A count of exactly 200 means no document was lost or split.
    EXPECT_EQ(kThreads * kPerThread, documents);
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
