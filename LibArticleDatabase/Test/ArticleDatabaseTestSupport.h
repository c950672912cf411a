/*
 * Header-only helpers, declared inline so each test file can include them. setWeightBarcodeRules
 * sets process-wide Barcode rules, so it has to run before any barcode is normalised. TempFolder
 * gives each fixture its own folder and removes it with all its contents on destruction.
 * articleConfig fills the four ARTICLE_DATABASE keys that the manager reads.
 */
#pragma once

// Shared by the article database tests: a temp folder, a configuration with
// the two paths, and barcode rules with one weight-priced variant.

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibUtilities/Source/Barcode.h"

namespace zarn {
namespace sco {
namespace test {

// "23" + item + a weight field of 4 digits + check digit: 2312345615008 is
// normalised to 2312345600004.
inline void setWeightBarcodeRules()
{
    FakeConfigurationInterface rules;
    const std::string section = "BARCODE_VARIABLE_FIELD_DEFINITIONS";
    rules.set(section, "NBR_OF_COUNTRY_CODES", "1");
    rules.set(section, "1_COUNTRY_CODE", "ADB");
    rules.set(section, "1_WEIGHTING_FACTORS_SPEC_ORDER", "1");
    rules.set(section, "1_NBR_OF_VARIANTS", "1");
    rules.set(section, "1_VARIANT_1", "23IIIIIIWwwwC");
    // Barcode::init takes the rule set first; setCodeDefinition then selects the country code set
    // as "1_COUNTRY_CODE" above.
    Barcode::init(&rules);
    Barcode::setCodeDefinition("ADB");
}

class TempFolder
{
public:
    TempFolder()
        : m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-adb-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(m_dir);
    }
    ~TempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_dir, ignored);
    }
    // Copying is deleted so that two objects never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    boost::filesystem::path path(const std::string& name) const { return m_dir / name; }

private:
    boost::filesystem::path m_dir;
};

inline void writeFile(const boost::filesystem::path& path, const std::string& content)
{
    // Binary and truncating: the file afterwards holds exactly the given bytes, line feeds
    // untranslated.
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream all;
    // Streams the whole buffer; a file that cannot be opened yields an empty string.
    all << in.rdbuf();
    return all.str();
}

// Ages the file so that it counts as quiet for `seconds`.
inline void ageFile(const boost::filesystem::path& path, int seconds)
{
    // Sets the modification time that many seconds before now; for example, 100 makes the file
    // look unchanged for 100 seconds.
    boost::filesystem::last_write_time(path, std::time(nullptr) - seconds);
}

// With the defaults of 0 and 300, no detection interval is given and a written file must be quiet
// for five minutes before it is read.
inline FakeConfigurationInterface articleConfig(const boost::filesystem::path& articles,
                                                const boost::filesystem::path& learned, int detectSec = 0,
                                                int waitSec = 300)
{
    FakeConfigurationInterface config;
    config.set("ARTICLE_DATABASE", "FILE_PATH", articles.string());
    config.set("ARTICLE_DATABASE", "PENDING_ARTICLES_FILE_PATH", learned.string());
    config.set("ARTICLE_DATABASE", "DETECT_FILE_CHANGED_TIMEOUT_SEC", std::to_string(detectSec));
    config.set("ARTICLE_DATABASE", "SECONDS_WAIT_READ_SINCE_LAST_WRITE", std::to_string(waitSec));
    return config;
}

} // namespace test
} // namespace sco
} // namespace zarn
