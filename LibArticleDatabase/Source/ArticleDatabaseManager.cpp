/*
 * Keeps the article store (barcode map, barcode index, pos-id list) under m_mutex, and runs
 * reloads, file-change checks and pending-file writes on one worker thread driven by an
 * io_context. init reads the configuration, starts the worker and posts the first reload and the
 * change timer. A learned change stores a new ArticleInfo copy, lists it in m_unwritten and posts
 * its write. A reload builds a new store outside the lock and swaps it in, after replaying the
 * unwritten rows and the changes made while it ran. stop halts the io_context, joins the worker
 * and then writes any rows still unwritten before a deadline.
 */
#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/filesystem/operations.hpp>

#include "LibArticleDatabase/Source/ArticleTextFileSource.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ControlCharacter.h"
#include "LibUtilities/Source/SafeFile.h"

namespace zarn {
namespace sco {

namespace {

// Configuration section for every key that init reads.
const char* const SECTION = "ARTICLE_DATABASE";

// The row format has no escaping: a TAB or line end would split the row.
std::string blankControls(std::string text)
{
    // Each control character becomes a space, so the length of the text stays the same.
    for (char& c : text)
    {
        if (isControlCharacter(c))
        {
            c = ' ';
        }
    }
    return text;
}

// Joins in set order with '|'; for example {"111","222"} gives "111|222", and an empty set gives
// an empty string.
std::string joined(const std::set<std::string>& eans)
{
    std::string text;
    for (std::set<std::string>::const_iterator it = eans.begin(); it != eans.end(); ++it)
    {
        if (it != eans.begin())
        {
            text += '|';
        }
        text += *it;
    }
    return text;
}

// Stores the article in place of the one with its barcode, in both containers.
void storeIn(ArticleStore& store, const std::shared_ptr<const ArticleInfo>& article)
{
    // The article is held by the caller, so this reference stays valid after the map drops the
    // previous article.
    const std::string& barcode = article->getArticleInfo().barcode;
    // The index first: it may compare the barcode of the article replaced,
    // which the map releases.
    if (store.index)
    {
        store.index->store(article);
    }
    // Replaces and releases the previous article for this barcode, or adds a new entry.
    store.articles[barcode] = article;
    // A linear scan; the first entry with the barcode is replaced, whatever pos id the new article
    // has.
    for (std::shared_ptr<const ArticleInfo>& entry : store.posIds)
    {
        if (entry->getArticleInfo().barcode == barcode)
        {
            entry = article;
            return;
        }
    }
    // Only an article with a pos id is added, and only when no entry with its barcode was found.
    if (!article->getPosId().empty())
    {
        store.posIds.push_back(article);
    }
}

} // namespace

// The work guard keeps io_context::run from returning on an empty queue, so the worker waits for
// posted jobs until stop.
ArticleDatabaseManager::ArticleDatabaseManager(std::chrono::milliseconds stopWriteBound)
    : m_reloading(false)
    , m_ioService(new boost::asio::io_context())
    , m_work(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(
          boost::asio::make_work_guard(*m_ioService)))
    , m_detectTimer(new boost::asio::steady_timer(*m_ioService))
    , m_lastWriteTime(0)
    , m_stopping(false)
    , m_stopWriteBound(stopWriteBound)
    , m_initialized(false)
    , m_filesEnabled(false)
{
}

ArticleDatabaseManager::~ArticleDatabaseManager()
{
    try
    {
        // Joins the worker and writes unwritten rows before anything the worker uses is destroyed.
        stop();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            SCO_LOG("ArticleDatabase", DEBUG) << "Erasing article database elements";
        }
        // Writes posted after stop are dropped here, unrun.
        m_detectTimer.reset();
        // The timer is destroyed before the io_context it was built on, and the work guard before
        // the io_context.
        m_work.reset();
        m_ioService.reset();
        SCO_LOG("ArticleDatabase", TRACE) << "IO_service destroyed";
    }
    catch (...)
    {
    }
}

bool ArticleDatabaseManager::init(ConfigurationInterface* configuration)
{
    // A second init is refused, as is a missing configuration.
    if (configuration == nullptr || m_initialized)
    {
        return false;
    }
    // The fallback's type picks the getValue overload: text here, number below.
    auto text = [configuration](const char* key, const std::string& fallback) {
        return configuration->getValue(ConfigurationKey(SECTION, key), fallback);
    };
    auto number = [configuration](const char* key, int fallback) {
        return configuration->getValue(ConfigurationKey(SECTION, key), fallback);
    };
    m_filePath = text("FILE_PATH", "");
    m_pendingArticlesFilePath = text("PENDING_ARTICLES_FILE_PATH", "");
    m_config.m_databaseSource = number("DATABASE_SOURCE", 0);
    m_config.m_ageFlag = text("AGE_FLAG", "age");
    m_config.m_autoTbDisableFlag = text("AUTOTB_DISABLE_FLAG", "datb");
    m_config.m_attendantFlag = text("ATTENDANT_FLAG", "att");
    m_config.m_bunchFlag = text("BUNCH_FLAG", "bch");
    m_config.m_bypassFlag = text("BYPASS_FLAG", "byp");
    m_config.m_connectFlag = text("CONNECT_FLAG", "con=");
    m_config.m_crateFlag = text("CRATE_FLAG", "crate=");
    m_config.m_lowWeightFlag = text("LOW_WEIGHT_FLAG", "lwgt");
    m_config.m_toleranceMinFlag = text("TOLERANCE_MIN_FLAG", "min");
    m_config.m_toleranceMidFlag = text("TOLERANCE_MID_FLAG", "mid");
    m_config.m_toleranceMaxFlag = text("TOLERANCE_MAX_FLAG", "max");
    m_config.m_modifierFlag = text("MODIFIER_FLAG", "mod");
    m_config.m_posIdFlag = text("POS_ID_FLAG", "posid=");
    m_config.m_skipWeightCheckFlag = text("SKIP_WEIGHT_CHECK_FLAG", "swc");
    m_config.m_unitPricedFlag = text("UNIT_PRICED_FLAG", "upr");
    m_config.m_weightPricedFlag = text("WEIGHT_PRICED_FLAG", "wgt");
    // Any non-zero value counts as true.
    m_config.m_searchThroughElementsAtStartup = number("SEARCH_THROUGH_ELEMENTS_AT_STARTUP", 0) != 0;
    m_config.m_detectFileChangedTimeoutSec = number("DETECT_FILE_CHANGED_TIMEOUT_SEC", 60);
    m_config.m_secondsWaitReadSinceLastWrite = number("SECONDS_WAIT_READ_SINCE_LAST_WRITE", 300);
    if (m_config.m_detectFileChangedTimeoutSec < 0)
    {
        SCO_LOG("ArticleDatabase", WARNING) << "DETECT_FILE_CHANGED_TIMEOUT_SEC "
                                            << m_config.m_detectFileChangedTimeoutSec << " is negative, taken as 0";
        m_config.m_detectFileChangedTimeoutSec = 0;
    }

    // Set before the source check, so with an unsupported source look-ups still run on an empty
    // store while learned articles are dropped (m_filesEnabled stays false).
    m_initialized = true;
    if (m_config.m_databaseSource != 0)
    {
        // No source: the store stays empty and no file is read or written.
        SCO_LOG("ArticleDatabase", ERROR)
            << "Failed to create article source class since config value of DATABASE_SOURCE is unsupported";
        return true;
    }
    m_articleSource = std::make_shared<ArticleTextFileSource>(m_config);
    m_filesEnabled = true;

    boost::system::error_code ignored;
    // An empty name is no file: learned articles are then kept in memory only.
    if (!m_pendingArticlesFilePath.empty() && !boost::filesystem::exists(m_pendingArticlesFilePath, ignored))
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Creating file " << m_pendingArticlesFilePath
                                          << " since it doesn't exist";
        std::ofstream create(m_pendingArticlesFilePath.string(), std::ios::app);
    }
    SCO_LOG("ArticleDatabase", TRACE) << "Starting workerThread";
    // Started before any job is posted; jobs posted later run on it in order.
    m_workerThread = std::thread(&ArticleDatabaseManager::workerThread, this);

