/*
 * Checks writeFileSafely from the outside. A write must replace the whole content and leave no
 * file named as the target plus ".tmp". A failed write must leave the old file or directory as it
 * was and be logged once, as a warning. Existing modes and symlinks must be kept. The
 * control-character and UTF-8 helpers are checked against tables of byte strings. Each file test
 * makes its own randomly named folder under the system temp directory and removes it at the end;
 * cases that need a read-only file are skipped for effective uid 0.
 */
#include "LibUtilities/Source/SafeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;

// Opens the file in binary mode and copies it through rdbuf, so the bytes come back exactly as
// stored, with no newline translation.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SafeFileTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile)
{
    // unique_path replaces each % with a random hex digit, so runs of this test in parallel get
    // separate folders.
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("sco-safe-%%%%-%%%%");
    fs::create_directories(folder);
    const fs::path file = folder / "record.txt";
    ASSERT_TRUE(writeFileSafely(file.string(), "first\n"));
    ASSERT_TRUE(writeFileSafely(file.string(), "second"));
    EXPECT_EQ("second", contentOf(file));
    // Only the name the test can see is checked: a temporary file under the target's name plus
    // ".tmp" must be gone after a successful write.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A file that cannot be replaced keeps its content.
    fs::create_directories(folder / "taken");
    // A directory cannot be replaced by a file, so the call must return false and leave the
    // directory and no temporary file behind.
    EXPECT_FALSE(writeFileSafely((folder / "taken").string(), "x"));
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_FALSE(fs::exists((folder / "taken").string() + ".tmp"));
    EXPECT_FALSE(writeFileSafely((folder / "missing" / "x.txt").string(), "x"));
    fs::remove_all(folder);
}

// A refused file is told once, as a warning: a directory in its place (as
// root may write a read-only file), and a read-only file for other users.
TEST(SafeFileTest, ARefusedFileIsToldOnceAsAWarning)
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("sco-safe-%%%%-%%%%");
    fs::create_directories(folder / "taken");
    const fs::path readOnly = folder / "record.txt";
    std::ofstream(readOnly.string()) << "old";
    // 0444 takes write permission from the owner too, so only a process running as root could
    // still write the file.
    ASSERT_EQ(0, ::chmod(readOnly.c_str(), 0444));
    const struct
    {
        fs::path path;
        const char* told;
    } cases[] = {
        {folder / "taken", " is no regular file"},
        {readOnly, " may not be written"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.string());
        if (c.path == readOnly && ::geteuid() == 0)
        {
            continue; // root may write any file
        }
        // Collects every log line written while it is in scope. Lines are then filtered by the
        // path, so exactly one line may name the file, and it must be a WARN line carrying the
        // expected reason.
        test::ScopedLogDirectory logs(Logger::TRACE);
        EXPECT_FALSE(writeFileSafely(c.path.string(), "new"));
        std::vector<std::string> told;
        for (const std::string& line : test::ScopedLogDirectory::splitLines(logs.text()))
        {
            if (line.find(c.path.string()) != std::string::npos)
            {
                told.push_back(line);
            }
        }
        ASSERT_EQ(1u, told.size()) << logs.text();
        EXPECT_NE(std::string::npos, told[0].find(" WARN ")) << told[0];
        EXPECT_NE(std::string::npos, told[0].find(c.told)) << told[0];
    }
    fs::remove_all(folder);
}

