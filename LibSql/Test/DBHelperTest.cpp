/*
 * Tests DBHelper against a SQLite database in a temporary folder. The tests cover reading rows and
 * single values, statements written for a database server that SQLite rejects, refusing names that
 * are not SQL identifiers, building quoted value lists, and reading lines from files. Each test
 * gets a fresh fixture whose constructor creates the articles table with two rows, so every count
 * below starts at 2. Failures are checked in two places: text captured from standard error and
 * lines in the folder's log.
 */
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibSql/Source/DBHelper.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;

class DBHelperTest : public ::testing::Test
{
protected:
    // The members are built in declaration order. m_folder exists before m_connection opens its
    // db() path, and m_settings and m_connection exist before m_helper takes them.
    DBHelperTest()
        : m_connection(boost::make_shared<SQLite3Database>(m_folder.db())), m_helper(m_settings, m_connection)
    {
        // The barcode column is TEXT, so '0042' keeps its leading zeroes. The second row's name is
        // NULL.
        for (const char* text : {"CREATE TABLE articles (barcode TEXT, name TEXT)",
                                 "INSERT INTO articles VALUES ('0042', 'milk'), ('7', NULL)"})
        {
            ScopedQuery query(text, true);
            m_connection->executeQuery(query);
            EXPECT_TRUE(query.isQueryResultOk()) << text;
        }
    }

    SqlTestFolder m_folder;
    DBBaseHandlerConfig m_settings;
    boost::shared_ptr<SQLite3Database> m_connection;
    DBHelper m_helper;
};

TEST_F(DBHelperTest, RowsAreReadAsTextsWithNullAsTheEmptyText)
{
    ScopedQuery query("SELECT barcode, name FROM articles ORDER BY barcode", true);
    // The stale row shows that a successful read replaces the vector's contents instead of
    // appending to them.
    DBHelper::Rows rows{{"stale"}};
    ASSERT_TRUE(m_helper.executeQueryAndRetrieveTuples(query, rows));
    // NULL is read as the empty text. ORDER BY compares texts, so "0042" sorts before "7".
    EXPECT_EQ((DBHelper::Rows{{"0042", "milk"}, {"7", ""}}), rows);

    ScopedQuery count("SELECT COUNT(*) FROM articles", true);
    int value = 0;
    ASSERT_TRUE(m_helper.selectSingleValueAsInt(count, value));
    EXPECT_EQ(2, value);

    // Both helpers fail on a missing table. The failures show up as a stderr message and a log
    // line, and rows keeps the two rows from the earlier successful read.
    ScopedQuery broken("SELECT * FROM nowhere", true);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_helper.executeQueryAndRetrieveTuples(broken, rows));
    EXPECT_FALSE(m_helper.selectSingleValueAsInt(broken, value));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("Failed to select count\n"));
    EXPECT_EQ(2u, rows.size());
    EXPECT_TRUE(m_folder.logHas("Failed to execute query: SELECT * FROM nowhere"));
}

