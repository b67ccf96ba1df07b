/*
 * Times the closing database transaction of an installation and the rollback of a first
 * installation, each against a bare equivalent. A fixture creates a temporary folder with a
 * prepared client database, a byte copy of it and a small game folder, so both sides of the
 * recording start from the same rows. Each iteration builds a new fixture, because the work
 * changes the database or deletes the folder. The fixture also resets the process-wide
 * InstalledProducts object when it is built and destroyed. Both benchmarks keep a queue for game
 * data events registered while they run and empty it after each iteration.
 */
#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/RollbackGameSyncTask.h"
#include "client_core/tasks/internals/InstallationRecord.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/ProductContents.h"
#include "content_system_base/InstallFileAttributes.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/AutoPtr.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// An installation ends in one transaction that records the product, its play tasks, its state and
// every file with its chunk hashes; a deleted first installation is rolled back by removing the
// game's folder. The first against the same rows inserted through SQLite's own interface in one
// transaction (both including opening their connection), the second against `rm -rf` of a copy
// of the same folder.
namespace {

using namespace tolvan;

// The same files reach the task as ProductContents and the SQLite side as plain strings, so both
// store 50,000 file rows with one chunk row each.
constexpr int productTasksBenchFileCount = 50000;
constexpr int productTasksBenchRollbackFiles = 20000;
// The same number is written out in the SQL texts, the mini-manifest, the name of the .info file
// and the release key qov_999999001; a change here has to be made there too.
const fundamentals::ProductId productTasksBenchProduct("999999001");
const fundamentals::language::Language productTasksBenchLanguage("en-US");

// Accepts the success codes of exec, prepare and step alike. The message describes the latest call
// on the handle, so nothing may come between that call and this check.
void productTasksCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// The text is run as it stands, without parameters, so values put into it must need no quoting.
// The callers here pass fixed texts and constants.
void productTasksExec(sqlite3* handle, const std::string& sql)
{
    productTasksCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
}

double productTasksSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Names three play tasks, the first of them primary, which recordThroughSqlite inserts by hand
// under the same labels. The paths "game" and "editor" are files that the fixture creates.
std::string productTasksMiniManifest()
{
    return R"({"gameId": 999999001, "rootGameId": 999999001, "name": "Bench Game", "language": "English", )"
           R"("playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", )"
           R"("path": "game"}, {"type": "FileTask", "category": "tool", "name": "Editor", "path": "editor"}, )"
           R"({"type": "URLTask", "category": "document", "name": "Manual", "link": "https://example.invalid/m"}]})";
}

// A storage folder with a main database that holds what the install job prepared, a copy of it
// for the bare SQLite side, and a game folder with the mini-manifest; removed at the end.
class ProductTasksBenchFolder {
public:
    // The order matters: the database is completed first, then copied, so that the copy holds the
    // same prepared rows; the game folder is filled last.
    ProductTasksBenchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // afterwards pattern holds the name of the folder it made.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-tasks-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        // The object outlives a single fixture, while the database is new each time, so what it
        // learned from an earlier one must go.
        product_management::InstalledProducts::Instance().resetForTesting();
        {
            product_storage::tolvan_db::TolvanDb db("bench prepare");
            // The same state that recordThroughTask starts from: nothing installed yet, with an
            // installation under way.
            db.session() << product_modification::ProductState(productTasksBenchProduct,
                                                               product_modification::ProductInstallationState::None,
                                                               product_modification::ProductOperationState::Installing);
            db.session() << product_management::ProductSettings(fundamentals::GameReleaseKey(productTasksBenchProduct));
            db.release();
        }
        sqlite3* handle = open(product_storage::tolvan_db::tolvanDatabasePathFileName());
        // The language id is looked up by code instead of being assumed. Build 5117 is also the
        // one named in the target and the contents.
        productTasksExec(handle, "INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 999999001, "
                                 "5117, id FROM Languages WHERE code = 'en-US';");
        // Closed before the copy, which takes the database file alone and would miss changes still
        // held in a journal or log beside it.
        sqlite3_close(handle);
        std::filesystem::copy_file(product_storage::tolvan_db::tolvanDatabasePathFileName(), rawPath());
        std::filesystem::create_directories(gamePath() + "/Contents/Resources");
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete for whoever reads it next.
        std::ofstream(gamePath() + "/Contents/Resources/qovgame-999999001.info") << productTasksMiniManifest();
        // The play tasks name files that exist.
        std::ofstream(gamePath() + "/game") << "game";
        std::ofstream(gamePath() + "/editor") << "editor";
    }
    ~ProductTasksBenchFolder()
    {
        // Reset before the folder goes, so that the shared object does not carry this database's
        // products into the next fixture.
        product_management::InstalledProducts::Instance().resetForTesting();
        std::filesystem::remove_all(m_folder);
    }
    // A copy would remove the same folder a second time in its destructor.
    ProductTasksBenchFolder(const ProductTasksBenchFolder&) = delete;
    ProductTasksBenchFolder& operator=(const ProductTasksBenchFolder&) = delete;

