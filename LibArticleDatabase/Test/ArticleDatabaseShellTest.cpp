/*
 * Checks the ArticleDatabase module with no configuration and no loaded articles. Each test opens
 * its own log directory for the module's output. The name is expected to be one shared object.
 * init, start and stop are expected to succeed on fresh modules, and every lookup on an
 * uninitialised module is expected to find nothing.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibArticleDatabase/Source/ArticleDatabase.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(ArticleDatabaseShellTest, NameIsTheClassName)
{
    test::ScopedLogDirectory logs;
    ArticleDatabase database;
    EXPECT_EQ("ArticleDatabase", ArticleDatabase::name());
    // Compares addresses, not text: getName must hand back the same object that the static name()
    // returns.
    EXPECT_EQ(&ArticleDatabase::name(), &database.getName());
}

// Each pass is a new module, as after a restart of the application; the
// application initialises it with the system type.
TEST(ArticleDatabaseShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    for (int pass = 0; pass < 2; ++pass)
    {
        std::unique_ptr<Module> module(new ArticleDatabase());
        // A null configuration interface must still let init report success.
        static_cast<ArticleDatabase&>(*module).setConfigurationInterface(nullptr);
        EXPECT_TRUE(module->init("QB"));
        module->start();
        module->stop();
    }
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

TEST(ArticleDatabaseShellTest, NoArticleIsKnown)
{
    test::ScopedLogDirectory logs;
    ArticleDatabase database;
    ArticleDatabaseControlInterface* control = database.getArticleDatabaseControlInterface();
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(nullptr, control->getArticleInfo("7310865004703"));
    EXPECT_EQ(nullptr, control->getArticleInfoFromPosId("7310865004703", "P-17"));
    EXPECT_EQ(nullptr, control->getArticleInfoFromPosId("P-17"));
    // Covers each integer value from AUTOTB_DISABLE through AGE, cast back to the flag type.
    for (int flag = ArticleInfo_t::AUTOTB_DISABLE; flag <= ArticleInfo_t::AGE; ++flag)
    {
        EXPECT_FALSE(control->articleHaveFlag("7310865004703", static_cast<ArticleInfo_t::FlagTypes>(flag)));
    }
    // These two calls assert nothing: they only have to return on a module that was never
    // initialised.
    control->handleLearnedArticle("7310865004703", 2);
    control->handleArticle("7310865004703", "Milk", 1, false, "");
}

} // namespace
} // namespace sco
} // namespace zarn
