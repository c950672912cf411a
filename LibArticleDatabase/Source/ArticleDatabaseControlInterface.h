#pragma once

#include <memory>
#include <string>

#include "LibArticleDatabase/Source/ArticleInfo.h"

namespace zarn {
namespace sco {

// Look-ups in the article database. A returned article never changes (a change
// stores a new copy) and stays valid as long as it is held; null when it is not
// known.
class ArticleDatabaseControlInterface
{
public:
    virtual ~ArticleDatabaseControlInterface() {}

    virtual std::shared_ptr<const ArticleInfo> getArticleInfo(const std::string& barcode) = 0;
    virtual std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& barcode,
                                                                       const std::string& posId) = 0;
    virtual std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& posId) = 0;
    virtual bool articleHaveFlag(const std::string& barcode, ArticleInfo_t::FlagTypes flag) = 0;
    virtual void handleLearnedArticle(const std::string& barcode, int count) = 0;
    virtual void handleArticle(const std::string& barcode, const std::string& description, int count,
                               bool weightPriced, const std::string& text) = 0;
};

} // namespace sco
} // namespace zarn
