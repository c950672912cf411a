/*
 * Tests the article text reader: single lines through parseLine, with default and configured flag
 * tokens, and whole files through getArticleCollection. It also reads the row writer's output
 * back. The fixture writes each content to a file in a temporary folder and loads it into a fresh
 * ArticleStore. It captures the log at trace level, so tests can assert both what was stored and
 * what the reader reported. SetUp installs the weight barcode rules before each test, which the
 * cases with weight barcodes rely on.
 */
#include "LibArticleDatabase/Source/ArticleTextFileSource.h"

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"
#include "LibArticleDatabase/Test/ArticleDatabaseTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using F = ArticleInfo_t;
// Ordered and free of duplicates, so "1|1||2" must read as exactly {"", "1", "2"}.
typedef std::set<std::string> Eans;

class ArticleTextFileSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { test::setWeightBarcodeRules(); }

    // Passes no stop callback. Every call rewrites the same file, and the returned store holds
    // only what that file gave.
    ArticleStore load(const std::string& content, const ArticleDatabaseConfig& config = ArticleDatabaseConfig())
    {
        test::writeFile(m_dir.path("articles.txt"), content);
        ArticleStore store;
        ArticleTextFileSource source(config);
        source.getArticleCollection(&store, m_dir.path("articles.txt"), nullptr);
        return store;
    }

    // Records everything logged from trace level up; the tests search its text for the reader's
    // messages.
    test::ScopedLogDirectory m_log{Logger::TRACE};
    test::TempFolder m_dir;
};

TEST_F(ArticleTextFileSourceTest, LinesReadAsTheirColumnsAndTokensSay)
{
    struct Case
    {
        std::string line;
        ArticleTextFileSource::LineResult result;
        ArticleInfo_t expected;
    };
    // Age, POS id and the three EAN sets default to empty, so each case names only what it
    // expects.
    auto info = [](std::string barcode, std::string description, float price, std::set<F::FlagTypes> flags,
                   int age = 0, std::string posId = "", Eans bunched = {}, Eans connected = {}, Eans crated = {}) {
        ArticleInfo_t a;
        a.barcode = barcode;
        a.description = description;
        a.price = price;
        a.flags = flags;
        a.ageLimit = age;
        a.posId = posId;
        a.bunchedEans = bunched;
        a.connectedEans = connected;
        a.cratedEans = crated;
        return a;
    };
    // A comma is read as the decimal point, and unknown tokens such as "-" or "min mid max" are
    // ignored. A later con= replaces an earlier one. An empty posid= sets neither flag nor id,
    // while an empty crate= sets the flag with one empty EAN. A fifth column leaves the flag
    // column unread. The weight barcode is stored in the form the rules from SetUp give it.
    const std::vector<Case> cases = {
        {"A\tB\t1,25", ArticleTextFileSource::LINE_OK, info("A", "B", 1.25f, {})},
        {"A\t\t12,50\t-", ArticleTextFileSource::LINE_OK, info("A", "", 12.5f, {})},
        {"A\tB\t2\tatt lwgt con=E1|E2 posid=ID age18", ArticleTextFileSource::LINE_OK,
         info("A", "B", 2.0f, {F::ATTENDANT, F::LOW_WEIGHT, F::CONNECT, F::AGE}, 18, "ID", {}, {"E1", "E2"})},
        {"A\tB\t1\tdatb byp mod swc upr wgt bch1|1||2 crate=", ArticleTextFileSource::LINE_OK,
         info("A", "B", 1.0f,
              {F::AUTOTB_DISABLE, F::BYPASS, F::MODIFIER, F::SKIP_WEIGHT_CHECK, F::UNIT_PRICED, F::WEIGHT_PRICED,
               F::BUNCH, F::CRATE},
              0, "", {"", "1", "2"}, {}, {""})},
        {"A\tB\t1\tcon=1|2 con=3 posid= min mid max att", ArticleTextFileSource::LINE_OK,
         info("A", "B", 1.0f, {F::CONNECT, F::ATTENDANT}, 0, "", {}, {"3"})},
        {"A\tB\t1\tatt\textra", ArticleTextFileSource::LINE_OK, info("A", "B", 1.0f, {})}, // 5 columns
        {"A\tB\t1\tatt  ATT", ArticleTextFileSource::LINE_OK, info("A", "B", 1.0f, {F::ATTENDANT})},
        {"2312345615008\tCheese\t3\twgt", ArticleTextFileSource::LINE_OK,
         info("2312345600004", "Cheese", 3.0f, {F::WEIGHT_PRICED})},
        {"", ArticleTextFileSource::LINE_TOO_FEW_COLUMNS, {}},
        {"A\tB", ArticleTextFileSource::LINE_TOO_FEW_COLUMNS, {}},
        {"A\tB\t1,234,5", ArticleTextFileSource::LINE_BAD_PRICE, {}},
        {"A\tB\t1.0 ", ArticleTextFileSource::LINE_BAD_PRICE, {}},
        {"A\tB\t", ArticleTextFileSource::LINE_BAD_PRICE, {}},
        {"A\tB\t1\tage", ArticleTextFileSource::LINE_BAD_AGE, {}},
        {"A\tB\t1\tage1x", ArticleTextFileSource::LINE_BAD_AGE, {}},
        {"A\tB\t1\tage99999999999", ArticleTextFileSource::LINE_BAD_AGE, {}},
    };
    // ASSERT_EQ leaves the whole test at the first wrong result, so parsed.article is only read
    // after LINE_OK was both expected and produced.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const ArticleTextFileSource::ParsedLine parsed = ArticleTextFileSource::parseLine(c.line,
                                                                                          ArticleDatabaseConfig());
        ASSERT_EQ(c.result, parsed.result);
        if (c.result == ArticleTextFileSource::LINE_OK)
        {
            EXPECT_TRUE(c.expected == parsed.article->getArticleInfo());
        }
    }
}

