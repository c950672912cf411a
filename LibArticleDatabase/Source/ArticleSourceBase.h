#pragma once

#include <functional>
#include <mutex>

#include <boost/filesystem/path.hpp>

#include "LibArticleDatabase/Source/ArticleDatabaseConfig.h"
#include "LibArticleDatabase/Source/ArticleStore.h"

namespace zarn {
namespace sco {

// Fills an article store from one file.
class ArticleSourceBase
{
public:
    // Asked between lines; true ends the load there.
    typedef std::function<bool()> StopRequested;

    explicit ArticleSourceBase(const ArticleDatabaseConfig& config) : m_config(config) {}
    virtual ~ArticleSourceBase() {}

    // Adds the articles of the file whose barcodes are not stored yet.
    virtual void getArticleCollection(ArticleStore* storage, const boost::filesystem::path& path,
                                      const StopRequested& stopRequested) = 0;
    virtual void updateArticleInfoInSource(const ArticleInfo& article, const boost::filesystem::path& path) = 0;

protected:
    ArticleDatabaseConfig m_config;
    std::mutex m_loadMutex;
};

} // namespace sco
} // namespace zarn
