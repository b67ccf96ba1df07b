/*
 * Brings a Tolvan DB file up to the current schema one version at a time. upgradeTolvanDb hands
 * the file's version and the session to the generic incremental upgrader, and
 * runTolvanDbUpgradeStep does the work of one step: it looks the function up in a table indexed by
 * the version being left, runs it, and turns Poco errors into database errors that name the step.
 * The step functions work inside a write transaction that is already open and leave one open, even
 * where they must commit midway. Most of them rebuild tables by creating a new one, copying rows,
 * dropping the old one and renaming, so the order of the statements carries meaning. Foreign keys
 * are off for a whole step when tolvanDbUpgradeStepDisablesForeignKeys names it, or for part of
 * one through UpgradeForeignKeysOff.
 */
#include "product_storage/internals/TolvanDbUpgrader.h"

#include "client_base/ClientIdentity.h"
#include "fundamentals/IncrementalUpgrader.h"
#include "fundamentals/Join.h"
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/Optional.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/internals/TolvanDbSchemaStatements.h"
#include "product_storage/internals/TolvanDbUpgradeSteps.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tolvan::product_storage::tolvan_db::sql::internals {
namespace {

using service_library::Logger;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

using namespace upgrade;

// Foreign keys switched off within a step (outside its frame's own switch) are switched on again
// when the step leaves early.
class UpgradeForeignKeysOff {
public:
    // Entering the guard splits the step in two: whatever the step did before this point is
    // committed here, and a later failure no longer rolls it back. Put into the earlier part just
    // the work that may stand on its own.
    explicit UpgradeForeignKeysOff(DatabaseSession& session) : m_session(session)
    {
        // SQLite ignores a change of foreign key enforcement while a transaction is open, so the
        // open one is committed first and a new write transaction is begun once the setting has
        // changed.
        m_session.commit();
        sql_fundamentals::enableForeignKeys(m_session, false);
        m_session.beginWrite();
    }
    // The guard stands for one pending switch on one session. A copy would roll back and switch
    // the keys on a second time when it is destroyed.
    UpgradeForeignKeysOff(const UpgradeForeignKeysOff&) = delete;
    UpgradeForeignKeysOff& operator=(const UpgradeForeignKeysOff&) = delete;
    // Runs its recovery unless switchOn got as far as enabling the keys. It rolls back the work
    // done since the constructor, restores enforcement and opens a transaction again, so the code
    // that called the step still finds one to end.
    ~UpgradeForeignKeysOff()
    {
        if (m_on) {
            return;
        }
        // The destructor usually runs while an exception is unwinding the step, and a second
        // exception leaving it would end the process. A failure here is therefore logged and the
        // first error travels on.
        try {
            // The transaction may already be gone, for example when beginWrite in the
            // constructor's caller chain was followed by a failed statement that made SQLite roll
            // back by itself. Rolling back without one would be an error of its own.
            if (m_session.isTransaction()) {
                m_session.rollback();
            }
            sql_fundamentals::enableForeignKeys(m_session, true);
            m_session.begin();
        } catch (const std::exception& error) {
            Logger::Error("Foreign keys could not be switched on again after a failed Tolvan DB upgrade step. {}",
                          error.what());
        }
    }