// An existing file keeps its mode, a link stays a link and its file is
// replaced, a temporary file left behind is neither followed nor kept, and a
// file that may not be written stays as it is.
TEST(SafeFileTest, KeepsModesAndLinksAndLeavesReadOnlyFilesAlone)
{
    // umask can only be read by setting it, so it is set to 022 and put back at once. The saved
    // mask predicts a new file's mode: with mask 022, 0666 & ~022 gives 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const struct
    {
        const char* name;
        mode_t mode; // 0: no file yet
        bool throughLink;
        bool leftTemporary;
        bool written;
    } cases[] = {
        {"new file", 0, false, false, true},
        {"file of mode 0640", 0640, false, false, true},
        {"file of mode 0600 named by a link", 0600, true, false, true},
        {"temporary file left as a link", 0644, false, true, true},
        {"read-only file", 0444, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.written && ::geteuid() == 0)
        {
            continue; // root may write any file
        }
        const fs::path folder = fs::temp_directory_path() / fs::unique_path("sco-safe-%%%%-%%%%");
        fs::create_directories(folder / "real");
        fs::create_directories(folder / "links");
        const fs::path file = folder / "real" / "record.txt";
        const fs::path other = folder / "other.txt";
        std::ofstream(other.string()) << "other";
        if (c.mode != 0)
        {
            std::ofstream(file.string()) << "old";
            ASSERT_EQ(0, ::chmod(file.c_str(), c.mode));
        }
        if (c.leftTemporary)
        {
            fs::create_symlink(other, file.string() + ".tmp");
        }
        // In the link case, links/record.txt points to real/record.txt. The write goes through the
        // link, the real file must change, and the link must stay a link.
        const fs::path named = c.throughLink ? folder / "links" / "record.txt" : file;
        if (c.throughLink)
        {
            fs::create_symlink(file, named);
        }

        EXPECT_EQ(c.written, writeFileSafely(named.string(), "new"));

        EXPECT_EQ(c.written ? "new" : "old", contentOf(file));
        EXPECT_EQ("other", contentOf(other));
        EXPECT_EQ(c.throughLink, fs::is_symlink(named));
        struct stat info{};
        ASSERT_EQ(0, ::stat(named.c_str(), &info));
        // stat follows the link, so the link case checks the real file's mode, 0600. A new file is
        // expected to get 0666 less the umask.
        EXPECT_EQ(c.mode != 0 ? c.mode : 0666 & ~mask, info.st_mode & 07777);
        // Afterwards each folder may hold only record.txt: no temporary file, and the stale ".tmp"
        // link of the fourth case is gone too.
        for (const fs::path& inFolder : {folder / "real", folder / "links"})
        {
            for (const fs::directory_entry& entry : fs::directory_iterator(inFolder))
            {
                EXPECT_EQ("record.txt", entry.path().filename().string());
            }
        }
        fs::remove_all(folder);
    }
}

TEST(ControlCharacterTest, BytesBelowSpaceAndDeleteOnly)
{
    // Bytes of a multi-byte sequence and '~' are not control characters; only bytes below space
    // and 0x7f are.
    EXPECT_FALSE(hasControlCharacter("7310865004703 name-\xc3\xa4 ~"));
    for (const char c : {'\0', '\t', '\n', '\r', '\x1b', '\x1f', '\x7f'})
    {
        EXPECT_TRUE(hasControlCharacter(std::string("ab") + c + "cd")) << static_cast<int>(c);
    }
}

// The UTF-8 variant also flags the C1 code points and the two separators named in the test. A
// sequence cut at the end is not flagged here, because judging validity is left to isValidUtf8.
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

// Validity here means more than well-placed bytes: overlong forms, surrogates, code points above
// U+10FFFF, bytes that cannot start a sequence, and cut sequences are all refused. An empty string
// is valid.
TEST(ControlCharacterTest, OnlyWellFormedUtf8IsValid)
{
    const struct
    {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"ASCII", "R4711", true},
        {"two, three and four bytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"empty", "", true},
        {"raw C1 byte", "R\x85", false},
        {"raw CSI byte", "\x9b[2J", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong C1", "\xe0\x82\x85", false},
        {"overlong NUL in four bytes", "\xf0\x80\x80\x80", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"no lead byte", "\xf8\x88\x80\x80\x80", false},
        {"cut at the end", "R\xe2\x80", false},
        {"lead without continuation", "\xc3R", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.valid, isValidUtf8(c.text)) << c.name;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
