/*
 * Each call is passed to the manager when one is set; otherwise look-ups give null,
 * articleHaveFlag gives false, and learned articles are logged as dropped.
 */
#include "LibArticleDatabase/Source/ArticleDatabaseControlInterfaceImplementation.h"

#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Starts with no manager, so every call takes the not-running branch until
// setArticleDatabaseManager runs.
ArticleDatabaseControlInterfaceImplementation::ArticleDatabaseControlInterfaceImplementation() : m_manager(nullptr) {}

ArticleDatabaseControlInterfaceImplementation::~ArticleDatabaseControlInterfaceImplementation()
{
    try
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

void ArticleDatabaseControlInterfaceImplementation::setArticleDatabaseManager(ArticleDatabaseManager* manager)
{
    m_manager = manager;
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseControlInterfaceImplementation::getArticleInfo(
    const std::string& barcode)
{
    // The manager normalises the barcode and returns a shared owner, so the article outlives later
    // changes to the store.
    return m_manager ? m_manager->getArticleInfo(barcode) : nullptr;
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseControlInterfaceImplementation::getArticleInfoFromPosId(
    const std::string& barcode, const std::string& posId)
{
    return m_manager ? m_manager->getArticleInfoFromPosId(barcode, posId) : nullptr;
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseControlInterfaceImplementation::getArticleInfoFromPosId(
    const std::string& posId)
{
    return m_manager ? m_manager->getArticleInfoFromPosId(posId) : nullptr;
}

bool ArticleDatabaseControlInterfaceImplementation::articleHaveFlag(const std::string& barcode,
                                                                    ArticleInfo_t::FlagTypes flag)
{
    // Goes through getArticleInfo, so an unknown barcode or a missing manager gives false and not
    // an error.
    const std::shared_ptr<const ArticleInfo> article = getArticleInfo(barcode);
    return article && article->haveFlag(flag);
}

void ArticleDatabaseControlInterfaceImplementation::handleLearnedArticle(const std::string& barcode, int count)
{
    if (m_manager)
    {
        // The manager can still drop the article itself, for example when it is stopping or has no
        // file source.
        m_manager->handleLearnedArticle(barcode, count);
    }
    else
    {
        // The barcode goes through peerLogText before it is logged.
        SCO_LOG("ArticleDatabase", WARNING) << "Learned article " << peerLogText(barcode)
                                            << " dropped: the article database is not running";
    }
}

void ArticleDatabaseControlInterfaceImplementation::handleArticle(const std::string& barcode,
                                                                  const std::string& description, int count,
                                                                  bool weightPriced, const std::string& text)
{
    if (m_manager)
    {
        // Description, count, weight-pricing and text are passed on unchanged; the manager cleans
        // the description and checks the barcode.
        m_manager->handleArticle(barcode, description, count, weightPriced, text);
    }
    else
    {
        SCO_LOG("ArticleDatabase", WARNING) << "Learned article " << peerLogText(barcode)
                                            << " dropped: the article database is not running";
    }
}

} // namespace sco
} // namespace zarn