    const bool articleFile = !m_filePath.empty() && boost::filesystem::exists(m_filePath, ignored);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (articleFile)
        {
            // Taken under the lock that the detect handler also uses; it keeps the first check
            // from reloading a file that has not changed. 0 when the time cannot be read.
            m_lastWriteTime = articleFileWriteTime();
        }
        // Marked before it is posted: a change learnt before it starts is kept.
        markReload();
    }
    if (m_filePath.empty())
    {
        SCO_LOG("ArticleDatabase", INFO) << "No article file configured";
    }
    else if (!articleFile)
    {
        SCO_LOG("ArticleDatabase", WARNING) << "Article database could not be found";
    }
    // The first load runs on the worker, so init returns before either file is read.
    boost::asio::post(*m_ioService, [this, articleFile] { reload(articleFile); });

    // Without an article file there is no change to look for.
    if (m_config.m_detectFileChangedTimeoutSec != 0 && !m_filePath.empty())
    {
        // Armed from the worker, so the timer is only used on that thread until stop has joined
        // it.
        boost::asio::post(*m_ioService, [this] { armDetectTimer(); });
    }
    else
    {
        SCO_LOG("ArticleDatabase", TRACE) << "DETECT_FILE_CHANGED_TIMEOUT_SEC is 0, change detection will not run";
    }
    return true;
}