    std::string rawPath() const { return (m_folder / "raw.db").string(); }
    // The name contains a space, which is why the rm command puts its path in quotes.
    std::string gamePath() const { return (m_folder / "Games" / "Bench Game").string(); }
    const std::filesystem::path& folder() const { return m_folder; }

    // The caller owns the handle and has to close it. Foreign key enforcement is a setting of the
    // connection and not of the file, so it is switched on at each opening.
    static sqlite3* open(const std::string& path)
    {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        productTasksExec(handle, "PRAGMA foreign_keys = ON");
        return handle;
    }

private:
    std::filesystem::path m_folder;
};

// The SQLite side binds pointers into these strings without copying them, so the vector that holds
// them must stay unchanged while the rows are inserted.
struct ProductTasksBenchFile {
    std::string path;
    std::string md5;
    std::string chunkMd5;
    std::string compressedMd5;
};

std::vector<ProductTasksBenchFile> productTasksBenchFiles()
{
    std::vector<ProductTasksBenchFile> files;
    files.reserve(productTasksBenchFileCount);
    for (int index = 0; index < productTasksBenchFileCount; ++index) {
        // Dividing by 500 gives 100 folders of 500 files. Index 1234 becomes
        // data/folder2/file1234.bin with hashes ending in 4d2, 4d3 and 4d4. Within one field no
        // value repeats, though a file's chunkMd5 equals the md5 of the next file.
        files.push_back({fmt::format("data/folder{}/file{}.bin", index / 500, index), fmt::format("{:032x}", index),
                         fmt::format("{:032x}", index + 1), fmt::format("{:032x}", index + 2)});
    }
    return files;
}

content_system::ProductContents productTasksContents(const std::vector<ProductTasksBenchFile>& files)
{
    content_system::ProductContents contents(productTasksBenchProduct, 2, std::uint64_t{5117},
                                             productTasksBenchLanguage, "");
    for (const ProductTasksBenchFile& file : files) {
        auto entry = std::make_unique<content_system_base::GameFile>(file.path, file.md5, fundamentals::nullOpt,
                                                                     fundamentals::nullOpt,
                                                                     content_system_base::toInstallFileAttributes(0));
        // One chunk per file, with the same sizes and zero offsets that recordThroughSqlite binds,
        // so both sides store equal values. It is added before the entry is moved into the
        // contents, after which entry is empty.
        entry->addChunk(file.compressedMd5, file.compressedMd5, 700000, file.chunkMd5, 1048576, 0, 0);
        contents.addBaseContent(std::move(entry));
    }
    return contents;
}

// Everything the record refers to is built before the clock starts, so the result covers
// recordInstallation alone.
double recordThroughTask(const ProductTasksBenchFolder& folder, const content_system::ProductContents& contents)
{
    const offline_products::MiniManifestContents miniManifest(folder.gamePath(), productTasksBenchProduct, true);
    const product_management::ProductModificationTarget target(
        product_management::ProductBuildIdentification(productTasksBenchProduct, 5117ULL, {}, productTasksBenchLanguage,
                                                       fundamentals::nullOpt, fundamentals::nullOpt),
        folder.gamePath());
    const product_management::ProductSettings settings{fundamentals::GameReleaseKey(productTasksBenchProduct)};
    const product_management::ProductConfiguration configuration(productTasksBenchProduct);
    product_modification::ProductState state(productTasksBenchProduct,
                                             product_modification::ProductInstallationState::None,
                                             product_modification::ProductOperationState::Installing);
    // The recording takes this lock as an argument. It is held until the function returns, and the
    // time is read before it is released.
    const auto lock = product_management::ProductLocker::Instance().lock(productTasksBenchProduct, "bench");
    const auto start = std::chrono::steady_clock::now();
    task::internals::recordInstallation(task::internals::InstallationRecord{productTasksBenchProduct, miniManifest,
                                                                            target, 2, settings, configuration,
                                                                            contents, false},
                                        state, lock);
    return productTasksSeconds(start);
}

