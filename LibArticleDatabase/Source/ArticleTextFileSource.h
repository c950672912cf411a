#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "LibArticleDatabase/Source/ArticleSourceBase.h"

namespace zarn {
namespace sco {

// The article text file: TAB-separated barcode, description, price and an
// optional column of blank-separated flag tokens.
class ArticleTextFileSource : public ArticleSourceBase
{
public:
    // Lines longer than this are skipped.
    static const std::size_t MAX_LINE_LENGTH = 64 * 1024;

    enum LineResult
    {
        LINE_OK,
        LINE_TOO_FEW_COLUMNS,
        LINE_BAD_PRICE,
        LINE_BAD_AGE
    };

    struct ParsedLine
    {
        LineResult result = LINE_TOO_FEW_COLUMNS;
        std::size_t columns = 0;
        std::shared_ptr<ArticleInfo> article; // set for LINE_OK
    };

    explicit ArticleTextFileSource(const ArticleDatabaseConfig& config);
    ~ArticleTextFileSource() override;

    void getArticleCollection(ArticleStore* storage, const boost::filesystem::path& path,
                              const StopRequested& stopRequested) override;
    void updateArticleInfoInSource(const ArticleInfo& article, const boost::filesystem::path& path) override;

    // One line without its line feed (and without the stripped carriage return).
    static ParsedLine parseLine(const std::string& line, const ArticleDatabaseConfig& config);
};

// A weight-priced barcode with its variable field zeroed; other barcodes unchanged.
std::string normaliseBarcode(const std::string& barcode);

} // namespace sco
} // namespace zarn