    // The successful end of the guarded part. A step must call this before the guard goes out of
    // scope, because otherwise the destructor takes the part for failed and rolls it back.
    void switchOn()
    {
        m_session.commit();
        sql_fundamentals::enableForeignKeys(m_session, true);
        // Set after the keys are on and before the new transaction begins. If the commit or the
        // switch throws, the flag is still false and the destructor repairs the session; if just
        // beginWrite throws, the keys are already on and the destructor leaves them alone.
        m_on = true;
        m_session.beginWrite();
    }

private:
    DatabaseSession& m_session;
    bool m_on = false;
};

// Leaves version 1. The old table is renamed first and then rebuilt under a TEMP name, because
// SQLite cannot add a foreign key constraint to a table that already exists. A language that is in
// use cannot be deleted afterwards (RESTRICT), while deleting a product removes its row (CASCADE).
void upgradeStep1(DatabaseSession& session)
{
    upgradeScript(
        session,
        {upgradeRenamed("InstalledProducts", "InstalledBaseProducts"),
         "CREATE TABLE TEMPInstalledBaseProducts (productId INTEGER NOT NULL, generation TINYINT NOT NULL, "
         "buildId BIGINT NOT NULL, languageId INTEGER NOT NULL, CONSTRAINT "
         "FK_InstalledBaseProducts_languageId_Languages_id FOREIGN KEY (languageId) REFERENCES Languages (id) "
         "ON DELETE RESTRICT ON UPDATE CASCADE, CONSTRAINT FK_InstalledBaseProducts_productId_Products_id "
         "FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE CASCADE)",
         "INSERT INTO TEMPInstalledBaseProducts (productId, generation, buildId, languageId) SELECT productId, "
         "generation, buildId, languageId FROM InstalledBaseProducts",
         "DROP TABLE IF EXISTS InstalledBaseProducts",
         upgradeRenamed("TEMPInstalledBaseProducts", "InstalledBaseProducts"),
         // The settings of a product as version 2 keeps them; later steps add to them.
         "CREATE TABLE ProductSettings (productId INTEGER NOT NULL PRIMARY KEY, selectedBuildId BIGINT, branch "
         "TEXT, password TEXT, autoUpdate BOOLEAN NOT NULL, desktopShortcut BOOLEAN NOT NULL, CONSTRAINT "
         "FK_ProductSettings_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
         "CASCADE ON UPDATE CASCADE)"});
}

// Leaves version 2, where each product had its own dependency rows. Global dependencies of the
// same name are merged into one row and products are tied to dependencies through
// ProductDependencies. Example: rows 10 (product 1) and 11 (product 2) both hold the global
// dependency "X". Row 10 is copied with its id; row 11 finds it, is not copied, and product 2 is
// linked to 10.
void upgradeStep2(DatabaseSession& session)
{
    // The new table is filled beside the old one, which is still being read, and takes over its
    // name at the end of the step.
    upgradeScript(session,
                  {upgradeCurrentTable("ProductDependencies"),
                   "CREATE TABLE TEMPDependencies (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, dependencyName "
                   "VARCHAR NOT NULL, path TEXT, argument VARCHAR, global BOOLEAN NOT NULL)"});
    sql_fundamentals::ReadStatement read(session);
    read >> "SELECT id, productId, dependencyName, path, argument FROM Dependencies;", sql_fundamentals::now;
    Poco::Data::RecordSet rows = read.records();
    for (auto& row : rows) {
        unsigned id = sql_fundamentals::readColumn<unsigned>(row, "id");
        auto productId = static_cast<Poco::Int64>(sql_fundamentals::readColumn<unsigned long long>(row, "productId"));
        std::string name = sql_fundamentals::readColumn<std::string>(row, "dependencyName");
        // Both columns may be NULL. They are read as empty strings, so the global test and the
        // insert below work with plain strings.
        std::string path = sql_fundamentals::optionals::readNullableColumn<std::string>(row, "path").valueOr({});
        std::string argument =
            sql_fundamentals::optionals::readNullableColumn<std::string>(row, "argument").valueOr({});
        // Whether a dependency is global depends on its path alone. Rows that are not global are
        // copied one by one, even when their names are equal.
        const bool global = client_base::isGlobalDependency(path);
        unsigned dependencyId = id;
        bool shared = false;
        if (global) {
            // The look-up goes by name and by the global flag, so the path and argument of the
            // first row read are the ones that remain. At most one row can be found, because a
            // global row is inserted just when this look-up came back empty.
            std::vector<unsigned> existing;
            sql_fundamentals::ReadStatement lookUp(session);
            lookUp >> "SELECT id FROM TEMPDependencies WHERE dependencyName = ? AND global = 1;", use(name),
                into(existing), sql_fundamentals::now;
            if (!existing.empty()) {
                dependencyId = existing.front();
                shared = true;
            }
        }
        // The old id is written explicitly instead of letting AUTOINCREMENT choose one.
        // DependencyFiles and DependencyDirectories refer to dependencies by that id and would
        // otherwise point at the wrong rows.
        if (!shared) {
            int globalFlag = global ? 1 : 0;
            sql_fundamentals::WriteStatement insert(session);
            insert
                << "INSERT INTO TEMPDependencies (id, dependencyName, path, argument, global) VALUES (?, ?, ?, ?, ?);",
                use(id), use(name), use(path), use(argument), use(globalFlag), sql_fundamentals::now;
        }
        // The link is written for merged and copied rows alike. For a merged row dependencyId is
        // the id of the row found earlier, not the id just read.
        sql_fundamentals::WriteStatement link(session);
        link << "INSERT INTO ProductDependencies (productId, dependencyId) VALUES (?, ?);", use(productId),
            use(dependencyId), sql_fundamentals::now;
    }
    // Rows belonging to the merged-away dependencies are removed by hand, since no cascade runs
    // while foreign keys are off. The chunk hashes come after DependencyFiles because their
    // condition looks at the files that are left. With row 11 merged into 10, the files of 11 go
    // first and then the hashes of those files.
    upgradeScript(session, {"DELETE FROM DependencyFiles WHERE dependencyId NOT IN (SELECT id FROM TEMPDependencies)",
                            "DELETE FROM DependencyDirectories WHERE dependencyId NOT IN (SELECT id FROM "
                            "TEMPDependencies)",
                            "DELETE FROM DependencyFileChunkHashes WHERE productFileId NOT IN (SELECT id FROM "
                            "DependencyFiles)",
                            "DROP TABLE IF EXISTS Dependencies", upgradeRenamed("TEMPDependencies", "Dependencies")});
}

// The manifests of installed builds as version 4 keeps them.
const char* const version4Manifests =
    "CREATE TABLE Manifests (productId INTEGER NOT NULL, hash VARCHAR NOT NULL, manifest TEXT NOT NULL, createdAt "
    "INT64 NOT NULL, CONSTRAINT FK_Manifests_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON "
    "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Manifests_productId UNIQUE (productId))";

// A plain CREATE that fails if the table exists. Besides the normal run,
// ensureManifestsBeforeStep6 reaches it through a nested upgrader, after checking that the table
// is missing.
void upgradeStep3(DatabaseSession& session)
{
    upgradeExecute(session, version4Manifests);
}

// Steps 4 to 6 create their tables only when missing: a file whose nested step 3 was committed
// before step 6 failed already holds them at a lower version.
void upgradeStep4(DatabaseSession& session)
{
    // Step 10 drops the view made here and creates it again with one more column, so a change to
    // the current view's text affects both steps.
    upgradeScript(session,
                  {ifNotExists(upgradeCurrentTable("LimitedDetails")), ifNotExists(upgradeCurrentTable("Details")),
                   ifNotExists(std::string(currentViewStatement().sql))});
}

void upgradeStep5(DatabaseSession& session)
{
    // The rows kept here live until step 26, which copies just those with a known product and a
    // manifest that is not blank.
    upgradeExecute(session, ifNotExists(upgradeCurrentTable("Builds")));
}

void upgradeStep7(DatabaseSession& session)
{
    // SQLite accepts a new NOT NULL column on an existing table just with a default that is not
    // NULL. Existing settings rows therefore get both options switched on.
    upgradeScript(session, {"ALTER TABLE ProductSettings ADD COLUMN cloudStorage BOOLEAN NOT NULL DEFAULT 1",
                            "ALTER TABLE ProductSettings ADD COLUMN overlay BOOLEAN NOT NULL DEFAULT 1"});
    std::vector<unsigned> ids;
    std::string legacyCode = "es_mx";
    sql_fundamentals::ReadStatement read(session);
    // The comparison is exact as to case, so a file that already holds "es_MX" is not found and
    // nothing is changed.
    read >> "SELECT id FROM Languages WHERE code=?;", use(legacyCode), into(ids), sql_fundamentals::now;
    // No row means there is nothing to correct. With several rows the codes are left as they are.
    if (ids.size() == 1) {
        Logger::Debug("changing es_mx -> es_MX language code in tolvan.db");
        std::string code = "es_MX";
        sql_fundamentals::WriteStatement update(session);
        update << "UPDATE Languages SET code=? WHERE code=?;", use(code), use(legacyCode), sql_fundamentals::now;
    }
}

void upgradeStep8(DatabaseSession& session)
{
    // The tables form a chain: deleting a product deletes its ProductConfiguration rows, then the
    // cloud save and overlay rows, then the save locations. CloudSavesLocations can refer to
    // CloudSavesConfiguration.productConfigurationId because that column is UNIQUE, which SQLite
    // requires of a parent key. A product may have one configuration for each value of
    // isProduction.
    upgradeScript(
        session,
        {"CREATE TABLE ProductConfiguration (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, productId INTEGER NOT "
         "NULL, "
         "isProduction BOOLEAN NOT NULL, createdAt TEXT NOT NULL, CONSTRAINT "
         "FK_ProductConfiguration_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
         "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_ProductConfiguration_productId_isProduction UNIQUE (productId, "
         "isProduction))",
         "CREATE TABLE CloudSavesConfiguration (productConfigurationId INTEGER NOT NULL UNIQUE, enabled BOOLEAN NOT "
         "NULL, clientId TEXT NOT NULL, clientSecret TEXT NOT NULL, CONSTRAINT "
         "FK_CloudSavesConfiguration_productConfigurationId_ProductConfiguration_id FOREIGN KEY "
         "(productConfigurationId) REFERENCES ProductConfiguration (id) ON DELETE CASCADE ON UPDATE CASCADE)",
         "CREATE TABLE CloudSavesLocations (productConfigurationId INTEGER NOT NULL, location TEXT NOT NULL, name TEXT "
         "NOT NULL, regex TEXT, CONSTRAINT "
         "FK_CloudSavesLocations_productConfigurationId_CloudSavesConfiguration_productConfigurationId FOREIGN KEY "
         "(productConfigurationId) REFERENCES CloudSavesConfiguration (productConfigurationId) ON DELETE CASCADE ON "
         "UPDATE CASCADE, CONSTRAINT UK_CloudSavesLocations_productConfigurationId_location UNIQUE "
         "(productConfigurationId, location))",
         "CREATE TABLE OverlayConfiguration (productConfigurationId INTEGER NOT NULL UNIQUE, isSupported BOOLEAN NOT "
         "NULL, CONSTRAINT FK_OverlayConfiguration_productConfigurationId_ProductConfiguration_id FOREIGN KEY "
         "(productConfigurationId) REFERENCES ProductConfiguration (id) ON DELETE CASCADE ON UPDATE CASCADE)"});
}

// Leaves version 9 by rebuilding Languages from the program's own language list. Rows keep their
// ids, so the languageId columns elsewhere stay valid, while name and code come from the list.
void upgradeStep9(DatabaseSession& session)
{
    // Codes are compared without regard to case: step 7 wrote "es_MX" where the list's legacy code
    // is "es_mx", and an exact comparison would drop the row. Without a "zh_Hans" row the rows of
    // "cn" keep it (it is a legacy code of the same language) rather than lose their language.
    const std::string chineseExists = "EXISTS (SELECT 1 FROM Languages WHERE code = 'zh_Hans' COLLATE NOCASE)";
    // The rows that use "cn" are moved before "cn" itself is deleted, because the subqueries need
    // it to find its id. Example: with "cn" as 5 and "zh_Hans" as 9, languageId 5 becomes 9 and
    // row 5 goes. Without a "zh_Hans" row the EXISTS condition is false, the first three
    // statements change nothing, and the join further down renames row 5.
    upgradeScript(
        session,
        {"UPDATE InstalledBaseProducts SET languageId = (SELECT id FROM Languages WHERE code = 'zh_Hans' COLLATE "
         "NOCASE) WHERE languageId = (SELECT id FROM Languages WHERE code = 'cn' COLLATE NOCASE) AND " +
             chineseExists,
         "UPDATE LimitedDetails SET languageId = (SELECT id FROM Languages WHERE code = 'zh_Hans' COLLATE NOCASE) "
         "WHERE "
         "languageId = (SELECT id FROM Languages WHERE code = 'cn' COLLATE NOCASE) AND " +
             chineseExists,
         "DELETE FROM Languages WHERE code = 'cn' COLLATE NOCASE AND " + chineseExists,
         "CREATE TEMP TABLE TempNewLanguages (code TEXT NOT NULL, name TEXT NOT NULL, CONSTRAINT UK_NewLanguages_code "
         "UNIQUE (code), CONSTRAINT UK_NewLanguages_name UNIQUE (name))",
         "CREATE TEMP TABLE LegacyCodes (code TEXT NOT NULL, legacy TEXT NOT NULL, CONSTRAINT "
         "UK_LegacyCodes_code_legacy "
         "UNIQUE (code, legacy))",
         upgradeCurrentTableAs("Languages", "NewLanguages")});
    // Fills the two temporary tables the join works from. Code and name are each UNIQUE there, so
    // a language list holding either twice would make the step fail.
    for (const fundamentals::language::LanguageDetail& language : fundamentals::language::allLanguageDetails()) {
        std::string code = language.standardCode();
        std::string name = language.englishName();
        sql_fundamentals::WriteStatement insert(session);
        insert << "INSERT INTO TempNewLanguages (code, name) VALUES (?, ?);", use(code), use(name),
            sql_fundamentals::now;
        for (std::string legacy : language.legacyCodes()) {
            // One code may have several legacy codes, each in its own row. OR IGNORE skips a pair
            // that is listed twice instead of failing on the unique rule.
            sql_fundamentals::WriteStatement insertLegacy(session);
            insertLegacy << "INSERT OR IGNORE INTO LegacyCodes (code, legacy) VALUES (?, ?);", use(code), use(legacy),
                sql_fundamentals::now;
        }
    }
    // An old row is kept when its code equals a current code or one of that language's legacy
    // codes, ignoring case; rows that match nothing, or have a blank code or name, are dropped.
    // GROUP BY l.id keeps one result for an old row that matches several languages, since the same
    // id would otherwise be inserted more than once. The temporary tables belong to the connection
    // rather than the file and would otherwise stay until it closes.
    upgradeScript(
        session,
        {"INSERT INTO NewLanguages (id, name, code) SELECT l.id, t.name, t.code FROM Languages AS l INNER JOIN "
         "TempNewLanguages AS t ON l.code = t.code COLLATE NOCASE OR EXISTS (SELECT 1 FROM LegacyCodes AS c WHERE "
         "c.code "
         "= t.code AND c.legacy = l.code COLLATE NOCASE) WHERE trim(l.code) <> '' AND trim(l.name) <> '' GROUP BY l.id",
         "DROP TABLE Languages", upgradeRenamed("NewLanguages", "Languages"), "DROP TABLE LegacyCodes",
         "DROP TABLE TempNewLanguages"});
}

// Leaves version 10. LimitedDetails gains a reference to the response it came from, and responses
// can be chained through nextId. Deleting a response sets the references to it to NULL, so details
// and earlier responses survive it.
void upgradeStep10(DatabaseSession& session)
{
    // The new table is the current definition with pieces of text exchanged: the column goes in
    // behind images and its constraint behind the last one. The copy does not name the new column,
    // so existing rows hold NULL there. The view is dropped before the table, because a view that
    // names a missing table can make SQLite refuse the rename.
    upgradeScript(
        session,
        {"CREATE TABLE ProductDetailsResponse (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL "
         "UNIQUE, "
         "ETag TEXT, nextId INTEGER, CONSTRAINT FK_ProductDetailsResponse_nextId_ProductDetailsResponse_id FOREIGN KEY "
         "(nextId) REFERENCES ProductDetailsResponse (id) ON DELETE SET NULL ON UPDATE CASCADE)",
         upgradeCurrentTableAs(
             "LimitedDetails", "NewLimitedDetails",
             {{"images TEXT, ", "images TEXT, productDetailsResponseId INTEGER, "},
              {"is_production))",
               "is_production), CONSTRAINT FK_LimitedDetails_productDetailsResponseId_ProductDetailsResponse_id "
               "FOREIGN KEY (productDetailsResponseId) REFERENCES ProductDetailsResponse (id) ON DELETE SET "
               "NULL ON UPDATE CASCADE)"}}),
         "INSERT INTO NewLimitedDetails (id, productId, languageId, is_production, stored_at, title, links, images) "
         "SELECT id, productId, languageId, is_production, stored_at, title, links, images FROM LimitedDetails",
         "DROP VIEW IF EXISTS [Product Details View]", "DROP TABLE LimitedDetails",
         upgradeRenamed("NewLimitedDetails", "LimitedDetails"), [] {
             // Built from the current view text so that the long column list is written down once.
             // The added column is needed just in the view of this version.
             std::string view(currentViewStatement().sql);
             const std::string last = "Details.contentSystemCompatibility FROM";
             // The searched text ends in FROM to pin it to the end of the column list. It has to
             // occur in the current view statement: if it does not, find returns npos and replace
             // throws std::out_of_range, which the runner passes on without naming the step.
             view.replace(view.find(last), last.size(),
                          "Details.contentSystemCompatibility, LimitedDetails.productDetailsResponseId FROM");
             return view;
         }()});
}

// Leaves version 11 by removing what belongs to products that are not installed. With an empty
// InstalledBaseProducts the NOT IN conditions hold for every row, so the tables are emptied.
void upgradeStep11(DatabaseSession& session)
{
    // These deletions run with foreign keys still on, so rows that depend on them, such as the
    // cloud save settings below ProductConfiguration, go by cascade.
    upgradeScript(session,
                  {"DELETE FROM LimitedDetails WHERE productId NOT IN (SELECT productId FROM "
                   "InstalledBaseProducts)",
                   "DELETE FROM ProductConfiguration WHERE productId NOT IN (SELECT productId FROM "
                   "InstalledBaseProducts)",
                   "DELETE FROM Manifests WHERE productId NOT IN (SELECT productId FROM InstalledBaseProducts)",
                   "DELETE FROM ProductSettings WHERE productId NOT IN (SELECT productId FROM "
                   "InstalledBaseProducts)"});
    Logger::Info("Temporarily disabling foreign keys.");
    // Commits the four deletions above. What follows is a transaction of its own, and its failure
    // leaves them in place.
    UpgradeForeignKeysOff foreignKeysOff(session);
    // Top-level products go first, because the next statement recognises add-ons by a parent that
    // no longer exists. Example: product 10 is not installed and 11 has parentId 10; this removes
    // 10, and the following statement removes 11 unless it is installed.
    upgradeExecute(session, "DELETE FROM Products WHERE id NOT IN (SELECT productId FROM InstalledBaseProducts) AND "
                            "parentId IS NULL");
    // The downloadable content of a deleted product would otherwise point at nothing, fail the
    // check below and with it the whole file.
    upgradeExecute(session, "DELETE FROM Products WHERE parentId IS NOT NULL AND parentId NOT IN (SELECT id FROM "
                            "Products) AND id NOT IN (SELECT productId FROM InstalledBaseProducts)");
    // Commits the deletions and turns enforcement back on. Switching it on does not examine
    // existing rows, which is why the runner calls checkForeignKeysAfterStep11 afterwards.
    foreignKeysOff.switchOn();
}

// Runs after step 11's work; its error is the client's own and is not replaced.
void checkForeignKeysAfterStep11(DatabaseSession& session)
{
    // Called outside the try block of runTolvanDbUpgradeStep, so the message built here, with the
    // status and the list of violations, is not replaced by the general one for the step.
    Logger::Info("Performing foreign key sanity check after database upgrade.");
    const sql_fundamentals::IntegrityCheckResult check = sql_fundamentals::foreignKeysIntegrityStatus(session);
    if (check.status != sql_fundamentals::DatabaseIntegrityStatus::Healthy) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Constraints violation during upgrade from version 11. Foreign key status {}. Errors: '{}'.",
                        check.status, fundamentals::string_algorithms::join(check.errors, "', '")));
    }
}

