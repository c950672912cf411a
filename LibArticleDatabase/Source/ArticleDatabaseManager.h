#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem/path.hpp>

#include "LibArticleDatabase/Source/ArticleDatabaseConfig.h"
#include "LibArticleDatabase/Source/ArticleSourceBase.h"
#include "LibArticleDatabase/Source/ArticleStore.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// Keeps the article store in memory: loads the learned-articles file and the
// article file on its worker, reloads them when the article file changed and
// then stayed quiet, answers look-ups and records learned articles.
class ArticleDatabaseManager
{
public:
    // stopWriteBound: how long stop may spend writing the learned rows still queued.
    explicit ArticleDatabaseManager(std::chrono::milliseconds stopWriteBound = std::chrono::seconds(3));
    ~ArticleDatabaseManager();
    ArticleDatabaseManager(const ArticleDatabaseManager&) = delete;
    ArticleDatabaseManager& operator=(const ArticleDatabaseManager&) = delete;

    bool init(ConfigurationInterface* configuration);
    void stop();

    std::shared_ptr<const ArticleInfo> getArticleInfo(const std::string& barcode);
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& posId);
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& barcode, const std::string& posId);

    void handleLearnedArticle(const std::string& barcode, int count);
    void handleArticle(const std::string& barcode, const std::string& description, int count, bool weightPriced,
                       const std::string& text);
    std::string generateArticleRow(const ArticleInfo& article) const;
    // Rewrites the learned-articles file with the article's row: a temp file,
    // synced, then renamed over it; the previous version stays as ".BACKUP".
    void addPendingArticleInfo(ArticleInfo article);

private:
    // Lets the tests queue work on the worker.
    friend class ArticleDatabaseManagerTestAccess;

    void workerThread();
    void armDetectTimer();
    void detectChangeAndReloadArticleDatabase(const boost::system::error_code& error);
    // Caller holds m_mutex: changes learnt from now on go into the next store too.
    void markReload();
    void reload(bool withArticleFile);
    bool stopRequested() const { return m_stopping.load(); }
    void replaceStored(const std::shared_ptr<const ArticleInfo>& article);
    // Writes the learned article's row, then lets it go from m_unwritten.
    void writeLearned(const std::shared_ptr<const ArticleInfo>& article);
    // At stop, with the worker gone: the rows whose writes it left queued.
    void writeUnwritten(std::chrono::steady_clock::time_point deadline);
    std::time_t articleFileWriteTime() const;

    std::mutex m_mutex;
    ArticleStore m_store;
    // Changes made while a reload reads the files; applied to its new store.
    std::vector<std::shared_ptr<const ArticleInfo>> m_changedDuringReload;
    bool m_reloading;
    // Learned articles, by barcode, whose row is not written yet: a reload
    // queued before their write reads a file without them.
    std::map<std::string, std::shared_ptr<const ArticleInfo>> m_unwritten;
    std::shared_ptr<ArticleSourceBase> m_articleSource;
    boost::filesystem::path m_filePath;
    boost::filesystem::path m_pendingArticlesFilePath;
    ArticleDatabaseConfig m_config;
    std::unique_ptr<boost::asio::io_context> m_ioService;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::thread m_workerThread;
    std::unique_ptr<boost::asio::steady_timer> m_detectTimer;
    std::time_t m_lastWriteTime;
    std::atomic<bool> m_stopping;
    std::chrono::milliseconds m_stopWriteBound;
    bool m_initialized;
    bool m_filesEnabled;
};

} // namespace sco
} // namespace zarn
