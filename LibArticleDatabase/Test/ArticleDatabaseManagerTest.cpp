#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "LibArticleDatabase/Source/ArticleDatabase.h"
#include "LibArticleDatabase/Source/ArticleTextFileSource.h"
#include "LibArticleDatabase/Test/ArticleDatabaseTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/ChildEnvironment.h"

namespace zarn {
namespace sco {

class ArticleDatabaseManagerTestAccess
{
public:
    // Runs the task on the manager's worker, behind what is queued there.
    static void post(ArticleDatabaseManager& manager, std::function<void()> task)
    {
        boost::asio::post(*manager.m_ioService, std::move(task));
    }
    static bool workerStopped(ArticleDatabaseManager& manager) { return manager.m_ioService->stopped(); }
    // Queues the change check as its timer does when it expires.
    static void postCheck(ArticleDatabaseManager& manager)
    {
        post(manager, [&manager] { manager.detectChangeAndReloadArticleDatabase(boost::system::error_code()); });
    }
};

namespace {

using F = ArticleInfo_t;

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

bool eventually(const std::function<bool()>& condition, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class ArticleDatabaseManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { test::setWeightBarcodeRules(); }

    boost::filesystem::path articles() const { return m_dir.path("articles.txt"); }
    boost::filesystem::path learned() const { return m_dir.path("learned.txt"); }

    test::ScopedLogDirectory m_log{Logger::TRACE};
    test::TempFolder m_dir;
};

TEST_F(ArticleDatabaseManagerTest, LearnedFileLoadsFirstAndWins)
{
    test::writeFile(articles(), "A\tfrom file\t1\tposid=P\nB\tb\t2\tposid=P att\n");
    test::writeFile(learned(), "A\tlearned\t3\tposid=Q\n");
    auto config = test::articleConfig(articles(), learned());
    ArticleDatabase module;
    module.setConfigurationInterface(&config);
    ASSERT_TRUE(module.init());
    ArticleDatabaseControlInterface* control = module.getArticleDatabaseControlInterface();
    ASSERT_TRUE(eventually([&] { return control->getArticleInfo("B") != nullptr; }));
    EXPECT_EQ("learned", control->getArticleInfo("A")->getDescription());
    EXPECT_EQ("A", control->getArticleInfoFromPosId("Q")->getArticleInfo().barcode);
    EXPECT_EQ("B", control->getArticleInfoFromPosId("P")->getArticleInfo().barcode);
    EXPECT_EQ(nullptr, control->getArticleInfoFromPosId("A", "P"));
    EXPECT_NE(nullptr, control->getArticleInfoFromPosId("B", "P"));
    EXPECT_EQ(nullptr, control->getArticleInfoFromPosId(""));
    EXPECT_TRUE(control->articleHaveFlag("B", F::ATTENDANT));
    EXPECT_FALSE(control->articleHaveFlag("C", F::ATTENDANT));
    module.start();
    module.stop();
    module.stop();
    EXPECT_NE(nullptr, control->getArticleInfo("A"));
    EXPECT_NE(std::string::npos, m_log.text().find("Found article with barocode A in database"));
}

TEST_F(ArticleDatabaseManagerTest, NewWeightPricedArticleIsAppendedWithABackup)
{
    test::writeFile(learned(), "X\tx\t1.00\t-"); // no line feed at the end
    auto config = test::articleConfig(m_dir.path("none.txt"), learned());
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("X") != nullptr; }));
    manager.handleArticle("2312345615008", "", 3, true, "scan");
    const auto article = manager.getArticleInfo("2312345698765");
    ASSERT_NE(nullptr, article);
    EXPECT_EQ("2312345600004", article->getDescription());
    const std::string expected = "X\tx\t1.00\t-\n2312345600004\t2312345600004\t1.00\tupr wgt\n";
    ASSERT_TRUE(eventually([&] { return test::readFile(learned()) == expected; }));
    EXPECT_EQ("X\tx\t1.00\t-", test::readFile(m_dir.path("learned.txt.BACKUP")));