void ArticleDatabaseManager::stop()
{
    // After a join the thread is no longer joinable, so a second stop, for example from the
    // destructor, returns here.
    if (!m_workerThread.joinable())
    {
        return;
    }
    SCO_LOG("ArticleDatabase", DEBUG) << "Stopping ArticleDatabaseManager.....";
    // The deadline is taken before the join, so the time spent joining counts against the write
    // budget.
    const auto deadline = std::chrono::steady_clock::now() + m_stopWriteBound;
    // Set first: handlers, reload and the handle methods check it and give up.
    m_stopping = true;
    // run returns after the current handler; queued jobs, including posted writes, are left unrun.
    m_ioService->stop();
    SCO_LOG("ArticleDatabase", TRACE) << "m_workerThread.interrupt() finished";
    m_workerThread.join();
    SCO_LOG("ArticleDatabase", TRACE) << "m_workerThread.join() finished";
    // Runs on the caller's thread and covers rows whose posted write never ran.
    writeUnwritten(deadline);
    // The worker is gone: the timer and the queue are ours alone now.
    m_detectTimer->cancel();
    m_work.reset();
    SCO_LOG("ArticleDatabase", TRACE) << "work.reset() finished";
    SCO_LOG("ArticleDatabase", DEBUG) << "ArticleDatabaseManager stopped";
}

void ArticleDatabaseManager::workerThread()
{
    SCO_LOG("ArticleDatabase", TRACE) << "Worker service thread started";
    // run is started again after an exception leaves a handler, and the loop ends once stop is
    // requested. A normal return from run ends the thread.
    while (!m_stopping)
    {
        try
        {
            m_ioService->run();
            break;
        }
        catch (const std::exception& e)
        {
            SCO_LOG("ArticleDatabase", ERROR) << "Unexpected exception caught in ArticleDatabase worker thread: "
                                              << e.what();
        }
        catch (...)
        {
            SCO_LOG("ArticleDatabase", ERROR)
                << "Unexpected exception caught in ArticleDatabase worker thread: unknown exception";
        }
    }
    SCO_LOG("ArticleDatabase", TRACE) << "Worker thread was stopped";
}

std::time_t ArticleDatabaseManager::articleFileWriteTime() const
{
    boost::system::error_code error;
    const std::time_t time = boost::filesystem::last_write_time(m_filePath, error);
    // A failed read gives 0, which then differs from any real write time.
    return error ? 0 : time;
}

void ArticleDatabaseManager::armDetectTimer()
{
    // Ends the check chain once stopping or once the timer is gone.
    if (m_stopping || !m_detectTimer)
    {
        return;
    }
    m_detectTimer->expires_after(std::chrono::seconds(m_config.m_detectFileChangedTimeoutSec));
    m_detectTimer->async_wait(
        [this](const boost::system::error_code& error) { detectChangeAndReloadArticleDatabase(error); });
}

