#pragma once

#include "LibArticleDatabase/Source/ArticleDatabaseControlInterface.h"

namespace zarn {
namespace sco {

// The article database's look-ups. No article store exists yet: no article is
// found, no flag is set, and learned articles are dropped.
class ArticleDatabaseControlInterfaceImplementation : public ArticleDatabaseControlInterface
{
public:
    ~ArticleDatabaseControlInterfaceImplementation() override;

    ArticleInfo* getArticleInfo(const std::string& barcode) override;
    ArticleInfo* getArticleInfoFromPosId(const std::string& barcode, const std::string& posId) override;
    ArticleInfo* getArticleInfoFromPosId(const std::string& posId) override;
    bool articleHaveFlag(const std::string& barcode, ArticleInfo_t::FlagTypes flag) override;
    void handleLearnedArticle(const std::string& barcode, int count) override;
    void handleArticle(const std::string& barcode, const std::string& description, int count, bool weightPriced,
                       const std::string& text) override;
};

} // namespace sco
} // namespace zarn
