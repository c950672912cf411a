/*
 * Declares the control interface that forwards to an ArticleDatabaseManager set after
 * construction.
 */
#pragma once

#include "LibArticleDatabase/Source/ArticleDatabaseControlInterface.h"

namespace zarn {
namespace sco {

class ArticleDatabaseManager;

// Forwards every operation to the manager; before one is set nothing is found
// and learned articles are dropped.
class ArticleDatabaseControlInterfaceImplementation : public ArticleDatabaseControlInterface
{
public:
    ArticleDatabaseControlInterfaceImplementation();
    ~ArticleDatabaseControlInterfaceImplementation() override;

    std::shared_ptr<const ArticleInfo> getArticleInfo(const std::string& barcode) override;
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& barcode,
                                                               const std::string& posId) override;
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& posId) override;
    bool articleHaveFlag(const std::string& barcode, ArticleInfo_t::FlagTypes flag) override;
    void handleLearnedArticle(const std::string& barcode, int count) override;
    void handleArticle(const std::string& barcode, const std::string& description, int count, bool weightPriced,
                       const std::string& text) override;

    // The manager is not owned and must outlive this object; passing null returns it to the
    // not-running behaviour.
    virtual void setArticleDatabaseManager(ArticleDatabaseManager* manager);

private:
    // Null until set; every method checks it before use.
    ArticleDatabaseManager* m_manager;
};

} // namespace sco
} // namespace zarn
