/*
 * Tests how XmlMessage reads a document: how it picks an interface version when none is given,
 * which listed versions it accepts for each type, what it logs, how it takes header and parameters
 * from a request or a reply, and how each kind of fault is raised. readOutcome turns each
 * exception into a short name so that tables of cases can compare outcomes as strings. request and
 * reply build test::document texts in which "-" leaves out the version element. NegotiatedVersion
 * sets the negotiated version around a case, and LogCapture collects the log lines written while
 * it exists.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibSCOExtMessages/Source/XmlElementPaths.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "TestSupport.h"

namespace zarn {
namespace sco {
namespace pos {
namespace {

using test::document;
using test::LogCapture;
using test::NegotiatedVersion;

// What reading `text` raises, by kind; "read" when it is accepted.
std::string readOutcome(const std::string& text, bool acceptUnlistedVersion = false)
{
    // Every specific handler comes before std::exception, because all of these types derive from
    // it; if the generic handler came first it would take every case.
    try
    {
        XmlMessage message;
        std::istringstream input(text);
        message.parse(input, acceptUnlistedVersion);
        return "read";
    }
    catch (const boost::property_tree::ptree_bad_path&)
    {
        return "bad_path";
    }
    catch (const boost::property_tree::ptree_bad_data&)
    {
        return "bad_data";
    }
    catch (const boost::property_tree::xml_parser_error&)
    {
        return "xml_error";
    }
    catch (const boost::bad_lexical_cast&)
    {
        return "bad_lexical_cast";
    }
    catch (const std::exception& e)
    {
        // A plain std::exception is named literally; any other derived type gives its
        // implementation-defined typeid name, so an unexpected kind still shows in the failure
        // text.
        return typeid(e) == typeid(std::exception) ? "std::exception" : typeid(e).name();
    }
}

std::string request(const std::string& type, const std::string& version)
{
    // "-" leaves the element out, so the reader has to choose a version itself; any other text,
    // even a malformed one like "3,5", is inserted verbatim.
    const std::string versionElement =
        version == "-" ? std::string() : "<interface_version>" + version + "</interface_version>";
    return document(versionElement + "<message><id>12</id><type>" + type + "</type></message>");
}

std::string reply(const std::string& result, const std::string& version)
{
    const std::string versionElement =
        version == "-" ? std::string() : "<interface_version>" + version + "</interface_version>";
    // A reply carries a result where a request carries a type, and the reader looks the result up
    // like a type.
    return document(versionElement + "<response><id>12</id><result>" + result + "</result></response>");
}

// The expected values fit this choice: the highest version listed for the type that is not above
// the negotiated one, or the lowest listed when all are above. For example, Start session gives
// 3.0 at 3.5 and 1.8 at 1.9.
TEST(XmlMessageReaderTest, DocumentWithoutVersionGetsTheSelectedVersion)
{
    struct Case
    {
        std::string text;
        float negotiated;
        const char* version;
        float number;
    };
    const Case cases[] = {
        {request("Set highest api version", "-"), 1.8f, "3.3", 3.3f}, // listed 3.3 only
        {request("Start session", "-"), 3.5f, "3.0", 3.0f},
        {request("Start session", "-"), 1.9f, "1.8", 1.8f},
        {request("Session state", "-"), 6.3f, "4.0", 4.0f},
        {request("Non barcoded", "-"), 1.8f, "1.1", 1.1f},
        {reply("nak", "-"), 5.1f, "5.0", 5.0f},
    };
    for (const Case& c : cases)
    {
        // It is set before the message is built, because the version is chosen during
        // construction.
        NegotiatedVersion negotiated(c.negotiated);
        const XmlMessage message(c.text);
        EXPECT_EQ(c.version, message.getVersion()) << c.text;
        EXPECT_EQ(c.number, message.getVersionFloat()) << c.text;
    }
}

TEST(XmlMessageReaderTest, OnlyVersionsListedForTheTypeAreAccepted)
{
    struct Case
    {
        std::string text;
        const char* outcome;
        // An empty errorLine always passes the find check below, since find("") returns 0 and not
        // npos.
        const char* errorLine; // the reader's own ERROR line, if any
    };
    const Case cases[] = {
        {request("Start session", "3.0"), "read", ""},
        {request("Start session", "3.5"), "std::exception",
         "ERROR Interface version 3.5 is not supported, supported versions are 1.8 3 \n"},
        {reply("ack", "3.5"), "std::exception",
         "ERROR Interface version 3.5 is not supported, supported versions are 1.8 \n"},
        {reply("ack", "1.8"), "read", ""},
        {reply("ack", "-"), "read", ""},
        {request("Transaction details", "3.4"), "read", ""},
        {request("Cash handler status", "6.0"), "read", ""},
        {request("Valid article", "4.8"), "std::exception",
         "ERROR Interface version 4.8 is not supported, supported versions are 1.8 3 3.1 3.3 5 \n"},
        {request("Start session", "3,5"), "bad_lexical_cast",
         "ERROR Version string \"3,5\" does not have a valid format as float (X.Y): 0\n"},
        {request("Security check", "3.0"), "std::exception",
         "ERROR Message with type \"Security check\" isn't supported. Please check spelling and interface definition.\n"},
        {request("Remote cancel transaction", "-"), "std::exception", "isn't supported"},
        {request("Attendant weight handled", "-"), "std::exception", "isn't supported"},
        {request("start session", "-"), "std::exception", "isn't supported"},
        {request("Start session ", "-"), "read", ""}, // trailing blanks are trimmed by the reader
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // Transaction details 3.4 and Cash handler status 6.0 are read although they are above
        // 1.8, so acceptance here follows the type's list and not the negotiated version.
        NegotiatedVersion negotiated(1.8f);
        EXPECT_EQ(c.outcome, readOutcome(c.text)) << c.text;
        const std::string lines = log.text();
        EXPECT_NE(std::string::npos, lines.find(c.errorLine)) << c.text << lines;
        const bool failed = std::string(c.outcome) != "read";
        // The generic reading error is logged exactly when the read fails, and never for an
        // accepted read.
        EXPECT_EQ(failed, lines.find("ERROR Exception while reading XML string") != std::string::npos) << c.text;
        if (failed)
        {
            // The step's own line comes first.
            EXPECT_LT(lines.find(c.errorLine), lines.find("ERROR Exception while reading XML string")) << c.text;
        }
    }
}

// The flag lets a version that is not listed through, but an unknown type is still refused.
TEST(XmlMessageReaderTest, UnlistedVersionPassesWhenTheCallerAllowsIt)
{
    EXPECT_EQ("read", readOutcome(request("Start session", "3.5"), true));
    EXPECT_EQ("std::exception", readOutcome(request("Security check", "3.0"), true));
}

// The element text is kept as written ("3.50"), while the float is its parsed value.
TEST(XmlMessageReaderTest, VersionTextIsKeptAsReceived)
{
    const XmlMessage message(request("Article not handled timeout", "3.50"));
    EXPECT_EQ("3.50", message.getVersion());
    EXPECT_EQ(3.5f, message.getVersionFloat());
}

TEST(XmlMessageReaderTest, EveryNegotiableVersionTextReadsAsItsFloat)
{
    // The reader and setHighestAPIVersion compare exactly: a text must give
    // the same float as the literal.
    const std::pair<const char*, float> versions[] = {{"1.1", 1.1f}, {"1.9", 1.9f}, {"3.3", 3.3f}, {"4.7", 4.7f},
                                                      {"4.9", 4.9f}, {"5.1", 5.1f}, {"6.1", 6.1f}, {"6.3", 6.3f}};
    for (const auto& v : versions)
    {
        XmlMessage message;
        std::istringstream input(request("Start session", v.first));
        // Passing true accepts any version for Start session, so only the conversion from text to
        // float is being tested.
        message.parse(input, true);
        EXPECT_EQ(v.first, message.getVersion());
        EXPECT_EQ(v.second, message.getVersionFloat()) << v.first;
    }
}

// The listed-version line prints the float 3.0 as "3", while the chosen version is logged as
// "3.0".
TEST(XmlMessageReaderTest, ReaderLogsWhatItReceivedAndChose)
{
    LogCapture log;
    NegotiatedVersion negotiated(3.5f);
    const XmlMessage message(request("Start session", "-"));
    const std::string lines = log.text();
    EXPECT_NE(std::string::npos, lines.find("INFO  Received message of type \"Start session\", with version: \n"));
    EXPECT_NE(std::string::npos, lines.find("TRACE Version from xml is not specified\n"));
    EXPECT_NE(std::string::npos, lines.find("TRACE Version set to: 3.0\n"));
    EXPECT_NE(std::string::npos, lines.find("TRACE Version from xml 3 found in list\n"));
}

// A negative id is accepted, ref_id is wrapped in a RefIdElement, and string parameters come back
// trimmed with inner whitespace runs collapsed.
TEST(XmlMessageReaderTest, HeaderAndParametersAreRead)
{
    std::istringstream input(document("<interface_version>3.0</interface_version><message><id>-5</id>"
                                      "<ref_id>77</ref_id><type>Start session</type><parameters>"
                                      "<receipt_id>  R-1 \n\t 2  </receipt_id></parameters></message>"));
    const XmlMessage message(input);
    EXPECT_EQ(-5, message.getId());
    EXPECT_EQ(RefIdElement(77), message.getRefId());
    EXPECT_EQ("Start session", message.getType());
    EXPECT_EQ(parameters_element, message.getParametersElement());
    EXPECT_EQ("R-1 2", message.getStringParameter("receipt_id")); // trimmed, inner runs made one blank
}

// When both a message and a response are present, the response wins: its result becomes the type,
// its id is used, and its parameters are read.
TEST(XmlMessageReaderTest, DocumentWithAResponseIsAReply)
{
    const XmlMessage message(document("<message><id>1</id><type>Start session</type></message>"
                                      "<response><id>8</id><result>nak</result><parameters>"
                                      "<error_code>201</error_code></parameters></response>"));
    EXPECT_EQ("nak", message.getType());
    EXPECT_EQ(8, message.getId());
    EXPECT_EQ(response_parameters_element, message.getParametersElement());
    EXPECT_EQ(201, message.getIntParameter("error_code"));

    const XmlMessage ack(reply("ack", "-"));
    EXPECT_EQ(response_parameters_element, ack.getParametersElement());
    // A reply without a ref_id reports m_present as false, not a zero value.
    EXPECT_FALSE(ack.getRefId().m_present);
}

// A missing root, id, type or result raises bad_path, a non-integer id or ref_id raises bad_data,
// and malformed XML raises xml_error. Each case also logs the generic reading error.
TEST(XmlMessageReaderTest, MissingOrMalformedHeaderIsRefused)
{
    const std::pair<std::string, const char*> cases[] = {
        {"<?xml version=\"1.0\"?><OTHER><message><id>1</id><type>Start session</type></message></OTHER>", "bad_path"},
        {document("<message><type>Start session</type></message>"), "bad_path"},
        {document("<message><id>1</id></message>"), "bad_path"},
        {document("<response><id>1</id></response>"), "bad_path"},
        {document("<message><id>x</id><type>Start session</type></message>"), "bad_data"},
        {document("<message><id>1</id><ref_id>2.5</ref_id><type>Start session</type></message>"), "bad_data"},
        {"<ZARN_SCO><message><id>1</id>", "xml_error"},
        {document("<message><id>1</id><type>Start session</typo></message>"), "xml_error"},
        {"<ZARN_SCO><a></b></ZARN_SCO>", "xml_error"},
        {"", "bad_path"}, // an empty text is an empty document
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(c.second, readOutcome(c.first)) << c.first;
        EXPECT_TRUE(log.contains("ERROR Exception while reading XML string")) << c.first;
    }
}

// What the library itself makes of a text: its reader's error, or the id as
// its int conversion reads it.
std::string libraryOutcome(const std::string& text)
{
    try
    {
        std::istringstream input(text);
        boost::property_tree::ptree tree;
        // This is the reference: the plain library reader with whitespace trimming, followed by
        // ptree's own int conversion of the id.
        boost::property_tree::read_xml(input, tree, boost::property_tree::xml_parser::trim_whitespace);
        return std::to_string(tree.get<int>("ZARN_SCO.message.id"));
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

// Because the what() texts are compared, XmlMessage has to raise the library's own messages
// unchanged, including the line information in parse errors.
std::string modelOutcome(const std::string& text)
{
    try
    {
        return std::to_string(XmlMessage(text).getId());
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

TEST(XmlMessageReaderTest, IdsAndXmlErrorsReadAsTheLibraryReadsThem)
{
    // These ids cover signs, leading zeros, the int limits and one past them, trailing letters,
    // inner and outer blanks, an empty text, hex and exponent forms.
    const char* const ids[] = {"1041", "-5", "+7", "0042", "-0", "999999999", "2147483647", "-2147483648",
                               "2147483648", "99999999999", "12a", "1 2", "-", "", " 3 ", "0x10", "1e3"};
    for (const char* id : ids)
    {
        const std::string text =
            document(std::string("<message><id>") + id + "</id><type>Start session</type></message>");
        EXPECT_EQ(libraryOutcome(text), modelOutcome(text)) << id;
    }
    // A mismatched end tag, which the library reads, is refused (above).
    const std::string broken[] = {"<ZARN_SCO>\n<message>\n<id>1</id>", "\n\n<ZARN_SCO attr=\"x></ZARN_SCO>",
                                  "<?xml version=\"1.0\"?>\n<!-- open"};
    for (const std::string& text : broken)
    {
        EXPECT_EQ(libraryOutcome(text), modelOutcome(text)) << text;
    }
}

TEST(XmlMessageReaderTest, FailedStreamIsRefused)
{
    std::istringstream input(request("Start session", "-"));
    // With the stream already failed, parse raises a parser error instead of reading an empty
    // document.
    input.setstate(std::ios::failbit);
    XmlMessage message;
    EXPECT_THROW(message.parse(input, false), boost::property_tree::xml_parser_error);
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
