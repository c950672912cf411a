// The reader faces bytes from peers written elsewhere: whatever arrives, it
// either reads a message or raises an exception; it never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibSCOExtMessages/Source/XmlNestingDepth.h"
#include "LibSCOExtMessages/Test/fuzz/XmlMessageFuzzTarget.h"
#include "TestSupport.h"

namespace zarn {
namespace sco {
namespace pos {
namespace {

using test::document;

// Quiet logs for the loops.
class QuietLog
{
public:
    // The current level is saved and FATAL is set, so the loops do not flood the log with expected
    // errors. The destructor restores the saved level; copying is deleted so that the restore
    // happens only once.
    QuietLog()
        : m_previous(Logger::getReportLevel())
    {
        Logger::setReportLevel(Logger::FATAL);
    }
    ~QuietLog() { Logger::setReportLevel(m_previous); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    Logger::Level m_previous;
};

// A crash is not an outcome here: it ends the test run.
enum class Outcome
{
    Read,
    Refused
};

// Reads `text`; when accepted, also writes it back and reads that again.
Outcome tryRead(const std::string& text, std::string* error = nullptr)
{
    // An exception from the first read or from writing the message back counts as Refused and is
    // stored in error when given. Only the second read is allowed to fail without effect.
    try
    {
        XmlMessage message(text);
        std::ostringstream out;
        out << message;
        try
        {
            XmlMessage again(out.str());
        }
        catch (const std::exception&)
        {
            // A text holding a NUL reads differently the second time; only a crash matters.
        }
        return Outcome::Read;
    }
    catch (const std::exception& e)
    {
        if (error)
        {
            *error = e.what();
        }
        return Outcome::Refused;
    }
}

std::string repeat(const std::string& part, std::size_t times)
{
    std::string text;
    // Reserving once avoids repeated growth when building texts of 200000 repeats.
    text.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
    {
        text += part;
    }
    return text;
}

// A complete message with ref_id, an escaped ampersand, a nested weight_range and a comment inside
// the parameters. It is used as both a valid case and a mutation seed.
const std::string kValidArticle = document(
    "<interface_version>5.0</interface_version><message><id>41</id><ref_id>7</ref_id><type>Valid article</type>"
    "<parameters><article_barcode>7310865004703</article_barcode><article_name>Milk &amp; honey 1l"
    "</article_name><weight_suppression>false</weight_suppression><weight_priced>false</weight_priced>"
    "<weight>1030</weight><weight_tolerance>MID</weight_tolerance><count>1</count><weight_range><min>980</min>"
    "<max>1080</max></weight_range><!-- peer note --></parameters></message>");

// Each text must raise an exception, never be read. The cases cover empty or truncated markup,
// DOCTYPE and entities, NUL bytes, a BOM, bad character references, ids and ref_ids out of range,
// version texts such as nan, inf, 1e40, -0 and 3.0.1, an empty or overlong type, a nested id, the
// unknown result "ok", an empty response and text after the root.
TEST(XmlReaderCorpusTest, MalformedInputsAreRefused)
{
    QuietLog quiet;
    const std::string header = "<message><id>1</id><type>Start session</type>";
    const std::string cases[] = {
        "",
        " \n\t",
        "<",
        ">",
        "</ZARN_SCO>",
        "<ZARN_SCO",
        "<ZARN_SCO>",
        "<ZARN_SCO/>",
        "<ZARN_SCO></ZARN_SCO>",
        "<ZARN_SCO><message></message></ZARN_SCO>",
        "<?xml",
        "<?xml version=\"1.0\"?>",
        "<!--",
        "<!-- -- --><ZARN_SCO/>",
        "<![CDATA[",
        "<!DOCTYPE [",
        "<!DOCTYPE x [[[]]",
        "<!DOCTYPE x [<!ENTITY a \"b\">]><ZARN_SCO>&a;</ZARN_SCO>",
        "<!x",
        "<a b=\"",
        "<a b='x'",
        "<a b=x>",
        "<a / >",
        "<a></b>",
        "<a>text",
        "text<ZARN_SCO/>",
        std::string("<ZARN_SCO>\0</ZARN_SCO>", 23),
        std::string("\0", 1),
        "\xEF\xBB\xBF<ZARN_SCO/>",
        "\xff\xfe<\x00Z",
        document(header + "<parameters>&#xFFFFFFFFFFFFFFFFFFFF;</parameters></message>"),
        document(header + "<parameters>&#99999999;</parameters></message>"),
        document(header + "<parameters>&#12</parameters></message>"),
        document("<message><id>2147483648</id><type>Start session</type></message>"),
        document("<message><id>-2147483649</id><type>Start session</type></message>"),
        document("<message><id>1</id><ref_id>99999999999999999999</ref_id><type>Start session</type></message>"),
        document("<interface_version>nan</interface_version>" + header + "</message>"),
        document("<interface_version>inf</interface_version>" + header + "</message>"),
        document("<interface_version>1e40</interface_version>" + header + "</message>"),
        document("<interface_version>-0</interface_version>" + header + "</message>"),
        document("<interface_version>3.0.1</interface_version>" + header + "</message>"),
        document("<message><id>1</id><type></type></message>"),
        document("<message><id>1</id><type>" + repeat("Start session", 5000) + "</type></message>"),
        document("<message><id><id>1</id></id><type>Start session</type></message>"),
        document("<response><id>1</id><result>ok</result></response>"),
        document("<response/>"),
        document("<message><id>1</id><type>Start session</type></message>") + "trailing text",
    };
    for (const std::string& text : cases)
    {
        EXPECT_EQ(Outcome::Refused, tryRead(text)) << text;
    }
}

// These are read even though they are odd: blanks around the id, a BOM, an attribute on the root,
// CDATA for the type, character references including &#0;, a second message after the first, and
// empty references such as &#; and &#x;.
TEST(XmlReaderCorpusTest, OddButWellFormedInputsAreRead)
{
    QuietLog quiet;
    const std::string cases[] = {
        kValidArticle,
        "<ZARN_SCO><message><id> 1 </id><type>Start session</type></message></ZARN_SCO>",
        "\xEF\xBB\xBF<ZARN_SCO><message><id>1</id><type>Start session</type></message></ZARN_SCO>",
        "<ZARN_SCO a='1'><message><id>1</id><type><![CDATA[Start session]]></type></message></ZARN_SCO>",
        document("<message><id>1</id><type>Start session</type><parameters><p>&#x41;&#0;&lt;</p><p/><p x=\"<a>\"/>"
                 "</parameters></message>"),
        document("<message><id>1</id><type>Start session</type></message><message><id>2</id></message>"),
        document("<message><id>1</id><type>Start session</type><parameters>&#;&#x;</parameters></message>"),
        // An element in place of the version text reads as no version.
        document("<interface_version><x/></interface_version><message><id>1</id><type>Start session</type>"
                 "</message>"),
        // A reply's result is looked up like a type.
        document("<response><id>1</id><result>Start session</result></response>"),
    };
    for (const std::string& text : cases)
    {
        EXPECT_EQ(Outcome::Read, tryRead(text)) << text;
    }
}

TEST(XmlReaderCorpusTest, DeepNestingIsRefusedBeforeParsing)
{
    QuietLog quiet;
    // The nesting runs from 100000 to 200000 levels, closed or not, with attributes or with
    // comments, and every case must report the guard's error.
    const std::string deep[] = {
        "<ZARN_SCO>" + repeat("<a>", 200000),
        "<ZARN_SCO>" + repeat("<a>", 200000) + repeat("</a>", 200000) + "</ZARN_SCO>",
        repeat("<a x='1'>", 100000),
        repeat("<a><!-- c --><b/>", 100000),
    };
    for (const std::string& text : deep)
    {
        std::string error;
        EXPECT_EQ(Outcome::Refused, tryRead(text, &error));
        EXPECT_NE(std::string::npos, error.find("nested too deeply")) << error;
    }

    // Our own documents nest five levels; 64 pass the guard, 65 do not.
    const auto nested = [](std::size_t levels) {
        // The root, message and parameters give three levels and the b elements give levels - 3
        // more, so nested(64) has 61 b elements and reaches 64 levels.
        return document("<message><id>1</id><type>Start session</type><parameters>" + repeat("<b>", levels - 3) +
                        repeat("</b>", levels - 3) + "</parameters></message>");
    };
    EXPECT_EQ(Outcome::Read, tryRead(nested(64)));
    std::string error;
    EXPECT_EQ(Outcome::Refused, tryRead(nested(65), &error));
    EXPECT_NE(std::string::npos, error.find("nested too deeply")) << error;
}

// Element levels of a tree read by the XML reader (attributes and comments
// are children in the tree but not levels of the text).
std::size_t elementDepth(const boost::property_tree::ptree& tree)
{
    // Each element child adds one level on top of its own deepest child, and a leaf gives 0. For
    // example, a tree holding <a><b/></a> gives 1 + (1 + 0) = 2.
    std::size_t deepest = 0;
    for (const auto& child : tree)
    {
        if (child.first != "<xmlattr>" && child.first != "<xmlcomment>")
        {
            deepest = std::max(deepest, 1 + elementDepth(child.second));
        }
    }
    return deepest;
}

// The nesting guard must see at least the depth the reader reaches.
void expectGuardAgreesWithReader(const std::string& text)
{
    std::istringstream input(text);
    boost::property_tree::ptree tree;
    try
    {
        // Only texts the library parses are compared; any text it refuses returns without a check.
        boost::property_tree::read_xml(input, tree, boost::property_tree::xml_parser::trim_whitespace);
    }
    catch (const std::exception&)
    {
        return;
    }
    // The guard's count must equal the reader's element depth exactly.
    EXPECT_EQ(elementDepth(tree), xmlNestingDepth(text, 1000)) << text;
}

std::string mutate(std::string text, std::mt19937& random)
{
    static const std::vector<std::string> tokens = {"<",
                                                    ">",
                                                    "</",
                                                    "/>",
                                                    "<!--",
                                                    "-->",
                                                    "<![CDATA[",
                                                    "]]>",
                                                    "<?",
                                                    "?>",
                                                    "&",
                                                    "&#",
                                                    "&#x",
                                                    ";",
                                                    "\"",
                                                    "'",
                                                    "=",
                                                    " ",
                                                    "<a>",
                                                    "</a>",
                                                    "<a b='c'/>",
                                                    "<ZARN_SCO>",
                                                    "</ZARN_SCO>",
                                                    "<response>",
                                                    "<message>",
                                                    "<parameters>",
                                                    std::string(1, '\0'),
                                                    "<!DOCTYPE x [",
                                                    "[",
                                                    "]",
                                                    "\xEF\xBB\xBF",
                                                    "1.8",
                                                    "ack",
                                                    "Start session"};
    // Between one and four edits are applied to each seed.
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m)
    {
        // at lies in [0, size], so it can point one past the end, where inserting and truncating
        // are still valid.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        // Keeping length at most size - at keeps substr and erase inside the text.
        const std::size_t length = std::min<std::size_t>(text.size() - at, random() % 64);
        switch (random() % 5)
        {
        case 0:
            // When at equals the size there is no byte to overwrite, so this edit does nothing.
            if (at < text.size())
            {
                text[at] = static_cast<char>(random() % 256);
            }
            break;
        case 1:
            // The tokens are XML fragments, names and values that tend to produce nearly valid
            // documents.
            text.insert(at, tokens[random() % tokens.size()]);
            break;
        case 2:
            // At most 15 bytes are removed, so most edits leave the structure partly intact.
            text.erase(at, length % 16);
            break;
        case 3:
            // A slice of up to 63 bytes is copied to an independent random position.
            text.insert(random() % (text.size() + 1), text.substr(at, length));
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

TEST(XmlReaderCorpusTest, RandomMutationsNeverCrashTheReader)
{
    QuietLog quiet;
    XmlMessage nak;
    nak.setType("nak");
    nak.setParameter("error_code", 201);
    boost::property_tree::ptree& item = nak.setNode("opt_parameter");
    nak.setParameterAtNode("index", 1, item);
    nak.setParameterAtNode("value", "SCO", item);
    // The seeds are an article, a written nak with a block, an ack, and a session state message
    // whose header comes after the parameters.
    const std::vector<std::string> seeds = {
        kValidArticle, test::written(nak),
        document("<interface_version>1.8</interface_version><response><id>7</id><result>ack</result></response>"),
        document("<message><parameters><state>OPEN</state></parameters><id>7</id><ref_id>3</ref_id>"
                 "<type>Session state</type></message><interface_version>4.0</interface_version>")};

    // Fixed seed: a failure is reproducible. Bounded: the suite stays fast.
    std::mt19937 random(20240611u);
    const int kIterations = 4000;
    int read = 0;
    for (int i = 0; i < kIterations; ++i)
    {
        const std::string text = mutate(seeds[random() % seeds.size()], random);
        if (tryRead(text) == Outcome::Read)
        {
            ++read;
        }
        // Every mutated text is also checked for agreement between the nesting guard and the
        // library reader.
        expectGuardAgreesWithReader(text);
    }
    // Both outcomes occur, so the loop reaches past the first checks.
    EXPECT_GT(read, 0);
    // Not every mutation is read, which shows the edits really break inputs.
    EXPECT_LT(read, kIterations);
}

// The seed corpus of the fuzz target, run as the target runs each input.
TEST(XmlReaderCorpusTest, FuzzSeedCorpusPassesTheFuzzChecks)
{
    QuietLog quiet;
    int seeds = 0;
    int read = 0;
    // SCO_XML_FUZZ_CORPUS names the directory of corpus files, and each file is one input.
    for (boost::filesystem::directory_iterator it(SCO_XML_FUZZ_CORPUS), end; it != end; ++it)
    {
        // Binary mode keeps bytes such as NUL and CR unchanged.
        std::ifstream in(it->path().string(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        // Each failure then names the corpus file that caused it.
        SCOPED_TRACE(it->path().filename().string());
        EXPECT_TRUE(fuzz::guardAgreesWithReader(text));
        fuzz::readAndWrite(text);
        read += tryRead(text) == Outcome::Read ? 1 : 0;
        ++seeds;
    }
    // Requiring at least five files keeps an empty or wrong directory from passing without
    // checking anything.
    EXPECT_GE(seeds, 5);
    // The corpus holds documents the reader accepts, not only refusals.
    EXPECT_GE(read, 2);
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