// Leaves version 12. ProductSettings and ProductLaunchParameters now refer to each other:
// parameters belong to a settings row and disappear with it, while the settings point to the
// selected parameters and fall back to NULL when those are deleted.
void upgradeStep12(DatabaseSession& session)
{
    // SQLite accepts a foreign key to a table that does not exist yet, which allows the two tables
    // to be created one after the other. Existing settings start with customLaunchParameters 0 and
    // nothing selected. Within one product neither an ordering nor a parameter text may occur
    // twice.
    upgradeScript(
        session,
        {"CREATE TABLE ProductLaunchParameters (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, productId INTEGER NOT "
         "NULL, ordering INTEGER NOT NULL, parameters TEXT NOT NULL, CONSTRAINT "
         "FK_ProductLaunchParameters_productId_ProductSettings_productId FOREIGN KEY (productId) REFERENCES "
         "ProductSettings (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "UK_ProductLaunchParameters_productId_ordering UNIQUE (productId, ordering), CONSTRAINT "
         "UK_ProductLaunchParameters_productId_parameters UNIQUE (productId, parameters))",
         "CREATE TABLE NewProductSettings (productId INTEGER NOT NULL PRIMARY KEY, selectedBuildId BIGINT, branch "
         "TEXT, "
         "password TEXT, autoUpdate BOOLEAN NOT NULL, cloudStorage BOOLEAN NOT NULL, overlay BOOLEAN NOT NULL, "
         "desktopShortcut BOOLEAN NOT NULL, customLaunchParameters BOOLEAN NOT NULL, selectedLaunchParameters INTEGER, "
         "CONSTRAINT FK_ProductSettings_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON "
         "DELETE "
         "CASCADE ON UPDATE CASCADE, CONSTRAINT FK_ProductSettings_selectedLaunchParameters_ProductLaunchParameters_id "
         "FOREIGN KEY (selectedLaunchParameters) REFERENCES ProductLaunchParameters (id) ON DELETE SET NULL ON UPDATE "
         "CASCADE)",
         "INSERT INTO NewProductSettings (productId, selectedBuildId, branch, password, autoUpdate, cloudStorage, "
         "overlay, desktopShortcut, customLaunchParameters, selectedLaunchParameters) SELECT productId, "
         "selectedBuildId, branch, password, autoUpdate, cloudStorage, overlay, desktopShortcut, 0, NULL FROM "
         "ProductSettings",
         "DROP TABLE ProductSettings", upgradeRenamed("NewProductSettings", "ProductSettings")});
}

