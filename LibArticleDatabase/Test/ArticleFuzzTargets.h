#pragma once

// Fuzz harnesses of the article file reader and of the learned-row round trip;
// shared by the libFuzzer targets and the corpus test.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"
#include "LibArticleDatabase/Source/ArticleTextFileSource.h"

namespace zarn {
namespace sco {
namespace test {

inline bool hasControl(const std::string& text)
{
    for (char c : text)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            return true;
        }
    }
    return false;
}

// Reads the bytes as an article file, line by line as the loader does.
// Returns the number of articles read.
inline int runArticleFileFuzz(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int articles = 0;
    std::string::size_type begin = 0;
    while (begin < text.size())
    {
        std::string::size_type end = text.find('\n', begin);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        const auto parsed = ArticleTextFileSource::parseLine(line, ArticleDatabaseConfig());
        if (parsed.result == ArticleTextFileSource::LINE_OK)
        {
            ++articles;
        }
        begin = end + 1;
    }
    return articles;
}

// One line through reader, row writer and reader again: what the writer
// produced must read back to the same row. Aborts on a mismatch.
inline bool runLearnedRowFuzz(ArticleDatabaseManager& writer, const uint8_t* data, std::size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    const auto first = ArticleTextFileSource::parseLine(line, ArticleDatabaseConfig());
    if (first.result != ArticleTextFileSource::LINE_OK)
    {
        return false;
    }
    const ArticleInfo& a = *first.article;
    // The row format has no escaping: only texts a row can carry.
    if (a.getArticleInfo().barcode.find_first_of("\t\n") != std::string::npos || hasControl(a.getPosId()))
    {
        return false;
    }
    for (const auto* eans : {&a.getBunchedEans(), &a.getConnectedEans(), &a.getCratedEans()})
    {
        for (const std::string& ean : *eans)
        {
            if (hasControl(ean))
            {
                return false;
            }
        }
    }
    const std::string row = writer.generateArticleRow(a);
    const auto second = ArticleTextFileSource::parseLine(row.substr(0, row.size() - 1), ArticleDatabaseConfig());
    if (second.result != ArticleTextFileSource::LINE_OK || writer.generateArticleRow(*second.article) != row)
    {
        std::abort();
    }
    return true;
}

} // namespace test
} // namespace sco
} // namespace zarn
