#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "LibArticleDatabase/Source/ArticleBarcodeIndex.h"
#include "LibArticleDatabase/Source/ArticleInfo.h"

namespace zarn {
namespace sco {

// The loaded articles keyed by normalised barcode, and those with a POS id in
// load order. A stored article is never changed: a change stores a copy.
// The barcode index is built once a load is complete; look-ups use it.
struct ArticleStore
{
    std::unordered_map<std::string, std::shared_ptr<const ArticleInfo>> articles;
    std::vector<std::shared_ptr<const ArticleInfo>> posIds;
    std::shared_ptr<ArticleBarcodeIndex> index;
};

} // namespace sco
} // namespace zarn