// With configured tokens, ATTN, # and AGE: give the attendant flag, the POS id 77 and the age
// limit 16.
TEST_F(ArticleTextFileSourceTest, ConfiguredTokensReplaceTheDefaults)
{
    ArticleDatabaseConfig config;
    config.m_attendantFlag = "ATTN";
    config.m_posIdFlag = "#";
    config.m_ageFlag = "AGE:";
    const auto parsed = ArticleTextFileSource::parseLine("A\tB\t1\tATTN att #77 AGE:16", config);
    ASSERT_EQ(ArticleTextFileSource::LINE_OK, parsed.result);
    EXPECT_EQ((std::set<F::FlagTypes>{F::ATTENDANT, F::AGE}), parsed.article->getFlags());
    EXPECT_EQ("77", parsed.article->getPosId());
    EXPECT_EQ(16, parsed.article->getAgeLimit());
}

// Bad lines are skipped (not the end of the load), one CR is stripped, the
// unterminated last line is read, a double keeps the first.
TEST_F(ArticleTextFileSourceTest, FileLoadSkipsBadLinesAndKeepsTheFirstOfDoubles)
{
    const std::string longLine = "L\t" + std::string(70 * 1024, 'x') + "\t1\n";
    const ArticleStore store = load("A\tfirst\t1\r\n"
                                    "B\tbad\t1x\n"
                                    "A\tsecond\t2\n"
                                    "\n" +
                                    longLine +
                                    "2312345615008\tw1\t1\tposid=P1\n"
                                    "2312345699995\tw2\t1\n"
                                    "C\tage\t1\tage\n"
                                    "D\tlast\t4\tposid=P2\r");
    // A, 2312345600004 and D.
    ASSERT_EQ(3u, store.articles.size());
    EXPECT_EQ("first", store.articles.at("A")->getDescription());
    EXPECT_FLOAT_EQ(1.0f, store.articles.at("A")->getPrice());
    EXPECT_EQ("w1", store.articles.at("2312345600004")->getDescription());
    EXPECT_EQ("P2", store.articles.at("D")->getPosId());
    // P1 and P2, in file order; rejected lines add no POS id.
    ASSERT_EQ(2u, store.posIds.size());
    EXPECT_EQ("P1", store.posIds[0]->getPosId());
    const std::string log = m_log.text();
    EXPECT_NE(std::string::npos, log.find("Invalid price in line 2 of"));
    EXPECT_NE(std::string::npos, log.find("Invalid age limit in line 8 of"));
    EXPECT_NE(std::string::npos, log.find("Line 5 of"));
    EXPECT_NE(std::string::npos, log.find("Double articles (ean: A) discovered! Ignore latest read"));
    EXPECT_NE(std::string::npos, log.find("Double articles (ean: 2312345600004) discovered! Ignore latest read"));
    // An empty line counts as one column.
    EXPECT_NE(std::string::npos, log.find("To few parameters in line: . Could only find 1 parameters, minimum size = 3"));
    EXPECT_NE(std::string::npos,
              log.find("3 elements added to storage. Where ArticleDatabase failed to load: 6 articles from"));
    EXPECT_NE(std::string::npos, log.find("posId (P1) article infos barcode (2312345600004)"));
}