// Works on the fixture's copy, so it does not meet the rows that the task wrote. The clock runs
// from before the opening until after the closing of the connection.
double recordThroughSqlite(const ProductTasksBenchFolder& folder, const std::vector<ProductTasksBenchFile>& files)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = ProductTasksBenchFolder::open(folder.rawPath());
    // IMMEDIATE takes the write lock at once instead of at the first statement that writes.
    productTasksExec(handle, "BEGIN IMMEDIATE");
    productTasksExec(handle, "UPDATE Products SET name = 'Bench Game' WHERE id = 999999001");
    // The types have to exist before the play tasks, whose inserts look up their typeId by name.
    // IGNORE passes over a type that is already there.
    productTasksExec(handle, "INSERT OR IGNORE INTO PlayTaskTypes (type) VALUES ('FileTask'), ('URLTask')");
    const std::vector<std::pair<std::string, std::string>> playTasks{
        {"FileTask", "Play"}, {"FileTask", "Editor"}, {"URLTask", "Manual"}};
    for (std::size_t order = 0; order < playTasks.size(); ++order) {
        // For order 0 this inserts the primary FileTask; the other two get isPrimary 0. A SELECT
        // that finds no type would insert no row.
        productTasksExec(handle, fmt::format("INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, "
                                             "isPrimary) SELECT 'qov_999999001', NULL, {}, id, {} FROM PlayTaskTypes "
                                             "WHERE type = '{}'",
                                             order, order == 0 ? 1 : 0, playTasks[order].first));
        // last_insert_rowid() refers to the play task inserted just before, so no other insert may
        // come between the two.
        productTasksExec(handle, fmt::format("INSERT INTO PlayTaskLaunchParameters (playTaskId, executablePath, label) "
                                             "VALUES (last_insert_rowid(), 'game', '{}')",
                                             playTasks[order].second));
    }
    productTasksExec(handle, "INSERT INTO InstalledProducts (productId) VALUES (999999001)");
    productTasksExec(handle, "INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                             "installationId, buildId, installationDate) SELECT 999999001, 2, id, '/games/b', 1, 5117, "
                             "'2026-12-17' FROM Languages WHERE code = 'en-US'");
    // Both statements are prepared once and run for each of the 50,000 files, so the SQL is not
    // parsed again per row.
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* chunk = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO GameFiles(installPath, productId, hash, fileAttribute) VALUES (?, ?, ?, ?)",
                       -1, &file, nullptr);
    sqlite3_prepare_v2(handle,
                       "INSERT INTO GameFileChunkHashes(productFileId, compressedMd5, compressedSize, md5, size, "
                       "offsetInDownloadLocation, offsetInInstallLocation) VALUES(?, ?, ?, ?, ?, ?, ?)",
                       -1, &chunk, nullptr);
    for (const ProductTasksBenchFile& entry : files) {
        // SQLITE_STATIC lets SQLite keep the pointer without copying. That holds because entry
        // refers to an element of files, which outlives the step.
        sqlite3_bind_text(file, 1, entry.path.c_str(), static_cast<int>(entry.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(file, 2, 999999001);
        sqlite3_bind_text(file, 3, entry.md5.c_str(), static_cast<int>(entry.md5.size()), SQLITE_STATIC);
        sqlite3_bind_int(file, 4, 0);
        productTasksCheck(handle, sqlite3_step(file));
        sqlite3_reset(file);
        // Links the chunk to its file row. It must be read before the chunk is inserted, as that
        // insert changes the last row id.
        sqlite3_bind_int64(chunk, 1, sqlite3_last_insert_rowid(handle));
        // A length of -1 makes SQLite read up to the terminating zero.
        sqlite3_bind_text(chunk, 2, entry.compressedMd5.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(chunk, 3, 700000);
        sqlite3_bind_text(chunk, 4, entry.chunkMd5.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(chunk, 5, 1048576);
        sqlite3_bind_int64(chunk, 6, 0);
        sqlite3_bind_int64(chunk, 7, 0);
        productTasksCheck(handle, sqlite3_step(chunk));
        sqlite3_reset(chunk);
    }
    // The statements have to be finalized before sqlite3_close, which refuses to close a
    // connection that still has some.
    sqlite3_finalize(file);
    sqlite3_finalize(chunk);
    // Replaces the state row that came with the copied database, where a plain INSERT would meet
    // the existing product.
    productTasksExec(handle, "INSERT OR REPLACE INTO ProductStates (productId, installation, operation) VALUES "
                             "(999999001, 3, 0)");
    productTasksExec(handle, "COMMIT");
    sqlite3_close(handle);
    return productTasksSeconds(start);
}

void installTaskFinalTransaction(benchmark::State& state)
{
    // Declared before the loop so that the queue stays registered across all iterations.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    // Built once and only read afterwards, so making the 50,000 entries is kept out of both
    // timings.
    const auto files = productTasksBenchFiles();
    const auto contents = productTasksContents(files);
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        // Both sides insert rows for the same product, so each iteration needs a database without
        // those of the one before.
        const ProductTasksBenchFolder folder;
        ours += recordThroughTask(folder, contents);
        raw += recordThroughSqlite(folder, files);
        // The zero timeout makes this end as soon as the queue is empty, and events do not pile up
        // over the iterations.
        while (gameData.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
    }
    state.counters["task_s"] = ours / static_cast<double>(state.iterations());
    state.counters["sqlite_s"] = raw / static_cast<double>(state.iterations());
    // Above 1 means that the task took longer than the bare inserts.
    state.counters["task/sqlite"] = ours / raw;
}
// Wall-clock time is reported, as time spent waiting for the disk would not show in processor
// time. It includes building the fixture, which the counters leave out.
BENCHMARK(installTaskFinalTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 20,000 files in 200 folders, and a few links to a folder outside that must survive.
void makeRollbackTree(const std::filesystem::path& root, const std::filesystem::path& outside)
{
    for (int index = 0; index < productTasksBenchRollbackFiles; ++index) {
        const auto folder = root / fmt::format("data{}", index / 100);
        // True for the first file of each hundred, so the folder exists before anything is written
        // into it. File 12345 goes to data123.
        if (index % 100 == 0) {
            std::filesystem::create_directories(folder);
        }
        std::ofstream(folder / fmt::format("file{}.bin", index)) << index;
    }
    // Puts one link into each of data0 to data3, which exist by now. A removal that followed a
    // link would delete the contents of outside.
    for (int link = 0; link < 4; ++link) {
        std::filesystem::create_directory_symlink(outside, root / fmt::format("data{}", link) / "linked");
    }
}

void rollbackRemovingAFirstInstallation(benchmark::State& state)
{
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        // Building the fixture and the two trees is kept out of the reported time.
        state.PauseTiming();
        const ProductTasksBenchFolder folder;
        const auto outside = folder.folder() / "outside";
        std::filesystem::create_directories(outside);
        // The file that shows afterwards whether a link was followed.
        std::ofstream(outside / "keep") << "keep";
        const auto game = std::filesystem::path(folder.gamePath());
        const auto copy = folder.folder() / "Copy" / "Bench Game";
        makeRollbackTree(game, outside);
        makeRollbackTree(copy, outside);
        state.ResumeTiming();

        // Started before the task is constructed, so its construction counts as well.
        auto start = std::chrono::steady_clock::now();
        // The AutoPtr takes over the new task's reference and releases it at the end of the
        // iteration. doWork is called directly, so the removal runs on this thread and is finished
        // when the call returns.
        Poco::AutoPtr<TolvanClient::RollbackGameSyncTask> task(new TolvanClient::RollbackGameSyncTask(
            productTasksBenchProduct, game.string(), tolvan::product_management::GameFileWriter::Install));
        task->doWork();
        ours += productTasksSeconds(start);
        start = std::chrono::steady_clock::now();
        // The time includes starting a shell and rm, as std::system returns only once the command
        // has ended. The quotes keep the path with its space in one piece.
        if (std::system(fmt::format("rm -rf '{}'", copy.string()).c_str()) != 0) {
            state.SkipWithError("rm -rf failed");
        }
        raw += productTasksSeconds(start);
        // Checked after both removals, so the surviving file speaks for rm as well as for the
        // task.
        if (std::filesystem::exists(game) || !std::filesystem::exists(outside / "keep")) {
            state.SkipWithError("the rollback left the folder or followed a link");
        }
        while (gameData.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
    }
    state.counters["task_s"] = ours / static_cast<double>(state.iterations());
    state.counters["rm_s"] = raw / static_cast<double>(state.iterations());
    // Above 1 means that the rollback took longer than rm.
    state.counters["task/rm"] = ours / raw;
}
BENCHMARK(rollbackRemovingAFirstInstallation)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