    // The same again changes nothing; a new description replaces the row in place.
    const auto before = manager.getArticleInfo("X");
    manager.handleArticle("2312345615008", "", 3, true, "scan");
    manager.handleArticle("X", "new\tname", 1, false, "");
    const std::string changed = "X\tnew name\t1.00\t-\n2312345600004\t2312345600004\t1.00\tupr wgt\n";
    ASSERT_TRUE(eventually([&] { return test::readFile(learned()) == changed; }));
    EXPECT_EQ("x", before->getDescription()); // a handed-out article never changes
    EXPECT_EQ("new name", manager.getArticleInfo("X")->getDescription());
    // Refused: a barcode that would break the row.
    manager.handleArticle("Y\tZ", "y", 1, false, "");
    // In memory only.
    manager.handleLearnedArticle("X", 2);
    EXPECT_TRUE(manager.getArticleInfo("X")->haveFlag(F::UNIT_PRICED));
    manager.stop();
    EXPECT_EQ(changed, test::readFile(learned()));
    EXPECT_NE(std::string::npos, m_log.text().find("Learned article refused"));
}

// A change learnt while the first load is still waiting to start is in the
// loaded store, not only in the file.
TEST_F(ArticleDatabaseManagerTest, AChangeLearntBeforeTheLoadStartsIsKept)
{
    std::string rows;
    for (int i = 0; i < 2000; ++i)
    {
        rows += "F" + std::to_string(i) + "\tf\t1\n";
    }
    test::writeFile(articles(), rows);
    test::writeFile(learned(), "X\tx\t1.00\t-\n");
    auto config = test::articleConfig(articles(), learned());
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    manager.handleArticle("N", "new", 1, false, "");
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("F1999") != nullptr; }));
    ASSERT_NE(nullptr, manager.getArticleInfo("N"));
    EXPECT_EQ("new", manager.getArticleInfo("N")->getDescription());
    manager.stop();
}

// A check already queued on the worker when an article is learnt reloads
// before the learned row is written: the new store still holds the change.
TEST_F(ArticleDatabaseManagerTest, AChangeLearntWhileACheckIsQueuedSurvivesItsReload)
{
    const struct
    {
        bool articleFile;
        const char* reloadLine;
    } cases[] = {
        {false, "Local pending database has been cleared"},
        {true, "Local database has been cleared"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reloadLine);
        test::writeFile(articles(), "A\ta\t1\n");
        test::ageFile(articles(), 100);
        test::writeFile(learned(), "X\tx\t1.00\t-\n");
        // The timer never expires here: the test queues the check itself.
        auto config = test::articleConfig(c.articleFile ? articles() : m_dir.path("none.txt"), learned(), 3600, 0);
        ArticleDatabaseManager manager;
        ASSERT_TRUE(manager.init(&config));
        ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("X") != nullptr; }));
        // A new modification time: the check reloads the article file too.
        test::ageFile(articles(), 50);
        const int reloadsBefore = occurrences(m_log.text(), c.reloadLine);

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> blocking;
        std::future<void> blocked = blocking.get_future();
        ArticleDatabaseManagerTestAccess::post(manager, [&blocking, released] {
            blocking.set_value();
            released.wait();
        });
        blocked.wait();
        ArticleDatabaseManagerTestAccess::postCheck(manager);
        manager.handleArticle("N", "new", 1, false, "");
        manager.handleArticle("X", "renamed", 1, false, "");
        release.set_value();

        // Written after the reload: its new store is in place by then.
        const std::string written = "X\trenamed\t1.00\t-\nN\tnew\t1.00\t-\n";
        ASSERT_TRUE(eventually([&] { return test::readFile(learned()) == written; }, 30000));
        EXPECT_EQ(reloadsBefore + 1, occurrences(m_log.text(), c.reloadLine));
        const auto learnt = manager.getArticleInfo("N");
        ASSERT_NE(nullptr, learnt);
        EXPECT_EQ("new", learnt->getDescription());
        EXPECT_EQ("renamed", manager.getArticleInfo("X")->getDescription());
        EXPECT_EQ(c.articleFile, manager.getArticleInfo("A") != nullptr);
        manager.stop();
    }
}