void ArticleDatabaseManager::detectChangeAndReloadArticleDatabase(const boost::system::error_code& error)
{
    // Any timer error, including cancellation, ends the chain without re-arming.
    if (error)
    {
        SCO_LOG("ArticleDatabase", ERROR) << "Detect-timer error: " << error.category().name() << ":"
                                          << error.value();
        return;
    }
    try
    {
        {
            // Before the file is looked at: a change learnt from now on is kept
            // when a reload follows.
            std::lock_guard<std::mutex> lock(m_mutex);
            markReload();
        }
        boost::system::error_code ignored;
        if (!m_filePath.empty() && boost::filesystem::exists(m_filePath, ignored))
        {
            const std::time_t writeTime = articleFileWriteTime();
            // The file must have changed and be older than the wait. With the default 300 s, a
            // file written 100 s ago is skipped; m_lastWriteTime stays the same, so a later check
            // reloads it.
            const std::time_t age = std::time(nullptr) - writeTime;
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (writeTime != m_lastWriteTime && age > m_config.m_secondsWaitReadSinceLastWrite)
                {
                    m_lastWriteTime = writeTime;
                    changed = true;
                }
                else
                {
                    // No reload follows, so replaceStored stops recording changes for replay.
                    m_reloading = false;
                    m_changedDuringReload.clear();
                }
            }
            if (changed)
            {
                SCO_LOG("ArticleDatabase", TRACE) << "Local database has been cleared and will now reload";
                reload(true);
            }
        }
        else
        {
            SCO_LOG("ArticleDatabase", WARNING)
                << "Article database could not be found, will only reload pending articles";
            SCO_LOG("ArticleDatabase", TRACE) << "Local pending database has been cleared and will now reload";
            // Without the article file, each check reloads the pending file only.
            reload(false);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG("ArticleDatabase", ERROR) << "Unexpected exception caught in ArticleDatabase worker thread: "
                                          << e.what();
        // Catches exceptions that reload rethrows; the mark is cleared and the timer is still
        // re-armed below.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reloading = false;
        m_changedDuringReload.clear();
    }
    armDetectTimer();
}

// Both files load into a new store, which replaces the old one at the end, so
// a look-up never sees a half-loaded store.
void ArticleDatabaseManager::markReload()
{
    // The caller holds m_mutex; clearing here means only changes made after this mark are
    // replayed.
    m_reloading = true;
    m_changedDuringReload.clear();
}

// Marked by the caller (markReload) before it was decided or posted.
void ArticleDatabaseManager::reload(bool withArticleFile)
{
    ArticleStore fresh;
    // Passed to the source so that a long read can stop early when stop is requested.
    const ArticleSourceBase::StopRequested stop = [this] { return stopRequested(); };
    try
    {
        if (!m_pendingArticlesFilePath.empty())
        {
            m_articleSource->getArticleCollection(&fresh, m_pendingArticlesFilePath, stop);
        }
        // The article file is skipped once stopping has begun.
        if (withArticleFile && !stopRequested())
        {
            m_articleSource->getArticleCollection(&fresh, m_filePath, stop);
        }
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reloading = false;
        // The caller clears m_changedDuringReload and logs the error.
        throw;
    }
    // Built outside the lock: look-ups go on meanwhile with the old store.
    fresh.index = std::make_shared<ArticleBarcodeIndex>(fresh.articles);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reloading = false;
    // When stopping, the new store is dropped and look-ups keep the old one.
    if (stopRequested())
    {
        return;
    }
    // Learned rows still waiting behind this reload are not in the file it
    // read; the changes made during it come after them.
    for (const auto& entry : m_unwritten)
    {
        // m_unwritten is keyed by barcode, so each barcode contributes one row, its newest one.
        storeIn(fresh, entry.second);
    }
    for (const std::shared_ptr<const ArticleInfo>& article : m_changedDuringReload)
    {
        storeIn(fresh, article);
    }
    m_changedDuringReload.clear();
    // After the swap, fresh holds the old store and releases it when the function returns.
    std::swap(m_store, fresh);
    // The old store is released after the lock, when `fresh` goes.
}

