#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "LibArticleDatabase/Source/ArticleInfo.h"

namespace zarn {
namespace sco {

// The loaded articles keyed by normalised barcode, and those with a POS id in
// load order. A stored article is never changed: a change stores a copy.
struct ArticleStore
{
    std::unordered_map<std::string, std::shared_ptr<const ArticleInfo>> articles;
    std::vector<std::shared_ptr<const ArticleInfo>> posIds;
};

} // namespace sco
} // namespace zarn
