#include "LibArticleDatabase/Source/ArticleBarcodeIndex.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace {

std::shared_ptr<const ArticleInfo> article(const std::string& barcode, const std::string& description = "d")
{
    return std::make_shared<const ArticleInfo>(barcode, description, 1.0f, 0, std::set<ArticleInfo_t::FlagTypes>(),
                                               std::set<std::string>(), std::set<std::string>(),
                                               std::set<std::string>(), std::string());
}

// Short keys live in the slot, keys over 19 characters are compared in the
// article; many keys force long probe runs and growth.
TEST(ArticleBarcodeIndexTest, FindsEveryStoredBarcodeAndNothingElse)
{
    const std::string longKey = "0123456789012345678901234567890123456789";
    ArticleBarcodeIndex::Articles articles;
    for (const std::string& barcode : {std::string("7310000000001"), std::string("A"),
                                       std::string("0123456789012345678"), longKey})
    {
        articles[barcode] = article(barcode);
    }
    for (int i = 0; i < 3000; ++i)
    {
        articles[std::to_string(2000000000000LL + i)] = article(std::to_string(2000000000000LL + i));
    }
    ArticleBarcodeIndex index(articles);
    EXPECT_EQ(articles.size(), index.size());
    for (const auto& entry : articles)
    {
        EXPECT_EQ(entry.second.get(), index.find(entry.first)) << entry.first;
    }

    const std::vector<std::string> missing = {"", "7310000000002", "731000000000", "73100000000011", "a",
                                              "01234567890123456789", longKey + "0", longKey.substr(1),
                                              "2000000003000"};
    for (const std::string& barcode : missing)
    {
        EXPECT_EQ(nullptr, index.find(barcode)) << barcode;
    }
    EXPECT_EQ(nullptr, ArticleBarcodeIndex().find("7310000000001"));
}

// A learned change puts a copy in place. The index owns no article: the
// one replaced goes once its owners (the store's map, callers) let it go.
TEST(ArticleBarcodeIndexTest, LearnedChangeReplacesAndDropsTheOldArticle)
{
    ArticleBarcodeIndex::Articles articles;
    articles["X"] = article("X", "old");
    ArticleBarcodeIndex index(articles);
    const std::weak_ptr<const ArticleInfo> old = articles["X"];

    const auto replacing = article("X", "new");
    index.store(replacing);
    articles["X"] = replacing;
    articles["Y"] = article("Y", "added");
    index.store(articles["Y"]);
    EXPECT_EQ(2u, index.size());
    EXPECT_EQ("new", index.find("X")->getDescription());
    EXPECT_EQ("added", index.find("Y")->getDescription());
    EXPECT_TRUE(old.expired());

    // Growing moves the slots, never the articles.
    const ArticleInfo* x = index.find("X");
    for (int i = 0; i < 200; ++i)
    {
        const std::string barcode = "G" + std::to_string(i);
        articles[barcode] = article(barcode);
        index.store(articles[barcode]);
    }
    EXPECT_EQ(x, index.find("X"));
    EXPECT_EQ(202u, index.size());
    EXPECT_NE(nullptr, index.find("G199"));
}

} // namespace
} // namespace sco
} // namespace zarn
