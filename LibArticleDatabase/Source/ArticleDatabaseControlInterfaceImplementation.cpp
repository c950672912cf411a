#include "LibArticleDatabase/Source/ArticleDatabaseControlInterfaceImplementation.h"

namespace zarn {
namespace sco {

ArticleDatabaseControlInterfaceImplementation::~ArticleDatabaseControlInterfaceImplementation() {}

ArticleInfo* ArticleDatabaseControlInterfaceImplementation::getArticleInfo(const std::string&)
{
    return nullptr;
}

ArticleInfo* ArticleDatabaseControlInterfaceImplementation::getArticleInfoFromPosId(const std::string&,
                                                                                    const std::string&)
{
    return nullptr;
}

ArticleInfo* ArticleDatabaseControlInterfaceImplementation::getArticleInfoFromPosId(const std::string&)
{
    return nullptr;
}

bool ArticleDatabaseControlInterfaceImplementation::articleHaveFlag(const std::string&, ArticleInfo_t::FlagTypes)
{
    return false;
}

void ArticleDatabaseControlInterfaceImplementation::handleLearnedArticle(const std::string&, int) {}

void ArticleDatabaseControlInterfaceImplementation::handleArticle(const std::string&, const std::string&, int, bool,
                                                                  const std::string&)
{
}

} // namespace sco
} // namespace zarn