// Leaves version 13. The client id and secret move from the cloud save settings to
// ProductAuthorizations, Manifests loses its creation time, and the tables for users and pending
// sessions are added.
void upgradeStep13(DatabaseSession& session)
{
    // Both copies out of CloudSavesConfiguration have to precede its DROP. Every row keeps its
    // enabled flag, but just rows where neither id nor secret is blank give an authorization. The
    // join turns the configuration id into the product and isProduction value that
    // ProductAuthorizations stores. Foreign keys are off here; otherwise dropping the table would
    // cascade into CloudSavesLocations.
    upgradeScript(
        session,
        {upgradeCurrentTable("ProductAuthorizations"),
         "CREATE TABLE NewCloudSavesConfiguration (productConfigurationId INTEGER NOT NULL UNIQUE, enabled BOOLEAN NOT "
         "NULL, CONSTRAINT FK_CloudSavesConfiguration_productConfigurationId_ProductConfiguration_id FOREIGN KEY "
         "(productConfigurationId) REFERENCES ProductConfiguration (id) ON DELETE CASCADE ON UPDATE CASCADE)",
         "INSERT INTO NewCloudSavesConfiguration (productConfigurationId, enabled) SELECT productConfigurationId, "
         "enabled FROM CloudSavesConfiguration",
         "INSERT INTO ProductAuthorizations (productId, isProduction, clientId, clientSecret, createdAt) SELECT "
         "pc.productId, pc.isProduction, c.clientId, c.clientSecret, DATETIME('now') FROM CloudSavesConfiguration AS c "
         "INNER JOIN ProductConfiguration AS pc ON pc.id = c.productConfigurationId WHERE trim(c.clientId) <> '' AND "
         "trim(c.clientSecret) <> ''",
         "DROP TABLE CloudSavesConfiguration", upgradeRenamed("NewCloudSavesConfiguration", "CloudSavesConfiguration"),
         upgradeCurrentTableAs("Manifests", "NewManifests"),
         "INSERT INTO NewManifests (productId, hash, manifest) SELECT productId, hash, manifest FROM Manifests",
         "DROP TABLE Manifests", upgradeRenamed("NewManifests", "Manifests"), upgradeCurrentTable("Users"),
         "CREATE TABLE PendingGameSessions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, "
         "productId INTEGER NOT NULL, timeInGame INTEGER NOT NULL, CONSTRAINT FK_PendingGameSessions_userId_Users_id "
         "FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_PendingGameSessions_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
         "CASCADE ON UPDATE CASCADE)"});
}

void upgradeStep14(DatabaseSession& session)
{
    // Rows that already exist receive the text 'default', which SQLite needs in order to add a NOT
    // NULL column.
    upgradeExecute(session,
                   "ALTER TABLE OverlayConfiguration ADD COLUMN injectionMethod TEXT NOT NULL DEFAULT 'default'");
}

void upgradeStep15(DatabaseSession& session)
{
    // SQLite cannot change to WAL inside a transaction, so the open one is committed and a write
    // transaction begun again afterwards. A database kept in memory has the Memory journal mode
    // and cannot use WAL, so it skips this.
    if (sql_fundamentals::journalMode(session) != sql_fundamentals::JournalModes::Memory) {
        session.commit();
        sql_fundamentals::activateWal(session);
        session.beginWrite();
    }
    // Products refers to itself through parentId. The replacement makes ProductsNew refer to
    // ProductsNew, and the final rename turns both names back into Products. Languages and
    // installed ids are copied out of InstalledBaseProducts before it is rebuilt. Its new rows get
    // the product id as installationId and a fixed text as installationPath. The installationDate
    // column is cut from the current definition because step 16 introduces it.
    upgradeScript(
        session,
        {upgradeCurrentTableAs("Products", "ProductsNew",
                               {{"REFERENCES Products (id)", "REFERENCES ProductsNew (id)"}}),
         "INSERT INTO ProductsNew (id, parentId) SELECT id, parentId FROM Products", "DROP TABLE Products",
         upgradeRenamed("ProductsNew", "Products"), upgradeCurrentTable("ProductStates"),
         upgradeCurrentTable("AvailableLanguages"), upgradeCurrentTable("ModificationTargets"),
         upgradeCurrentTable("BaseModificationTargets"), upgradeCurrentTable("InstalledProducts"),
         upgradeCurrentTable("ImportedLatestBuildIds"), upgradeCurrentTable("CloudSynchronisations"),
         upgradeCurrentTableAs("InstalledBaseProducts", "InstalledBaseProductsNew",
                               {{"installationDate TEXT NULL, ", ""}}),
         "INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT productId, buildId, languageId FROM "
         "InstalledBaseProducts",
         "INSERT INTO InstalledProducts (productId) SELECT productId FROM InstalledBaseProducts",
         "INSERT INTO InstalledBaseProductsNew (productId, generation, languageId, installationPath, installationId, "
         "buildId, branch) SELECT i.productId, i.generation, a.languageId, 'Will be set upon data migration.', "
         "i.productId, i.buildId, NULL FROM InstalledBaseProducts AS i INNER JOIN AvailableLanguages AS a ON "
         "a.productId = i.productId",
         "DROP TABLE InstalledBaseProducts", upgradeRenamed("InstalledBaseProductsNew", "InstalledBaseProducts")});
}