// An article learnt while the worker is busy, its write still queued when the
// store stops: stop writes it, and the next run has it.
TEST_F(ArticleDatabaseManagerTest, ALearnedArticleQueuedAtStopIsInTheFileAfterTheRestart)
{
    test::writeFile(learned(), "X\tx\t1.00\t-\n");
    auto config = test::articleConfig(m_dir.path("none.txt"), learned());
    {
        ArticleDatabaseManager manager;
        ASSERT_TRUE(manager.init(&config));
        ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("X") != nullptr; }));
        // Holds the worker until stop has ended its queue.
        ArticleDatabaseManagerTestAccess::post(manager, [&manager] {
            eventually([&] { return ArticleDatabaseManagerTestAccess::workerStopped(manager); }, 60000);
        });
        manager.handleArticle("N", "new", 2, false, "");
        manager.handleArticle("X", "renamed", 1, false, "");
        manager.stop();
        EXPECT_EQ("X\trenamed\t1.00\t-\nN\tnew\t1.00\tupr\n", test::readFile(learned()));
    }
    ArticleDatabaseManager restarted;
    ASSERT_TRUE(restarted.init(&config));
    ASSERT_TRUE(eventually([&] { return restarted.getArticleInfo("N") != nullptr; }));
    EXPECT_EQ("new", restarted.getArticleInfo("N")->getDescription());
    EXPECT_EQ("renamed", restarted.getArticleInfo("X")->getDescription());
    restarted.stop();
}

// A replaced article goes once nobody holds it: the index keeps no copy.
TEST_F(ArticleDatabaseManagerTest, AReplacedArticleGoesOnceItIsLetGo)
{
    test::writeFile(learned(), "X\tx\t1.00\t-\n");
    auto config = test::articleConfig(m_dir.path("none.txt"), learned());
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("X") != nullptr; }));
    std::shared_ptr<const ArticleInfo> held = manager.getArticleInfo("X");
    const std::weak_ptr<const ArticleInfo> old = held;
    manager.handleArticle("X", "renamed", 1, false, "");
    EXPECT_EQ("x", held->getDescription());
    EXPECT_EQ("renamed", manager.getArticleInfo("X")->getDescription());
    held.reset();
    EXPECT_TRUE(old.expired());
    manager.stop();
}

TEST_F(ArticleDatabaseManagerTest, ChangedFileReloadsOnceQuietNotWhileChanging)
{
    test::writeFile(articles(), "A\ta\t1\n");
    test::writeFile(learned(), "");
    auto config = test::articleConfig(articles(), learned(), 1, 5);
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("A") != nullptr; }));

    // Written just now: younger than the wait, so not read.
    test::writeFile(articles(), "A\ta\t1\nB\tb\t1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(nullptr, manager.getArticleInfo("B"));
    // Quiet for longer than the wait: read.
    test::ageFile(articles(), 10);
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("B") != nullptr; }, 4000));
    // A deleted file leaves only the learned articles.
    boost::filesystem::remove(articles());
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("A") == nullptr; }, 4000));
    manager.stop();
    EXPECT_NE(std::string::npos,
              m_log.text().find("Article database could not be found, will only reload pending articles"));
}

