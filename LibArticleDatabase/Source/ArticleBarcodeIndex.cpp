/*
 * Keeps an open-addressing hash table from barcode to article pointer, sized to a power of two and
 * probed linearly. slotOf is the shared probe: find reads the slot it returns, and place fills it
 * or replaces the article in it. store grows the table before placing, so the load stays at or
 * below 70 % and every probe run ends at an empty slot. grow and the bulk constructor rehash every
 * article from its own barcode.
 */
#include "LibArticleDatabase/Source/ArticleBarcodeIndex.h"

#include <cstring>
#include <functional>

namespace zarn {
namespace sco {

namespace {

// A power of two: the code relies on hash & m_mask being a valid slot index.
const std::size_t MIN_CAPACITY = 16;

// At most 70 % of the slots in use keeps the probe runs short.
bool tooFull(std::size_t count, std::size_t capacity)
{
    // Integer form of count / capacity > 0.7; for example 12 * 10 = 120 > 16 * 7 = 112, so 12
    // articles do not fit in 16 slots.
    return count * 10 > capacity * 7;
}

// Smallest power-of-two capacity from 16 up that holds count without being too full; for example
// 12 gives 32.
std::size_t capacityFor(std::size_t count)
{
    std::size_t capacity = MIN_CAPACITY;
    while (tooFull(count, capacity))
    {
        capacity *= 2;
    }
    return capacity;
}

} // namespace

ArticleBarcodeIndex::ArticleBarcodeIndex() : m_slots(MIN_CAPACITY), m_mask(MIN_CAPACITY - 1), m_count(0) {}

ArticleBarcodeIndex::ArticleBarcodeIndex(const Articles& articles)
    : m_slots(capacityFor(articles.size())), m_mask(m_slots.size() - 1), m_count(0)
{
    for (const Articles::value_type& entry : articles)
    {
        // A barcode that is already placed only gets its article replaced, so duplicates are not
        // counted twice.
        place(entry.second.get(), hashOf(entry.second->getArticleInfo().barcode));
    }
}

std::size_t ArticleBarcodeIndex::hashOf(const std::string& barcode)
{
    return std::hash<std::string>()(barcode);
}

bool ArticleBarcodeIndex::keyEquals(const Slot& slot, uint32_t tag, const std::string& barcode)
{
    // The tag is the upper 32 hash bits, so a differing tag rejects most other keys without
    // reading any text.
    if (slot.tag != tag)
    {
        return false;
    }
    if (slot.length != LONG_KEY)
    {
        return slot.length == barcode.size() && std::memcmp(slot.key, barcode.data(), slot.length) == 0;
    }
    // Barcodes longer than INLINE_KEY are compared through the article, so that article must still
    // be alive.
    return slot.article->getArticleInfo().barcode == barcode;
}

// The slot holding the barcode, or the empty slot where it belongs.
std::size_t ArticleBarcodeIndex::slotOf(const std::string& barcode, std::size_t hash) const
{
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    std::size_t i = hash & m_mask;
    // Ends because the load limit always leaves an empty slot; a value-initialised slot has a null
    // article.
    while (m_slots[i].article != nullptr && !keyEquals(m_slots[i], tag, barcode))
    {
        i = (i + 1) & m_mask;
    }
    return i;
}

const ArticleInfo* ArticleBarcodeIndex::find(const std::string& barcode) const
{
    return m_slots[slotOf(barcode, hashOf(barcode))].article;
}

void ArticleBarcodeIndex::place(const ArticleInfo* article, std::size_t hash)
{
    const std::string& barcode = article->getArticleInfo().barcode;
    Slot& slot = m_slots[slotOf(barcode, hash)];
    // An empty slot means a new barcode. A found slot already holds the same tag and key, so only
    // the article changes.
    if (slot.article == nullptr)
    {
        slot.tag = static_cast<uint32_t>(hash >> 32);
        if (barcode.size() <= INLINE_KEY)
        {
            slot.length = static_cast<uint8_t>(barcode.size());
            std::memcpy(slot.key, barcode.data(), barcode.size());
        }
        else
        {
            // 0xff can never be an inline length, which is at most 19.
            slot.length = LONG_KEY;
        }
        ++m_count;
    }
    slot.article = article;
}

void ArticleBarcodeIndex::store(const std::shared_ptr<const ArticleInfo>& article)
{
    // Checked before it is known whether the barcode is new, so a replacement can also double the
    // table.
    if (tooFull(m_count + 1, m_slots.size()))
    {
        grow(m_slots.size() * 2);
    }
    place(article.get(), hashOf(article->getArticleInfo().barcode));
}

void ArticleBarcodeIndex::grow(std::size_t capacity)
{
    // After the swap, old holds the previous slots and m_slots holds the new empty ones; m_count
    // is rebuilt by place.
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    m_mask = capacity - 1;
    m_count = 0;
    for (const Slot& slot : old)
    {
        if (slot.article != nullptr)
        {
            place(slot.article, hashOf(slot.article->getArticleInfo().barcode));
        }
    }
}

} // namespace sco
} // namespace zarn