// Leaves version 16, where release keys become the common key for games of different platforms.
// ReleaseKeys is the parent of most tables made here, so deleting a key removes the rows that
// carry it. The triggers named after a missing or present key belong to the current schema and are
// taken from there.
void upgradeStep16(DatabaseSession& session)
{
    // Example for the session ranks: three sessions of one user and product with ids 4, 8 and 9
    // end 0, 1 and 2 seconds before now; a session of another product starts at 0 again.
    // GamePieces accepts a NULL userId, and since SQLite treats NULLs as different in a UNIQUE
    // rule, that rule does not limit such rows. The trigger on GamePieces adds a missing release
    // key before the insert, so the foreign key holds. Achievements is created without backendId,
    // which step 23 adds.
    upgradeScript(
        session,
        {upgradeCurrentTable("Platforms"), upgradeCurrentTable("InstalledExternalProducts"),
         "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT CK_ReleaseKeys_key CHECK (trim([key]) "
         "<> ''))",
         upgradeCurrentTable("ProductsToReleaseKeys"),
         "CREATE TABLE GameTimes (userId INT64 NOT NULL, releaseKey TEXT NOT NULL, minutesInGame INTEGER NOT NULL, "
         "lastSessionEnd TEXT NULL, CONSTRAINT FK_GameTimes_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) "
         "ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_GameTimes_gameReleaseKey_ReleaseKeys_key FOREIGN KEY "
         "(releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "CK_GameTimes_minutesInGame CHECK (minutesInGame >= 0))",
         currentCreateStatement("InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenMissingKey"),
         currentCreateStatement("InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenHasKey"),
         currentCreateStatement("Products_Insert_ProductsToReleaseKeys_WhenMissingKey"),
         currentCreateStatement("Products_Insert_ProductsToReleaseKeys_WhenHasKey"),
         upgradeCurrentTable("GamePieceTypes"),
         "CREATE TABLE GamePieces (releaseKey TEXT NOT NULL, gamePieceTypeId INTEGER NOT NULL, userId INT64, value "
         "TEXT "
         "NOT NULL, CONSTRAINT FK_GamePieces_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES "
         "ReleaseKeys "
         "([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_GamePieces_gamePieceTypeId_GamePieceTypes_id "
         "FOREIGN KEY (gamePieceTypeId) REFERENCES GamePieceTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_GamePieces_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
         "CASCADE, "
         "CONSTRAINT UK_GamePieces_releaseKey_gamePieceTypeId_userId UNIQUE (releaseKey, gamePieceTypeId, userId), "
         "CONSTRAINT CK_GamePieces_value CHECK (trim([value]) <> ''), CONSTRAINT CK_GamePieces_userId CHECK ([userId] "
         "> "
         "0 OR [userId] IS NULL))",
         "CREATE TRIGGER GamePieces_Insert_ReleaseKeys_WhenMissingKey BEFORE INSERT ON GamePieces FOR EACH ROW WHEN "
         "NOT "
         "EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = NEW.releaseKey) BEGIN INSERT INTO ReleaseKeys ([key]) VALUES "
         "(NEW.releaseKey); END",
         "CREATE TABLE OwnedGames (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, releaseKey "
         "TEXT "
         "NOT NULL, isProduction BOOLEAN NOT NULL, CONSTRAINT FK_OwnedGames_releaseKey_ReleaseKeys_key FOREIGN KEY "
         "(releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_OwnedGames_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
         "CASCADE, "
         "CONSTRAINT UK_OwnedGames_userId_key_isProduction UNIQUE (userId, releaseKey, isProduction))",
         "CREATE TABLE GameLinks (releaseKey TEXT NOT NULL, userId INT64 NOT NULL, gameId TEXT NULL, CONSTRAINT "
         "FK_GameLinks_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE "
         "CASCADE ON UPDATE CASCADE, CONSTRAINT FK_GameLinks_userId_Users_id FOREIGN KEY (userId) REFERENCES Users "
         "(id) "
         "ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_GameLinks_releaseKey_userId UNIQUE (releaseKey, userId))",
         upgradeCurrentTable("FriendsRecentPlaySessions"),
         "CREATE TABLE NewPendingGameSessions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, "
         "productId INTEGER NOT NULL, timeInGame INTEGER NOT NULL, sessionEnd TEXT NOT NULL, CONSTRAINT "
         "FK_PendingGameSessions_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON "
         "UPDATE "
         "CASCADE, CONSTRAINT FK_PendingGameSessions_productId_Products_id FOREIGN KEY (productId) REFERENCES Products "
         "(id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_PendingGameSessions_userId_productId_sessionEnd "
         "UNIQUE "
         "(userId, productId, sessionEnd))",
         // Sessions of one user and product would all end at the same moment and collide with the
         // new unique rule: each is moved back by its rank in seconds.
         "INSERT INTO NewPendingGameSessions (id, userId, productId, timeInGame, sessionEnd) SELECT id, userId, "
         "productId, timeInGame, DATETIME('now', '-' || (ROW_NUMBER() OVER (PARTITION BY userId, productId ORDER BY "
         "id) "
         "- 1) || ' seconds') FROM PendingGameSessions",
         "DROP TABLE PendingGameSessions", upgradeRenamed("NewPendingGameSessions", "PendingGameSessions"),
         upgradeCurrentTableAs("InstalledBaseProducts", "NewInstalledBaseProducts"),
         "INSERT INTO NewInstalledBaseProducts (productId, generation, languageId, installationPath, installationId, "
         "buildId, branch, installationDate) SELECT productId, generation, languageId, installationPath, "
         "installationId, "
         "buildId, branch, NULL FROM InstalledBaseProducts",
         "DROP TABLE InstalledBaseProducts", upgradeRenamed("NewInstalledBaseProducts", "InstalledBaseProducts"),
         "CREATE TABLE OriginalGameLinks (releaseKey TEXT NOT NULL, gameId TEXT NULL, CONSTRAINT "
         "FK_OriginalGameLinks_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON "
         "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_OriginalGameLinks_releaseKey UNIQUE (releaseKey))",
         upgradeCurrentTableAs("Achievements", "Achievements", {{"backendId TEXT NULL, ", ""}}),
         "CREATE TABLE LocalizedAchievements (gameReleaseKey TEXT NOT NULL, apikey TEXT NOT NULL, name TEXT NOT NULL, "
         "description TEXT NULL, language INTEGER NOT NULL, isLocalized BOOLEAN NOT NULL, CONSTRAINT "
         "FK_LocalizedAchievements_gameReleaseKey_apikey_Achievements_gameReleaseKey_apikey FOREIGN KEY "
         "(gameReleaseKey, apikey) REFERENCES Achievements (gameReleaseKey, apikey) ON DELETE CASCADE ON UPDATE "
         "CASCADE, "
         "CONSTRAINT FK_Achievements_language_Languages_id FOREIGN KEY (language) REFERENCES Languages (id) ON DELETE "
         "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Achievements_gameReleaseKey_apikey_language UNIQUE (gameReleaseKey, "
         "apikey, language))",
         upgradeCurrentTable("UserAchievements"),
         "CREATE TABLE LinkedExecutables (userId INT64 NOT NULL, releaseKey TEXT NOT NULL, path TEXT NOT NULL, "
         "CONSTRAINT FK_LinkedExecutables_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE "
         "ON UPDATE CASCADE, CONSTRAINT FK_LinkedExecutables_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) "
         "REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "CK_LinkedExecutables_releaseKey "
         "CHECK (releaseKey LIKE 'generic_%'), CONSTRAINT CK_LinkedExecutables_path CHECK (trim(path) <> ''))",
         upgradeCurrentTable("GamePieceCacheUpdateDates"),
         "CREATE TABLE ProductPurchaseDates (timestamp TEXT NOT NULL, gameReleaseKey TEXT NOT NULL, userId INT64 NOT "
         "NULL, CONSTRAINT FK_ProductPurchaseDates_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) "
         "REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_ProductPurchaseDates_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON "
         "UPDATE "
         "CASCADE, CONSTRAINT UK_ProductPurchaseDates_gameReleaseKey_userId UNIQUE (gameReleaseKey, userId))",
         "CREATE TABLE Plugins (userId INT64 NOT NULL, pluginPlatform TEXT NOT NULL, pluginId TEXT NOT NULL, "
         "CONSTRAINT "
         "FK_Plugins_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, "
         "CONSTRAINT UK_Plugins_userId_pluginPlatform UNIQUE (userId, pluginPlatform))"});
}

void upgradeStep17(DatabaseSession& session)
{
    // The replacement gives one CHECK constraint of QueryPieces the name this version uses. The
    // space at the end of the searched text keeps it from matching a longer name with the same
    // beginning.
    upgradeScript(session,
                  {upgradeCurrentTable("QueryPieceTypes"),
                   upgradeCurrentTableAs("QueryPieces", "QueryPieces",
                                         {{"CK_QueryPieces_createdAt ", "CK_QueryPieces_createdAtreq "}}),
                   upgradeCurrentTable("QueryPieceParameterNames"), upgradeCurrentTable("QueryPieceParameters")});
}

void upgradeStep18(DatabaseSession& session)
{
    // No rows are copied between creating the new table and dropping the old one, so
    // ProductPurchaseDates is empty after this step.
    upgradeScript(session, {upgradeCurrentTableAs("ProductPurchaseDates", "NewProductPurchaseDates"),
                            "DROP TABLE IF EXISTS ProductPurchaseDates",
                            upgradeRenamed("NewProductPurchaseDates", "ProductPurchaseDates")});
}

void upgradeStep19(DatabaseSession& session)
{
    // The current definition already has gameId. It is cut out here because step 25 adds it with
    // ALTER TABLE, which fails when a column of that name exists.
    upgradeExecute(session, upgradeCurrentTableAs("ReleaseProperties", "ReleaseProperties",
                                                  {{", gameId TEXT NULL DEFAULT NULL", ""}}));
}

