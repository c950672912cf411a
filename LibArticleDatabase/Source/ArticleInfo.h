#pragma once

#include <memory>
#include <set>
#include <string>

#include "LibArticleDatabase/Source/ArticleInfo_t.h"

namespace zarn {
namespace sco {

// One article of the article database. Held by shared pointer only: a
// look-up hands out the article's own ownership, so a replaced article lives
// as long as a caller holds it and no longer.
class ArticleInfo : public std::enable_shared_from_this<ArticleInfo>
{
public:
    ArticleInfo(std::string barcode, std::string description, float price, int ageLimit,
                std::set<ArticleInfo_t::FlagTypes> flags, std::set<std::string> bunchedEans,
                std::set<std::string> connectedEans, std::set<std::string> cratedEans, std::string posId);

    float getPrice() const { return m_info.price; }
    int getAgeLimit() const { return m_info.ageLimit; }
    bool haveFlag(ArticleInfo_t::FlagTypes flag) const { return m_info.flags.count(flag) != 0; }
    const std::set<ArticleInfo_t::FlagTypes>& getFlags() const { return m_info.flags; }
    const std::set<std::string>& getBunchedEans() const { return m_info.bunchedEans; }
    const std::set<std::string>& getConnectedEans() const { return m_info.connectedEans; }
    const std::set<std::string>& getCratedEans() const { return m_info.cratedEans; }
    const std::string& getPosId() const { return m_info.posId; }
    std::string getDescription() const { return m_info.description; }
    void setDescription(const std::string& description) { m_info.description = description; }
    void addFlag(ArticleInfo_t::FlagTypes flag) { m_info.flags.insert(flag); }
    const ArticleInfo_t& getArticleInfo() const { return m_info; }
    ArticleInfo_t getArticleInfoStruct() const { return m_info; }

private:
    ArticleInfo_t m_info;
};

} // namespace sco
} // namespace zarn

// Field by field; the record lives at global scope.
bool operator==(const ArticleInfo_t& a, const ArticleInfo_t& b);