// The caller holds m_mutex. While a reload is running, the change is also kept so that it survives
// the swap.
void ArticleDatabaseManager::replaceStored(const std::shared_ptr<const ArticleInfo>& article)
{
    storeIn(m_store, article);
    if (m_reloading)
    {
        m_changedDuringReload.push_back(article);
    }
}

// Written's destructor runs whether addPendingArticleInfo returns or throws. It removes the
// m_unwritten entry only if the entry still points to this article, so a newer change of the same
// barcode keeps its entry.
void ArticleDatabaseManager::writeLearned(const std::shared_ptr<const ArticleInfo>& article)
{
    struct Written
    {
        ArticleDatabaseManager& manager;
        const std::shared_ptr<const ArticleInfo>& article;
        // Done or failed for good: a later change of the barcode stays listed.
        ~Written()
        {
            std::lock_guard<std::mutex> lock(manager.m_mutex);
            const auto it = manager.m_unwritten.find(article->getArticleInfo().barcode);
            if (it != manager.m_unwritten.end() && it->second == article)
            {
                manager.m_unwritten.erase(it);
            }
        }
    } written{*this, article};
    addPendingArticleInfo(*article);
}

void ArticleDatabaseManager::writeUnwritten(std::chrono::steady_clock::time_point deadline)
{
    // An article learnt just before a restart is in the file after it.
    std::vector<std::shared_ptr<const ArticleInfo>> rows;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock and written without it, since writeLearned takes m_mutex itself.
        for (const auto& entry : m_unwritten)
        {
            rows.push_back(entry.second);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // Checked before each row; the warning counts the rows left, for example 5 rows with time
        // out at the third gives 3.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            SCO_LOG("ArticleDatabase", WARNING) << rows.size() - i << " learned article(s) not written to "
                                                << m_pendingArticlesFilePath << " at stop, from "
                                                << rows[i]->getArticleInfo().barcode << " on: no time left";
            return;
        }
        try
        {
            // A failing row is logged and the loop moves on to the next row.
            writeLearned(rows[i]);
        }
        catch (const std::exception& e)
        {
            SCO_LOG("ArticleDatabase", ERROR) << "Learned article " << rows[i]->getArticleInfo().barcode
                                              << " not written at stop: " << e.what();
        }
    }
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseManager::getArticleInfo(const std::string& barcode)
{
    if (!m_initialized)
    {
        return nullptr;
    }
    // Normalised before the lock is taken, so the locked section is only the index look-up.
    const std::string normalised = normaliseBarcode(barcode);
    std::shared_ptr<const ArticleInfo> article;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const ArticleInfo* found = m_store.index ? m_store.index->find(normalised) : nullptr;
        if (found != nullptr)
        {
            // The owning pointer is taken while the store still holds the article, so a reload or
            // replacement cannot release it first.
            article = found->shared_from_this();
        }
    }
    if (article)
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Found article with barocode " << normalised << " in database";
    }
    else
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "No article with barcode: " << normalised << " exists in database";
    }
    return article;
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseManager::getArticleInfoFromPosId(const std::string& posId)
{
    if (!m_initialized)
    {
        return nullptr;
    }
    std::shared_ptr<const ArticleInfo> article;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A linear scan in list order; the first article with the pos id wins.
        for (const std::shared_ptr<const ArticleInfo>& entry : m_store.posIds)
        {
            if (entry->getPosId() == posId)
            {
                article = entry;
                break;
            }
        }
    }
    if (article)
    {
        SCO_LOG("ArticleDatabase", DEBUG)
            << "Found article with barcode (" << article->getArticleInfo().barcode
            << ") that relates to pos id: " << peerLogText(posId)
            << " in database. Note this is the first match and that there may be more articles that relates to "
               "incoming pos id";
    }
    else
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "No article with pos id: " << peerLogText(posId) << " exists in database";
    }
    return article;
}