// Leaves version 20. Each cached file carries its release key and user itself until step 26 moves
// that pair into WebCache and leaves a webCacheId here.
void upgradeStep20(DatabaseSession& session)
{
    upgradeScript(
        session,
        {upgradeCurrentTable("WebCacheResourceTypes"),
         "CREATE TABLE WebCacheResources (releaseKey TEXT NOT NULL, webCacheResourceTypeId INTEGER NOT NULL, userId "
         "INT64 "
         "NOT NULL, filename TEXT NOT NULL, CONSTRAINT FK_WebCacheResources_releaseKey_ReleaseKeys_key FOREIGN KEY "
         "(releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_WebCacheResources_webCacheResourceTypeId_WebCacheResourceTypes_id FOREIGN KEY (webCacheResourceTypeId) "
         "REFERENCES WebCacheResourceTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
         "FK_WebCacheResources_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
         "CASCADE, CONSTRAINT UK_WebCacheResources_releaseKey_webCacheResourceTypeId_userId UNIQUE (releaseKey, "
         "webCacheResourceTypeId, userId), CONSTRAINT CK_WebCacheResources_value CHECK (trim([filename]) <> ''), "
         "CONSTRAINT CK_WebCacheResources_userId CHECK ([userId] > 0))"});
}

void upgradeStep21(DatabaseSession& session)
{
    upgradeScript(session, {upgradeCurrentTable("PlatformConnections"),
                            currentCreateStatement("RemoveInstalledExternalProducts_on_PlatformConnectionsChange")});
}

void upgradeStep22(DatabaseSession& session)
{
    // Sessions change from product ids to release keys: product 1207 becomes 'qov_1207'. The keys
    // are added to ReleaseKeys first, as foreign keys are off during the step and would not report
    // a missing one; OR IGNORE passes over keys already there. For the same reason plugins of a
    // platform that Platforms does not list are still copied here, and step 24 drops them through
    // its join.
    upgradeScript(
        session,
        {"CREATE TABLE NewPlugins (userId INT64 NOT NULL, pluginPlatform TEXT NOT NULL, pluginId TEXT NOT NULL, "
         "CONSTRAINT FK_Plugins_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
         "CASCADE, CONSTRAINT FK_Plugins_pluginPlatform_Platforms_name FOREIGN KEY (pluginPlatform) REFERENCES "
         "Platforms (name) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Plugins_userId_pluginPlatform UNIQUE "
         "(userId, pluginPlatform))",
         "INSERT INTO NewPlugins (userId, pluginPlatform, pluginId) SELECT userId, pluginPlatform, pluginId FROM "
         "Plugins",
         "DROP TABLE Plugins", upgradeRenamed("NewPlugins", "Plugins"), upgradeCurrentTable("ExternalAccounts"),
         upgradeCurrentTableAs("PendingGameSessions", "NewPendingGameSessions"),
         "INSERT OR IGNORE INTO ReleaseKeys ([key]) SELECT DISTINCT 'qov_' || productId FROM PendingGameSessions",
         "INSERT INTO NewPendingGameSessions (id, userId, gameReleaseKey, timeInGame, sessionEnd) SELECT id, userId, "
         "'qov_' || productId, timeInGame, sessionEnd FROM PendingGameSessions",
         "DROP TABLE PendingGameSessions", upgradeRenamed("NewPendingGameSessions", "PendingGameSessions")});
}

void upgradeStep23(DatabaseSession& session)
{
    // Step 16 creates Achievements without this column, so the name is free here. Existing
    // achievements get NULL.
    upgradeExecute(session, "ALTER TABLE Achievements ADD COLUMN backendId TEXT NULL DEFAULT NULL");
}

// Leaves version 24 in three parts: a clean-up with foreign keys on, the rebuild of ReleaseKeys
// with them off, and new tables with them on again. It is not listed in
// tolvanDbUpgradeStepDisablesForeignKeys because the first and last parts need enforcement.
void upgradeStep24(DatabaseSession& session)
{
    // Removes keys that end in an underscore, that is, a platform prefix with nothing behind it:
    // 'qov_' goes, 'qov_12' stays. The escape makes the underscore literal, as LIKE otherwise
    // reads it as any one character. It runs before the keys are switched off so that the rows
    // depending on such a key are deleted by cascade.
    upgradeExecute(session, "DELETE FROM ReleaseKeys WHERE [key] LIKE '%\\_' ESCAPE '\\'");
    {
        // Dropping ReleaseKeys with enforcement on would delete its rows first and cascade into
        // the tables that refer to it. The braces limit the guard to the rebuild.
        UpgradeForeignKeysOff foreignKeysOff(session);
        // The triggers are read into a list before they are dropped, because their SQL text is
        // needed again below and the schema no longer holds it by then.
        const std::vector<sql_fundamentals::Trigger> triggers = sql_fundamentals::allTriggers(session);
        for (const sql_fundamentals::Trigger& trigger : triggers) {
            // A trigger that names ReleaseKeys can make SQLite refuse the rename while that table
            // is missing, so the triggers are taken away for the rebuild.
            upgradeExecute(session, fmt::format("DROP TRIGGER {};", trigger.name().str()));
        }
        // The new CHECK wants at least one character on both sides of an underscore: 'qov_12'
        // passes, while 'qov_', '_12' and 'qov12' do not.
        upgradeScript(session,
                      {"CREATE TABLE NewReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT "
                       "CK_ProductsToReleaseKeys_releaseKey CHECK (trim([key]) <> '' AND [key] LIKE '_%\\_%_' ESCAPE "
                       "'\\'))",
                       "INSERT INTO NewReleaseKeys ([key]) SELECT [key] FROM ReleaseKeys WHERE [key] NOT LIKE '_%\\_' "
                       "ESCAPE '\\'",
                       "DROP TABLE ReleaseKeys", upgradeRenamed("NewReleaseKeys", "ReleaseKeys")});
        // Runs after the rename, when the name ReleaseKeys exists again. The GamePieces trigger is
        // left out on purpose of the condition: after this step an insert into GamePieces no
        // longer creates the release key by itself.
        for (const sql_fundamentals::Trigger& trigger : triggers) {
            if (trigger.name().str() != "GamePieces_Insert_ReleaseKeys_WhenMissingKey") {
                upgradeExecute(session, trigger.raw());
            }
        }
        foreignKeysOff.switchOn();
    }
    // Splits plugins from their users. If users 1 and 2 both have plugin 'abc' on one platform,
    // NewPlugins gets one row and UserPlugins two. Plugins whose platform name is not in Platforms
    // fall out of the join. UserPlugins is created with a reference to NewPlugins, because foreign
    // keys are on and the old Plugins has no matching id; the rename then carries that reference
    // over to Plugins.
    upgradeScript(
        session,
        {upgradeCurrentTable("AvailablePlugins"), upgradeCurrentTable("UserReleaseProperties"),
         upgradeCurrentTable("UserReleaseTags"), upgradeCurrentTableAs("Plugins", "NewPlugins"),
         upgradeCurrentTableAs("UserPlugins", "UserPlugins",
                               {{"REFERENCES Plugins (id)", "REFERENCES NewPlugins (id)"}}),
         "INSERT INTO NewPlugins (pluginPlatformId, pluginUid) SELECT DISTINCT p.id, pl.pluginId FROM Plugins AS pl "
         "INNER JOIN Platforms AS p ON p.name = pl.pluginPlatform",
         "INSERT INTO UserPlugins (userId, pluginId) SELECT pl.userId, np.id FROM Plugins AS pl INNER JOIN Platforms "
         "AS p "
         "ON p.name = pl.pluginPlatform INNER JOIN NewPlugins AS np ON np.pluginUid = pl.pluginId AND "
         "np.pluginPlatformId = p.id",
         "DROP TABLE Plugins", upgradeRenamed("NewPlugins", "Plugins"), upgradeCurrentTable("OsCompatibilities"),
         upgradeCurrentTable("ExternalGameCompatibilities")});
}

