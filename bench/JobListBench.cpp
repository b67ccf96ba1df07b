/*
 * Times the saving and loading of a generated job queue and sets the results beside two plain
 * SQLite writers. For each queue length, every iteration takes a new temporary folder, points the
 * storage path at it, saves the same list twice, loads it back and then runs the writers on
 * database files of their own. StorageDBSerializer is used through static calls, so its Start
 * comes before the first save and its Shutdown after the last load. The times are summed over the
 * iterations and reported as means and ratios.
 */
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "preferences/StoragePath.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The job queue's file under its saves: 50 and 500 jobs (60 % installations with 5 DLCs, 30 %
// updates with 5 DLCs, 10 % extras downloads with 3 files) in a folder on disk. The store's first
// save, its steady re-save of the same list and its load, against plain sqlite3 writing the same
// rows with prepared statements in one transaction and with every statement committing on its
// own, in the same run. Every side opens and closes its connection once per save.
namespace {

using JobListBenchClock = std::chrono::steady_clock;

// Runs the work once and returns its wall time with fractions of a millisecond. An exception from
// the work passes through to the caller.
double jobListBenchMilliseconds(const std::function<void()>& work)
{
    const auto start = JobListBenchClock::now();
    work();
    return std::chrono::duration<double, std::milli>(JobListBenchClock::now() - start).count();
}

// Builds the queue from the index alone, with the kinds interleaved rather than grouped. Only the
// installation paths depend on the folder, and this function creates none of them.
std::vector<std::shared_ptr<TolvanClient::Job>> jobListBenchJobs(int count, const std::string& folder)
{
    using tolvan::fundamentals::ProductId;
    const tolvan::fundamentals::language::Language english("en-US");
    std::vector<std::shared_ptr<TolvanClient::Job>> jobs;
    for (int index = 0; index < count; ++index) {
        // Job ids start at 1, as they do in the plain writer.
        const auto id = static_cast<std::uint32_t>(index + 1);
        const ProductId product(std::to_string(1'000'000 + index));
        std::set<ProductId> dlcs;
        for (int dlc = 0; dlc < 5; ++dlc) {
            // Steps of ten keep the DLC ids of different jobs apart: job 7 has 2000070 to 2000074
            // and job 8 starts at 2000080.
            dlcs.insert(ProductId(std::to_string(2'000'000 + index * 10 + dlc)));
        }
        // The 1,000,000, 35 and 40 come back as the size and progress values that
        // JobListBenchRawWriter binds.
        const TolvanClient::JobRecentProgressTracker tracker(1'000'000, 0, 0, {35, 0, 0, 40});
        // The last digit of the index picks the kind: 0 to 5 install, 6 to 8 update, 9 downloads
        // extras. A queue of 50 gets 30, 15 and 5 of them.
        const int kind = index % 10;
        if (kind < 6) {
            jobs.push_back(std::make_shared<TolvanClient::InstallProductJob>(TolvanClient::InstallProductJobData(
                id, product, "Game " + std::to_string(index), dlcs, english, true, true, std::string("main"),
                Poco::Path(folder + "/game" + std::to_string(index)),
                tolvan::website_data_legacy::ProductDetails(product, english, std::chrono::system_clock::now()),
                tracker, tolvan::scheduling::ProductOperationPhase::DownloadingFiles)));
        } else if (kind < 9) {
            jobs.push_back(std::make_shared<TolvanClient::UpdateProductJob>(TolvanClient::UpdateProductJobData(
                id, "",
                tolvan::product_management::ProductBuildIdentification(
                    product, 55ULL, dlcs, english, std::string("main"), tolvan::fundamentals::nullOpt),
                tracker, false, tolvan::scheduling::ProductOperationPhase::DownloadingFiles)));
        } else {
            jobs.push_back(std::make_shared<TolvanClient::ExtrasDownloadJob>(TolvanClient::ExtrasDownloadJobData(
                id, product, product, tolvan::client_base::ExtrasId(product, "manual"), "Manual",
                {"file-a", "file-b", "file-c"}, english, tracker, tolvan::scheduling::ProductOperationPhase::None,
                tolvan::fundamentals::GameReleaseKey(product))));
        }
    }
    return jobs;
}

// The plain writer: the same tables and rows through sqlite3's own prepared statements.
class JobListBenchRawWriter {
public:
    explicit JobListBenchRawWriter(const std::string& path, bool oneTransaction)
        : m_path(path), m_oneTransaction(oneTransaction)
    {
    }

