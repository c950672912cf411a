/*
 * Builds the article record from its parts and compares two records field by field.
 */
#include "LibArticleDatabase/Source/ArticleInfo.h"

#include <utility>

namespace zarn {
namespace sco {

// Each argument is taken by value and moved into the record, so a caller that passes temporaries
// or moved values makes no extra copies of the sets and strings.
ArticleInfo::ArticleInfo(std::string barcode, std::string description, float price, int ageLimit,
                         std::set<ArticleInfo_t::FlagTypes> flags, std::set<std::string> bunchedEans,
                         std::set<std::string> connectedEans, std::set<std::string> cratedEans, std::string posId)
{
    m_info.barcode = std::move(barcode);
    m_info.description = std::move(description);
    m_info.posId = std::move(posId);
    m_info.bunchedEans = std::move(bunchedEans);
    m_info.connectedEans = std::move(connectedEans);
    m_info.cratedEans = std::move(cratedEans);
    m_info.flags = std::move(flags);
    m_info.ageLimit = ageLimit;
    m_info.price = price;
}

} // namespace sco
} // namespace zarn

// Records are equal only when all nine fields match; prices compare as exact floats, so 1.5 parsed
// from "1,5" equals 1.5 parsed from "1.5".
bool operator==(const ArticleInfo_t& a, const ArticleInfo_t& b)
{
    return a.barcode == b.barcode && a.description == b.description && a.posId == b.posId &&
           a.bunchedEans == b.bunchedEans && a.connectedEans == b.connectedEans && a.cratedEans == b.cratedEans &&
           a.flags == b.flags && a.ageLimit == b.ageLimit && a.price == b.price;
}