void upgradeStep25(DatabaseSession& session)
{
    // Release keys missing from ReleaseProperties are inserted before the UPDATE, which then sets
    // gameId on every row and leaves NULL where OriginalGameLinks has no entry. Linked executables
    // are now tied to an owned game instead of a key and a user, so those without a matching
    // OwnedGames row are not carried over.
    upgradeScript(
        session,
        {"ALTER TABLE ReleaseProperties ADD COLUMN gameId TEXT NULL DEFAULT NULL",
         "INSERT INTO ReleaseProperties (releaseKey, gameId) SELECT releaseKey, gameId FROM OriginalGameLinks WHERE "
         "releaseKey NOT IN (SELECT releaseKey FROM ReleaseProperties)",
         "UPDATE ReleaseProperties SET gameId = (SELECT o.gameId FROM OriginalGameLinks AS o WHERE o.releaseKey = "
         "ReleaseProperties.releaseKey)",
         "DROP TABLE OriginalGameLinks",
         "CREATE TABLE NewLinkedExecutables (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ownedGameId INTEGER NOT "
         "NULL, path TEXT NOT NULL, CONSTRAINT FK_LinkedExecutables_ownedGameId_OwnedGames_id FOREIGN KEY "
         "(ownedGameId) "
         "REFERENCES OwnedGames (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT CK_LinkedExecutables_path CHECK "
         "(trim(path) <> ''), CONSTRAINT UK_LinkedExecutables_ownedGameId_path UNIQUE (ownedGameId, path))",
         "INSERT INTO NewLinkedExecutables (ownedGameId, path) SELECT o.id, l.path FROM LinkedExecutables AS l INNER "
         "JOIN OwnedGames AS o ON o.releaseKey = l.releaseKey AND o.userId = l.userId",
         "DROP TABLE LinkedExecutables", upgradeRenamed("NewLinkedExecutables", "LinkedExecutables")});
}

// The linked executables of one game and user in the order they were added: the first becomes
// the primary task with order 0, the others follow (two primaries would trip the trigger).
const char* const rankedLinkedExecutables =
    "SELECT o.releaseKey AS releaseKey, o.userId AS userId, l.path AS path, ROW_NUMBER() OVER (PARTITION BY "
    "o.releaseKey, o.userId ORDER BY l.id) - 1 AS rank FROM LinkedExecutables AS l INNER JOIN OwnedGames AS o ON "
    "l.ownedGameId = o.id";

// Leaves version 26, turning linked executables and launch parameters into play tasks. Foreign
// keys must be off: dropping ProductSettings would otherwise cascade into ProductLaunchParameters,
// which is read further down. OwnedGames can go just after the linked executables have been
// converted, since their ranking query joins it, and after its rows were copied to
// LibraryReleases. WebCache is filled before the web resources are copied, because they look up
// their new webCacheId there.
void upgradeStep26(DatabaseSession& session)
{
    // A subquery rather than a fixed number, as the id is given when the 'Custom' row is inserted.
    // That insert has to come before the statements that use this text, or they would find NULL.
    const std::string customType = "(SELECT id FROM PlayTaskTypes WHERE type = 'Custom')";
    // Three executables of one game and user get ranks 0, 1 and 2, and "rank = 0" makes isPrimary
    // 1, 0 and 0. The ranking query is used twice and must rank alike both times, because the
    // second use finds the task for a path by its order. Launch parameters are copied for every
    // user: two users and three parameter sets give six tasks, none primary. The cross join with
    // ProductSettings repeats each of them once per settings row, and DISTINCT removes the
    // repeats.
    upgradeScript(
        session,
        {upgradeCurrentTable("PlayTaskTypes"), upgradeCurrentTable("PlayTasks"),
         upgradeCurrentTable("PlayTaskLaunchParameters"),
         currentCreateStatement("PlayTasks_Insert_Abort_WhenPrimaryExists"),
         currentCreateStatement("PlayTasks_Update_Abort_WhenPrimaryExists"),
         currentCreateStatement("PlayTasks_Insert_Abort_WhenOrderExists"),
         upgradeCurrentTableAs("ProductSettings", "NewProductSettings"),
         // The settings now hang on release keys; a key they name must exist, or every later change
         // of those settings would break its foreign key.
         "INSERT OR IGNORE INTO ReleaseKeys ([key]) SELECT 'qov_' || productId FROM ProductSettings",
         "INSERT INTO NewProductSettings (gameReleaseKey, selectedBuildId, branch, password, autoUpdate, cloudStorage, "
         "overlay, desktopShortcut, customLaunchParameters, selectedLaunchParameters) SELECT 'qov_' || productId, "
         "selectedBuildId, branch, password, autoUpdate, cloudStorage, overlay, desktopShortcut, "
         "customLaunchParameters, "
         "selectedLaunchParameters FROM ProductSettings",
         "DROP TABLE ProductSettings", upgradeRenamed("NewProductSettings", "ProductSettings"),
         "CREATE TABLE NewProductLaunchParameters (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, productId INTEGER "
         "NOT "
         "NULL, ordering INTEGER NOT NULL, parameters TEXT NOT NULL, CONSTRAINT "
         "UK_ProductLaunchParameters_productId_ordering UNIQUE (productId, ordering), CONSTRAINT "
         "UK_ProductLaunchParameters_productId_parameters UNIQUE (productId, parameters))",
         "INSERT INTO NewProductLaunchParameters (id, productId, ordering, parameters) SELECT id, productId, ordering, "
         "parameters FROM ProductLaunchParameters",
         "DROP TABLE ProductLaunchParameters", upgradeRenamed("NewProductLaunchParameters", "ProductLaunchParameters"),
         "INSERT INTO PlayTaskTypes (type) VALUES ('Custom')",
         "INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, isPrimary) SELECT releaseKey, userId, "
         "rank, " +
             customType + ", rank = 0 FROM (" + rankedLinkedExecutables + ") ORDER BY releaseKey, userId, rank",
         std::string("INSERT INTO PlayTaskLaunchParameters (playTaskId, executablePath) SELECT t.id, r.path FROM (") +
             rankedLinkedExecutables +
             ") AS r INNER JOIN PlayTasks AS t ON t.gameReleaseKey = r.releaseKey AND t.userId = r.userId AND "
             "t.\"order\" = r.rank",
         "DROP TABLE LinkedExecutables",
         "INSERT OR IGNORE INTO ReleaseKeys ([key]) SELECT DISTINCT 'qov_' || plp.productId FROM "
         "ProductLaunchParameters "
         "AS plp INNER JOIN InstalledBaseProducts AS ibp ON ibp.productId = plp.productId",
         "INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, isPrimary) SELECT DISTINCT 'qov_' || "
         "plp.productId, u.id, plp.ordering, " +
             customType +
             ", 0 FROM ProductLaunchParameters AS plp INNER JOIN InstalledBaseProducts AS ibp ON ibp.productId = "
             "plp.productId CROSS JOIN Users AS u CROSS JOIN ProductSettings",
         "INSERT INTO PlayTaskLaunchParameters (playTaskId, executablePath, commandLineArgs) SELECT t.id, "
         "ibp.installationPath, plp.parameters FROM PlayTasks AS t INNER JOIN InstalledBaseProducts AS ibp ON 'qov_' "
         "|| "
         "ibp.productId = t.gameReleaseKey INNER JOIN ProductLaunchParameters AS plp ON plp.productId = ibp.productId "
         "AND plp.ordering = t.\"order\"",
         "DROP TABLE ProductLaunchParameters", upgradeCurrentTable("LibraryReleases"),
         upgradeCurrentTable("Subscriptions"), upgradeCurrentTable("SubscriptionReleases"),
         "INSERT OR IGNORE INTO LibraryReleases (id, userId, releaseKey) SELECT id, userId, releaseKey FROM OwnedGames",
         "DROP TABLE OwnedGames",
         upgradeCurrentTableAs(
             "DiskSizes", "DiskSizes",
             {{"UNIQUE (gameReleaseKey))", "UNIQUE (gameReleaseKey), CONSTRAINT CK_DiskSizes_diskSize_diskDrive "
                                           "CHECK (diskSize IS NOT NULL OR diskDrive IS NOT NULL))"}}),
         upgradeCurrentTableAs("Builds", "NewBuilds"),
         "INSERT INTO NewBuilds (productId, manifest, createdAt) SELECT productId, manifest, createdAt FROM Builds "
         "WHERE "
         "productId IN (SELECT id FROM Products) AND trim(manifest) <> ''",
         "DROP TABLE IF EXISTS Builds", upgradeRenamed("NewBuilds", "Builds"), "DROP TABLE IF EXISTS DBInfo",
         upgradeCurrentTable("WebCache"), upgradeCurrentTableAs("WebCacheResources", "NewWebCacheResources"),
         "INSERT OR IGNORE INTO WebCache (releaseKey, userId) SELECT releaseKey, userId FROM GamePieces",
         "INSERT OR IGNORE INTO WebCache (releaseKey, userId) SELECT releaseKey, userId FROM WebCacheResources",
         "INSERT INTO NewWebCacheResources (webCacheId, webCacheResourceTypeId, filename) SELECT w.id, "
         "r.webCacheResourceTypeId, r.filename FROM WebCacheResources AS r INNER JOIN WebCache AS w ON w.releaseKey = "
         "r.releaseKey AND w.userId = r.userId",
         "DROP TABLE WebCacheResources", upgradeRenamed("NewWebCacheResources", "WebCacheResources")});
}

