/*
 * Gives each test its own directory under /tmp, with log/ and dat/ subfolders, and points the
 * Logger's base path there. It offers file helpers and raw SQLite reads that bypass the library
 * under test. Every log read flushes the Logger first, so lines written so far are in log/log.txt.
 * The destructor restores the report level and log path saved at construction and deletes the
 * directory.
 */
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

// A temporary folder for database files with the main log in its log/ folder
// at TRACE level; removed again, with the logger's settings put back, at the end.
class SqlTestFolder
{
public:
    // The logger settings are saved before the constructor changes them, so the destructor can put
    // them back.
    SqlTestFolder() : m_level(Logger::getReportLevel()), m_logBase(Logger::getLogBaseDirPath())
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/sco-sql-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_root = made;
        boost::filesystem::create_directories(m_root + "/log");
        boost::filesystem::create_directories(m_root + "/dat");
        // Flushing before the switch sends pending lines to the previous log location.
        Logger::flush();
        Logger::setLogBaseDirPath(m_root + "/log");
        // TRACE lets every level reach the file, so tests can look for trace and debug lines.
        Logger::setReportLevel(Logger::TRACE);
    }

    ~SqlTestFolder()
    {
        Logger::flush();
        Logger::setReportLevel(m_level);
        Logger::setLogBaseDirPath(m_logBase);
        // The error_code overload of remove_all does not throw, which keeps the destructor from
        // throwing.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }

    // A copy would restore the logger and remove the folder a second time.
    SqlTestFolder(const SqlTestFolder&) = delete;
    SqlTestFolder& operator=(const SqlTestFolder&) = delete;

    const std::string& root() const { return m_root; }
    // A database path with a folder and ".db", as the stations use them.
    std::string db(const std::string& name = "weights") const { return m_root + "/dat/" + name + ".db"; }
    std::string dat() const { return m_root + "/dat"; }

    std::string log() const
    {
        Logger::flush();
        // If the file does not exist, the stream fails and the result is an empty string.
        return read(m_root + "/log/log.txt");
    }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    size_t logCount(const std::string& text) const
    {
        const std::string all = log();
        size_t count = 0;
        // The search resumes one character after each match, so overlapping matches count: "aa" in
        // "aaa" counts 2.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        {
            ++count;
        }
        return count;
    }
    void clearLog() const
    {
        Logger::flush();
        // Truncates the log file to zero length.
        write(m_root + "/log/log.txt", "");
    }

    static void write(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Overwrites bytes inside an existing file.
    static void overwrite(const std::string& path, long offset, const std::string& bytes)
    {
        // Opened for reading and writing without trunc, so the bytes outside the written range are
        // kept; a missing file is not created.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(offset);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> datEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : boost::filesystem::directory_iterator(dat()))
        {
            names.push_back(entry.path().filename().string());
        }
        // Sorted because directory iteration order is not specified.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Independent of the layer under test: runs a statement with SQLite
    // itself and gives the integer of the first row (-1 on failure).
    static long long rawInt(const std::string& path, const std::string& sql)
    {
        sqlite3* db = nullptr;
        long long value = -1;
        // The open uses READWRITE without CREATE, so a missing file fails and -1 is returned
        // instead of an empty database being made.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
            {
                value = sqlite3_column_int64(statement, 0);
            }
            // sqlite3_finalize and sqlite3_close accept null, so cleanup runs whether or not open
            // and prepare succeeded.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    static std::string rawText(const std::string& path, const std::string& sql)
    {
        sqlite3* db = nullptr;
        // The value is "<failed>" when open, prepare or the first step fails, and "<null>" when
        // the cell is NULL.
        std::string value = "<failed>";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
            {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                value = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    static bool rawExec(const std::string& path, const std::string& sql)
    {
        sqlite3* db = nullptr;
        // Unlike the reads above, sqlite3_open creates a missing file. The handle is closed
        // whether or not the open succeeded.
        bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

private:
    Logger::Level m_level;
    std::string m_logBase;
    std::string m_root;
};

} // namespace test
} // namespace sco
} // namespace zarn
