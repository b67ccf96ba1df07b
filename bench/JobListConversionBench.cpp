/*
 * Times how long the job store takes to bring an old job file up to date, and sets that against
 * SQLite copying the same data. Each iteration writes two files with the same contents into a new
 * folder, jobs.db for the store and raw.db for the copy, then runs each side once under its own
 * stopwatch. The storage path has to point at that folder before the store is opened. Afterwards
 * the jobs are loaded back and counted, so that a conversion that loses jobs is reported as an
 * error.
 */
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/JobData.h"
#include "preferences/StoragePath.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A job list file of an older schema converted to the current one when the store opens it: a
// version-12 file of 500 jobs and a version-9 file of 1,000 jobs (a third each installations with
// 3 DLCs, updates with 3 DLCs and extras downloads with 3 files). Against it, in the same run,
// plain sqlite3 copying the same rows into new tables (CREATE TABLE ... AS SELECT, dropping the
// old ones) in one transaction. Both sides open and close their connection once.
namespace {

using JobListConversionBenchClock = std::chrono::steady_clock;

// Runs the work once on the calling thread and returns the wall time in fractional milliseconds,
// so 1,500 microseconds comes back as 1.5.
double jobListConversionMilliseconds(const std::function<void()>& work)
{
    const auto start = JobListConversionBenchClock::now();
    work();
    return std::chrono::duration<double, std::milli>(JobListConversionBenchClock::now() - start).count();
}

// Runs several statements separated by semicolons in one call. SQLite stops at the first that
// fails, and the error becomes an exception.
void jobListConversionRun(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is SQLite's own allocation, so it is copied into a string before
        // sqlite3_free releases it. It can be null, and a string must not be built from null.
        const std::string text = message != nullptr ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// The tables that the raw copy rebuilds. The names must match those created in
// writeJobListConversionFile, since one unknown name would make the whole copy fail. DBInfo is
// left out because the copy only changes its version in place.
const std::vector<std::string> jobListConversionTables = {"Jobs",
                                                          "InstallProductJobs",
                                                          "InstallProductJobs_DLCs",
                                                          "UpdateProductJobs",
                                                          "UpdateProductJobs_DLCs",
                                                          "ExtrasDownloadJobs",
                                                          "ExtrasDownloadJobs_Files"};

// The file as a client of the version left it.
void writeJobListConversionFile(const std::string& path, int version, int count)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The schema and the rows are gathered into one string and run as a single transaction, which
    // spares a commit per insert. The CREATE statements have no IF NOT EXISTS, so the path must
    // not hold an earlier job file.
    std::string sql = "BEGIN; CREATE TABLE DBInfo (version UINT16); INSERT INTO DBInfo VALUES (" +
                      std::to_string(version) +
                      ");"
                      "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64,operationPhase "
                      "INTEGER NOT NULL);"
                      "CREATE TABLE InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, "
                      "languageCode VARCHAR, desktopShortcut BOOLEAN, autoUpdateEnabled BOOLEAN, selectedBranch "
                      "VARCHAR, installationPrefix VARCHAR, downloadSize INT64, downloadProgress INT64, "
                      "overallDownloadProgress INT64);"
                      "CREATE TABLE InstallProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc));"
                      "CREATE TABLE UpdateProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, "
                      "languageCode VARCHAR, selectedBranch VARCHAR, buildId INT64, downloadSize INT64, "
                      "downloadProgress INT64, overallDownloadProgress INT64, isVerifying BOOLEAN NOT NULL);"
                      "CREATE TABLE UpdateProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc));"
                      "CREATE TABLE ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId VARCHAR, "
                      "dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, downloadSize INT64, "
                      "downloadProgress INT64" +
                      std::string(version >= 12 ? ", parentGameReleaseKey VARCHAR" : "") +
                      ");"
                      "CREATE TABLE ExtrasDownloadJobs_Files(jobId INT64,fileId VARCHAR,PRIMARY KEY (jobId,fileId));";
    // Kinds rotate with the index, which gives 167 installations, 167 updates and 166 extras
    // downloads for 500 jobs. Index 4, for example, becomes job 5 with product 1000004, kind 1 and
    // job type 4, and its children are 2000040, 2000041 and 2000042.
    for (int index = 0; index < count; ++index) {
        const std::string id = std::to_string(index + 1);
        const std::string product = std::to_string(1'000'000 + index);
        const int kind = index % 3;
        const int type = kind == 0 ? 3 : kind == 1 ? 4 : 2;
        sql += "INSERT INTO Jobs VALUES (" + id + ", " + std::to_string(type) + ", " + std::to_string(index) + ", 10);";
        for (int part = 0; part < 3; ++part) {
            const std::string child = std::to_string(2'000'000 + index * 10 + part);
            if (kind == 0) {
                sql += "INSERT INTO InstallProductJobs_DLCs VALUES (" + id + ", " + child + ");";
            } else if (kind == 1) {
                sql += "INSERT INTO UpdateProductJobs_DLCs VALUES (" + id + ", " + child + ");";
            } else {
                sql += "INSERT INTO ExtrasDownloadJobs_Files VALUES (" + id + ", 'file-" + child + "');";
            }
        }
        if (kind == 0) {
            sql += "INSERT INTO InstallProductJobs VALUES (" + id + ", 'Game', " + product +
                   ", 'en-US', 1, 1, 'main', '/games/g" + id + "', 1000000, 35, 40);";
        } else if (kind == 1) {
            sql += "INSERT INTO UpdateProductJobs VALUES (" + id + ", 'Game', " + product +
                   ", 'en-US', NULL, 77, 1000000, 35, 40, 0);";
        } else {
            // The INSERT names no columns, so the number of values must equal the number of
            // columns: nine before version 12 and ten from it on. The condition here therefore has
            // to stay the same as the one in the CREATE TABLE.
            sql += "INSERT INTO ExtrasDownloadJobs VALUES (" + id + ", 'Game', '" + product +
                   "', '3000000', 'goody', 'Manual', 'en-US', 1000, 12" +
                   (version >= 12 ? ", 'qov_" + product + "'" : std::string()) + ");";
        }
    }
    sql += "COMMIT;";
    jobListConversionRun(db, sql);
    sqlite3_close(db);
}

void jobListRawCopy(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // IMMEDIATE takes the write lock at the start instead of at the first write. CREATE TABLE AS
    // SELECT carries over the rows but no primary keys, so the copies have no indexes to maintain.
    std::string sql = "BEGIN IMMEDIATE;";
    for (const std::string& table : jobListConversionTables) {
        sql += "CREATE TABLE " + table + "_copy AS SELECT * FROM " + table + "; DROP TABLE " + table + ";";
    }
    sql += "UPDATE DBInfo SET version = 13; COMMIT;";
    jobListConversionRun(db, sql);
    sqlite3_close(db);
}

void jobListConversion(benchmark::State& state)
{
    const int version = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    TolvanClient::StorageDBSerializer::Start();
    double converted = 0;
    double copied = 0;
    for (auto _ : state) {
        // A new folder each time, because a file that has been converted cannot be converted
        // again.
        const tolvan::test_support::TemporaryDirectory folder;
        tolvan::preferences::StoragePath::setStoragePath(folder.string());
        state.PauseTiming();
        writeJobListConversionFile((folder / "jobs.db").string(), version, count);
        writeJobListConversionFile((folder / "raw.db").string(), version, count);
        state.ResumeTiming();
        // Opening the store's access converts the file.
        converted +=
            jobListConversionMilliseconds([] { const TolvanClient::StorageDBSerializer::JobListAccess access; });
        copied += jobListConversionMilliseconds([&folder] { jobListRawCopy((folder / "raw.db").string()); });
        std::vector<std::shared_ptr<TolvanClient::JobData>> loaded;
        // Loading happens outside both stopwatches, though it still counts in the time the
        // benchmark itself reports.
        TolvanClient::StorageDBSerializer::DeserializeJobList(loaded);
        if (loaded.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("jobs missing after the conversion");
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    // Totals of 30 ms for the conversion and 20 ms for the copy over three iterations give 10 ms,
    // 6.67 ms and a ratio of 1.5.
    state.counters["conversion_ms"] = converted / runs;
    state.counters["sqlite_copy_ms"] = copied / runs;
    state.counters["conversion/sqlite_copy"] = converted / copied;
    TolvanClient::StorageDBSerializer::Shutdown();
}
// The arguments are the file version and the number of jobs, read back through range(0) and
// range(1).
BENCHMARK(jobListConversion)->Args({12, 500})->Args({9, 1000})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
