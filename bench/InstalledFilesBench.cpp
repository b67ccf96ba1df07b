/*
 * Generates one set of file records and times four steps on it: writing through the store, writing
 * through SQLite, then reading back each way. The same vector feeds both sides, converted to
 * ProductContents for the store and bound directly for SQLite. An InstalledBenchFolder has to
 * exist before any of these steps, since it prepares the main database the store uses and the copy
 * the bare side uses. Each read depends on the write before it in the same folder. The step
 * functions return seconds, which the benchmark adds up and turns into rates.
 */
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/MainDatabaseTest.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Installing a game records every file and chunk hash in the main database, and every update,
// repair and uninstallation reads that record back: the record of a 100,000-file build with two
// chunks per file, written and read through the installed-files store, beside the same rows
// inserted and selected through SQLite's own interface in one transaction. Both sides' times
// include opening and closing their connection, as the store's calls open their own.
namespace {

using namespace tolvan;

constexpr int installedFilesBenchFiles = 100000;
constexpr std::uint64_t installedFilesBenchProduct = 100;
// One row for the file and one for each of its two chunks: 100,000 * 3 = 300,000 rows.
constexpr int installedFilesBenchRows = installedFilesBenchFiles * 3;

struct InstalledBenchChunk {
    std::string compressedMd5;
    std::uint64_t compressedSize;
    std::string md5;
    std::uint64_t size;
    std::uint64_t offsetInDownloadLocation;
    std::uint64_t offsetInInstallLocation;
};

struct InstalledBenchFile {
    std::string path;
    std::string md5;
    int attributes;
    std::vector<InstalledBenchChunk> chunks;
};

// Builds the records from the index alone, so every run has the same data. Index 2500 gives
// data/folder2/file2500.bin, with 1,000 files to a folder, and attributes alternate between 0 and
// 1.
std::vector<InstalledBenchFile> installedBenchFiles()
{
    std::vector<InstalledBenchFile> files;
    files.reserve(installedFilesBenchFiles);
    for (int index = 0; index < installedFilesBenchFiles; ++index) {
        InstalledBenchFile file{
            fmt::format("data/folder{}/file{}.bin", index / 1000, index), fmt::format("{:032x}", index), index % 2, {}};
        for (std::uint64_t chunk = 0; chunk < 2; ++chunk) {
            // The hashes are made-up 32-digit hex texts, not digests of anything. The two halves
            // swap places between the compressed and the plain hash: for index 5 and chunk 1 the
            // first ends its halves in 5 and 1, the second in 1 and 5. Offsets follow on from the
            // sizes, so chunk 1 starts at 700000 in the download and at 1048576 in the installed
            // file.
            file.chunks.push_back({fmt::format("{:016x}{:016x}", index, chunk), 700000,
                                   fmt::format("{:016x}{:016x}", chunk, index), 1048576, chunk * 700000,
                                   chunk * 1048576});
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Converts the records to the form the store takes. The product 100, the 2, the build 555 and
// en-US are the values InstalledBenchFolder inserts for the installed product, so change them in
// both places together.
content_system::ProductContents installedBenchContents(const std::vector<InstalledBenchFile>& files)
{
    content_system::ProductContents contents(fundamentals::ProductId(installedFilesBenchProduct), 2, std::uint64_t{555},
                                             fundamentals::language::Language("en-US"), "");
    for (const InstalledBenchFile& file : files) {
        auto entry = std::make_unique<content_system_base::GameFile>(
            file.path, file.md5, fundamentals::nullOpt, fundamentals::nullOpt,
            content_system_base::toInstallFileAttributes(static_cast<std::uint8_t>(file.attributes)));
        for (const InstalledBenchChunk& chunk : file.chunks) {
            entry->addChunk(chunk.compressedMd5, chunk.compressedMd5, chunk.compressedSize, chunk.md5, chunk.size,
                            chunk.offsetInDownloadLocation, chunk.offsetInInstallLocation);
        }
        // The contents take ownership of the entry, so its chunks are added before this call.
        contents.addBaseContent(std::move(entry));
    }
    return contents;
}

// Accepts the success codes of both sqlite3_exec (OK) and sqlite3_step (ROW or DONE), so one check
// serves either call. The exception copies the message, which SQLite may overwrite at the next
// call on the handle.
void installedBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// Runs all statements of a semicolon-separated text in order and stops at the first that fails.
void installedBenchExec(sqlite3* handle, const char* sql)
{
    installedBenchCheck(handle, sqlite3_exec(handle, sql, nullptr, nullptr, nullptr));
}

// A storage folder with a fresh main database holding the installed product's rows, and a copy of
// that file for the bare SQLite runs; removed at the end.
class InstalledBenchFolder {
public:
    InstalledBenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        // By now mkdtemp has put the real folder name into pattern.
        m_folder = pattern;
        // Comes before the first use of tolvanDatabasePathFileName(), which takes no folder and is
        // expected to lead to the database prepared here.
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        sqlite3* handle = open(product_storage::tolvan_db::tolvanDatabasePathFileName());
        // The connection enforces foreign keys, so a row has to be inserted before the rows that
        // refer to it. The language id is looked up by its code; with no en-US row in Languages,
        // those SELECTs would insert nothing and report no error.
        installedBenchExec(handle,
                           "INSERT INTO Products (id) VALUES (100);"
                           "INSERT INTO AvailableLanguages (id, productId, buildId, languageId) SELECT 1, 100, 555, id "
                           "FROM Languages WHERE code = 'en-US';"
                           "INSERT INTO InstalledProducts (productId) VALUES (100);"
                           "INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                           "installationId, buildId) SELECT 100, 2, id, '/games/g', 7, 555 FROM Languages WHERE code "
                           "= 'en-US';");
        // Closed before the copy so that this connection has nothing left open on the file. If the
        // database keeps a write-ahead log, the last close also moves its content into the main
        // file, the only one copied.
        sqlite3_close(handle);
        // Copied before either side writes, so both start from the same tables, indexes and rows.
        std::filesystem::copy_file(product_storage::tolvan_db::tolvanDatabasePathFileName(), rawPath());
    }
    ~InstalledBenchFolder() { std::filesystem::remove_all(m_folder); }
    // The destructor deletes the folder, so a copy of this object would delete it while the other
    // still uses it.
    InstalledBenchFolder(const InstalledBenchFolder&) = delete;
    InstalledBenchFolder& operator=(const InstalledBenchFolder&) = delete;

    std::string rawPath() const { return (m_folder / "raw.db").string(); }

    // Shared by the setup and both bare SQLite runs. The caller owns the handle and closes it with
    // sqlite3_close.
    static sqlite3* open(const std::string& path)
    {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        // SQLite keeps this setting per connection and ignores a change inside a transaction, so
        // it is made at every open, before any BEGIN.
        installedBenchExec(handle, "PRAGMA foreign_keys = ON");
        return handle;
    }

private:
    std::filesystem::path m_folder;
};

double installedBenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the opening of the database, the whole write and the release; the contents are converted
// beforehand and cost nothing here.
double writeThroughStore(const content_system::ProductContents& contents)
{
    const auto start = std::chrono::steady_clock::now();
    product_storage::tolvan_db::TolvanDb db("installed files bench");
    content_system::serializeInstalledFiles(contents, db);
    db.release();
    return installedBenchSeconds(start);
}

double writeThroughSqlite(const std::string& path, const std::vector<InstalledBenchFile>& files)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = InstalledBenchFolder::open(path);
    // Without this, each of the 300,000 inserts would be a transaction of its own, and the time
    // would be mostly commits.
    installedBenchExec(handle, "BEGIN");
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* chunk = nullptr;
    // Both statements are compiled once and then reused for every row with new bindings.
    sqlite3_prepare_v2(handle, "INSERT INTO GameFiles(installPath, productId, hash, fileAttribute) VALUES (?, ?, ?, ?)",
                       -1, &file, nullptr);
    sqlite3_prepare_v2(handle,
                       "INSERT INTO GameFileChunkHashes(productFileId, compressedMd5, compressedSize, md5, size, "
                       "offsetInDownloadLocation, offsetInInstallLocation) VALUES(?, ?, ?, ?, ?, ?, ?)",
                       -1, &chunk, nullptr);
    for (const InstalledBenchFile& entry : files) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds
        // because the strings belong to files, which outlives both statements.
        sqlite3_bind_text(file, 1, entry.path.c_str(), static_cast<int>(entry.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(file, 2, installedFilesBenchProduct);
        sqlite3_bind_text(file, 3, entry.md5.c_str(), static_cast<int>(entry.md5.size()), SQLITE_STATIC);
        sqlite3_bind_int(file, 4, entry.attributes);
        installedBenchCheck(handle, sqlite3_step(file));
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(file);
        // Read right after the file's insert, since the chunk inserts below change the last row
        // id. Every chunk of this file refers to it.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(handle);
        for (const InstalledBenchChunk& piece : entry.chunks) {
            sqlite3_bind_int64(chunk, 1, id);
            sqlite3_bind_text(chunk, 2, piece.compressedMd5.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(chunk, 3, static_cast<sqlite3_int64>(piece.compressedSize));
            sqlite3_bind_text(chunk, 4, piece.md5.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(chunk, 5, static_cast<sqlite3_int64>(piece.size));
            sqlite3_bind_int64(chunk, 6, static_cast<sqlite3_int64>(piece.offsetInDownloadLocation));
            sqlite3_bind_int64(chunk, 7, static_cast<sqlite3_int64>(piece.offsetInInstallLocation));
            installedBenchCheck(handle, sqlite3_step(chunk));
            sqlite3_reset(chunk);
        }
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(file);
    sqlite3_finalize(chunk);
    installedBenchExec(handle, "COMMIT");
    sqlite3_close(handle);
    // Taken after the commit and the close, so both count towards the write.
    const double seconds = installedBenchSeconds(start);
    return seconds;
}

// Returns the seconds and passes the number of files out through the parameter, for the caller to
// check.
double readThroughStore(std::size_t& files)
{
    const fundamentals::AbortSignal abort;
    const auto start = std::chrono::steady_clock::now();
    const auto contents =
        content_system::deserializeInstalledFiles(fundamentals::ProductId(installedFilesBenchProduct), abort,
                                                  content_system::InstalledFilesDeserializationFlags::All);
    // The clock stops before the contents are counted and destroyed, so freeing the record isn't
    // part of the read. readThroughSqlite does the same.
    const double seconds = installedBenchSeconds(start);
    files = contents.baseFilesCount();
    benchmark::DoNotOptimize(contents);
    return seconds;
}

// Copies the text, because SQLite's pointer is valid only until the statement moves on. The column
// must not be NULL; the writer binds a text to every column read this way.
std::string installedBenchText(sqlite3_stmt* statement, int column)
{
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Rebuilds the same nested records with two queries, one for files and one for chunks, merged in a
// single pass instead of running a chunk query per file.
double readThroughSqlite(const std::string& path, std::size_t& count)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = InstalledBenchFolder::open(path);
    // One transaction gives both queries the same view of the database and spares taking the read
    // lock twice.
    installedBenchExec(handle, "BEGIN");
    std::vector<InstalledBenchFile> files;
    std::vector<sqlite3_int64> ids;
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* chunk = nullptr;
    // The order by id is what the merge below relies on.
    sqlite3_prepare_v2(handle,
                       "SELECT id, installPath, hash, fileAttribute FROM GameFiles WHERE productId=? ORDER BY id", -1,
                       &file, nullptr);
    sqlite3_prepare_v2(
        handle,
        "SELECT c.productFileId, c.compressedMd5, c.compressedSize, c.md5, c.size, "
        "c.offsetInDownloadLocation, c.offsetInInstallLocation FROM GameFileChunkHashes c JOIN GameFiles "
        "f ON f.id = c.productFileId WHERE f.productId=? ORDER BY c.productFileId, "
        "c.offsetInInstallLocation",
        -1, &chunk, nullptr);
    sqlite3_bind_int64(file, 1, installedFilesBenchProduct);
    while (sqlite3_step(file) == SQLITE_ROW) {
        // ids and files grow together, so a position in one is the same file in the other.
        ids.push_back(sqlite3_column_int64(file, 0));
        files.push_back({installedBenchText(file, 1), installedBenchText(file, 2), sqlite3_column_int(file, 3), {}});
    }
    sqlite3_bind_int64(chunk, 1, installedFilesBenchProduct);
    std::size_t index = 0;
    while (sqlite3_step(chunk) == SQLITE_ROW) {
        const sqlite3_int64 owner = sqlite3_column_int64(chunk, 0);
        // Both results ascend by file id, so index only moves forward. With ids 1, 2, 3 and chunk
        // owners 1, 1, 3, 3, it stays at 0 for two chunks, then passes file 2, which keeps an
        // empty chunk list, and stops at 2.
        while (index < ids.size() && ids[index] < owner) {
            ++index;
        }
        // Keeps the access below in range should a chunk's owner lie beyond the last file.
        if (index == ids.size()) {
            break;
        }
        files[index].chunks.push_back(
            {installedBenchText(chunk, 1), static_cast<std::uint64_t>(sqlite3_column_int64(chunk, 2)),
             installedBenchText(chunk, 3), static_cast<std::uint64_t>(sqlite3_column_int64(chunk, 4)),
             static_cast<std::uint64_t>(sqlite3_column_int64(chunk, 5)),
             static_cast<std::uint64_t>(sqlite3_column_int64(chunk, 6))});
    }
    sqlite3_finalize(file);
    sqlite3_finalize(chunk);
    installedBenchExec(handle, "COMMIT");
    sqlite3_close(handle);
    const double seconds = installedBenchSeconds(start);
    count = files.size();
    benchmark::DoNotOptimize(files);
    return seconds;
}

void installedFilesWriteAndRead(benchmark::State& state)
{
    // Built once, outside the loop, and only read afterwards, so every round writes identical
    // rows.
    const auto files = installedBenchFiles();
    const auto contents = installedBenchContents(files);
    double storeWrite = 0;
    double rawWrite = 0;
    double storeRead = 0;
    double rawRead = 0;
    {
        // One untimed round first, so that the process's heap has grown to hold a record read
        // back and both sides then read into memory the process already has: the first touch of
        // fresh pages is a cost of the process, not of a read, and would otherwise fall on
        // whichever side runs first.
        const InstalledBenchFolder folder;
        writeThroughStore(contents);
        writeThroughSqlite(folder.rawPath(), files);
        std::size_t warmFiles = 0;
        readThroughStore(warmFiles);
        readThroughSqlite(folder.rawPath(), warmFiles);
    }
    for (auto _ : state) {
        // A new folder each round, so both writes start without file rows from the round before.
        // Its setup falls into the library's own time but not into the counters.
        const InstalledBenchFolder folder;
        storeWrite += writeThroughStore(contents);
        rawWrite += writeThroughSqlite(folder.rawPath(), files);
        std::size_t storeFiles = 0;
        std::size_t rawFiles = 0;
        storeRead += readThroughStore(storeFiles);
        rawRead += readThroughSqlite(folder.rawPath(), rawFiles);
        // Guards against a fast result from an incomplete read. It compares the number of files,
        // not their hashes or chunks.
        if (storeFiles != files.size() || rawFiles != files.size()) {
            state.SkipWithError("files missing");
        }
    }
    // Three iterations make 900,000 rows; a side that took 9 s in total reports 100,000 rows per
    // second.
    const auto rows = installedFilesBenchRows * static_cast<double>(state.iterations());
    state.counters["store_write_rows_per_s"] = rows / storeWrite;
    state.counters["sqlite_write_rows_per_s"] = rows / rawWrite;
    // Rates are inverse to times, so SQLite's time goes on top: 2 s for SQLite and 4 s for the
    // store give 0.5, the store running at half the rate.
    state.counters["write_store/sqlite_rate"] = rawWrite / storeWrite;
    state.counters["store_read_rows_per_s"] = rows / storeRead;
    state.counters["sqlite_read_rows_per_s"] = rows / rawRead;
    state.counters["read_store/sqlite_rate"] = rawRead / storeRead;
}
BENCHMARK(installedFilesWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
