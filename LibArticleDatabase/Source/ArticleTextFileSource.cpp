/*
 * Loads an article text file into an ArticleStore, one line at a time. Each line is read with a
 * length bound and split on tabs into barcode, description, price and, when there are exactly four
 * columns, a space-separated flag column. parseLine turns the line into an ArticleInfo, or into a
 * reason for skipping it. getArticleCollection holds m_loadMutex for the whole load. It keys each
 * article by its normalised barcode and keeps the first of any duplicates, appending articles that
 * have a POS id to posIds in file order. The stop callback is asked after every line.
 */
#include "LibArticleDatabase/Source/ArticleTextFileSource.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"

namespace zarn {
namespace sco {

namespace {

// One line without its line feed into line, at most limit bytes of it: the
// rest of a longer line is passed over up to its line feed, never held.
// False at the end of the stream.
bool readBoundedLine(std::istream& in, std::string& line, std::size_t limit, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;)
    {
        // Reads straight from the stream buffer, one character at a time, so a huge line is never
        // held whole and the bound is checked per byte.
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            // A last line without a line feed still counts: "ab" then end of stream gives true
            // with "ab", and the next call gives false.
            return any;
        }
        any = true;
        if (c == '\n')
        {
            return true;
        }
        // With limit 4, "abcdef\n" leaves "abcd" and sets tooLong; the rest is consumed, so the
        // next call starts on the following line.
        if (line.size() < limit)
        {
            line.push_back(static_cast<char>(c));
        }
        else
        {
            tooLong = true;
        }
    }
}


// Always returns at least one part, and adjacent separators give empty parts: "a\t\tb" splits into
// "a", "", "b".
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;)
    {
        const std::string::size_type end = text.find(separator, begin);
        if (end == std::string::npos)
        {
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::set<std::string> eanList(const std::string& value)
{
    // Duplicates collapse and the list comes back sorted: "2|1|2" becomes {"1","2"}.
    const std::vector<std::string> parts = split(value, '|');
    return std::set<std::string>(parts.begin(), parts.end());
}

bool isPrefix(const std::string& token, const std::string& flag)
{
    return token.size() >= flag.size() && token.compare(0, flag.size(), flag) == 0;
}

} // namespace

// A barcode that Barcode::isWeightPriced accepts is replaced by setVarField's result for 0.0, so
// barcodes differing only in that field share one store key; others pass through unchanged.
std::string normaliseBarcode(const std::string& barcode)
{
    if (Barcode::isWeightPriced(barcode, false))
    {
        return Barcode::setVarField(barcode, 0.0, false, false);
    }
    return barcode;
}

ArticleTextFileSource::ArticleTextFileSource(const ArticleDatabaseConfig& config) : ArticleSourceBase(config) {}

ArticleTextFileSource::~ArticleTextFileSource()
{
    // Logging may throw, and an exception leaving a destructor would call std::terminate.
    try
    {
        SCO_LOG("ArticleDatabase", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// A text file source writes nothing back; the call has no effect.
void ArticleTextFileSource::updateArticleInfoInSource(const ArticleInfo&, const boost::filesystem::path&) {}

ArticleTextFileSource::ParsedLine ArticleTextFileSource::parseLine(const std::string& line,
                                                                   const ArticleDatabaseConfig& config)
{
    ParsedLine parsed;
    const std::vector<std::string> columns = split(line, '\t');
    parsed.columns = columns.size();
    // Barcode, description and price are required; a line with no tab, empty ones included, ends
    // here.
    if (columns.size() < 3)
    {
        parsed.result = LINE_TOO_FEW_COLUMNS;
        return parsed;
    }
    std::string priceText = columns[2];
    // Only the first comma becomes a point: "1,50" reads as 1.5, while "1,234,5" becomes
    // "1.234,5", which fails to convert.
    const std::string::size_type comma = priceText.find(',');
    if (comma != std::string::npos)
    {
        priceText[comma] = '.';
    }
    float price = 0.0f;
    // try_lexical_convert reports failure instead of throwing, and the whole text must convert, so
    // trailing characters make the price invalid.
    if (!boost::conversion::try_lexical_convert(priceText, price))
    {
        parsed.result = LINE_BAD_PRICE;
        return parsed;
    }

    std::set<ArticleInfo_t::FlagTypes> flags;
    std::set<std::string> bunched;
    std::set<std::string> connected;
    std::set<std::string> crated;
    std::string posId;
    int32_t ageLimit = 0;
    // The flag column is read only with exactly four columns; with five or more, the line is
    // stored without flags, POS id or age limit.
    if (columns.size() == 4)
    {
        // Each token is tested against every flag, not just the first match, so one token can set
        // several flags when their texts overlap.
        for (const std::string& token : split(columns[3], ' '))
        {
            if (isPrefix(token, config.m_ageFlag))
            {
                // The text after the age prefix is trimmed and must be a whole integer; for
                // example, the prefix followed by "18" sets ageLimit 18 and AGE. A bad value
                // rejects the whole line.
                const std::string value = boost::algorithm::trim_copy(token.substr(config.m_ageFlag.size()));
                if (!boost::conversion::try_lexical_convert(value, ageLimit))
                {
                    parsed.result = LINE_BAD_AGE;
                    return parsed;
                }
                flags.insert(ArticleInfo_t::AGE);
            }
            if (token == config.m_autoTbDisableFlag)
            {
                flags.insert(ArticleInfo_t::AUTOTB_DISABLE);
            }
            if (token == config.m_attendantFlag)
            {
                flags.insert(ArticleInfo_t::ATTENDANT);
            }
            if (isPrefix(token, config.m_bunchFlag))
            {
                // A second bunch token replaces the first one's list rather than merging with it;
                // connect and crate behave the same way.
                bunched = eanList(token.substr(config.m_bunchFlag.size()));
                flags.insert(ArticleInfo_t::BUNCH);
            }
            if (isPrefix(token, config.m_connectFlag))
            {
                connected = eanList(token.substr(config.m_connectFlag.size()));
                flags.insert(ArticleInfo_t::CONNECT);
            }
            if (isPrefix(token, config.m_crateFlag))
            {
                crated = eanList(token.substr(config.m_crateFlag.size()));
                flags.insert(ArticleInfo_t::CRATE);
            }
            if (token == config.m_bypassFlag)
            {
                flags.insert(ArticleInfo_t::BYPASS);
            }
            if (token == config.m_lowWeightFlag)
            {
                flags.insert(ArticleInfo_t::LOW_WEIGHT);
            }
            if (token == config.m_modifierFlag)
            {
                flags.insert(ArticleInfo_t::MODIFIER);
            }
            if (isPrefix(token, config.m_posIdFlag))
            {
                // The POS id sets no flag; if several tokens carry one, the last wins.
                posId = token.substr(config.m_posIdFlag.size());
            }
            if (token == config.m_skipWeightCheckFlag)
            {
                flags.insert(ArticleInfo_t::SKIP_WEIGHT_CHECK);
            }
            if (token == config.m_unitPricedFlag)
            {
                flags.insert(ArticleInfo_t::UNIT_PRICED);
            }
            if (token == config.m_weightPricedFlag)
            {
                flags.insert(ArticleInfo_t::WEIGHT_PRICED);
            }
        }
    }
    // Only the barcode is normalised; the description is stored exactly as read.
    parsed.article = std::make_shared<ArticleInfo>(normaliseBarcode(columns[0]), columns[1], price, ageLimit,
                                                   std::move(flags), std::move(bunched), std::move(connected),
                                                   std::move(crated), std::move(posId));
    parsed.result = LINE_OK;
    return parsed;
}

void ArticleTextFileSource::getArticleCollection(ArticleStore* storage, const boost::filesystem::path& path,
                                                 const StopRequested& stopRequested)
{
    if (storage == nullptr)
    {
        SCO_LOG("ArticleTextFileSource", ERROR) << "Article info storage pointer is null! Aborting.";
        return;
    }
    // Held for the whole load, including the trace dump, so two loads through the same source run
    // one after the other.
    std::lock_guard<std::mutex> loadLock(m_loadMutex);
    std::ifstream in(path.string(), std::ios::binary);
    SCO_LOG("ArticleDatabase", INFO) << "Open readStream to: " << path;
    // A file that will not open is only logged: the loop is skipped and the summary reports 0
    // added.
    if (!in.is_open())
    {
        SCO_LOG("ArticleDatabase", ERROR) << "Failed to open: " << path;
    }
    uint64_t added = 0;
    uint64_t failed = 0;
    std::string line;
    uint64_t lineNumber = 0;
    bool tooLong = false;
    while (in.is_open() && readBoundedLine(in, line, MAX_LINE_LENGTH, tooLong))
    {
        ++lineNumber;
        // An overlong line is counted as failed without being parsed, because its kept part is a
        // truncated line.
        if (tooLong)
        {
            SCO_LOG("ArticleDatabase", WARNING) << "Line " << lineNumber << " of " << path << " is longer than "
                                                << MAX_LINE_LENGTH << " bytes, skipped";
            ++failed;
        }
        else
        {
            // The file is opened in binary mode, so files with CRLF line endings keep the '\r',
            // which is removed here before parsing.
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            const ParsedLine parsed = parseLine(line, m_config);
            switch (parsed.result)
            {
            case LINE_TOO_FEW_COLUMNS:
                SCO_LOG("ArticleDatabase", TRACE) << "To few parameters in line: " << line << ". Could only find "
                                                  << parsed.columns << " parameters, minimum size = 3";
                ++failed;
                break;
            case LINE_BAD_PRICE:
                SCO_LOG("ArticleDatabase", WARNING) << "Invalid price in line " << lineNumber << " of " << path
                                                    << ", line skipped";
                ++failed;
                break;
            case LINE_BAD_AGE:
                SCO_LOG("ArticleDatabase", WARNING) << "Invalid age limit in line " << lineNumber << " of " << path
                                                    << ", line skipped";
                ++failed;
                break;
            case LINE_OK:
            {
                const std::string& barcode = parsed.article->getArticleInfo().barcode;
                // The first line for a barcode wins. Two weight-priced barcodes that normalise
                // alike also count as duplicates.
                if (storage->articles.count(barcode) != 0)
                {
                    SCO_LOG("ArticleDatabase", ERROR) << "Double articles (ean: " << barcode
                                                      << ") discovered! Ignore latest read";
                    ++failed;
                    break;
                }
                storage->articles.emplace(barcode, parsed.article);
                if (!parsed.article->getPosId().empty())
                {
                    // Only articles with a non-empty POS id are listed, in the order the file
                    // gives them.
                    storage->posIds.push_back(parsed.article);
                }
                ++added;
                break;
            }
            }
        }
        // Stopping returns at once, leaving the store partly filled and skipping the summary and
        // the dump.
        if (stopRequested && stopRequested())
        {
            return;
        }
    }
    SCO_LOG("ArticleDatabase", INFO) << added << " elements added to storage. Where ArticleDatabase failed to load: "
                                     << failed << " articles from " << path
                                     << ". Total amount of stored articles is now: " << storage->articles.size();
    if (!storage->posIds.empty())
    {
        SCO_LOG("ArticleDatabase", INFO) << "posIdStorage filled with: ";
        for (const std::shared_ptr<const ArticleInfo>& article : storage->posIds)
        {
            SCO_LOG("ArticleDatabase", INFO) << "posId (" << article->getPosId() << ") article infos barcode ("
                                             << article->getArticleInfo().barcode << ")";
        }
    }
    in.close();
    // The dump runs over the whole store, including articles a caller stored before this load.
    if (m_config.m_searchThroughElementsAtStartup)
    {
        uint64_t found = 0;
        for (const auto& entry : storage->articles)
        {
            // The dump can take long on a large store, so the stop request is asked for each
            // article here as well.
            if (stopRequested && stopRequested())
            {
                return;
            }
            const auto it = storage->articles.find(entry.first);
            if (it == storage->articles.end())
            {
                SCO_LOG("ArticleDatabase", ERROR) << "Couldn't find articleInfo with ean: " << entry.first;
                continue;
            }
            const ArticleInfo& article = *it->second;
            std::string flagText;
            if (!article.getFlags().empty())
            {
                flagText = ", flags:";
                for (ArticleInfo_t::FlagTypes flag : article.getFlags())
                {
                    // Flags print as their numeric values in set order; BUNCH and WEIGHT_PRICED
                    // give ", flags:, 2, 10".
                    flagText += ", " + std::to_string(static_cast<int>(flag));
                }
            }
            SCO_LOG("ArticleDatabase", TRACE) << "(" << ++found << ") Found article with ean: " << entry.first
                                              << ", name: " << article.getDescription()
                                              << ", price: " << article.getPrice() << flagText;
        }
    }
}

} // namespace sco
} // namespace zarn