    // Does a whole save, from opening the file to closing it, so the caller's time covers the
    // connection too. Existing tables are kept and rows with the same key replaced, so it can run
    // again on the same file.
    void write(int count)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open");
        }
        // The tables are created before the transaction begins, so in both modes these statements
        // commit on their own.
        run(db, "CREATE TABLE IF NOT EXISTS Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex "
                "INT64,operationPhase INTEGER NOT NULL)");
        run(db, "CREATE TABLE IF NOT EXISTS Main(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, "
                "languageCode VARCHAR, selectedBranch VARCHAR, installationPrefix VARCHAR, downloadSize INT64, "
                "downloadProgress INT64, overallDownloadProgress INT64)");
        run(db, "CREATE TABLE IF NOT EXISTS Detail(jobId INT64, item VARCHAR, PRIMARY KEY (jobId,item))");
        // IMMEDIATE takes the write lock at once instead of at the first insert. Without a
        // transaction every step commits by itself: 50 jobs make 50 + 50 + 240 = 340 rows, so 340
        // commits instead of one.
        if (m_oneTransaction) {
            run(db, "BEGIN IMMEDIATE");
        }
        // Preparing looks the table up, so this can't move above the CREATE statements.
        sqlite3_stmt* jobRow = prepare(db, "INSERT OR REPLACE INTO Jobs VALUES (?, ?, ?, ?)");
        sqlite3_stmt* mainRow = prepare(db, "INSERT OR REPLACE INTO Main VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* detailRow = prepare(db, "INSERT OR REPLACE INTO Detail VALUES (?, ?)");
        for (int index = 0; index < count; ++index) {
            sqlite3_bind_int64(jobRow, 1, index + 1);
            // The type and the phase are the same for every row here, whatever kind of job the
            // index stands for.
            sqlite3_bind_int64(jobRow, 2, 3);
            sqlite3_bind_int64(jobRow, 3, index);
            sqlite3_bind_int64(jobRow, 4, 10);
            step(jobRow);
            const std::string name = "Game " + std::to_string(index);
            sqlite3_bind_int64(mainRow, 1, index + 1);
            // SQLITE_TRANSIENT makes SQLite take its own copy of this short-lived string; the
            // literals below live as long as the program and need none.
            sqlite3_bind_text(mainRow, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(mainRow, 3, 1'000'000 + index);
            sqlite3_bind_text(mainRow, 4, "en-US", -1, SQLITE_STATIC);
            sqlite3_bind_text(mainRow, 5, "main", -1, SQLITE_STATIC);
            sqlite3_bind_text(mainRow, 6, "/games/game", -1, SQLITE_STATIC);
            sqlite3_bind_int64(mainRow, 7, 1'000'000);
            sqlite3_bind_int64(mainRow, 8, 35);
            sqlite3_bind_int64(mainRow, 9, 40);
            step(mainRow);
            // Follows jobListBenchJobs: indexes ending in 9 are extras downloads with three files,
            // the others have five DLCs.
            const int details = index % 10 == 9 ? 3 : 5;
            for (int detail = 0; detail < details; ++detail) {
                // Items must differ within a job, since job id and item form the key and a repeat
                // would replace the earlier row.
                const std::string item = std::to_string(2'000'000 + index * 10 + detail);
                sqlite3_bind_int64(detailRow, 1, index + 1);
                sqlite3_bind_text(detailRow, 2, item.c_str(), -1, SQLITE_TRANSIENT);
                step(detailRow);
            }
        }
        // All three are finalized before the close, which fails while a statement is left.
        sqlite3_finalize(jobRow);
        sqlite3_finalize(mainRow);
        sqlite3_finalize(detailRow);
        if (m_oneTransaction) {
            run(db, "COMMIT");
        }
        sqlite3_close(db);
    }

private:
    static void run(sqlite3* db, const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    // The caller owns the statement and has to finalize it.
    static sqlite3_stmt* prepare(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        return statement;
    }
    // For statements that return no rows: anything but SQLITE_DONE counts as a failure. The reset
    // leaves the statement ready for the next row's values.
    static void step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            throw std::runtime_error("step failed");
        }
        sqlite3_reset(statement);
    }