std::shared_ptr<const ArticleInfo> ArticleDatabaseManager::getArticleInfoFromPosId(const std::string& barcode,
                                                                                    const std::string& posId)
{
    if (!m_initialized)
    {
        return nullptr;
    }
    const std::string normalised = normaliseBarcode(barcode);
    std::shared_ptr<const ArticleInfo> article;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<const ArticleInfo>& entry : m_store.posIds)
        {
            // Both must match: the barcode after normalising, and the pos id exactly.
            if (entry->getArticleInfo().barcode == normalised && entry->getPosId() == posId)
            {
                article = entry;
                break;
            }
        }
    }
    if (article)
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Found article with barcode (" << normalised
                                          << ") that relates to pos id: " << peerLogText(posId) << " in database.";
    }
    else
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "No article with barcode: " << peerLogText(barcode)
                                          << " and pos id: " << peerLogText(posId) << " exists in database";
    }
    return article;
}

void ArticleDatabaseManager::handleLearnedArticle(const std::string& barcode, int count)
{
    // Dropped unless init succeeded with a file source and stop has not begun.
    if (!m_initialized || !m_filesEnabled || m_stopping)
    {
        SCO_LOG("ArticleDatabase", WARNING) << "Learned article " << peerLogText(barcode)
                                            << " dropped: the article database is not running";
        return;
    }
    const std::string normalised = normaliseBarcode(barcode);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_store.articles.find(normalised);
    if (it == m_store.articles.end())
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "No article with barcode: " << normalised << " exists in database";
        return;
    }
    // Only a count above 1 on an article that is not yet unit-priced changes anything. The change
    // goes into the store only: it is not listed in m_unwritten and not written to the pending
    // file.
    if (count > 1 && !it->second->haveFlag(ArticleInfo_t::UNIT_PRICED))
    {
        // A copy, so holders of the old article never see it change.
        std::shared_ptr<ArticleInfo> changed = std::make_shared<ArticleInfo>(*it->second);
        changed->addFlag(ArticleInfo_t::UNIT_PRICED);
        replaceStored(changed);
    }
}

void ArticleDatabaseManager::handleArticle(const std::string& barcode, const std::string& rawDescription, int count,
                                           bool weightPriced, const std::string& text)
{
    if (!m_initialized || !m_filesEnabled || m_stopping)
    {
        SCO_LOG("ArticleDatabase", WARNING) << "Learned article " << peerLogText(barcode)
                                            << " dropped: the article database is not running";
        return;
    }
    // Refused because a TAB or line end would split the row in the pending file.
    if (barcode.empty() || hasControlCharacter(barcode))
    {
        SCO_LOG("ArticleDatabase", WARNING) << "Learned article refused: its barcode is empty or holds a control "
                                               "character";
        return;
    }
    const std::string description = blankControls(rawDescription);
    SCO_LOG("ArticleDatabase", DEBUG) << "HandleArticle(" << peerLogText(barcode) << ", " << peerLogText(description)
                                      << ", " << count << ", " << weightPriced << ", " << peerLogText(text) << ")";
    const std::string normalised = normaliseBarcode(barcode);
    std::shared_ptr<ArticleInfo> toWrite;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_store.articles.find(normalised);
        if (it != m_store.articles.end())
        {
            // A copy of the stored article; flags are only added here, never removed.
            std::shared_ptr<ArticleInfo> changed = std::make_shared<ArticleInfo>(*it->second);
            bool isChanged = false;
            // An empty description never clears the stored one.
            if (!description.empty() && description != changed->getDescription())
            {
                SCO_LOG("ArticleDatabase", DEBUG) << "Setting description from: " << changed->getDescription()
                                                  << " to: " << peerLogText(description);
                changed->setDescription(description);
                isChanged = true;
            }
            if (count > 1 && !changed->haveFlag(ArticleInfo_t::UNIT_PRICED))
            {
                changed->addFlag(ArticleInfo_t::UNIT_PRICED);
                isChanged = true;
            }
            if (weightPriced && !changed->haveFlag(ArticleInfo_t::WEIGHT_PRICED))
            {
                changed->addFlag(ArticleInfo_t::WEIGHT_PRICED);
                isChanged = true;
            }
            if (!isChanged)
            {
                // Nothing changed, so nothing is stored or written.
                return;
            }
            replaceStored(changed);
            toWrite = changed;
        }
        else
        {
            std::string newDescription = description;
            if (newDescription.empty())
            {
                SCO_LOG("ArticleDatabase", DEBUG) << "Description is empty, using barcode: " << normalised
                                                  << " as description";
                // A new article is never written with an empty description.
                newDescription = normalised;
            }
            std::set<ArticleInfo_t::FlagTypes> flags;
            if (count > 1)
            {
                flags.insert(ArticleInfo_t::UNIT_PRICED);
            }
            if (weightPriced)
            {
                flags.insert(ArticleInfo_t::WEIGHT_PRICED);
            }
            toWrite = std::make_shared<ArticleInfo>(normalised, newDescription, 1.0f, 0, flags,
                                                    std::set<std::string>(), std::set<std::string>(),
                                                    std::set<std::string>(), std::string());
            replaceStored(toWrite);
        }
        // A newer change of the same barcode replaces the older entry; the write is posted only
        // after the lock is released.
        m_unwritten[normalised] = toWrite;
    }
    // The article is captured by value, so it stays alive until its write runs; posted writes run
    // one after another on the worker.
    boost::asio::post(*m_ioService, [this, toWrite] { writeLearned(toWrite); });
}