// A reader looking up known articles while the file reloads in a loop never
// gets "not found"; a learned change made meanwhile survives the swap.
TEST_F(ArticleDatabaseManagerTest, LookupsNeverMissDuringReloads)
{
    std::string content;
    for (int i = 0; i < 5000; ++i)
    {
        content += std::to_string(1000000 + i) + "\td\t1\n";
    }
    test::writeFile(articles(), content);
    test::writeFile(learned(), "");
    test::ageFile(articles(), 100);
    auto config = test::articleConfig(articles(), learned(), 1, 0);
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    ASSERT_TRUE(eventually([&] { return manager.getArticleInfo("1004999") != nullptr; }));
    // Held across the reloads: stays valid and unchanged.
    const std::shared_ptr<const ArticleInfo> held = manager.getArticleInfo("1000007");
    std::atomic<bool> done(false);
    std::atomic<int> misses(0);
    std::atomic<int> lookups(0);
    std::thread reader([&] {
        std::mt19937 random(3);
        while (!done)
        {
            if (!manager.getArticleInfo(std::to_string(1000000 + random() % 5000)))
            {
                ++misses;
            }
            ++lookups;
        }
    });
    auto reloads = [this] { return occurrences(m_log.text(), "Local database has been cleared"); };
    const std::time_t base = std::time(nullptr);
    for (int round = 0; round < 3; ++round)
    {
        // A new modification time each round: one reload at the next check.
        boost::filesystem::last_write_time(articles(), base - 200 - 10 * round);
        if (!eventually([&] { return reloads() > round; }, 8000))
        {
            ADD_FAILURE() << "no reload in round " << round;
            break; // the reader must still be joined
        }
        // Most likely while that reload reads the file: the change must be
        // seen at once and survive the swap of the new store.
        const std::string name = "renamed" + std::to_string(round);
        manager.handleArticle("1000007", name, 1, false, "");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        std::string seen = name;
        while (seen == name && std::chrono::steady_clock::now() < until)
        {
            seen = manager.getArticleInfo("1000007")->getDescription();
        }
        EXPECT_EQ(name, seen);
    }
    done = true;
    reader.join();
    EXPECT_EQ("d", held->getDescription());
    EXPECT_EQ(0, misses.load());
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ("renamed2", manager.getArticleInfo("1000007")->getDescription());
    manager.stop();
}

// The writer of LearnedFileSurvivesKillNine, run by that test in a fresh
// process of this binary: a forked copy of the threaded test process may not
// start threads (ThreadSanitizer refuses it). Rewrites the named learned file
// until it is killed.
TEST_F(ArticleDatabaseManagerTest, DISABLED_LearnedFileWriter)
{
    const char* path = std::getenv("SCO_LEARNED_WRITER_FILE");
    ASSERT_NE(nullptr, path);
    Logger::setReportLevel(Logger::FATAL);
    auto config = test::articleConfig(m_dir.path("none.txt"), path);
    ArticleDatabaseManager writer;
    writer.init(&config);
    for (int n = 0;; ++n)
    {
        writer.addPendingArticleInfo(ArticleInfo("B" + std::to_string(n % 200), "changed " + std::to_string(n), 1.0f,
                                                 0, {F::UNIT_PRICED}, {}, {}, {}, ""));
    }
}

// A child rewriting the learned file in a loop is killed at random moments:
// the file is always a whole old or new version.
TEST_F(ArticleDatabaseManagerTest, LearnedFileSurvivesKillNine)
{
    std::string base;
    for (int i = 0; i < 200; ++i)
    {
        base += "B" + std::to_string(i) + "\tdescription " + std::to_string(i) + "\t1.00\tupr\n";
    }
    std::mt19937 random(11);
    int rewritten = 0;
    const boost::filesystem::path temporary = m_dir.path("learned.txt.tmp");
    ::setenv("SCO_LEARNED_WRITER_FILE", learned().c_str(), 1);
    const char* const argv[] = {"/proc/self/exe", "--gtest_filter=ArticleDatabaseManagerTest.DISABLED_LearnedFileWriter",
                                "--gtest_also_run_disabled_tests", nullptr};
    // The killed writer leaves its fixture's folders in this test's folder.
    boost::filesystem::create_directories(m_dir.path("writer-tmp"));
    test::ChildEnvironment environment(m_dir.path("writer-tmp").string());
    for (int round = 0; round < 20; ++round)
    {
        test::writeFile(learned(), base);
        boost::filesystem::remove(temporary);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
            {
                ::dup2(quiet, 1);
            }
            ::execve(argv[0], const_cast<char* const*>(argv), environment.get());
            ::_exit(127);
        }
        // Killed at a random moment once its rewriting has begun (its start
        // alone can take longer than a rewrite on a busy machine).
        int status = 0;
        bool ended = false;
        eventually(
            [&] {
                ended = ::waitpid(child, &status, WNOHANG) == child;
                return ended || boost::filesystem::exists(temporary);
            },
            60000);
        ASSERT_FALSE(ended) << "the writer ended with status " << status;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 80000));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        const std::string text = test::readFile(learned());
        ASSERT_FALSE(text.empty());
        ASSERT_EQ('\n', text.back());
        ArticleStore store;
        ArticleTextFileSource source{ArticleDatabaseConfig()};
        source.getArticleCollection(&store, learned(), nullptr);
        ASSERT_EQ(200u, store.articles.size()) << "round " << round;
        rewritten += text != base;
    }
    EXPECT_GT(rewritten, 0);
    EXPECT_EQ(std::string::npos, m_log.text().find("failed to load: 1"));
}

