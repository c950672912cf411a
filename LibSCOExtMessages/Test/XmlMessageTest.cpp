/*
 * Tests XmlMessage as a value built and queried in memory: its defaults, where parameters are
 * placed for each type, replacing versus appending of elements, how floats are formatted, the
 * conversion rules of the typed getters, access to repeated blocks by occurrence, copy and move
 * independence, and the indented readable form. received builds a received Start session document
 * around a given parameters text. The getter table pairs each case with a lambda that calls one
 * getter and turns its result into text. outcome maps the two ptree exceptions to "bad_path" and
 * "bad_data", so that results and failures compare alike.
 */
#include <gtest/gtest.h>

#include <functional>

#include <boost/optional.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include "LibSCOExtMessages/Source/XmlElementPaths.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "TestSupport.h"

namespace zarn {
namespace sco {
namespace pos {
namespace {

using boost::property_tree::ptree_bad_data;
using boost::property_tree::ptree_bad_path;
using test::LogCapture;

// A received "Start session" whose parameters hold `parameters`.
XmlMessage received(const std::string& parameters)
{
    // The id and type are fixed, so only the parameters vary between callers.
    return XmlMessage(test::document("<message><id>1</id><type>Start session</type><parameters>" + parameters +
                                     "</parameters></message>"));
}

TEST(XmlMessageTest, DefaultMessageIsEmpty)
{
    const XmlMessage message;
    EXPECT_EQ("", message.getVersion());
    EXPECT_EQ(0.0f, message.getVersionFloat());
    EXPECT_EQ(0, message.getId());
    EXPECT_FALSE(message.getRefId().m_present);
    EXPECT_EQ("", message.getType());
    EXPECT_EQ("", message.getParametersElement());
    // The delimiter is the closing root tag, which marks the end of one document in a stream.
    EXPECT_EQ("</ZARN_SCO>", XmlMessage::delimiter());
    // Comparing addresses shows that the instance getter returns the same static string, not a
    // copy.
    EXPECT_EQ(&XmlMessage::delimiter(), &message.getDelimiter());
}

// For a nak, parameters go under response/parameters; for an ack built here they stay under the
// message parameters path. Both read back the same way.
TEST(XmlMessageTest, NakParametersGoUnderTheResponseOthersUnderTheMessage)
{
    XmlMessage nak;
    nak.setType("nak");
    nak.setParameter("error_code", 200);
    EXPECT_EQ(response_parameters_element, nak.getParametersElement());
    // No id, result or version appears yet, because these are only stamped when the message is
    // written.
    EXPECT_EQ(std::string(test::kDeclaration) + "<ZARN_SCO>\n"
                                                "    <response>\n"
                                                "        <parameters>\n"
                                                "            <error_code>200</error_code>\n"
                                                "        </parameters>\n"
                                                "    </response>\n"
                                                "</ZARN_SCO>\n",
              nak.getReadableMessage());
    EXPECT_EQ(200, nak.getIntParameter("error_code"));

    XmlMessage ack;
    ack.setType("ack");
    ack.setParameter("error_code", 200);
    EXPECT_EQ(parameters_element, ack.getParametersElement());
    EXPECT_EQ(200, ack.getIntParameter("error_code"));
}

// Setting a parameter with the same name replaces its value (count ends as 4), while each setNode
// adds a new element. The two opt_parameter nodes therefore have indices 0 and 1.
TEST(XmlMessageTest, SettingAParameterAgainReplacesItButNodesAreAppended)
{
    XmlMessage message;
    message.setType("Valid article");
    message.setParameter("count", 3);
    message.setParameter("count", 4);
    message.setNode("opt_parameter");
    message.setNode("opt_parameter");
    message.setParameter("article_name", "Milk"); // a literal is text, not a bool
    message.setParameter("weight_priced", true);
    message.setParameter("weight", 2.5f);
    message.setParameter("low_weight", -12);

    EXPECT_EQ("4", message.getStringParameter("count"));
    EXPECT_TRUE(message.getNodeValid(1, "opt_parameter"));
    EXPECT_FALSE(message.getNodeValid(2, "opt_parameter"));
    EXPECT_EQ("Milk", message.getStringParameter("article_name"));
    EXPECT_EQ("true", message.getStringParameter("weight_priced"));
    EXPECT_EQ("2.5", message.getStringParameter("weight"));
    EXPECT_EQ("-12", message.getStringParameter("low_weight"));
}

TEST(XmlMessageTest, FloatsAreWrittenWithSevenSignificantDigits)
{
    const std::pair<float, const char*> cases[] = {
        {2.5f, "2.5"}, {0.1f, "0.1"}, {-2.0f, "-2"}, {1234567.0f, "1234567"}, {12345678.0f, "1.234568e+07"}};
    for (const auto& c : cases)
    {
        XmlMessage message;
        message.setType("Set weight");
        message.setParameter("weight", c.first);
        EXPECT_EQ(c.second, message.getStringParameter("weight")) << c.first;
    }
}

// How each typed getter treats an element's text, or a missing element.
struct GetterCase
{
    const char* name;
    boost::optional<std::string> text; // none: element missing
    // Each getter is wrapped so that it returns text, which lets ints, floats, bools and strings
    // share one table.
    std::function<std::string(const XmlMessage&)> read;
    std::string expected; // result as text, or "bad_path" / "bad_data"
};

std::string outcome(const GetterCase& c, const XmlMessage& message)
{
    // Any exception other than the two ptree kinds escapes and fails the whole test.
    try
    {
        return c.read(message);
    }
    catch (const ptree_bad_path&)
    {
        return "bad_path";
    }
    catch (const ptree_bad_data&)
    {
        return "bad_data";
    }
}

// The cases show several rules. The int getter allows blanks around the number but refuses
// trailing letters, decimals and overflow. Optional getters fall back to their default on missing
// or unconvertible text, although an empty string element counts as present. getBoolParameter
// treats only lowercase "true" as true, while the optional bool compares case-insensitively.
TEST(XmlMessageTest, TypedGettersFollowTheConversionRules)
{
    const auto str = [](const XmlMessage& m) { return m.getStringParameter("p"); };
    const auto optStr = [](const XmlMessage& m) { return m.getOptionalStringParameter("p", "none"); };
    const auto integer = [](const XmlMessage& m) { return std::to_string(m.getIntParameter("p")); };
    const auto optInt = [](const XmlMessage& m) { return std::to_string(m.getOptionalIntParameter("p", 7)); };
    // std::to_string prints a float with six decimals, so 2.5 becomes "2.500000".
    const auto flt = [](const XmlMessage& m) { return std::to_string(m.getFloatParameter("p")); };
    const auto optFlt = [](const XmlMessage& m) { return std::to_string(m.getOptionalFloatParameter("p", 0.5f)); };
    const auto boolean = [](const XmlMessage& m) { return std::string(m.getBoolParameter("p") ? "1" : "0"); };
    const auto optBool = [](const XmlMessage& m) {
        return std::string(m.getOptionalBoolParameter("p", "TRUE") ? "1" : "0");
    };
    const boost::optional<std::string> missing;

    const GetterCase cases[] = {
        {"string", std::string("a b"), str, "a b"},
        {"string missing", missing, str, "bad_path"},
        {"string empty", std::string(""), str, ""},
        {"optional string empty", std::string(""), optStr, ""},
        {"optional string missing", missing, optStr, "none"},
        {"int", std::string("-42"), integer, "-42"},
        {"int blanks around", std::string(" 12 "), integer, "12"},
        {"int trailing letters", std::string("12abc"), integer, "bad_data"},
        {"int from decimal", std::string("3.5"), integer, "bad_data"},
        {"int word", std::string("seven"), integer, "bad_data"},
        {"int too big", std::string("99999999999"), integer, "bad_data"},
        {"int missing", missing, integer, "bad_path"},
        {"optional int word", std::string("seven"), optInt, "7"},
        {"optional int empty", std::string(""), optInt, "7"},
        {"optional int missing", missing, optInt, "7"},
        {"optional int", std::string("8"), optInt, "8"},
        {"float", std::string("2.5"), flt, "2.500000"},
        {"float exponent", std::string("1e3"), flt, "1000.000000"},
        {"float negative integer", std::string("-2"), flt, "-2.000000"},
        {"float comma", std::string("3,5"), flt, "bad_data"},
        {"float missing", missing, flt, "bad_path"},
        {"optional float comma", std::string("3,5"), optFlt, "0.500000"},
        {"optional float missing", missing, optFlt, "0.500000"},
        {"bool true", std::string("true"), boolean, "1"},
        {"bool false", std::string("false"), boolean, "0"},
        {"bool capital", std::string("True"), boolean, "0"},
        {"bool upper", std::string("TRUE"), boolean, "0"},
        {"bool missing", missing, boolean, "bad_path"},
        {"optional bool capital", std::string("True"), optBool, "1"},
        {"optional bool mixed false", std::string("fAlSe"), optBool, "0"},
        {"optional bool other", std::string("yes"), optBool, "0"},
        {"optional bool missing takes default", missing, optBool, "1"},
    };
    for (const GetterCase& c : cases)
    {
        // A missing case still has a parameters element holding only q. This keeps "element
        // missing" apart from "no parameters at all".
        const XmlMessage message = c.text ? received("<p>" + *c.text + "</p>") : received("<q>1</q>");
        EXPECT_EQ(c.expected, outcome(c, message)) << c.name;
    }
}

// Only the first p counts, even though a second p follows after another element.
TEST(XmlMessageTest, FirstElementOfARepeatedNameCounts)
{
    const XmlMessage message = received("<p>1</p><q>x</q><p>2</p>");
    EXPECT_EQ(1, message.getIntParameter("p"));
    EXPECT_EQ("1", message.getOptionalStringParameter("p", ""));
}

// A text that does not convert is logged and read as false. When p is missing, the default string
// itself goes through the same conversion, so "yes" is logged and gives false.
TEST(XmlMessageTest, BooleanTextsThatDoNotConvertAreLoggedAndGiveFalse)
{
    LogCapture log;
    EXPECT_FALSE(received("<p>True</p>").getBoolParameter("p"));
    EXPECT_TRUE(log.contains("ERROR Error converting to boolean value: True"));
    EXPECT_TRUE(received("<p>True</p>").getOptionalBoolParameter("p", "false"));

    EXPECT_FALSE(received("").getOptionalBoolParameter("p", "yes"));
    EXPECT_TRUE(log.contains("ERROR Error converting to boolean value: yes"));
}

// The index counts only elements with the given name, so description does not shift opt_parameter
// 1. An index out of range, including a negative one, gives an empty string or zero instead of an
// exception. A missing child inside a valid block raises bad_path, and a non-integer text raises
// bad_data.
TEST(XmlMessageTest, RepeatedBlocksAreFoundByOccurrence)
{
    XmlMessage message;
    message.setType("nak");
    boost::property_tree::ptree& first = message.setNode("opt_parameter");
    message.setParameterAtNode("index", 1, first);
    message.setParameterAtNode("value", "a", first);
    message.setParameter("description", "between"); // other names do not count
    boost::property_tree::ptree& second = message.setNode("opt_parameter");
    message.setParameterAtNode("index", 2, second);
    message.setParameterAtNode("value", "b", second);

    EXPECT_TRUE(message.getNodeValid(1, "opt_parameter"));
    EXPECT_FALSE(message.getNodeValid(2, "opt_parameter"));
    EXPECT_FALSE(message.getNodeValid(-1, "opt_parameter"));
    EXPECT_EQ("b", message.getStringParameterAtNode(1, "opt_parameter", "value"));
    EXPECT_EQ(2, message.getIntParameterAtNode(1, "opt_parameter", "index"));
    EXPECT_EQ(2.0f, message.getFloatParameterAtNode(1, "opt_parameter", "index"));
    EXPECT_EQ("", message.getStringParameterAtNode(5, "opt_parameter", "value"));
    EXPECT_EQ(0, message.getIntParameterAtNode(5, "opt_parameter", "index"));
    EXPECT_EQ(0.0f, message.getFloatParameterAtNode(-3, "opt_parameter", "index"));
    EXPECT_THROW(message.getStringParameterAtNode(0, "opt_parameter", "missing"), ptree_bad_path);
    EXPECT_THROW(message.getIntParameterAtNode(0, "opt_parameter", "value"), ptree_bad_data);
}

// Without any parameters element, both the validity check and the getter raise bad_path, unlike an
// index that is merely out of range.
TEST(XmlMessageTest, BlocksOfAMessageWithoutParametersRaiseThePathError)
{
    XmlMessage message;
    message.setType("Get weight");
    EXPECT_THROW(message.getNodeValid(0, "x"), ptree_bad_path);
    EXPECT_THROW(message.getStringParameterAtNode(0, "x", "y"), ptree_bad_path);
}

TEST(XmlMessageTest, CopiesShareNothing)
{
    XmlMessage original;
    original.setType("Valid article");
    original.setId(5);
    original.setRefId(RefIdElement(9));
    original.setParameter("count", 1);

    // The copy's changes to count and id must not reach the original, which shows the parameter
    // tree is copied deeply.
    XmlMessage copy(original);
    copy.setParameter("count", 2);
    copy.setId(6);
    XmlMessage assigned;
    assigned = original;
    assigned.setParameter("count", 3);
    // After being moved from, assigned is still used below, which checks that it stays empty and
    // usable.
    XmlMessage moved(std::move(assigned));

    EXPECT_EQ(1, original.getIntParameter("count"));
    EXPECT_EQ(5, original.getId());
    EXPECT_EQ(2, copy.getIntParameter("count"));
    EXPECT_EQ(RefIdElement(9), copy.getRefId());
    EXPECT_EQ(3, moved.getIntParameter("count"));
    EXPECT_EQ("Valid article", moved.getType());
    EXPECT_EQ(std::string(test::kDeclaration), assigned.getReadableMessage()); // moved-from: empty, usable
}

TEST(XmlMessageTest, ReadableFormIndentsFourBlanksPerLevel)
{
    XmlMessage message;
    message.setType("ack");
    message.setId(7);
    EXPECT_EQ(std::string(test::kDeclaration), message.getReadableMessage()); // header not stamped yet

    // test::written stamps the interface_version, id and result. The readable form then indents
    // each nesting level by four blanks.
    test::written(message);
    EXPECT_EQ(std::string(test::kDeclaration) + "<ZARN_SCO>\n"
                                                "    <interface_version>1.8</interface_version>\n"
                                                "    <response>\n"
                                                "        <id>7</id>\n"
                                                "        <result>ack</result>\n"
                                                "    </response>\n"
                                                "</ZARN_SCO>\n",
              message.getReadableMessage());
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