    std::string m_path;
    bool m_oneTransaction;
};

void jobListSaveAndLoad(benchmark::State& state)
{
    // The queue length, 50 or 500, from the Arg calls at the registration.
    const int count = static_cast<int>(state.range(0));
    TolvanClient::StorageDBSerializer::Start();
    double firstSave = 0;
    double reSave = 0;
    double load = 0;
    double rawOneTransaction = 0;
    double rawAutocommit = 0;
    for (auto _ : state) {
        // Declared first, so it is destroyed last in the iteration, after the jobs and writers
        // that use paths inside it.
        const tolvan::test_support::TemporaryDirectory folder;
        // Has to precede the first save. With a new folder each time, that save starts without the
        // file of an earlier iteration.
        tolvan::preferences::StoragePath::setStoragePath(folder.string());
        const auto jobs = jobListBenchJobs(count, folder.string());
        firstSave += jobListBenchMilliseconds([&jobs] { TolvanClient::StorageDBSerializer::SerializeJobList(jobs); });
        // The same unchanged list again, now over the data the first save left.
        reSave += jobListBenchMilliseconds([&jobs] { TolvanClient::StorageDBSerializer::SerializeJobList(jobs); });
        std::vector<std::shared_ptr<TolvanClient::JobData>> loaded;
        load += jobListBenchMilliseconds([&loaded] { TolvanClient::StorageDBSerializer::DeserializeJobList(loaded); });
        // Compares only the number of jobs, which is enough to notice a load that came back short.
        if (loaded.size() != jobs.size()) {
            state.SkipWithError("jobs missing after the load");
        }
        // Each writer has its own file, so neither finds the other's rows. The constructors only
        // store the path; the file is opened inside the timed write.
        JobListBenchRawWriter oneTransaction((folder / "raw.db").string(), true);
        JobListBenchRawWriter autocommit((folder / "autocommit.db").string(), false);
        rawOneTransaction += jobListBenchMilliseconds([&oneTransaction, count] { oneTransaction.write(count); });
        rawAutocommit += jobListBenchMilliseconds([&autocommit, count] { autocommit.write(count); });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["first_save_ms"] = firstSave / runs;
    state.counters["re_save_ms"] = reSave / runs;
    state.counters["load_ms"] = load / runs;
    state.counters["sqlite_one_transaction_ms"] = rawOneTransaction / runs;
    state.counters["sqlite_autocommit_ms"] = rawAutocommit / runs;
    // Totals are divided directly, since the iteration count would cancel out. Above 1 the store
    // takes longer than plain SQLite: 30 ms against 20 ms gives 1.5.
    state.counters["re_save/sqlite_one_transaction"] = reSave / rawOneTransaction;
    state.counters["first_save/sqlite_one_transaction"] = firstSave / rawOneTransaction;
    state.counters["re_save/sqlite_autocommit"] = reSave / rawAutocommit;
    TolvanClient::StorageDBSerializer::Shutdown();
}
// Each Arg makes a separate run of the function, with its own Start, Shutdown and totals.
BENCHMARK(jobListSaveAndLoad)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
