/*
 * Checks the statistic station's line protocol from three sides. StatisticStationProtocol's
 * helpers cut, trim, parse and build CR LF ended lines. StatisticRequestDispatcher turns one
 * received line into reply bytes by calling a StatisticRequestTarget. StatisticReplyCollector
 * gathers the words of a reply until its end of data. RecordingTarget stands in for the store
 * where only the dispatch rules matter. The paging tests run the dispatcher over a real store
 * opened by test::StatisticStation in a SqlTestFolder and compare each paged reply byte for byte
 * with a whole read; the folder's log is also checked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibSql/Test/SqlTestFolder.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticReplyCollector.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;
typedef StatisticStationProtocol Protocol;

// Records every call; answers from its fields.
class RecordingTarget : public StatisticRequestTarget
{
public:
    // Records the barcode, hands back the preset answer and returns succeed, so a test can make
    // the dispatcher see a failed look-up.
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        calls.push_back("get " + barcode);
        weights = answer;
        return succeed;
    }
    void update(const std::string& barcode, int weight) override
    {
        calls.push_back("update " + barcode + " " + std::to_string(weight));
    }
    void updateOutOfRange(const std::string& barcode, int weight) override
    {
        calls.push_back("updateOutOfRange " + barcode + " " + std::to_string(weight));
    }
    bool remove(const std::string& barcode) override
    {
        calls.push_back("remove " + barcode);
        return succeed;
    }
    // Records the call as timestamp|barcode, so a test can see that the dispatcher passed an empty
    // barcode for a whole-store read.
    bool getArticleWeights(const std::string& timestamp, const std::string& barcode,
                           StatisticWeightList& weights) override
    {
        calls.push_back("getall " + timestamp + "|" + barcode);
        weights = samples;
        return succeed;
    }

    // One entry per call, in call order; tests compare it whole or check that it stays empty for
    // rejected lines.
    std::vector<std::string> calls;
    std::vector<WeightDeviationType> answer;
    StatisticWeightList samples;
    // Defaults to success; setting it false makes get, remove and getArticleWeights report
    // failure.
    bool succeed = true;
};

TEST(StatisticStationProtocolTest, WordsAreCutAtEveryWhiteSpace)
{
    // Every single white-space character is a cut, so two spaces give an empty word between them
    // and an empty line gives one empty word; this is why the dispatcher later rejects "get  1" as
    // three words.
    EXPECT_EQ((std::vector<std::string>{"get", "", "1"}), Protocol::splitWords("get  1"));
    EXPECT_EQ((std::vector<std::string>{"get", "1"}), Protocol::splitWords("get\t1"));
    EXPECT_EQ((std::vector<std::string>{""}), Protocol::splitWords(""));
    // trim strips space, tab, CR, LF, vertical tab and form feed from both ends and leaves inner
    // spaces alone.
    EXPECT_EQ("get 1", Protocol::trim(" \t get 1\r\n\v\f"));
}

TEST(StatisticStationProtocolTest, WeightWordsAreWholeDecimalInt32)
{
    struct Case
    {
        const char* word;
        bool valid;
        int32_t value;
    };
    // The smallest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int. A sign is allowed, but a leading space, a fraction, a unit, a bare sign, an empty
    // word and anything outside int32 are refused.
    const Case cases[] = {{"123", true, 123},         {"-5", true, -5},        {"+7", true, 7},
                          {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
                          {"2147483648", false, 0},   {"123g", false, 0},      {"", false, 0},
                          {"-", false, 0},            {"1.5", false, 0},       {"99999999999999999999", false, 0},
                          {" 1", false, 0}};
    for (const Case& c : cases)
    {
        int32_t value = 0;
        // value is compared only for valid words, so nothing is expected of it after a refusal.
        EXPECT_EQ(c.valid, Protocol::parseWeight(c.word, value)) << c.word;
        if (c.valid)
        {
            EXPECT_EQ(c.value, value) << c.word;
        }
    }
}

TEST(StatisticStationProtocolTest, RequestsAndRepliesAsBytes)
{
    // Each request is the lower-case command and its arguments joined by single spaces and ended
    // with CR LF; the out-of-range update is spelled updateoutofrange on the wire.
    EXPECT_EQ("get 7310865004703\r\n", Protocol::getRequest("7310865004703"));
    EXPECT_EQ("update 73 -123\r\n", Protocol::updateRequest("73", -123));
    EXPECT_EQ("updateoutofrange 73 800\r\n", Protocol::updateOutOfRangeRequest("73", 800));
    EXPECT_EQ("remove 73\r\n", Protocol::removeRequest("73"));
    EXPECT_EQ("getversion\r\n", Protocol::getVersionRequest());
    EXPECT_EQ("getall 19700101_000000\r\n", Protocol::getAllRequest("19700101_000000"));
    // Reply lines carry a weight with its deviation or a barcode with one sample; a whole version
    // loses its .0, so 1.0 goes out as 1 while 1.5 stays 1.5.
    EXPECT_EQ("120 3\r\n", Protocol::weightLine(120, 3));
    EXPECT_EQ("73 500\r\n", Protocol::sampleLine("73", 500));
    EXPECT_EQ("1\r\n", Protocol::versionLine(1.0));
    EXPECT_EQ("1.5\r\n", Protocol::versionLine(1.5));
    EXPECT_EQ("2\r\n", Protocol::versionLine(2.0));
    EXPECT_EQ("endofdata\r\n", Protocol::endOfDataLine());
}

TEST(StatisticStationProtocolTest, SendableBarcodes)
{
    // A barcode can be sent only with 1 to 128 bytes and no space, CR, LF, DEL or NUL; a CR LF
    // inside would start a second request, as the remove case shows, while bytes above 127, as in
    // UTF-8 text, pass.
    EXPECT_TRUE(Protocol::isSendableBarcode("7310865004703"));
    EXPECT_TRUE(Protocol::isSendableBarcode(std::string(128, '1')));
    EXPECT_FALSE(Protocol::isSendableBarcode(std::string(129, '1')));
    EXPECT_FALSE(Protocol::isSendableBarcode(""));
    EXPECT_FALSE(Protocol::isSendableBarcode("73 10"));
    EXPECT_FALSE(Protocol::isSendableBarcode("73\r\nremove 1"));
    EXPECT_FALSE(Protocol::isSendableBarcode(std::string("73\x7f", 3)));
    // The explicit length keeps the NUL byte, which constructing from the literal alone would cut
    // off.
    EXPECT_FALSE(Protocol::isSendableBarcode(std::string("73\0", 3)));
    EXPECT_TRUE(Protocol::isSendableBarcode("\xc3\xa9"));
}

TEST(StatisticRequestDispatcherTest, GetIsAnsweredLineByLineThenEndOfData)
{
    SqlTestFolder logs;
    RecordingTarget target;
    // The second argument is the version this dispatcher answers to getversion.
    StatisticRequestDispatcher dispatcher(target, 1.0);
    target.answer = {{120, 3}, {250, 5}};
    // Each WeightDeviationType becomes one "weight deviation" line, and endofdata closes the list.
    EXPECT_EQ("120 3\r\n250 5\r\nendofdata\r\n", dispatcher.dispatch("get 7310865004703", "uuid-1"));
    target.answer.clear();
    // Surrounding spaces are trimmed first; an empty answer still sends endofdata, so the peer
    // sees an empty list.
    EXPECT_EQ("endofdata\r\n", dispatcher.dispatch("  get 1  ", "uuid-1"));
    target.succeed = false;
    // A failed look-up sends nothing at all, not even endofdata, unlike a failed getall.
    EXPECT_EQ("", dispatcher.dispatch("get 1", "uuid-1"));
    // All three lines reached the target, including the failing one.
    EXPECT_EQ(3u, target.calls.size());
    EXPECT_TRUE(logs.logHas("Command: get, parameters: '7310865004703' "));
}

TEST(StatisticRequestDispatcherTest, UnknownLinesGetNoReplyOnlyAWarning)
{
    SqlTestFolder logs;
    RecordingTarget target;
    StatisticRequestDispatcher dispatcher(target, 1.0);
    // Commands are case-sensitive and need an exact word count: get, remove and getall take one
    // argument and update takes two. A doubled space adds an empty word and breaks the count, and
    // the empty line counts as one empty word.
    const char* lines[] = {"GET 1", "get", "get  1", "get 1 2", "update 1", "update 1 2 3", "remove", "getall",
                           "getall a b", "", "hello"};
    for (const char* line : lines)
    {
        EXPECT_EQ("", dispatcher.dispatch(line, "uuid-7")) << line;
    }
    // No rejected line reaches the target; each of the 11 logs one warning naming the line and the
    // connection's UUID.
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(11u, logs.logCount("WARN  Received unknown message ("));
    EXPECT_TRUE(logs.logHas("Received unknown message (GET 1) from connection with UUID: uuid-7"));
}

TEST(StatisticRequestDispatcherTest, WritesAreSilentAndInvalidWeightsStoreNothing)
{
    SqlTestFolder logs;
    RecordingTarget target;
    StatisticRequestDispatcher dispatcher(target, 1.0);
    // update, updateoutofrange and remove never get an answer.
    EXPECT_EQ("", dispatcher.dispatch("update 73 123", "u"));
    EXPECT_EQ("", dispatcher.dispatch("updateoutofrange 73 -800", "u"));
    EXPECT_EQ("", dispatcher.dispatch("remove 73", "u"));
    // A weight that is not a whole int32 only draws a warning; the target sees no call.
    EXPECT_EQ("", dispatcher.dispatch("update 73 123g", "u"));
    EXPECT_EQ("", dispatcher.dispatch("updateoutofrange 73 99999999999", "u"));
    // The target was called only for the three valid writes, in their order.
    EXPECT_EQ((std::vector<std::string>{"update 73 123", "updateOutOfRange 73 -800", "remove 73"}), target.calls);
    EXPECT_EQ(2u, logs.logCount("WARN  Received invalid weight in message ("));
}

TEST(StatisticRequestDispatcherTest, VersionAndGetAll)
{
    SqlTestFolder logs;
    RecordingTarget target;
    StatisticRequestDispatcher dispatcher(target, 1.5);
    // getversion ignores any words after it, unlike the other commands.
    EXPECT_EQ("1.5\r\n", dispatcher.dispatch("getversion", "u"));
    EXPECT_EQ("1.5\r\n", dispatcher.dispatch("getversion and more words", "u"));
    // getall lists barcodes in map order, each with its samples in list order, and leaves out the
    // empty barcode, so its 9 is never sent.
    target.samples["B"] = {3, 2};
    target.samples["A"] = {1};
    target.samples[""] = {9};
    EXPECT_EQ("A 1\r\nB 3\r\nB 2\r\nendofdata\r\n", dispatcher.dispatch("getall 19700101_000000", "u"));
    // A getall hands the target an empty barcode, which the whole-store read uses for every
    // barcode.
    EXPECT_EQ("getall 19700101_000000|", target.calls.back());
    target.succeed = false;
    // A failed read still ends with endofdata, so the peer receives an empty list.
    EXPECT_EQ("endofdata\r\n", dispatcher.dispatch("getall 19700101_000000", "u"));
}

// The store read in one go, as the pages must read it together.
class WholeStoreTarget : public StatisticStoreRequestTarget
{
public:
    using StatisticStoreRequestTarget::StatisticStoreRequestTarget;
    // Calls StatisticRequestTarget's version of the page call instead of
    // StatisticStoreRequestTarget's, giving the reference reply that every paged read must match.
    bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                               StatisticBulkList& page, std::string& last) override
    {
        return StatisticRequestTarget::getArticleWeightsPage(timestamp, after, rows, page, last);
    }
};

// Learns a sample before and one after where the first page ends.
class LearningStoreTarget : public StatisticStoreRequestTarget
{
public:
    explicit LearningStoreTarget(StatisticWeightDatabaseController& store)
        : StatisticStoreRequestTarget(store), m_store(store)
    {
    }
    // The first page, the one with an empty after, is read before the two samples are learnt. With
    // three rows per page it ends inside barcode A, so "0" falls behind the cursor and "z" ahead
    // of it.
    bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                               StatisticBulkList& page, std::string& last) override
    {
        const bool result = StatisticStoreRequestTarget::getArticleWeightsPage(timestamp, after, rows, page, last);
        if (after.empty())
        {
            m_store.update("0", 901);
            m_store.update("z", 902);
        }
        return result;
    }

private:
    // The same controller the base class reads from, so the learnt samples land in the store being
    // paged.
    StatisticWeightDatabaseController& m_store;
};

TEST(StatisticRequestDispatcherTest, GetAllInPagesSendsTheBytesOfOneRead)
{
    SqlTestFolder folder;
    test::StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // Interleaved barcodes, equal time stamps, an empty barcode, bytes that sort apart.
    ASSERT_TRUE(SqlTestFolder::rawExec(
        station.path, "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES "
                      "('B', 1, '20260101_000000'), ('A', 2, '20260102_000000'), ('B', 3, '20260102_000000'), "
                      "('', 4, '20260103_000000'), ('B', 5, '20260101_000000'), ('AB', 6, '20260101_000000'), "
                      "('b', 7, '20260103_000000'), ('B', 8, '20260103_000000'), ('A', 9, '20260102_000000'), "
                      "('0', 10, '20260101_000000'), ('B', 11, '20260102_000000'), ('b', 12, '20260101_000000'), "
                      "('B', 13, '20260101_000000'), ('a', 14, '20260102_000000');"));
    WholeStoreTarget whole(*station.store);
    // The third argument is the number of rows per page; 1000 exceeds the fourteen rows inserted.
    StatisticRequestDispatcher once(whole, 1.0, 1000);
    const std::string all = once.dispatch("getall 19700101_000000", "u");
    // Barcodes come in byte order: digits, then upper case, then lower case. Within a barcode the
    // newest stamp comes first and equal stamps keep insertion order, as B's 8, 3, 11, 1, 5, 13
    // show. The empty barcode's row is left out.
    EXPECT_EQ("0 10\r\nA 2\r\nA 9\r\nAB 6\r\nB 8\r\nB 3\r\nB 11\r\nB 1\r\nB 5\r\nB 13\r\na 14\r\nb 7\r\nb 12\r\n"
              "endofdata\r\n",
              all);
    StatisticStoreRequestTarget store(*station.store);
    // Each since value, including the earliest and the short "0", must give the whole read's bytes
    // at every page size: one row per page, sizes that split a barcode, and one page for all.
    for (const char* since : {"19700101_000000", "20260101_000000", "20260102_000000", "20260103_000000", "0"})
    {
        const std::string expected = once.dispatch(std::string("getall ") + since, "u");
        for (int rows : {1, 3, 4, 1000})
        {
            StatisticRequestDispatcher paged(store, 1.0, rows);
            EXPECT_EQ(expected, paged.dispatch(std::string("getall ") + since, "u")) << since << " " << rows;
        }
    }

    // Learnt meanwhile: may come or not, and every earlier sample comes once.
    LearningStoreTarget learning(*station.store);
    StatisticRequestDispatcher paged(learning, 1.0, 3);
    // "z 902" follows the last old row and "0 901" is missing because "0" sorts before where the
    // first page ended; every earlier row still appears exactly once.
    EXPECT_EQ("0 10\r\nA 2\r\nA 9\r\nAB 6\r\nB 8\r\nB 3\r\nB 11\r\nB 1\r\nB 5\r\nB 13\r\na 14\r\nb 7\r\nb 12\r\n"
              "z 902\r\nendofdata\r\n",
              paged.dispatch("getall 19700101_000000", "u"));
}

// Fails every page after the first.
class FailingAfterOnePageTarget : public StatisticStoreRequestTarget
{
public:
    using StatisticStoreRequestTarget::StatisticStoreRequestTarget;
    bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                               StatisticBulkList& page, std::string& last) override
    {
        // The && skips the store on every page after the first, so those pages fail without
        // reading.
        return after.empty() && StatisticStoreRequestTarget::getArticleWeightsPage(timestamp, after, rows, page, last);
    }
};

// Page by page, a store failing after lines have gone out ends the reply
// without the end of data, which would make them the whole list; read whole,
// the reply is the end of data alone.
TEST(StatisticRequestDispatcherTest, AGetAllWhoseStoreFailsHalfWayIsNoList)
{
    SqlTestFolder folder;
    test::StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(SqlTestFolder::rawExec(station.path, "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES "
                                                     "('A', 1, '20260101_000000'), ('B', 2, '20260101_000000');"));
    FailingAfterOnePageTarget target(*station.store);
    StatisticRequestDispatcher dispatcher(target, 1.0, 1);
    // Through dispatch alone, the failure leaves only endofdata as the reply.
    EXPECT_EQ("endofdata\r\n", dispatcher.dispatch("getall 19700101_000000", "u"));

    StatisticRequestDispatcher::GetAllCursor cursor;
    // With a cursor, dispatch starts the paging and returns nothing; the lines then come from
    // getAllPage calls.
    EXPECT_EQ("", dispatcher.dispatch("getall 19700101_000000", "u", &cursor));
    ASSERT_TRUE(cursor.active);
    std::string lines;
    // With one row per page, the first call yields A's row and PAGE_MORE; the second fails and
    // adds no line, so the caller can end the reply without endofdata.
    EXPECT_EQ(StatisticRequestDispatcher::PAGE_MORE, dispatcher.getAllPage(cursor, lines));
    EXPECT_EQ("A 1\r\n", lines);
    EXPECT_EQ(StatisticRequestDispatcher::PAGE_FAILED, dispatcher.getAllPage(cursor, lines));
    EXPECT_EQ("", lines);
}

// Prepares a line the way the collector receives it: trimmed, then cut into words.
std::vector<std::string> words(const std::string& line)
{
    return Protocol::splitWords(Protocol::trim(line));
}

TEST(StatisticReplyCollectorTest, GetReplyEndsAtEndOfDataAndPassesOverBadLines)
{
    SqlTestFolder logs;
    // The collector is built from the request it answers; a get reply stays incomplete until
    // endofdata.
    StatisticReplyCollector reply = StatisticReplyCollector::forGet("get 1\r\n");
    EXPECT_FALSE(reply.isComplete());
    EXPECT_EQ(StatisticReplyCollector::CONTINUE, reply.feed(words("120 3")));
    // A line with the wrong word count or a non-numeric weight is passed over with CONTINUE rather
    // than failing the reply.
    EXPECT_EQ(StatisticReplyCollector::CONTINUE, reply.feed(words("120")));
    EXPECT_EQ(StatisticReplyCollector::CONTINUE, reply.feed(words("12x 3")));
    EXPECT_EQ(StatisticReplyCollector::CONTINUE, reply.feed(words("250 5")));
    EXPECT_EQ(StatisticReplyCollector::COMPLETE, reply.feed(words("endofdata")));
    EXPECT_TRUE(reply.isComplete());
    // Only the two well-formed lines are kept, in arrival order.
    const std::vector<WeightDeviationType> weights = reply.weights();
    ASSERT_EQ(2u, weights.size());
    EXPECT_EQ(120, weights[0].weight);
    EXPECT_EQ(5, weights[1].deviation);
    EXPECT_EQ(2u, logs.logCount("Unexpected size="));
    EXPECT_TRUE(logs.logHas("Num of valid messages received=1"));
}

TEST(StatisticReplyCollectorTest, GetAllGroupsSamplesByBarcode)
{
    SqlTestFolder logs;
    StatisticReplyCollector reply = StatisticReplyCollector::forGetAll("getall 19700101_000000\r\n");
    reply.feed(words("A 1"));
    reply.feed(words("B 3"));
    // "B x" is dropped, and B keeps its two valid samples in arrival order.
    reply.feed(words("B x"));
    reply.feed(words("B 2"));
    EXPECT_EQ(StatisticReplyCollector::COMPLETE, reply.feed(words("endofdata")));
    const StatisticWeightList samples = reply.samples();
    EXPECT_EQ((std::list<int>{1}), samples.at("A"));
    EXPECT_EQ((std::list<int>{3, 2}), samples.at("B"));
}

TEST(StatisticReplyCollectorTest, VersionIsOneNumberOrTheExchangeFails)
{
    SqlTestFolder logs;
    StatisticReplyCollector good = StatisticReplyCollector::forGetVersion("getversion\r\n");
    // A version exchange counts as complete before any line arrives; the first line alone decides
    // its outcome.
    EXPECT_TRUE(good.isComplete());
    EXPECT_EQ(StatisticReplyCollector::COMPLETE, good.feed(words("1.5")));
    float version = 0.0F;
    ASSERT_TRUE(good.version(version));
    EXPECT_FLOAT_EQ(1.5F, version);

    // A line of two words, a non-number and endofdata with an extra word each fail the exchange
    // and leave no version.
    for (const char* line : {"1 2", "one", "endofdata x"})
    {
        StatisticReplyCollector bad = StatisticReplyCollector::forGetVersion("getversion\r\n");
        EXPECT_EQ(StatisticReplyCollector::FAILED, bad.feed(words(line))) << line;
        EXPECT_FALSE(bad.version(version));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