// A huge line is passed over, never held whole.
TEST_F(ArticleTextFileSourceTest, AHugeLineIsSkippedWithoutBeingHeld)
{
    // 96 MiB with no newline inside, written one MiB block at a time so the test itself never
    // holds the line.
    const std::size_t huge = 96u * 1024 * 1024;
    {
        std::ofstream out(m_dir.path("articles.txt"), std::ios::binary);
        out << "A\tfirst\t1\n";
        const std::string block(1024 * 1024, 'x');
        for (std::size_t written = 0; written < huge; written += block.size())
        {
            out << block;
        }
        out << "\nB\tafter\t2\n";
    }
    // Peak resident size before and after the load; its growth must stay below half the huge line,
    // 96 * 1024 * 1024 / 1024 / 2 = 49152.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    ArticleStore store;
    ArticleTextFileSource source{ArticleDatabaseConfig()};
    source.getArticleCollection(&store, m_dir.path("articles.txt"), nullptr);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Both short lines around the huge one are stored, so reading picks up again at the newline
    // after it.
    EXPECT_EQ(2u, store.articles.size());
    EXPECT_EQ("after", store.articles.at("B")->getDescription());
    // Kilobytes: far below the line.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, static_cast<long>(huge / 1024 / 2));
}

// Opening a missing file leaves the store empty and logs the failure, and the startup search finds
// nothing to list. With a real file, the same source logs each stored article. A null store is
// refused with a message.
TEST_F(ArticleTextFileSourceTest, MissingFileLeavesTheStoreAndSearchWalksTheStore)
{
    ArticleStore store;
    ArticleDatabaseConfig config;
    config.m_searchThroughElementsAtStartup = true;
    ArticleTextFileSource source(config);
    source.getArticleCollection(&store, m_dir.path("none.txt"), nullptr);
    EXPECT_TRUE(store.articles.empty());
    EXPECT_NE(std::string::npos, m_log.text().find("Failed to open: \""));
    EXPECT_EQ(std::string::npos, m_log.text().find("Found article with ean"));
    test::writeFile(m_dir.path("a.txt"), "A\tB\t1,5\tatt upr\n");
    source.getArticleCollection(&store, m_dir.path("a.txt"), nullptr);
    EXPECT_NE(std::string::npos, m_log.text().find("(1) Found article with ean: A, name: B, price: 1.5, flags:, 1, 9"));
    source.getArticleCollection(nullptr, m_dir.path("a.txt"), nullptr);
    EXPECT_NE(std::string::npos, m_log.text().find("Article info storage pointer is null! Aborting."));
}

