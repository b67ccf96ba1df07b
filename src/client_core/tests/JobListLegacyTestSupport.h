/*
 * Builds small SQLite job lists for schemas 5, 6 and 7 and the main-database records that go with
 * them. The table and row helpers only return SQL text; nothing is written until the fixture runs
 * it against the job list file, tables first and rows after. Reading goes the other way: the
 * fixture opens a session of its own on that file and hands it to the serializer of the same
 * version. The store helpers write straight to the main database, so they need one to be prepared
 * first, which the fixture's constructor does before calling them.
 */
#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "client_core/job_list/JobListSerializer.h"
#include "client_core/job_list/JobListSerializer_Version5.h"
#include "client_core/job_list/JobListSerializer_Version6.h"
#include "client_core/job_list/JobListSerializer_Version7.h"
#include "client_core/tests/JobListTestSupport.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Job list files as the oldest clients (schemas 5 to 7) wrote them, and the main-database rows
// their product-sync jobs are converted by.
namespace TolvanClient::job_list_test {

using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

// Whatever is not 5 or 6 gets the version 7 serializer, so a caller must pass 5, 6 or 7 itself; a
// wrong number is not reported.
inline std::unique_ptr<JobListSerializer> legacySerializer(unsigned int version)
{
    if (version == 5) {
        return std::make_unique<JobListSerializer_Version5>();
    }
    if (version == 6) {
        return std::make_unique<JobListSerializer_Version6>();
    }
    return std::make_unique<JobListSerializer_Version7>();
}

// The tables of the schema with the column types those clients declared, and its version stamp.
inline std::vector<std::string> legacyJobListTables(unsigned int version, bool withRevisions = true)
{
    // The stamp is the passed number, so version 5 runs "INSERT INTO DBInfo VALUES (5)". The files
    // table has no key: it accepts the same pair twice and holds no column for the order of the
    // files.
    std::vector<std::string> sql = {
        "CREATE TABLE DBInfo (version UINT16)",
        "INSERT INTO DBInfo VALUES (" + std::to_string(version) + ")",
        "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64)",
        "CREATE TABLE ExtrasDownloadJobs_Files(jobId INT64, fileId VARCHAR)",
    };
    // Without this table a sync row must have an empty revisions list, because legacySyncJobRows
    // emits one INSERT into it for each revision.
    if (withRevisions) {
        sql.push_back("CREATE TABLE ProductSyncJobs_Revisions(jobId INT64, revision VARCHAR)");
    }
    // Schema 5 has no columns for the shortcut, auto-update, path, size or progress, so its two
    // job tables are complete here and the function returns early.
    if (version == 5) {
        sql.push_back("CREATE TABLE ProductSyncJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, gameId VARCHAR, "
                      "language VARCHAR, selectedTimestamp INT64, selectedBranch VARCHAR)");
        sql.push_back("CREATE TABLE ExtrasDownloadJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId VARCHAR, "
                      "dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR)");
        return sql;
    }
    // Versions 6 and 7 share one statement; 7 adds isImporting after language and
    // overallDownloadProgress at the end. The explicit std::string is needed because the
    // conditional pieces are plain character pointers, and two of those cannot be added.
    sql.push_back(std::string("CREATE TABLE ProductSyncJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, gameId VARCHAR, "
                              "language VARCHAR, ") +
                  (version == 7 ? "isImporting BOOLEAN, " : "") +
                  "desktopShortcut BOOLEAN, disableAutoUpdate BOOLEAN, selectedPath VARCHAR, selectedTimestamp "
                  "INT64, selectedBranch VARCHAR, downloadSize INT64, downloadProgress INT32" +
                  (version == 7 ? ", overallDownloadProgress INT32)" : ")"));
    sql.push_back("CREATE TABLE ExtrasDownloadJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId VARCHAR, "
                  "dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, downloadSize INT64, "
                  "downloadProgress INT32)");
    return sql;
}

// One product-sync row; the texts are SQL literals.
struct LegacySyncRow {
    std::uint32_t jobId = 10;
    // Spliced into the INSERT as it stands, so a text value carries its own quotes and a test can
    // put NULL or a value of another type in its place. The number 20 is also the product that
    // LegacyJobListTest installs.
    std::string gameId = "'20'";
    std::string language = "'English'";
    // The same build number that legacyStoreTarget and legacyStoreInstalled write to the main
    // database.
    std::string selectedTimestamp = "5117";
    std::string selectedBranch = "'beta'";
    // The opposite of the fixture's installed record, which has the shortcut off, so a result
    // shows which of the two sources it came from.
    std::string desktopShortcut = "1";
    // Stored in the negative: 0 here means the same as autoUpdateEnabled = true in the product
    // settings.
    std::string disableAutoUpdate = "0";
    std::string downloadSize = "9000";
    std::string downloadProgress = "37";
    std::string overallDownloadProgress = "12";
    std::string isImporting = "0";
    // Unlike the fields above, these are given without quotes, since legacySyncJobRows adds them.
    // 101 appears twice and the table has no key, so both rows are stored.
    std::vector<std::string> revisions = {"101", "102", "101"};
};

// Grows a column list and a value list side by side; each addition must go to both, in the same
// order. Naming the columns makes the INSERT independent of where version 7 placed isImporting. No
// Jobs row is written here, so the job's type and order index have to come from the caller.
inline std::vector<std::string> legacySyncJobRows(unsigned int version, const LegacySyncRow& row)
{
    const std::string id = std::to_string(row.jobId);
    std::string columns = "jobId, gameName, gameId, language, selectedTimestamp, selectedBranch";
    std::string values = id + ", 'Some Game', " + row.gameId + ", " + row.language + ", " + row.selectedTimestamp +
                         ", " + row.selectedBranch;
    // For version 5 the shortcut, auto-update, size and progress fields of the row are ignored.
    // The path differs from the target folder the fixture stores, "/Games/Some Game", so the two
    // can be told apart after a conversion.
    if (version >= 6) {
        columns += ", desktopShortcut, disableAutoUpdate, selectedPath, downloadSize, downloadProgress";
        values += ", " + row.desktopShortcut + ", " + row.disableAutoUpdate + ", '/Elsewhere/Some Game', " +
                  row.downloadSize + ", " + row.downloadProgress;
    }
    if (version == 7) {
        columns += ", isImporting, overallDownloadProgress";
        values += ", " + row.isImporting + ", " + row.overallDownloadProgress;
    }
    std::vector<std::string> sql = {"INSERT INTO ProductSyncJobs(" + columns + ") VALUES (" + values + ")"};
    // The main row comes first and then one statement for each revision, in list order. The
    // defaults give four statements: job 10, then 101, 102 and 101.
    for (const std::string& revision : row.revisions) {
        sql.push_back("INSERT INTO ProductSyncJobs_Revisions VALUES (" + id + ", '" + revision + "')");
    }
    return sql;
}

// An extras download of product 20's DLC 21 with three files, in the stored order f3, f1, f2.
inline std::vector<std::string> legacyExtrasJobRows(unsigned int version, std::uint32_t jobId,
                                                    const std::string& language = "en-US")
{
    // The INSERT names no columns, so its values must match the table in number and order: seven
    // for version 5, nine for 6 and 7, where 700 is the download size and 52 the progress. The
    // language is quoted here and must be passed without quotes, unlike LegacySyncRow's. As with
    // the sync rows, no Jobs row is included.
    const std::string id = std::to_string(jobId);
    std::vector<std::string> sql = {version == 5 ? "INSERT INTO ExtrasDownloadJobs VALUES (" + id +
                                                       ", 'Some Game', '20', '21', 'goody-5', "
                                                       "'Manual', '" +
                                                       language + "')"
                                                 : "INSERT INTO ExtrasDownloadJobs VALUES (" + id +
                                                       ", 'Some Game', '20', '21', 'goody-5', "
                                                       "'Manual', '" +
                                                       language + "', 700, 52)"};
    for (const char* file : {"f3", "f1", "f2"}) {
        sql.push_back("INSERT INTO ExtrasDownloadJobs_Files VALUES (" + id + ", '" + file + "')");
    }
    return sql;
}

// Writes through a connection of its own to the main database of the storage folder.
inline void legacyMainExecute(const std::string& sql)
{
    // Opened and released within the call, so one helper's connection is gone before the next
    // helper opens its own.
    tolvan::product_storage::tolvan_db::TolvanDb database("test");
    tolvan::sql_fundamentals::WriteStatement statement(database.session());
    statement << sql, tolvan::sql_fundamentals::now;
    database.release();
}

inline void legacyStoreState(const std::string& id, ProductInstallationState installation,
                             ProductOperationState operation)
{
    tolvan::product_storage::tolvan_db::TolvanDb database("test");
    database.session() << tolvan::product_modification::ProductState(tolvan::fundamentals::ProductId(id), installation,
                                                                     operation);
    database.release();
}

// Build 5117 in English, with the DLCs (made the product's own in Products).
inline void legacyStoreTarget(const std::string& id, const std::string& folder,
                              const std::vector<std::string>& dlcs = {"301"})
{
    namespace pm = tolvan::product_management;
    // Both id and the DLC ids are spliced in bare and must be numeric: "20" becomes VALUES (20).
    // OR IGNORE lets the helpers overlap, as they do in the fixture, where legacyStoreInstalled
    // inserts the same product and language rows again.
    legacyMainExecute("INSERT OR IGNORE INTO Products (id) VALUES (" + id + ")");
    // The language id is looked up by its code, so this adds no row when Languages has no 'en-US'.
    legacyMainExecute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                      ", 5117, id FROM Languages WHERE code = 'en-US'");
    // A DLC whose row already exists keeps it unchanged, including the parent it had.
    for (const std::string& dlc : dlcs) {
        legacyMainExecute("INSERT OR IGNORE INTO Products (id, parentId) VALUES (" + dlc + ", " + id + ")");
    }
    tolvan::product_storage::tolvan_db::TolvanDb database("test");
    database.session() << pm::ProductModificationTarget(
        pm::ProductBuildIdentification(tolvan::fundamentals::ProductId(id), 5117ULL, productIds(dlcs), english(),
                                       tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
        folder);
    database.release();
}

// An installed record of build 5117 with the two settings schema 5 takes from it.
inline void legacyStoreInstalled(const std::string& id, bool autoUpdate, bool desktopShortcut)
{
    namespace pm = tolvan::product_management;
    // The record has no DLCs and lives in a folder made from the id, "/Games/Installed 20" for
    // product 20, which differs from the folder of the update target.
    const tolvan::fundamentals::ProductId productId(id);
    legacyMainExecute("INSERT OR IGNORE INTO Products (id) VALUES (" + id + ")");
    legacyMainExecute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                      ", 5117, id FROM Languages WHERE code = 'en-US'");
    pm::ProductSettings settings{tolvan::fundamentals::GameReleaseKey(productId)};
    settings.autoUpdateEnabled = autoUpdate;
    settings.desktopShortcut = desktopShortcut;
    const pm::InstalledProduct product(pm::ProductBuildIdentification(productId, 5117ULL, {}, english(),
                                                                      tolvan::fundamentals::nullOpt,
                                                                      tolvan::fundamentals::nullOpt),
                                       pm::InstalledProduct::latestGeneration, "/Games/Installed " + id, settings,
                                       pm::ProductConfiguration(productId), tolvan::fundamentals::nullOpt);
    // The store call takes this lock as an argument, so it is acquired first, and it stays held
    // until the function returns.
    const auto lock = pm::ProductLocker::Instance().lock(productId, "test");
    tolvan::product_storage::tolvan_db::TolvanDb database("test");
    pm::InstalledProducts::Instance().store(product, lock, database.session());
    database.release();
}