// Builds "barcode TAB description TAB price TAB flags" plus a line end, with flag words in the
// fixed order below, separated by spaces, or "-" when there are none. For example, barcode 123,
// description Milk, price 1 and only UNIT_PRICED give "123\tMilk\t1.00\tupr\n" with the default
// words.
std::string ArticleDatabaseManager::generateArticleRow(const ArticleInfo& article) const
{
    std::vector<std::string> tokens;
    if (article.haveFlag(ArticleInfo_t::AUTOTB_DISABLE))
    {
        tokens.push_back(m_config.m_autoTbDisableFlag);
    }
    if (article.haveFlag(ArticleInfo_t::ATTENDANT))
    {
        tokens.push_back(m_config.m_attendantFlag);
    }
    if (article.haveFlag(ArticleInfo_t::BUNCH))
    {
        // The flag word is followed by the joined EANs, for example "bch" + "111|222".
        tokens.push_back(m_config.m_bunchFlag + joined(article.getBunchedEans()));
    }
    if (article.haveFlag(ArticleInfo_t::BYPASS))
    {
        tokens.push_back(m_config.m_bypassFlag);
    }
    if (article.haveFlag(ArticleInfo_t::CRATE))
    {
        tokens.push_back(m_config.m_crateFlag + joined(article.getCratedEans()));
    }
    if (article.haveFlag(ArticleInfo_t::CONNECT))
    {
        tokens.push_back(m_config.m_connectFlag + joined(article.getConnectedEans()));
    }
    if (article.haveFlag(ArticleInfo_t::LOW_WEIGHT))
    {
        tokens.push_back(m_config.m_lowWeightFlag);
    }
    if (article.haveFlag(ArticleInfo_t::MODIFIER))
    {
        tokens.push_back(m_config.m_modifierFlag);
    }
    if (!article.getPosId().empty())
    {
        tokens.push_back(m_config.m_posIdFlag + article.getPosId());
    }
    if (article.haveFlag(ArticleInfo_t::SKIP_WEIGHT_CHECK))
    {
        tokens.push_back(m_config.m_skipWeightCheckFlag);
    }
    if (article.haveFlag(ArticleInfo_t::UNIT_PRICED))
    {
        tokens.push_back(m_config.m_unitPricedFlag);
    }
    if (article.haveFlag(ArticleInfo_t::WEIGHT_PRICED))
    {
        tokens.push_back(m_config.m_weightPricedFlag);
    }
    if (article.haveFlag(ArticleInfo_t::AGE))
    {
        tokens.push_back(m_config.m_ageFlag + std::to_string(article.getAgeLimit()));
    }
    std::ostringstream row;
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    row.imbue(std::locale::classic());
    row << article.getArticleInfo().barcode << '\t' << blankControls(article.getDescription()) << '\t' << std::fixed
        << std::setprecision(2) << article.getPrice() << '\t';
    if (tokens.empty())
    {
        row << '-';
    }
    for (std::size_t i = 0; i < tokens.size(); ++i)
    {
        row << (i == 0 ? "" : " ") << tokens[i];
    }
    row << '\n';
    return row.str();
}