TEST_F(ArticleTextFileSourceTest, StopRequestEndsTheLoadAfterTheLine)
{
    test::writeFile(m_dir.path("a.txt"), "A\tB\t1\nC\tD\t1\nE\tF\t1\n");
    ArticleStore store;
    ArticleTextFileSource source{ArticleDatabaseConfig()};
    int asked = 0;
    // The callback answers true at its second call, and the count of two shows that the line read
    // before that check is kept while the third line is never stored.
    source.getArticleCollection(&store, m_dir.path("a.txt"), [&asked] { return ++asked == 2; });
    EXPECT_EQ(2u, store.articles.size());
}

// What the row writer produces reads back as the same article and row.
TEST_F(ArticleTextFileSourceTest, WrittenRowsReadBackEqual)
{
    // Each line is parsed, written as a row, stripped of the row's newline and parsed again; both
    // the article and the rewritten row must match. The lines cover every flag token, empty EAN
    // lists, a negative age, an exponent price and ignored tokens.
    ArticleDatabaseManager manager;
    const std::vector<std::string> lines = {
        "A\tB\t1,25",
        "A\t\t0\tatt lwgt con=E2|E1 posid=ID age18",
        "2312345615008\tCheese kg\t-3.5\tdatb att bch1|2 byp crate=9 con=8|7 lwgt mod posid=x swc upr wgt age-1",
        "A\tB\t1\tbch|| con=| crate=",
        "A\tB\t1e3\tmin mid max unknown",
    };
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        const auto first = ArticleTextFileSource::parseLine(line, ArticleDatabaseConfig());
        ASSERT_EQ(ArticleTextFileSource::LINE_OK, first.result);
        std::string row = manager.generateArticleRow(*first.article);
        ASSERT_EQ('\n', row.back());
        row.pop_back();
        const auto second = ArticleTextFileSource::parseLine(row, ArticleDatabaseConfig());
        ASSERT_EQ(ArticleTextFileSource::LINE_OK, second.result);
        EXPECT_TRUE(first.article->getArticleInfo() == second.article->getArticleInfo()) << row;
        EXPECT_EQ(row + "\n", manager.generateArticleRow(*second.article));
    }
    const auto flagged = ArticleTextFileSource::parseLine("A\tB\t1\tatt posid=42 upr age18", ArticleDatabaseConfig());
    // The writer prints the price with two decimals, as "1.00".
    EXPECT_EQ("A\tB\t1.00\tatt posid=42 upr age18\n", manager.generateArticleRow(*flagged.article));
}

// A new article has no flag from AUTOTB_DISABLE through AGE. A struct taken from it stays
// unchanged by later edits, and a repeated addFlag keeps one entry.
TEST(ArticleInfoTest, FlagsAndCopies)
{
    ArticleInfo article("A", "B", 1.0f, 0, {}, {}, {"20", "100", "3"}, {}, "");
    for (int flag = F::AUTOTB_DISABLE; flag <= F::AGE; ++flag)
    {
        EXPECT_FALSE(article.haveFlag(static_cast<F::FlagTypes>(flag)));
    }
    const ArticleInfo_t before = article.getArticleInfoStruct();
    article.addFlag(F::UNIT_PRICED);
    article.addFlag(F::UNIT_PRICED);
    article.setDescription("");
    EXPECT_EQ(1u, article.getFlags().size());
    EXPECT_TRUE(article.haveFlag(F::UNIT_PRICED));
    EXPECT_TRUE(before.flags.empty());
    EXPECT_EQ("B", before.description);
    EXPECT_EQ("", article.getDescription());
    // "100" sorts before "20" as text, so the connected EANs come back in string order.
    EXPECT_EQ((std::vector<std::string>{"100", "20", "3"}),
              std::vector<std::string>(article.getConnectedEans().begin(), article.getConnectedEans().end()));
}

} // namespace
} // namespace sco
} // namespace zarn