// Step 6: the manifests table is made first when the file lacks it, by a complete step 3 of its
// own, which commits version 4.
void ensureManifestsBeforeStep6(DatabaseSession& session)
{
    // The usual case: the file went through step 3 and there is nothing to prepare.
    if (manifestsTableExists(session)) {
        return;
    }
    Logger::Info("TolvanDb v3->v4 upgrade needed (since Manifests table does not exist).");
    // The nested step brings its own frame and commits by itself, so the write lock of the
    // surrounding step 6 is given up for that time.
    session.unlockWrite();
    try {
        TolvanDbUpgrader<3> step(session);
        Logger::Info("Upgrading from version {}.", 3);
        // The same sequence a regular step goes through. Once it is done the file is marked as
        // version 4 although step 6 is still to run, so a failure from here on makes the next run
        // start at step 4.
        step.pre();
        step.upgrade();
        step.post();
        Logger::Info("Upgraded to version {}.", 4);
    } catch (...) {
        // The caller's frame expects to hold the lock however the nested step ended, so it is
        // taken back before the error goes on.
        session.lockWrite();
        throw;
    }
    session.lockWrite();
}

void upgradeStep6(DatabaseSession& session)
{
    // Manifests is rebuilt to add CHECK rules against a blank hash or manifest. The copy filters
    // with the same conditions, since a single row breaking a rule would abort the whole insert.
    upgradeScript(session,
                  {"CREATE TABLE NewManifests (productId INTEGER NOT NULL, hash VARCHAR NOT NULL, manifest TEXT NOT "
                   "NULL, createdAt INT64 NOT NULL, CONSTRAINT FK_Manifests_productId_Products_id FOREIGN KEY "
                   "(productId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
                   "UK_Manifests_productId UNIQUE (productId), CONSTRAINT CK_Manifests_hash CHECK (trim(hash) <> ''), "
                   "CONSTRAINT CK_Manifests_manifest CHECK (trim(manifest) <> ''))",
                   "INSERT INTO NewManifests (productId, hash, manifest, createdAt) SELECT productId, hash, manifest, "
                   "createdAt FROM Manifests WHERE trim(hash) <> '' AND trim(manifest) <> ''",
                   "DROP TABLE IF EXISTS Manifests", upgradeRenamed("NewManifests", "Manifests")});
}

using UpgradeStepWork = void (*)(DatabaseSession&);

// The index is the step number, which is the version being left. The nullptr at 0 keeps the two
// equal, as there is no step 0. The table has 39 entries, so currentTolvanDbSchema can be at most
// 39; a new step needs an entry at the end together with a higher schema number.
constexpr UpgradeStepWork upgradeStepWork[] = {
    nullptr,       upgradeStep1,  upgradeStep2,  upgradeStep3,  upgradeStep4,  upgradeStep5,  upgradeStep6,
    upgradeStep7,  upgradeStep8,  upgradeStep9,  upgradeStep10, upgradeStep11, upgradeStep12, upgradeStep13,
    upgradeStep14, upgradeStep15, upgradeStep16, upgradeStep17, upgradeStep18, upgradeStep19, upgradeStep20,
    upgradeStep21, upgradeStep22, upgradeStep23, upgradeStep24, upgradeStep25, upgradeStep26, upgradeStep27,
    upgradeStep28, upgradeStep29, upgradeStep30, upgradeStep31, upgradeStep32, upgradeStep33, upgradeStep34,
    upgradeStep35, upgradeStep36, upgradeStep37, upgradeStep38,
};

// The error of a step whose work the library refused. Steps 22 to 30 carry the library's text in
// their message instead of a root; a failure that only means the file could not be reached is
// still told apart from damage there.
[[noreturn]] void throwUpgradeStepError(unsigned step, const Poco::Exception& error)
{
    // Step 1 has wording of its own, without the full stop the other messages have.
    if (step == 1) {
        throw sql_fundamentals::GeneralDatabaseError("Upgrading TolvanDB from V1 failed", error);
    }
    // Outside 22 to 30 the library's exception is passed along as the cause, so its kind can still
    // be read from there.
    if (step < 22 || step > 30) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format("Upgrading TolvanDB from V{} failed.", step), error);
    }
    // Steps 22 to 24 write "Error" and steps 25 to 30 write "Error:" before the text, so step 23
    // gives "Upgrading TolvanDB from V23 failed. Error ..." and step 26 "... failed. Error: ...".
    const std::string message = step <= 24
                                    ? fmt::format("Upgrading TolvanDB from V{} failed. Error {}", step, error.what())
                                    : fmt::format("Upgrading TolvanDB from V{} failed. Error: {}", step, error.what());
    // No cause is attached on this path, so the exception type is what tells a caller that the
    // file was unreachable.
    if (sql_fundamentals::isDatabaseUnavailable(error)) {
        throw sql_fundamentals::DatabaseUnavailableError(message);
    }
    throw sql_fundamentals::GeneralDatabaseError(message);
}

}  // namespace

// Names the steps that run with foreign keys off from start to end. With enforcement on, SQLite
// empties a table before dropping it, and the cascades would take the rows of the tables that
// refer to it. Steps 11 and 24 are missing because they need the keys for their first deletions
// and switch them off later through UpgradeForeignKeysOff. A new step that rebuilds a table others
// refer to needs one of the two ways.
bool tolvanDbUpgradeStepDisablesForeignKeys(unsigned step)
{
    switch (step) {
    case 2:
    case 9:
    case 10:
    case 12:
    case 13:
    case 15:
    case 16:
    case 22:
    case 25:
    case 26:
        return true;
    default:
        return false;
    }
}

// Does the work of one step; storing the new version is left to storeTolvanDbVersion. The session
// must already have its write transaction open.
void runTolvanDbUpgradeStep(DatabaseSession& session, unsigned step)
{
    // Guards the index into upgradeStepWork: 0 would call the nullptr entry. The last valid step
    // is one below the current schema version, because a step is numbered by the version it
    // leaves.
    if (step == 0 || step >= currentTolvanDbSchema) {
        throw std::logic_error(fmt::format("The Tolvan DB has no upgrade step {}.", step));
    }
    // Stands before the try block, so an error of the nested step 3 is not reported as a failure
    // of step 6.
    if (step == 6) {
        ensureManifestsBeforeStep6(session);
    }
    // Just Poco exceptions are given the step's message. Others, such as a std::logic_error, pass
    // through unchanged.
    try {
        upgradeStepWork[step](session);
    } catch (const Poco::Exception& error) {
        throwUpgradeStepError(step, error);
    }
    if (step == 11) {
        checkForeignKeysAfterStep11(session);
    }
}

void storeTolvanDbVersion(DatabaseSession& session, unsigned version)
{
    sql_fundamentals::storeVersion(session, version);
}

bool manifestsTableExists(DatabaseSession& session)
{
    try {
        std::vector<std::string> names;
        sql_fundamentals::ReadStatement statement(session);
        // SQLite lists the tables of a file in sqlite_master, so asking there avoids provoking an
        // error by reading a table that may be missing.
        statement >> "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Manifests';", into(names),
            sql_fundamentals::now;
        return !names.empty();
    } catch (const Poco::Exception& error) {
        // A failed query is reported as an error instead of false, which would make
        // ensureManifestsBeforeStep6 start a nested step 3 on a file it could not read.
        throw sql_fundamentals::GeneralDatabaseError("TolvanDbSql: Checking Manifests table existence failed.", error);
    }
}

void upgradeTolvanDb(DatabaseSession& session, unsigned version)
{
    // The bounds are fixed at compile time, so raising currentTolvanDbSchema also extends the
    // chain of TolvanDbUpgrader<N> types that has to exist. The file's own version is known just
    // at run time and is passed as an argument.
    fundamentals::upgrade<1, currentTolvanDbSchema, TolvanDbUpgrader>(version, session);
}

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
