/*
 * Builds index files in the layouts of formats 4 to 9 and gives tests a fixture to fill, read and
 * compare them. legacyIndexTables supplies the CREATE statements, makeIndexOfFormat runs them and
 * stores the format number, and rawExecute adds the rows. The raw helpers open a SQLite session
 * for one call only, so they hold no connection while the code under test works on the same file.
 * A current index is made by the index code itself, so its layout is not repeated here.
 */
#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_management_legacy/index/ProductIndexEntry.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/legacy/VersionTable.h"

#include "test_support/FileContents.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::product_management_legacy::tests {

// The Products, SyncInfo and sibling tables each older client wrote, with the columns its
// reader reads; the language tables of every format are keyed as in the current one (the key of
// format 4 is named gid).
inline std::vector<std::string> legacyIndexTables(unsigned format)
{
    const std::string key = format == 4 ? "gid" : "productId";
    std::vector<std::string> tables{
        "CREATE TABLE AvailableGameIDInfo(id INTEGER PRIMARY KEY AUTOINCREMENT, " + key + " VARCHAR, gameID VARCHAR)",
        "CREATE TABLE AvailableGameIDNames(id INTEGER PRIMARY KEY AUTOINCREMENT, " + key +
            " VARCHAR, gameID VARCHAR, locCode VARCHAR, name VARCHAR)",
        "CREATE TABLE AvailableLanguages(id INTEGER PRIMARY KEY AUTOINCREMENT, " + key + " VARCHAR, language VARCHAR)",
        "CREATE TABLE AvailableGameIDDependencies(id INTEGER PRIMARY KEY AUTOINCREMENT, " + key +
            " VARCHAR, dependency VARCHAR)"};
    // Every format has these five columns in this order, but the extra ones stand before them in
    // format 4 and after them elsewhere. Tests insert into Products mostly without column names,
    // so a change of order here would put values into the wrong columns.
    const std::string folders = "installationState INT16, operationState INT16, localpath VARCHAR, downloadsPath "
                                "VARCHAR, supportPath VARCHAR";
    // Formats 4 and 5 get SyncInfo and Revisions within their case; from format 6 on, SyncInfo and
    // DLCs are added after the switch.
    switch (format) {
    case 4:
        tables.push_back("CREATE TABLE Products(gid VARCHAR PRIMARY KEY, timestamp BIGINT, " + folders +
                         ", language VARCHAR)");
        tables.push_back("CREATE TABLE SyncInfo(gid VARCHAR, endpoint VARCHAR, language VARCHAR)");
        tables.push_back("CREATE TABLE Revisions(gid VARCHAR, endpoint VARCHAR, revision VARCHAR)");
        break;
    case 5:
        tables.push_back("CREATE TABLE Products(productId VARCHAR PRIMARY KEY, " + folders +
                         ", selectedTimestamp BIGINT, selectedBranch VARCHAR, branchPassword VARCHAR, "
                         "autoUpdateEnabled INT16)");
        tables.push_back("CREATE TABLE SyncInfo(productId VARCHAR, endpoint VARCHAR, language VARCHAR, branch "
                         "VARCHAR, version BIGINT)");
        tables.push_back("CREATE TABLE Revisions(productId VARCHAR, endpoint VARCHAR, revision VARCHAR)");
        break;
    case 6:
        tables.push_back("CREATE TABLE Products(productId VARCHAR PRIMARY KEY, " + folders +
                         ", selectedTimestamp BIGINT, selectedBranch VARCHAR, branchPassword VARCHAR, "
                         "autoUpdateEnabled BOOLEAN, desktopShortcut BOOLEAN)");
        break;
    case 7:
        tables.push_back("CREATE TABLE Products(productId VARCHAR PRIMARY KEY, " + folders + ")");
        break;
    // Meant for formats 8 and 9, but any other number lands here too, so a caller who wants an
    // unknown format has to pick a known layout and change the stored number.
    default:
        tables.push_back("CREATE TABLE Products(productId VARCHAR PRIMARY KEY, " + folders +
                         ", installationId BIGINT NOT NULL UNIQUE)");
        break;
    }
    if (format >= 6) {
        // SyncInfo gains this column with format 8, so an INSERT for several formats has to name
        // its columns and add this one only where it exists.
        const std::string latest = format >= 8 ? ", versionWhenImported INT64" : "";
        tables.push_back("CREATE TABLE SyncInfo(productId VARCHAR, endpoint VARCHAR, version INT64, branch VARCHAR, "
                         "language VARCHAR" +
                         latest + ")");
        tables.push_back(
            "CREATE TABLE DLCs(id INTEGER PRIMARY KEY AUTOINCREMENT, productId VARCHAR, endpoint VARCHAR, dlcId "
            "VARCHAR)");
    }
    // Only format 9 gets this table from here; format 8 keeps no sync times.
    if (format == 9) {
        tables.push_back("CREATE TABLE CloudSyncInfo(productId VARCHAR, lastSyncSuccess TEXT, lastSyncFailure TEXT)");
    }
    return tables;
}