void ArticleDatabaseManager::addPendingArticleInfo(ArticleInfo article)
{
    const boost::filesystem::path& path = m_pendingArticlesFilePath;
    // Without a pending file, learned articles stay in memory only.
    if (path.empty())
    {
        return;
    }
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error))
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Creating file " << path << " since it doesn't exist";
        std::ofstream create(path.string(), std::ios::app);
    }
    std::string content;
    {
        std::ifstream in(path.string(), std::ios::binary);
        if (!in.is_open())
        {
            SCO_LOG("ArticleDatabase", TRACE) << "Failed to open file: " << path;
            return;
        }
        const uint64_t size = boost::filesystem::file_size(path, error);
        SCO_LOG("ArticleDatabase", TRACE) << "Original file size: " << (error ? 0 : size);
        std::ostringstream all;
        all << in.rdbuf();
        // On a read error the file is left as it was.
        if (in.bad())
        {
            SCO_LOG("ArticleDatabase", TRACE) << "Only " << all.str().size()
                                              << " could be read, failed to update source file";
            return;
        }
        content = all.str();
    }

    const std::string row = generateArticleRow(article);
    // The row always ends in '\n'; this copy without it is used only in log lines.
    const std::string rowText = row.substr(0, row.size() - 1);
    const std::string& barcode = article.getArticleInfo().barcode;
    std::string::size_type start = 0;
    std::string::size_type found = std::string::npos;
    // Finds the first line whose first column, up to a TAB on that line or the line end, is
    // exactly the barcode.
    while (start < content.size())
    {
        const std::string::size_type end = content.find('\n', start);
        const std::string::size_type lineEnd = end == std::string::npos ? content.size() : end;
        const std::string::size_type tab = content.find('\t', start);
        const std::string::size_type columnEnd = tab == std::string::npos || tab > lineEnd ? lineEnd : tab;
        if (content.compare(start, columnEnd - start, barcode) == 0 && columnEnd - start == barcode.size())
        {
            found = start;
            break;
        }
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    std::string newContent;
    if (found == std::string::npos)
    {
        newContent = content;
        // Adds a missing final line end so the new row starts on a line of its own.
        if (!newContent.empty() && newContent.back() != '\n')
        {
            newContent += '\n';
        }
        newContent += row;
        SCO_LOG("ArticleDatabase", TRACE) << "Appending new article row (" << rowText << ") to " << path.string();
    }
    else
    {
        const std::string::size_type end = content.find('\n', found);
        const std::string::size_type oldEnd = end == std::string::npos ? content.size() : end;
        SCO_LOG("ArticleDatabase", TRACE) << "Attempting to replace old article row ("
                                          << content.substr(found, oldEnd - found) << ") with new article row ("
                                          << rowText << ")";
        // Only the first matching line is replaced; the text before and after it is kept.
        newContent = content.substr(0, found) + row;
        if (end != std::string::npos)
        {
            newContent += content.substr(end + 1);
        }
    }

    const boost::filesystem::path backup(path.string() + ".BACKUP");
    // The previous content goes to the .BACKUP file first; if that copy fails, the file is not
    // rewritten.
    boost::filesystem::copy_file(path, backup, boost::filesystem::copy_option::overwrite_if_exists, error);
    if (error)
    {
        SCO_LOG("ArticleDatabase", TRACE) << "Failed to copy file: " << path << " to: " << backup;
        return;
    }
    SCO_LOG("ArticleDatabase", TRACE) << "Copied file: " << path << " to: " << backup;
    // The result is only logged; writeLearned's guard removes the row from m_unwritten either way.
    if (writeFileSafely(path.string(), newContent))
    {
        SCO_LOG("ArticleDatabase", TRACE) << "Successfully replaced old source file: " << path << " with "
                                          << newContent.size() << " bytes";
    }
    else
    {
        SCO_LOG("ArticleDatabase", TRACE) << "Failed to replace old source file: " << path;
    }
}

} // namespace sco
} // namespace zarn