TEST_F(ArticleDatabaseManagerTest, UnsupportedSourceAndNoInit)
{
    {
        ArticleDatabaseManager manager;
        EXPECT_EQ(nullptr, manager.getArticleInfo("A"));
        manager.handleArticle("A", "a", 1, false, "");
        manager.stop();
        manager.stop();
    }
    test::writeFile(articles(), "A\ta\t1\n");
    auto config = test::articleConfig(articles(), learned(), -5);
    config.set("ARTICLE_DATABASE", "DATABASE_SOURCE", "2");
    ArticleDatabaseManager manager;
    EXPECT_TRUE(manager.init(&config));
    manager.handleArticle("A", "a", 1, false, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nullptr, manager.getArticleInfo("A"));
    EXPECT_FALSE(boost::filesystem::exists(learned()));
    manager.stop();
    const std::string log = m_log.text();
    EXPECT_NE(std::string::npos,
              log.find("Failed to create article source class since config value of DATABASE_SOURCE is unsupported"));
    EXPECT_NE(std::string::npos, log.find("is negative, taken as 0"));
    EXPECT_NE(std::string::npos, log.find("dropped: the article database is not running"));
}

// Empty file names are files not configured: nothing is opened, created or
// logged as a failure, and a learned article is kept in memory.
TEST_F(ArticleDatabaseManagerTest, EmptyFileNamesAreNotConfiguredFiles)
{
    auto config = test::articleConfig("", "", 60);
    ArticleDatabaseManager manager;
    ASSERT_TRUE(manager.init(&config));
    std::promise<void> loaded;
    ArticleDatabaseManagerTestAccess::post(manager, [&loaded] { loaded.set_value(); });
    ASSERT_EQ(std::future_status::ready, loaded.get_future().wait_for(std::chrono::seconds(10)));
    manager.handleArticle("A", "a", 1, false, "");
    EXPECT_TRUE(eventually([&] { return manager.getArticleInfo("A") != nullptr; }));
    manager.stop();
    const std::string log = m_log.text();
    EXPECT_EQ(std::string::npos, log.find(" ERROR ")) << log;
    EXPECT_EQ(std::string::npos, log.find(" WARN ")) << log;
    EXPECT_NE(std::string::npos, log.find("No article file configured"));
}

// Each pass is a new module, as after a restart of the application.
TEST_F(ArticleDatabaseManagerTest, ModuleLifecycleTwice)
{
    test::writeFile(articles(), "A\ta\t1\n");
    for (int pass = 0; pass < 2; ++pass)
    {
        auto config = test::articleConfig(articles(), learned(), 1);
        std::unique_ptr<Module> module(new ArticleDatabase());
        EXPECT_EQ("ArticleDatabase", module->getName());
        EXPECT_EQ(&ArticleDatabase::name(), &module->getName());
        static_cast<ArticleDatabase&>(*module).setConfigurationInterface(&config);
        EXPECT_TRUE(module->init("QB"));
        module->start();
        module->stop();
    }
    EXPECT_NE(std::string::npos, m_log.text().find("ArticleDatabaseManager stopped"));
    EXPECT_NE(std::string::npos, m_log.text().find("Destructor"));
}

} // namespace
} // namespace sco
} // namespace zarn