// A job list folder that is also the storage folder of a real main database, in which product 20
// is installed (auto-update on, desktop shortcut off) and being updated towards "/Games/Some Game"
// with DLC 301.
class LegacyJobListTest : public JobListFolderTest {
protected:
    // Members are initialised before this body runs, so m_gameData has already registered its
    // queue when legacyStoreInstalled stores a product, although it is declared last. The main
    // database must be prepared before the three store helpers, which all open it.
    // InstalledProducts is one instance for the whole process, so it is reset before this test's
    // product goes in.
    LegacyJobListTest()
    {
        tolvan::test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        legacyStoreState("20", ProductInstallationState::Installed, ProductOperationState::Updating);
        legacyStoreTarget("20", "/Games/Some Game");
        legacyStoreInstalled("20", true, false);
    }
    // The reset keeps product 20 from reaching later tests through the shared instance. It runs
    // while m_gameData still exists, since members are destroyed after this body.
    ~LegacyJobListTest() override { tolvan::product_management::InstalledProducts::Instance().resetForTesting(); }

    // Runs the statements in the order given, so a table's CREATE has to precede its rows.
    void writeLegacyFile(const std::vector<std::string>& statements)
    {
        for (const std::string& sql : statements) {
            execute(sql);
        }
    }

    // A fresh file of the version holding the statements' rows.
    void writeLegacyList(unsigned int version, const std::vector<std::string>& rows, bool withRevisions = true)
    {
        // The tables are created without IF NOT EXISTS and would clash with those of an earlier
        // list. Removing a file that is not there is no error, so the first call works too.
        std::filesystem::remove(jobsFile());
        writeLegacyFile(legacyJobListTables(version, withRevisions));
        writeLegacyFile(rows);
    }

    // The version's own read of the file.
    std::vector<std::shared_ptr<JobData>> readLegacy(unsigned int version, bool expected = true)
    {
        // The session is local and closes on return, so a test can rewrite the file between two
        // reads. The result is checked with EXPECT because the ASSERT macros cannot be used in a
        // function that returns a value; after a mismatch the caller still gets the jobs read so
        // far.
        Poco::Data::Session session("SQLite", jobsFile());
        std::vector<std::shared_ptr<JobData>> jobs;
        EXPECT_EQ(legacySerializer(version)->deserializeJobList(session, jobs), expected);
        return jobs;
    }

    // Changed products announce themselves.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> m_gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
};

// Joins two row lists for one writeLegacyList call, for example a sync job followed by an extras
// job. The first list is taken by value, so the caller's own copy stays as it was.
inline std::vector<std::string> withRows(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace TolvanClient::job_list_test
