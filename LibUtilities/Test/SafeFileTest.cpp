#include "LibUtilities/Source/SafeFile.h"

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SafeFileTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile)
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("sco-safe-%%%%-%%%%");
    fs::create_directories(folder);
    const fs::path file = folder / "record.txt";
    ASSERT_TRUE(writeFileSafely(file.string(), "first\n"));
    ASSERT_TRUE(writeFileSafely(file.string(), "second"));
    EXPECT_EQ("second", contentOf(file));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A file that cannot be replaced keeps its content.
    fs::create_directories(folder / "taken");
    EXPECT_FALSE(writeFileSafely((folder / "taken").string(), "x"));
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_FALSE(fs::exists((folder / "taken").string() + ".tmp"));
    EXPECT_FALSE(writeFileSafely((folder / "missing" / "x.txt").string(), "x"));
    fs::remove_all(folder);
}

TEST(ControlCharacterTest, BytesBelowSpaceAndDeleteOnly)
{
    EXPECT_FALSE(hasControlCharacter("7310865004703 name-\xc3\xa4 ~"));
    for (const char c : {'\0', '\t', '\n', '\r', '\x1b', '\x1f', '\x7f'})
    {
        EXPECT_TRUE(hasControlCharacter(std::string("ab") + c + "cd")) << static_cast<int>(c);
    }
}

TEST(ControlCharacterTest, Utf8TextAlsoRefusesC1AndTheSeparators)
{
    const struct
    {
        std::string text;
        bool control;
    } cases[] = {
        {"R4711 name-\xc3\xa4 \xe2\x82\xac", false}, // ä and the euro sign pass
        {"R\x01", true},
        {"R\x7f", true},
        {"R\xc2\x80", true},
        {"R\xc2\x9f", true},
        {"R\xc2\xa0", false}, // no-break space
        {"R\xe2\x80\xa8", true},
        {"R\xe2\x80\xa9", true},
        {"R\xe2\x80\xaa", false},
        {"R\xc2", false}, // cut sequence at the end
        {"R\xe2\x80", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.control, hasControlCharacterInUtf8(c.text)) << c.text;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
