// The later steps of the Tolvan DB upgrade (the earlier ones and the order are TolvanDbUpgrader.cpp).

#include "product_storage/internals/TolvanDbUpgradeSteps.h"

#include <string>

namespace tolvan::product_storage::tolvan_db::sql::internals::upgrade {

// The last session's end moves out of GameTimes into LastPlayedDates; rows without one get no
// entry there. That copy has to come before GameTimes is rebuilt, since NewGameTimes takes over
// the minutes alone and DROP TABLE discards the old dates.
void upgradeStep27(DatabaseSession& session)
{
    // The second half shows the pattern most rebuilds here follow: create the table under a
    // temporary name, copy the rows, drop the old table, rename the new one. The rename comes
    // last, because SQLite refuses a name that is still taken.
    upgradeScript(session, {upgradeCurrentTable("LastPlayedDates"),
                            "INSERT INTO LastPlayedDates (userId, gameReleaseKey, lastPlayedDate) SELECT userId, "
                            "releaseKey, lastSessionEnd FROM GameTimes WHERE lastSessionEnd IS NOT NULL",
                            upgradeCurrentTableAs("GameTimes", "NewGameTimes"),
                            "INSERT INTO NewGameTimes (userId, releaseKey, minutesInGame) SELECT userId, releaseKey, "
                            "minutesInGame FROM GameTimes",
                            "DROP TABLE GameTimes", upgradeRenamed("NewGameTimes", "GameTimes")});
}

void upgradeStep28(DatabaseSession& session)
{
    upgradeScript(session, {upgradeCurrentTableAs("DiskSizes", "NewDiskSizes"),
                            "INSERT INTO NewDiskSizes (gameReleaseKey, diskSize, diskDrive) SELECT gameReleaseKey, "
                            "diskSize, diskDrive FROM DiskSizes",
                            "DROP TABLE DiskSizes", upgradeRenamed("NewDiskSizes", "DiskSizes"),
                            upgradeCurrentTable("ManuallyUninstalledDlcs")});
}

// The table is spelled out in full here, and step 38 drops it again. While foreign keys are
// enforced, a row follows its release key: deleting the key deletes the row, and changing it
// changes the row. The brackets around key are there because KEY is an SQL keyword.
void upgradeStep29(DatabaseSession& session)
{
    upgradeExecute(session, "CREATE TABLE VaxoLauncherReleases (releaseKey TEXT NOT NULL, CONSTRAINT "
                            "FK_VaxoLauncherReleases_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES "
                            "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
                            "UK_VaxoLauncherReleases_releaseKey UNIQUE (releaseKey), CONSTRAINT "
                            "CK_VaxoLauncherReleases_releaseKey_qov CHECK (releaseKey NOT LIKE 'qov\\_' ESCAPE '\\'), "
                            "CONSTRAINT CK_VaxoLauncherReleases_releaseKey_generic CHECK (releaseKey NOT LIKE "
                            "'generic\\_' ESCAPE '\\'))");
}

// There is no IF EXISTS, so a file that lacks GameLinks makes the step fail, and a failed upgrade
// has the start-up check set the file aside.
void upgradeStep30(DatabaseSession& session)
{
    upgradeExecute(session, "DROP TABLE GameLinks");
}

// Moves the configuration tables from the row id of ProductConfiguration to productId. If ids 1
// and 2 both belong to product 500 and id 2 has isProduction = 0, id 2 goes with its cloud-save
// and overlay rows, and the rows of id 1 reappear under 500.
void upgradeStep31(DatabaseSession& session)
{
    // Builds the copy that swaps the configuration id for the product id: a row with
    // productConfigurationId 1 is written with the productId of the configuration whose id is 1.
    // It reads the old ProductConfiguration, so it must run before that table is dropped; the
    // inner join leaves out rows without a configuration.
    const auto productOf = [](const std::string& table, const std::string& columns, const std::string& into) {
        return "INSERT INTO " + into + " SELECT pc.productId, " + columns + " FROM " + table +
               " AS c INNER JOIN ProductConfiguration AS pc ON pc.id = c.productConfigurationId";
    };
    // The replacement pairs make the new tables refer to each other under their temporary names,
    // so dropping the old parents does not touch them. Parents are filled before their children,
    // and old tables are dropped child first. When a parent is renamed at the end, SQLite rewrites
    // the references to it in the children.
    upgradeScript(
        session,
        {"DELETE FROM ProductConfiguration WHERE isProduction = 0",
         // With foreign keys off the rows of the deleted configurations would stay and find no product.
         "DELETE FROM CloudSavesLocations WHERE productConfigurationId NOT IN (SELECT id FROM ProductConfiguration)",
         "DELETE FROM CloudSavesConfiguration WHERE productConfigurationId NOT IN (SELECT id FROM "
         "ProductConfiguration)",
         "DELETE FROM OverlayConfiguration WHERE productConfigurationId NOT IN (SELECT id FROM ProductConfiguration)",
         upgradeCurrentTableAs("ProductConfiguration", "NewProductConfiguration"),
         upgradeCurrentTableAs(
             "CloudSavesConfiguration", "NewCloudSavesConfiguration",
             {{"REFERENCES ProductConfiguration (productId)", "REFERENCES NewProductConfiguration (productId)"}}),
         upgradeCurrentTableAs(
             "CloudSavesLocations", "NewCloudSavesLocations",
             {{"REFERENCES CloudSavesConfiguration (productId)", "REFERENCES NewCloudSavesConfiguration (productId)"}}),
         upgradeCurrentTableAs(
             "OverlayConfiguration", "NewOverlayConfiguration",
             {{"REFERENCES ProductConfiguration (productId)", "REFERENCES NewProductConfiguration (productId)"}}),
         "INSERT INTO NewProductConfiguration (productId, createdAt) SELECT productId, createdAt FROM "
         "ProductConfiguration",
         productOf("CloudSavesConfiguration", "c.enabled", "NewCloudSavesConfiguration (productId, enabled)"),
         productOf("CloudSavesLocations", "c.location, c.name, c.regex",
                   "NewCloudSavesLocations (productId, location, name, regex)"),
         productOf("OverlayConfiguration", "c.isSupported, c.injectionMethod",
                   "NewOverlayConfiguration (productId, isSupported, injectionMethod)"),
         "DROP TABLE OverlayConfiguration", "DROP TABLE CloudSavesLocations", "DROP TABLE CloudSavesConfiguration",
         "DROP TABLE ProductConfiguration", upgradeRenamed("NewOverlayConfiguration", "OverlayConfiguration"),
         upgradeRenamed("NewCloudSavesLocations", "CloudSavesLocations"),
         upgradeRenamed("NewCloudSavesConfiguration", "CloudSavesConfiguration"),
         upgradeRenamed("NewProductConfiguration", "ProductConfiguration"),
         upgradeCurrentTable("InstallationConfiguration"), upgradeCurrentTable("DlcInstallationConfiguration")});
}

void upgradeStep32(DatabaseSession& session)
{
    // The view is dropped before the table and created after the rename, because SQLite's rename
    // can fail while a view names a table that does not exist. The ids are copied as they are, so
    // the rows keep their identity.
    upgradeScript(session,
                  {upgradeCurrentTableAs("LimitedDetails", "LimitedDetailsWithoutResponse"),
                   "INSERT INTO LimitedDetailsWithoutResponse (id, productId, languageId, is_production, "
                   "stored_at, title, links, images) SELECT id, productId, languageId, is_production, stored_at, "
                   "title, links, images FROM LimitedDetails",
                   "DROP VIEW IF EXISTS [Product Details View]", "DROP TABLE LimitedDetails",
                   upgradeRenamed("LimitedDetailsWithoutResponse", "LimitedDetails"),
                   std::string(currentViewStatement().sql), "DROP TABLE ProductDetailsResponse",
                   upgradeCurrentTable("DelayedAutoUpdates")});
}

void upgradeStep33(DatabaseSession& session)
{
    // Rows that exist already get NULL, as the column has neither NOT NULL nor a default.
    upgradeExecute(session, "ALTER TABLE ProductSettings ADD COLUMN areModsEnabled BOOLEAN");
}

void upgradeStep34(DatabaseSession& session)
{
    // The definition of GamePieces refers to RecentClientLanguages, which step 35 creates, so the
    // key is pointed at Languages for the time between. Existing pieces get a NULL language, which
    // a foreign key accepts without a parent row.
    upgradeScript(
        session,
        {upgradeCurrentTableAs("GamePieces", "NewGamePieces",
                               {{"CONSTRAINT FK_GamePieces_languageId_RecentClientLanguages_languageId FOREIGN KEY "
                                 "(languageId) REFERENCES RecentClientLanguages (languageId)",
                                 "CONSTRAINT FK_GamePieces_languageId_Languages_id FOREIGN KEY (languageId) "
                                 "REFERENCES Languages (id)"}}),
         "INSERT INTO NewGamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) SELECT releaseKey, "
         "gamePieceTypeId, userId, value, NULL FROM GamePieces",
         "DROP TABLE GamePieces", upgradeRenamed("NewGamePieces", "GamePieces")});
}

void upgradeStep35(DatabaseSession& session)
{
    // RecentClientLanguages is filled before GamePieces is rebuilt, since its key, now without
    // step 34's replacement, refers to that table. The second insert has OR IGNORE because a
    // language may occur in both sources. The cross join pairs each user found in GamePieces with
    // each recent language: 2 users and 3 languages make 6 rows.
    upgradeScript(
        session,
        {upgradeCurrentTable("RecentClientLanguages"),
         "INSERT INTO RecentClientLanguages (languageId) SELECT DISTINCT languageId FROM GamePieces WHERE languageId "
         "IS "
         "NOT NULL",
         "INSERT OR IGNORE INTO RecentClientLanguages (languageId) SELECT DISTINCT language FROM LocalizedAchievements",
         upgradeCurrentTable("UserRecentClientLanguages"),
         "INSERT INTO UserRecentClientLanguages (userId, languageId, lastUsed) SELECT u.userId, r.languageId, "
         "DATETIME('now') FROM (SELECT DISTINCT userId FROM GamePieces WHERE userId IS NOT NULL) AS u CROSS JOIN "
         "RecentClientLanguages AS r",
         upgradeCurrentTableAs("LocalizedAchievements", "NewLocalizedAchievements"),
         "INSERT INTO NewLocalizedAchievements (gameReleaseKey, apikey, name, description, languageId, isLocalized) "
         "SELECT gameReleaseKey, apikey, name, description, language, isLocalized FROM LocalizedAchievements",
         "DROP TABLE LocalizedAchievements", upgradeRenamed("NewLocalizedAchievements", "LocalizedAchievements"),
         upgradeCurrentTableAs("GamePieces", "NewGamePieces"),
         "INSERT INTO NewGamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) SELECT releaseKey, "
         "gamePieceTypeId, userId, value, languageId FROM GamePieces",
         "DROP TABLE GamePieces", upgradeRenamed("NewGamePieces", "GamePieces")});
}

void upgradeStep36(DatabaseSession& session)
{
    upgradeExecute(session, upgradeCurrentTable("OverlayConfigurationFlags"));
}

void upgradeStep37(DatabaseSession& session)
{
    upgradeScript(session, {upgradeCurrentTable("Experiments"), upgradeCurrentTable("UserExperiments")});
}

void upgradeStep38(DatabaseSession& session)
{
    // Only the ten columns listed are carried over; areModsEnabled from step 33 is not among them,
    // so its values go with the old table. The rows of VaxoLauncherReleases are not copied
    // anywhere.
    upgradeScript(session,
                  {"DROP TABLE VaxoLauncherReleases", upgradeCurrentTableAs("ProductSettings", "NewProductSettings"),
                   "INSERT INTO NewProductSettings (gameReleaseKey, selectedBuildId, branch, password, "
                   "autoUpdate, cloudStorage, overlay, desktopShortcut, customLaunchParameters, "
                   "selectedLaunchParameters) SELECT gameReleaseKey, selectedBuildId, branch, password, "
                   "autoUpdate, cloudStorage, overlay, desktopShortcut, customLaunchParameters, "
                   "selectedLaunchParameters FROM ProductSettings",
                   "DROP TABLE ProductSettings", upgradeRenamed("NewProductSettings", "ProductSettings")});
}
}  // namespace tolvan::product_storage::tolvan_db::sql::internals::upgrade
