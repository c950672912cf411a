#pragma once

#include <string>

#include "LibArticleDatabase/Source/ArticleInfo_t.h"

namespace zarn {
namespace sco {

class ArticleInfo;

// Look-ups in the article database. A returned article stays owned by the
// database; null when it is not known.
class ArticleDatabaseControlInterface
{
public:
    virtual ~ArticleDatabaseControlInterface() {}

    virtual ArticleInfo* getArticleInfo(const std::string& barcode) = 0;
    virtual ArticleInfo* getArticleInfoFromPosId(const std::string& barcode, const std::string& posId) = 0;
    virtual ArticleInfo* getArticleInfoFromPosId(const std::string& posId) = 0;
    virtual bool articleHaveFlag(const std::string& barcode, ArticleInfo_t::FlagTypes flag) = 0;
    virtual void handleLearnedArticle(const std::string& barcode, int count) = 0;
    virtual void handleArticle(const std::string& barcode, const std::string& description, int count,
                               bool weightPriced, const std::string& text) = 0;
};

} // namespace sco
} // namespace zarn