// tableExists asks information_schema and prepareInsertStatement builds a PREPARE statement.
// SQLite knows neither, so both return false and exists keeps its earlier true.
TEST_F(DBHelperTest, TheServerStatementsFailOnSQLiteButTheRenameWorks)
{
    ::testing::internal::CaptureStderr();
    bool exists = true;
    EXPECT_FALSE(m_helper.tableExists("articles", exists));
    EXPECT_TRUE(exists); // left as it was
    // No column types are found for SQLite, so the map comes back empty.
    EXPECT_TRUE(m_helper.getTableColumnTypes("articles").empty());
    EXPECT_FALSE(m_helper.stripLeadingZeroes("articles", "barcode"));
    // With no column types, the built statement has empty lists, as the log line below shows.
    EXPECT_FALSE(m_helper.prepareInsertStatement("ins", "articles"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Failed to strip leading zeroes\n")) << err;
    EXPECT_TRUE(m_folder.logHas("Failed to check existence of: articles with query: SELECT COUNT(*) FROM "
                                "information_schema.tables WHERE table_name = :table_name"));
    EXPECT_TRUE(m_folder.logHas("Failed to execute prepare insertment query: PREPARE ins () AS INSERT INTO articles VALUES ()"));

    // The rename is plain SQL that SQLite accepts, and both rows move with the table.
    EXPECT_TRUE(m_helper.renameTable("articles", "items"));
    EXPECT_EQ(2, SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM items"));
}

TEST_F(DBHelperTest, NamesThatAreNoIdentifiersAreRefused)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // By these cases a valid name is non-empty, starts with a letter or underscore and goes on
    // with letters, digits or underscores. Spaces, semicolons, quotes, hyphens, dots and non-ASCII
    // bytes are refused.
    const Case cases[] = {{"articles", true},  {"_t1", true},          {"T_2b", true},  {"", false},
                          {"1table", false},   {"a b", false},         {"a;b", false},  {"a'b", false},
                          {"a-b", false},      {"weights.db", false},  {"\xc3\xa4", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.valid, DBHelper::isValidIdentifier(c.name)) << c.name;
    }
    // Each name is checked before any SQL is built. The unchanged count of 2 afterwards shows that
    // no DROP ran.
    EXPECT_FALSE(m_helper.renameTable("articles; DROP TABLE articles", "x"));
    EXPECT_FALSE(m_helper.renameTable("articles", "x; DROP TABLE articles"));
    EXPECT_FALSE(m_helper.stripLeadingZeroes("articles", "barcode = '' OR 1=1 --"));
    EXPECT_FALSE(m_helper.prepareInsertStatement("ins; x", "articles"));
    bool exists = false;
    EXPECT_FALSE(m_helper.tableExists("x' OR '1'='1", exists));
    EXPECT_EQ(2, SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM articles"));
    EXPECT_TRUE(m_folder.logHas("Refused name, not an SQL identifier: articles; DROP TABLE articles"));
}

TEST_F(DBHelperTest, ListsBecomeSqlValueLists)
{
    struct Case
    {
        std::vector<std::string> items;
        const char* separator;
        const char* expected;
    };
    // The items are wrapped in (' and '), joined by the separator, and each single quote inside an
    // item is doubled. A single item never uses the separator. An empty list leaves the output
    // text as it was.
    const Case cases[] = {
        {{"a", "b"}, "','", "('a','b')"},
        {{"x"}, "anything", "('x')"},
        {{"O'Brien", "b"}, "','", "('O''Brien','b')"},
        {{}, "','", "unchanged"},
    };
    for (const Case& c : cases)
    {
        std::string text = "unchanged";
        m_helper.vectorToSQLArrayString(c.items, text, c.separator);
        EXPECT_EQ(c.expected, text);
    }
    // Only letters are lowered; digits and the underscore stay.
    EXPECT_EQ("abc_x1", m_helper.toLower("ABC_x1"));
}

TEST_F(DBHelperTest, FileLinesAreReadWithoutEmptyOnes)
{
    // With or without a final newline, the empty line is skipped and the lines are appended after
    // the existing "kept" entry. The same lines become the quoted list.
    for (const char* content : {"a\n\nb\n", "a\n\nb"})
    {
        const std::string path = m_folder.root() + "/lines.txt";
        SqlTestFolder::write(path, content);
        std::vector<std::string> lines{"kept"};
        m_helper.readFromFileIntoVector(path, lines);
        EXPECT_EQ((std::vector<std::string>{"kept", "a", "b"}), lines);
        std::string text;
        m_helper.readFromFileIntoSQLArrayString(path, text, "','");
        EXPECT_EQ("('a','b')", text);
    }
    // Lines split only at \n, so each \r stays at the end of its line.
    SqlTestFolder::write(m_folder.root() + "/crlf.txt", "a\r\nb\r\n");
    std::vector<std::string> lines;
    m_helper.readFromFileIntoVector(m_folder.root() + "/crlf.txt", lines);
    EXPECT_EQ((std::vector<std::string>{"a\r", "b\r"}), lines);

    std::vector<std::string> untouched{"x"};
    // A file that cannot be opened leaves the vector as it was.
    m_helper.readFromFileIntoVector(m_folder.root() + "/missing.txt", untouched);
    EXPECT_EQ(std::vector<std::string>{"x"}, untouched);
}

} // namespace
} // namespace sco
} // namespace zarn