// A real main database and storage folder per test, and a connection of the test's own to its
// "index.db", through which old files are written and the results read with plain SQL.
class LegacyIndexTest : public test_support::MainDatabaseTest {
protected:
    // Poco finds a session type by its name, so opening a "SQLite" session fails until the
    // connector is registered.
    LegacyIndexTest() { Poco::Data::SQLite::Connector::registerConnector(); }

    // Asks the index code for the path, so the tests and the upgrade work on the same file.
    std::string indexPath() const { return index::indexDatabasePathFileName(); }

    // SQLite creates the file if there is none. No transaction joins the statements, so those
    // before a failing one stay in effect.
    void rawExecute(std::initializer_list<std::string> statements)
    {
        Poco::Data::Session raw("SQLite", indexPath());
        for (const std::string& sql : statements) {
            try {
                raw << sql, Poco::Data::Keywords::now;
            } catch (const std::exception&) {
                // Records which statement failed, then throws again, so that the test does not go
                // on with a half-filled file.
                ADD_FAILURE() << "the test's statement failed: " << sql;
                throw;
            }
        }
    }

    // A file of the given format: its tables, and its number in DBInfo.
    void makeIndexOfFormat(unsigned format)
    {
        // The file must not have these tables yet, as CREATE TABLE fails on an existing one; tests
        // that loop over formats remove the file first.
        Poco::Data::Session raw("SQLite", indexPath());
        for (const std::string& sql : legacyIndexTables(format)) {
            raw << sql, Poco::Data::Keywords::now;
        }
        sql_fundamentals::legacy::storeVersionPoco(raw, format);
    }

    // A current, empty index made by the code's own table creation.
    void makeCurrentIndex()
    {
        // Drops what is there before creating, so unlike makeIndexOfFormat it can be called again
        // on a used index.
        index::ProductIndexSession indexSession;
        index::internals::dropCreate(indexSession.session());
        sql_fundamentals::legacy::storeVersionPoco(indexSession.session(), index::currentIndexFormat);
    }

    // Every row of the query on the index, columns joined by "|" ("<NULL>" for SQL NULL).
    std::vector<std::string> indexRows(const std::string& sql)
    {
        // The rows are turned into strings while the session and the statement are still alive, so
        // the result does not depend on them.
        Poco::Data::Session raw("SQLite", indexPath());
        Poco::Data::Statement statement(raw);
        statement << sql, Poco::Data::Keywords::now;
        Poco::Data::RecordSet records(statement);
        return test_support::joinedRecordRows(records);
    }

    // The raw file content, for tests which must show that nothing at all was written.
    std::string indexBytes() const { return test_support::readFileContents(indexPath()); }

    static std::size_t errorLines(const service_library::LogCapture& capture)
    {
        const auto records = capture.records();
        // In Poco a lower number is more severe, so 3 and below takes in errors and everything
        // worse.
        return static_cast<std::size_t>(
            std::count_if(records.begin(), records.end(), [](const auto& record) { return record.priority <= 3; }));
    }
    static std::size_t warningLines(const service_library::LogCapture& capture)
    {
        const auto records = capture.records();
        // Exactly 4, so that an error is not counted as a warning too.
        return static_cast<std::size_t>(
            std::count_if(records.begin(), records.end(), [](const auto& record) { return record.priority == 4; }));
    }
};

inline product_management::ProductBuildIdentification legacyBuild(const std::string& productId,
                                                                  fundamentals::Optional<unsigned long long> buildId,
                                                                  std::set<fundamentals::ProductId> dlcs,
                                                                  const std::string& language)
{
    // The last two arguments are the branch and the version at import; both stay empty, as format
    // 4 has no column for either.
    return product_management::ProductBuildIdentification(fundamentals::ProductId(productId), buildId, std::move(dlcs),
                                                          fundamentals::language::Language(language),
                                                          fundamentals::nullOpt, fundamentals::nullOpt);
}

// A plain entry of the product: build 100 in en-US, one game id of its own, no target.
inline index::ProductIndexEntry plainIndexEntry(const std::string& productId,
                                                fundamentals::Optional<std::uint64_t> installationId = {})
{
    using fundamentals::ProductId;
    // Everything follows from the id: product 1 is named "Game 1" and lies in /games/1,
    // /downloads/1 and /support/1, values the tests spell out in their expectations. An
    // installation id that is not given is passed on as empty, so a test that compares ids should
    // give its own.
    return index::ProductIndexEntry(
        legacyBuild(productId, 100ULL, {}, "en-US"), fundamentals::nullOpt,
        product_modification::ProductInstallationState::Installed, product_modification::ProductOperationState::Nothing,
        content_system::legacy::AvailableProductLanguages(
            {{ProductId(productId), {"Game " + productId, {fundamentals::language::Language("en-US")}}}}),
        "/games/" + productId, "/downloads/" + productId, "/support/" + productId, fundamentals::nullOpt,
        fundamentals::nullOpt, installationId);
}

}  // namespace tolvan::product_management_legacy::tests
