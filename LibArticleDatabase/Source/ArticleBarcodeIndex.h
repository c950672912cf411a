#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "LibArticleDatabase/Source/ArticleInfo.h"

namespace zarn {
namespace sco {

// Flat open-addressing index from normalised barcode to article. A look-up
// reads one small slot (hash, the barcode itself when short, the article's
// address), so it never touches the large article objects the way the node
// hash map does.
//
// The index owns no article: the store's article map does, and a found
// article is handed out with its own ownership (ArticleInfo::shared_from_this),
// so one that a learned change replaced goes once no caller holds it.
class ArticleBarcodeIndex
{
public:
    typedef std::unordered_map<std::string, std::shared_ptr<const ArticleInfo>> Articles;

    ArticleBarcodeIndex();
    explicit ArticleBarcodeIndex(const Articles& articles);
    ArticleBarcodeIndex(const ArticleBarcodeIndex&) = delete;
    ArticleBarcodeIndex& operator=(const ArticleBarcodeIndex&) = delete;

    // Null when the barcode is not indexed.
    const ArticleInfo* find(const std::string& barcode) const;
    // Adds the article under its barcode, or puts it in place of the one there;
    // the one replaced must still be alive (its barcode may be compared).
    void store(const std::shared_ptr<const ArticleInfo>& article);
    std::size_t size() const { return m_count; }

private:
    static const std::size_t INLINE_KEY = 19;
    static const uint8_t LONG_KEY = 0xff;

    // One slot per 32 bytes: two to a cache line.
    struct alignas(32) Slot
    {
        uint32_t tag;
        uint8_t length;
        char key[INLINE_KEY];
        const ArticleInfo* article;
    };

    static std::size_t hashOf(const std::string& barcode);
    static bool keyEquals(const Slot& slot, uint32_t tag, const std::string& barcode);
    std::size_t slotOf(const std::string& barcode, std::size_t hash) const;
    void place(const ArticleInfo* article, std::size_t hash);
    void grow(std::size_t capacity);

    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::size_t m_count;
};

} // namespace sco
} // namespace zarn
