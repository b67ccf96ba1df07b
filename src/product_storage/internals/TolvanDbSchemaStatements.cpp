/*
 * Holds the SQL text of a SQLite schema as a read-only catalogue of named tables, triggers and one
 * view, and hands that text out either whole or adapted. The list accessors return the stored
 * statements by reference, while the string builders look an object up by name, copy its SQL and
 * edit the copy. Variants of a table are made by exact text substitution and not by parsing, so
 * rewording a statement can break a substitution that quotes it. Such a miss, like an unknown
 * name, raises std::logic_error, and nothing here talks to a database.
 */
#include "product_storage/internals/TolvanDbSchemaStatements.h"

#include <stdexcept>

namespace tolvan::product_storage::tolvan_db::sql::internals {
namespace {

// Every foreign key cascades unless its statement says otherwise; the client relies on it.
const std::vector<SchemaStatement> schemaTables{
    {"Platforms",
     "CREATE TABLE Platforms (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, CONSTRAINT "
     "UK_Platforms_name UNIQUE (name), CONSTRAINT CK_Platforms_name CHECK (trim(name) <> ''))"},
    {"InstalledExternalProducts",
     "CREATE TABLE InstalledExternalProducts (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, platformId INTEGER NOT "
     "NULL, productId TEXT NOT NULL, CONSTRAINT FK_InstalledExternalProducts_platformId_Platforms_id FOREIGN KEY "
     "(platformId) REFERENCES Platforms (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_InstalledExternalProducts_platformId_productId UNIQUE (platformId, productId))"},
    {"Languages",
     "CREATE TABLE Languages (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, code TEXT NOT NULL, "
     "CONSTRAINT UK_Languages_code UNIQUE (code), CONSTRAINT UK_Languages_name UNIQUE (name), CONSTRAINT "
     "CK_Languages_code CHECK (trim(code) <> ''), CONSTRAINT CK_Languages_name CHECK (trim(name) <> ''))"},
    {"Products",
     "CREATE TABLE Products (id INTEGER NOT NULL PRIMARY KEY, name TEXT NULL, parentId INTEGER NULL, CONSTRAINT "
     "FK_Products_parentId_Products_id FOREIGN KEY (parentId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT CK_Products_id_parentId CHECK (id <> parentId))"},
    {"ReleaseKeys",
     "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT CK_ReleaseKeys_key CHECK (trim([key]) <> "
     "'' AND [key] LIKE '_%\\_%_' ESCAPE '\\'))"},
    {"ProductsToReleaseKeys",
     "CREATE TABLE ProductsToReleaseKeys (externalId INTEGER NULL, qovId INTEGER NULL, releaseKey TEXT NOT NULL, "
     "CONSTRAINT UK_ProductsToReleaseKeys_externalId UNIQUE (externalId), CONSTRAINT UK_ProductsToReleaseKeys_qovId "
     "UNIQUE (qovId), CONSTRAINT FK_ProductsToReleaseKeys_externalId_InstalledExternalProducts_id FOREIGN KEY "
     "(externalId) REFERENCES InstalledExternalProducts (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_ProductsToReleaseKeys_qovId_Products_id FOREIGN KEY (qovId) REFERENCES Products (id) ON DELETE CASCADE ON "
     "UPDATE CASCADE, CONSTRAINT FK_ProductsToReleaseKeys_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) "
     "REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "CK_ProductsToReleaseKeys_externalId_qovId CHECK ((externalId IS NULL AND qovId IS NOT NULL) OR (externalId IS "
     "NOT NULL AND qovId IS NULL)), CONSTRAINT UK_ProductsToReleaseKeys_releaseKey UNIQUE (releaseKey), CONSTRAINT "
     "CK_ProductsToReleaseKeys_releaseKey CHECK (trim(releaseKey) <> ''))"},
    {"Achievements",
     "CREATE TABLE Achievements (gameReleaseKey TEXT NOT NULL, apikey TEXT NOT NULL, backendId TEXT NULL, "
     "imageUnlockedUrl TEXT NULL, imageLockedUrl TEXT NULL, isVisible BOOLEAN NOT NULL, rarity REAL NULL, raritySlug "
     "TEXT NULL, CONSTRAINT FK_Achievements_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES "
     "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Achievements_gameReleaseKey_apikey "
     "UNIQUE (gameReleaseKey, apikey), CONSTRAINT CK_Achievements_apikey CHECK (TRIM(apikey) <> ''))"},
    {"LocalizedAchievements",
     "CREATE TABLE LocalizedAchievements (gameReleaseKey TEXT NOT NULL, apikey TEXT NOT NULL, name TEXT NOT NULL, "
     "description TEXT NULL, languageId INTEGER NOT NULL, isLocalized BOOLEAN NOT NULL, CONSTRAINT "
     "FK_LocalizedAchievements_gameReleaseKey_apikey_Achievements_gameReleaseKey_apikey FOREIGN KEY (gameReleaseKey, "
     "apikey) REFERENCES Achievements (gameReleaseKey, apikey) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_LocalizedAchievements_languageId_RecentClientLanguages_languageId FOREIGN KEY (languageId) REFERENCES "
     "RecentClientLanguages (languageId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_LocalizedAchievements_gameReleaseKey_apikey_languageId UNIQUE (gameReleaseKey, apikey, languageId))"},
    {"UserAchievements",
     "CREATE TABLE UserAchievements (gameReleaseKey TEXT NOT NULL, userId INT64 NOT NULL, apikey TEXT NOT NULL, "
     "unlockTime TEXT NULL, isUnlocked BOOLEAN NOT NULL, CONSTRAINT "
     "FK_UserAchievements_gameReleaseKey_apikey_Achievements_gameReleaseKey_apikey FOREIGN KEY (gameReleaseKey, "
     "apikey) REFERENCES Achievements (gameReleaseKey, apikey) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_UserAchievements_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT UK_Achievements_gameReleaseKey_userId_apikey UNIQUE (gameReleaseKey, userId, apikey))"},
    {"AvailableLanguages",
     "CREATE TABLE AvailableLanguages (id INTEGER NOT NULL PRIMARY KEY, productId INTEGER NOT NULL, buildId INT64 "
     "NULL, languageId INTEGER NOT NULL, CONSTRAINT FK_AvailableLanguages_languageId_Languages_id FOREIGN KEY "
     "(languageId) REFERENCES Languages (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_AvailableLanguages_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE "
     "ON UPDATE CASCADE, CONSTRAINT UK_AvailableLanguages_productId_buildId_languageId UNIQUE (productId, buildId, "
     "languageId))"},
    {"ProductStates",
     "CREATE TABLE ProductStates (productId INTEGER NOT NULL, installation INTEGER NOT NULL, operation INTEGER NOT "
     "NULL, CONSTRAINT FK_ProductStates_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UQ_ProductStates_productId UNIQUE (productId))"},
    {"ProductPurchaseDates",
     "CREATE TABLE ProductPurchaseDates (gameReleaseKey TEXT NOT NULL, userId INT64 NOT NULL, purchaseDate TEXT NULL, "
     "addedDate TEXT NULL, CONSTRAINT FK_ProductPurchaseDates_gameReleaseKey_ReleaseKeys_key FOREIGN KEY "
     "(gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_ProductPurchaseDates_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT UK_ProductPurchaseDates_gameReleaseKey_userId UNIQUE (gameReleaseKey, userId))"},
    {"ModificationTargets",
     "CREATE TABLE ModificationTargets (productId INTEGER NOT NULL, CONSTRAINT "
     "FK_ModificationTargets_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
     "RESTRICT ON UPDATE CASCADE, CONSTRAINT UQ_ModificationTargets_productId UNIQUE (productId))"},
    {"BaseModificationTargets",
     "CREATE TABLE BaseModificationTargets (productId INTEGER NOT NULL, languageId INTEGER NOT NULL, "
     "installationPath TEXT NOT NULL, buildId INT64 NOT NULL, branch TEXT NULL, CONSTRAINT "
     "FK_BaseModificationTargets_productId_buildId_languageId_AvailableLanguages_productId_buildId_languageId FOREIGN "
     "KEY (productId, buildId, languageId) REFERENCES AvailableLanguages (productId, buildId, languageId) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT FK_BaseModificationTargets_productId_ModificationTargets_productId FOREIGN "
     "KEY (productId) REFERENCES ModificationTargets (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UQ_BaseModificationTargets_productId UNIQUE (productId), CONSTRAINT CK_BaseModificationTargets_installationPath "
     "CHECK (trim(installationPath) <> ''))"},
    {"LimitedDetails",
     "CREATE TABLE LimitedDetails (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, productId INTEGER NOT NULL, "
     "languageId INTEGER NOT NULL, is_production BOOLEAN NOT NULL, stored_at INT64 NOT NULL, title TEXT, links TEXT, "
     "images TEXT, CONSTRAINT FK_LimitedDetails_productId_Products_id FOREIGN KEY (productId) REFERENCES Products "
     "(id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_LimitedDetails_languageId_Languages_id FOREIGN KEY "
     "(languageId) REFERENCES Languages (id) ON DELETE RESTRICT ON UPDATE CASCADE, CONSTRAINT "
     "UK_LimitedDetails_productId_languageId_isproduction UNIQUE (productId, languageId, is_production))"},
    {"Details",
     "CREATE TABLE Details (limitedDetailsId INTEGER NOT NULL PRIMARY KEY, availableLanguages TEXT, downloads TEXT, "
     "dlcDownloads TEXT, relatedProducts TEXT, dlcs TEXT, screenshots TEXT, videos TEXT, changelog TEXT, isPreorder "
     "BOOLEAN, releaseDate TEXT, description TEXT, slug TEXT, contentSystemCompatibility TEXT, CONSTRAINT "
     "FK_Details_limitedDetailsId_LimitedDetails_id FOREIGN KEY (limitedDetailsId) REFERENCES LimitedDetails (id) ON "
     "DELETE CASCADE ON UPDATE CASCADE)"},
    {"ProductSettings",
     "CREATE TABLE ProductSettings (gameReleaseKey TEXT NOT NULL PRIMARY KEY, selectedBuildId BIGINT, branch TEXT, "
     "password TEXT, autoUpdate BOOLEAN NOT NULL, cloudStorage BOOLEAN NOT NULL, overlay BOOLEAN NOT NULL, "
     "desktopShortcut BOOLEAN NOT NULL, customLaunchParameters BOOLEAN NOT NULL, selectedLaunchParameters INTEGER, "
     "CONSTRAINT FK_ProductSettings_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES "
     "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"InstalledProducts",
     "CREATE TABLE InstalledProducts (productId INTEGER NOT NULL, CONSTRAINT "
     "FK_InstalledProducts_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE RESTRICT "
     "ON UPDATE CASCADE, CONSTRAINT UQ_InstalledProducts_productId UNIQUE (productId))"},
    {"InstalledBaseProducts",
     "CREATE TABLE InstalledBaseProducts (productId INTEGER NOT NULL, generation INTEGER NOT NULL, languageId "
     "INTEGER NOT NULL, installationPath TEXT NOT NULL, installationId INT64 NOT NULL, buildId INT64 NULL, branch "
     "TEXT NULL, installationDate TEXT NULL, CONSTRAINT "
     "FK_InstalledBaseProducts_productId_buildId_languageId_AvailableLanguages_productId_buildId_languageId FOREIGN "
     "KEY (productId, buildId, languageId) REFERENCES AvailableLanguages (productId, buildId, languageId) ON DELETE "
     "RESTRICT ON UPDATE CASCADE, CONSTRAINT FK_InstalledBaseProducts_productId_InstalledProducts_productId FOREIGN "
     "KEY (productId) REFERENCES InstalledProducts (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UQ_InstalledBaseProducts_installationId UNIQUE (installationId), CONSTRAINT UQ_InstalledBaseProducts_productId "
     "UNIQUE (productId))"},
    {"ImportedLatestBuildIds",
     "CREATE TABLE ImportedLatestBuildIds (productId INTEGER NOT NULL, buildId INT64 NOT NULL, CONSTRAINT "
     "FK_ImportedProductBuilds_productId_InstalledBaseProducts_productId FOREIGN KEY (productId) REFERENCES "
     "InstalledBaseProducts (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UQ_ImportedProductBuilds_productId UNIQUE (productId))"},
    {"CloudSynchronisations",
     "CREATE TABLE CloudSynchronisations (productId INTEGER NOT NULL, lastSucceededOn TEXT NULL, lastFailedOn TEXT "
     "NULL, CONSTRAINT FK_CloudSynchronisations_productId_InstalledBaseProducts_productId FOREIGN KEY (productId) "
     "REFERENCES InstalledBaseProducts (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UQ_CloudSynchronisations_productId UNIQUE (productId))"},
    {"Dependencies",
     "CREATE TABLE Dependencies (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, dependencyName VARCHAR NOT NULL, path "
     "TEXT NOT NULL, argument VARCHAR NOT NULL, global BOOLEAN NOT NULL)"},
    {"ProductDependencies",
     "CREATE TABLE ProductDependencies (productId INTEGER NOT NULL, dependencyId INTEGER NOT NULL, CONSTRAINT "
     "FK_ProductDependencies_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE "
     "ON UPDATE CASCADE, CONSTRAINT FK_ProductDependencies_dependencyId_Dependencies_id FOREIGN KEY (dependencyId) "
     "REFERENCES Dependencies (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_ProductDependencies_productId_dependencyId UNIQUE (productId, dependencyId))"},
    {"GameFiles",
     "CREATE TABLE GameFiles (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, productId "
     "INTEGER NOT NULL, hash TEXT NOT NULL, fileAttribute TINYINT NOT NULL, CONSTRAINT "
     "FK_GameFiles_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT UK_installPath_productId UNIQUE (installPath, productId))"},
    {"SupportFiles",
     "CREATE TABLE SupportFiles (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, productId "
     "INTEGER NOT NULL, hash TEXT NOT NULL, fileAttribute TINYINT NOT NULL, CONSTRAINT "
     "FK_SupportFiles_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE ON "
     "UPDATE CASCADE, CONSTRAINT UK_installPath_productId UNIQUE (installPath, productId))"},
    {"ExecutableSupportFiles",
     "CREATE TABLE ExecutableSupportFiles (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, "
     "productId INTEGER NOT NULL, arguments VARCHAR, hash TEXT NOT NULL, hidden BOOLEAN NOT NULL, CONSTRAINT "
     "FK_ExecutableSupportFiles_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_installPath_productId UNIQUE (installPath, productId))"},
    {"FriendsRecentPlaySessions",
     "CREATE TABLE FriendsRecentPlaySessions (userId INT64 NOT NULL, content TEXT NOT NULL, createdAt TEXT NOT NULL, "
     "CONSTRAINT FK_FriendsRecentPlaySessions_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_FriendsRecentPlaySessions_userId UNIQUE (userId))"},
    {"DependencyFiles",
     "CREATE TABLE DependencyFiles (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, "
     "dependencyId INTEGER NOT NULL, hash TEXT NOT NULL, fileAttribute TINYINT NOT NULL, CONSTRAINT "
     "FK_DependencyFiles_dependencyId_Dependencies_id FOREIGN KEY (dependencyId) REFERENCES Dependencies (id) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_installPath_dependencyId UNIQUE (installPath, dependencyId))"},
    {"DependencyDirectories",
     "CREATE TABLE DependencyDirectories (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, "
     "dependencyId INTEGER NOT NULL, CONSTRAINT FK_DependencyDirectories_dependencyId_Dependencies_id FOREIGN KEY "
     "(dependencyId) REFERENCES Dependencies (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_installPath_dependencyId UNIQUE (installPath, dependencyId))"},
    {"SymbolicLinks",
     "CREATE TABLE SymbolicLinks (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, "
     "targetPath TEXT NOT NULL, productId INTEGER NOT NULL, CONSTRAINT FK_SymbolicLinks_productId_Products_id FOREIGN "
     "KEY (productId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_installPath_productId UNIQUE (installPath, productId))"},
    {"Directories",
     "CREATE TABLE Directories (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, productId "
     "INTEGER NOT NULL, CONSTRAINT FK_Directories_productId_Products_id FOREIGN KEY (productId) REFERENCES Products "
     "(id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Directories_installPath_productId UNIQUE (installPath, "
     "productId))"},
    {"SupportDirectories",
     "CREATE TABLE SupportDirectories (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, installPath TEXT NOT NULL, "
     "productId INTEGER NOT NULL, CONSTRAINT FK_SupportDirectories_productId_Products_id FOREIGN KEY (productId) "
     "REFERENCES Products (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_SupportDirectories_installPath_productId UNIQUE (installPath, productId))"},
    {"GameFileChunkHashes",
     "CREATE TABLE GameFileChunkHashes (productFileId INTEGER NOT NULL, compressedMd5 VARCHAR NOT NULL, "
     "compressedSize BIGINT NOT NULL, md5 VARCHAR NOT NULL, size BIGINT NOT NULL, offsetInDownloadLocation BIGINT NOT "
     "NULL, offsetInInstallLocation BIGINT NOT NULL, CONSTRAINT FK_GameFileChunkHashes_productFileId_GameFiles_id "
     "FOREIGN KEY (productFileId) REFERENCES GameFiles (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_GameFileChunkHashes_productFileId_offsetInInstallLocation UNIQUE (productFileId, offsetInInstallLocation))"},
    {"SupportFileChunkHashes",
     "CREATE TABLE SupportFileChunkHashes (productFileId INTEGER NOT NULL, compressedMd5 VARCHAR NOT NULL, "
     "compressedSize BIGINT NOT NULL, md5 VARCHAR NOT NULL, size BIGINT NOT NULL, offsetInDownloadLocation BIGINT NOT "
     "NULL, offsetInInstallLocation BIGINT NOT NULL, CONSTRAINT "
     "FK_SupportFileChunkHashes_productFileId_SupportFiles_id FOREIGN KEY (productFileId) REFERENCES SupportFiles "
     "(id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_SupportFileChunkHashes_productFileId_offsetInInstallLocation UNIQUE (productFileId, "
     "offsetInInstallLocation))"},
    {"ExecutableSupportFileChunkHashes",
     "CREATE TABLE ExecutableSupportFileChunkHashes (productFileId INTEGER NOT NULL, compressedMd5 VARCHAR NOT NULL, "
     "compressedSize INTEGER NOT NULL, md5 VARCHAR NOT NULL, size BIGINT NOT NULL, offsetInDownloadLocation BIGINT "
     "NOT NULL, offsetInInstallLocation BIGINT NOT NULL, CONSTRAINT "
     "FK_ExecutableSupportFileChunkHashes_productFileId_ExecutableSupportFiles_id FOREIGN KEY (productFileId) "
     "REFERENCES ExecutableSupportFiles (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_ExecutableSupportFileChunkHashes_productFileId_offsetInInstallLocation UNIQUE (productFileId, "
     "offsetInInstallLocation))"},
    {"DependencyFileChunkHashes",
     "CREATE TABLE DependencyFileChunkHashes (productFileId INTEGER NOT NULL, compressedMd5 VARCHAR NOT NULL, "
     "compressedSize INTEGER NOT NULL, md5 VARCHAR NOT NULL, size BIGINT NOT NULL, offsetInDownloadLocation BIGINT "
     "NOT NULL, offsetInInstallLocation BIGINT NOT NULL, CONSTRAINT "
     "FK_DependencyFileChunkHashes_productFileId_DependencyFiles_id FOREIGN KEY (productFileId) REFERENCES "
     "DependencyFiles (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_DependencyFileChunkHashes_productFileId_offsetInInstallLocation UNIQUE (productFileId, "
     "offsetInInstallLocation))"},
    {"Manifests",
     "CREATE TABLE Manifests (productId INTEGER NOT NULL, hash VARCHAR NOT NULL, manifest TEXT NOT NULL, CONSTRAINT "
     "FK_Manifests_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT UK_Manifests_productId UNIQUE (productId), CONSTRAINT CK_Manifests_hash CHECK (trim(hash) "
     "<> ''), CONSTRAINT CK_Manifests_manifest CHECK (trim(manifest) <> ''))"},
    {"Builds",
     "CREATE TABLE Builds (productId INTEGER NOT NULL, manifest TEXT NOT NULL, createdAt INT64 NOT NULL, CONSTRAINT "
     "UK_Builds_productId UNIQUE (productId), CONSTRAINT FK_Builds_productId_Products_id FOREIGN KEY (productId) "
     "REFERENCES Products (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT CK_Builds_manifest CHECK "
     "(trim(manifest) <> ''))"},
    {"ProductConfiguration",
     "CREATE TABLE ProductConfiguration (productId INTEGER NOT NULL UNIQUE, createdAt TEXT NOT NULL, CONSTRAINT "
     "FK_ProductConfiguration_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE)"},
    {"CloudSavesConfiguration",
     "CREATE TABLE CloudSavesConfiguration (productId INTEGER NOT NULL UNIQUE, enabled BOOLEAN NOT NULL, CONSTRAINT "
     "FK_CloudSavesConfiguration_productId_ProductConfiguration_productId FOREIGN KEY (productId) REFERENCES "
     "ProductConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"CloudSavesLocations",
     "CREATE TABLE CloudSavesLocations (productId INTEGER NOT NULL, location TEXT NOT NULL, name TEXT NOT NULL, regex "
     "TEXT, CONSTRAINT FK_CloudSavesLocations_productId_CloudSavesConfiguration_productId FOREIGN KEY (productId) "
     "REFERENCES CloudSavesConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_CloudSavesLocations_productId_location UNIQUE (productId, location))"},
    {"OverlayConfiguration",
     "CREATE TABLE OverlayConfiguration (productId INTEGER NOT NULL UNIQUE, isSupported BOOLEAN NOT NULL, "
     "injectionMethod TEXT NOT NULL, CONSTRAINT FK_OverlayConfiguration_productId_ProductConfiguration_productId "
     "FOREIGN KEY (productId) REFERENCES ProductConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"InstallationConfiguration",
     "CREATE TABLE InstallationConfiguration (productId INTEGER NOT NULL UNIQUE, installDlcsWithBaseGame BOOLEAN NOT "
     "NULL, CONSTRAINT FK_InstallationConfiguration_productId_ProductConfiguration_productId FOREIGN KEY (productId) "
     "REFERENCES ProductConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"DlcInstallationConfiguration",
     "CREATE TABLE DlcInstallationConfiguration (baseId INTEGER NOT NULL, dlcId INTEGER NOT NULL UNIQUE, "
     "installWithBaseGame BOOLEAN NULL, CONSTRAINT "
     "FK_DlcInstallationConfiguration_baseId_InstallationConfiguration_productId FOREIGN KEY (baseId) REFERENCES "
     "InstallationConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_DlcInstallationConfiguration_dlcId_Products_id FOREIGN KEY (dlcId) REFERENCES Products (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE)"},
    {"ProductAuthorizations",
     "CREATE TABLE ProductAuthorizations (productId INTEGER NOT NULL, isProduction BOOLEAN NOT NULL, clientId TEXT NOT "
     "NULL, clientSecret TEXT NOT NULL, createdAt TEXT NOT NULL, CONSTRAINT "
     "FK_ProductAuthorizations_productId_Products_id FOREIGN KEY (productId) REFERENCES Products (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_ProductAuthorizations_productId_isProduction UNIQUE (productId, "
     "isProduction), CONSTRAINT CK_ProductAuthorizations_clientId CHECK (trim(clientId) <> ''), CONSTRAINT "
     "CK_ProductAuthorizations_clientSecret CHECK (trim(clientSecret) <> ''))"},
    {"Users", "CREATE TABLE Users (id INT64 NOT NULL PRIMARY KEY)"},
    {"PendingGameSessions",
     "CREATE TABLE PendingGameSessions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, "
     "gameReleaseKey TEXT NOT NULL, timeInGame INTEGER NOT NULL, sessionEnd TEXT NOT NULL, playId TEXT, CONSTRAINT "
     "FK_PendingGameSessions_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT FK_PendingGameSessions_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) "
     "REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_PendingGameSessions_userId_gameReleaseKey_sessionEnd UNIQUE (userId, gameReleaseKey, sessionEnd))"},
    {"GamePieceTypes",
     "CREATE TABLE GamePieceTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, CONSTRAINT "
     "UK_GamePieceTypes_type UNIQUE (type), CONSTRAINT CK_GamePieceTypes_type CHECK (trim(type) <> ''))"},
    {"GamePieces",
     "CREATE TABLE GamePieces (releaseKey TEXT NOT NULL, gamePieceTypeId INTEGER NOT NULL, userId INT64, value TEXT "
     "NOT NULL, languageId INTEGER NULL, CONSTRAINT FK_GamePieces_releaseKey_ReleaseKeys_key FOREIGN KEY "
     "(releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_GamePieces_gamePieceTypeId_GamePieceTypes_id FOREIGN KEY (gamePieceTypeId) REFERENCES GamePieceTypes (id) "
     "ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_GamePieces_userId_Users_id FOREIGN KEY (userId) REFERENCES "
     "Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_GamePieces_languageId_RecentClientLanguages_languageId FOREIGN KEY (languageId) REFERENCES "
     "RecentClientLanguages (languageId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_GamePieces_releaseKey_gamePieceTypeId_userId_languageId UNIQUE (releaseKey, gamePieceTypeId, userId, "
     "languageId), CONSTRAINT CK_GamePieces_value CHECK (trim([value]) <> ''), CONSTRAINT CK_GamePieces_userId CHECK "
     "([userId] > 0 OR [userId] IS NULL))"},
    {"GameTimes",
     "CREATE TABLE GameTimes (userId INT64 NOT NULL, releaseKey TEXT NOT NULL, minutesInGame INTEGER NOT NULL, "
     "CONSTRAINT FK_GameTimes_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
     "CASCADE, CONSTRAINT FK_GameTimes_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES "
     "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT CK_GameTimes_minutesInGame CHECK "
     "(minutesInGame >= 0), CONSTRAINT UK_GameTimes_userId_gameReleaseKey UNIQUE (userId, releaseKey))"},
    {"LastPlayedDates",
     "CREATE TABLE LastPlayedDates (userId INT64 NOT NULL, gameReleaseKey TEXT NOT NULL, lastPlayedDate TEXT NOT "
     "NULL, CONSTRAINT FK_LastPlayedDates_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT FK_LastPlayedDates_gameReleaseKey_ReleaseKeys_key FOREIGN KEY "
     "(gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_LastPlayedDates_userId_gameReleaseKey UNIQUE (userId, gameReleaseKey))"},
    {"LibraryReleases",
     "CREATE TABLE LibraryReleases (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, releaseKey "
     "TEXT NOT NULL, CONSTRAINT FK_LibraryReleases_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES "
     "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_LibraryReleases_userId_Users_id FOREIGN "
     "KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_LibraryReleases_userId_key "
     "UNIQUE (userId, releaseKey))"},
    {"Subscriptions",
     "CREATE TABLE Subscriptions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, CONSTRAINT "
     "UK_Subscriptions_name UNIQUE (name))"},
    {"SubscriptionReleases",
     "CREATE TABLE SubscriptionReleases (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, subscriptionId INTEGER NOT "
     "NULL, licenseId INTEGER NOT NULL, CONSTRAINT FK_SubscriptionReleases_subscriptionId_Subscriptions_id FOREIGN "
     "KEY (subscriptionId) REFERENCES Subscriptions (id) ON DELETE CASCADE ON UPDATE CASCADE, FOREIGN KEY (licenseId) "
     "REFERENCES LibraryReleases (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_SubscriptionReleases_subscriptionId_licenseId UNIQUE (subscriptionId, licenseId))"},
    {"GamePieceCacheUpdateDates",
     "CREATE TABLE GamePieceCacheUpdateDates (userId INT64 NOT NULL UNIQUE, updateDate TEXT NOT NULL, CONSTRAINT "
     "FK_GamePieceCacheUpdateDates_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON "
     "UPDATE CASCADE, CONSTRAINT CK_GamePieceCacheUpdateDates_userId CHECK (userId > 0))"},
    {"Plugins",
     "CREATE TABLE Plugins (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, pluginPlatformId INTEGER NOT NULL, "
     "pluginUid TEXT NOT NULL, CONSTRAINT FK_Plugins_pluginPlatform_Platforms_name FOREIGN KEY (pluginPlatformId) "
     "REFERENCES Platforms (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_Plugins_userId_pluginPlatform "
     "UNIQUE (pluginPlatformId, pluginUid))"},
    {"AvailablePlugins",
     "CREATE TABLE AvailablePlugins (pluginPlatform TEXT NOT NULL, pluginId TEXT NOT NULL, pluginSupportType TEXT NOT "
     "NULL, name TEXT NULL, url TEXT NULL, updateUrl TEXT NULL, installed BOOLEAN NOT NULL, CONSTRAINT "
     "FK_Plugins_pluginPlatform_Platforms_name FOREIGN KEY (pluginPlatform) REFERENCES Platforms (name) ON DELETE "
     "CASCADE ON UPDATE CASCADE, CONSTRAINT UK_AvailablePlugins_pluginId UNIQUE (pluginId))"},
    {"QueryPieceParameterNames",
     "CREATE TABLE QueryPieceParameterNames (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
     "CONSTRAINT UK_QueryPieceParameterNames_name UNIQUE (name), CONSTRAINT CK_QueryPieceParameterNames_name CHECK "
     "(trim(name) <> ''))"},
    {"QueryPieceParameters",
     "CREATE TABLE QueryPieceParameters (queryPieceId INTEGER NOT NULL, parameterNameId INTEGER NOT NULL, value TEXT "
     "NOT NULL, CONSTRAINT UK_QueryPieceParameters_queryPieceId_parameterNameId_value UNIQUE (queryPieceId, "
     "parameterNameId, value), CONSTRAINT FK_QueryPieceParameters_queryPieceId_QueryPieces_id FOREIGN KEY "
     "(queryPieceId) REFERENCES QueryPieces (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_QueryPieceParameters_parameterNameId_QueryPieceParameterNames_id FOREIGN KEY (parameterNameId) REFERENCES "
     "QueryPieceParameterNames (id) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"QueryPieces",
     "CREATE TABLE QueryPieces (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, queryPieceTypeId INTEGER NOT NULL, "
     "userId INT64 NULL, value TEXT NOT NULL, createdAt TEXT NOT NULL, CONSTRAINT FK_QueryPieces_userId_Users_id "
     "FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_QueryPieces_queryPieceTypeId_QueryPieceTypes_id FOREIGN KEY (queryPieceTypeId) REFERENCES QueryPieceTypes "
     "(id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT CK_QueryPieces_createdAt CHECK (trim(createdAt) <> ''))"},
    {"QueryPieceTypes",
     "CREATE TABLE QueryPieceTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, CONSTRAINT "
     "UK_QueryPieceTypes_type UNIQUE (type), CONSTRAINT CK_QueryPieceTypes_type CHECK (trim(type) <> ''))"},
    {"ReleaseProperties",
     "CREATE TABLE ReleaseProperties (releaseKey TEXT NOT NULL, isDlc INTEGER NULL DEFAULT NULL, isVisibleInLibrary "
     "INTEGER NULL DEFAULT NULL, gameId TEXT NULL DEFAULT NULL, CONSTRAINT "
     "FK_ReleaseProperties_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_ReleaseProperties_gameReleaseKey UNIQUE (releaseKey))"},
    {"WebCache",
     "CREATE TABLE WebCache (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, releaseKey TEXT NOT NULL, userId INT64 "
     "NOT NULL, CONSTRAINT FK_WebCache_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys "
     "([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_WebCache_userId_Users_id FOREIGN KEY (userId) "
     "REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_WebCache_releaseKey_userId UNIQUE "
     "(releaseKey, userId), CONSTRAINT CK_WebCacheResources_userId CHECK ([userId] > 0))"},
    {"WebCacheResourceTypes",
     "CREATE TABLE WebCacheResourceTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, "
     "CONSTRAINT UK_WebCacheResourceTypes_type UNIQUE (type), CONSTRAINT CK_WebCacheResourceTypes_type CHECK "
     "(trim(type) <> ''))"},
    {"WebCacheResources",
     "CREATE TABLE WebCacheResources (webCacheId INTEGER NOT NULL, webCacheResourceTypeId INTEGER NOT NULL, filename "
     "TEXT NOT NULL, CONSTRAINT FK_WebCacheResources_webCacheId_WebCache_id FOREIGN KEY (webCacheId) REFERENCES "
     "WebCache (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_WebCacheResources_webCacheResourceTypeId_WebCacheResourceTypes_id FOREIGN KEY (webCacheResourceTypeId) "
     "REFERENCES WebCacheResourceTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_WebCacheResources_webCacheId_webCacheResourceTypeId UNIQUE (webCacheId, webCacheResourceTypeId), CONSTRAINT "
     "CK_WebCacheResources_value CHECK (trim([filename]) <> ''))"},
    {"PlatformConnections",
     "CREATE TABLE PlatformConnections (userId INT64 NOT NULL, platform TEXT NOT NULL, connectionState TEXT NOT NULL, "
     "CONSTRAINT FK_PlatformConnections_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE "
     "ON UPDATE CASCADE, CONSTRAINT FK_PlatformConnections_platform_Platforms_name FOREIGN KEY (platform) REFERENCES "
     "Platforms (name) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_PlatformConnections_userId_platform UNIQUE "
     "(userId, platform))"},
    {"ExternalAccounts",
     "CREATE TABLE ExternalAccounts (userId INT64 NOT NULL, externalPlatform TEXT NOT NULL, externalUserId TEXT NOT "
     "NULL, loggedInAt TEXT NOT NULL, userName TEXT NULL, CONSTRAINT CK_ExternalAccounts_externalUserId CHECK "
     "(trim([externalUserId]) <> ''), CONSTRAINT CK_ExternalAccounts_loggedInAt CHECK (trim([loggedInAt]) <> ''), "
     "CONSTRAINT FK_ExternalAccounts_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON "
     "UPDATE CASCADE, CONSTRAINT FK_ExternalAccounts_externalPlatform_Platforms_name FOREIGN KEY (externalPlatform) "
     "REFERENCES Platforms (name) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_ExternalAccounts_userId_externalUserId_externalPlatform UNIQUE (userId, externalPlatform))"},
    {"UserReleaseProperties",
     "CREATE TABLE UserReleaseProperties (userId INT64 NOT NULL, releaseKey TEXT NOT NULL, isHidden BOOLEAN NULL, "
     "hasTagsFetched BOOLEAN NOT NULL DEFAULT 0, CONSTRAINT FK_UserReleaseProperties_userId_Users_id FOREIGN KEY "
     "(userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_UserReleaseProperties_releaseKey_ReleaseKeys_key FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_UserReleaseProperties_userId_releaseKey UNIQUE (userId, "
     "releaseKey))"},
    {"UserReleaseTags",
     "CREATE TABLE UserReleaseTags (userId INT64 NOT NULL, releaseKey TEXT NOT NULL, tag TEXT NOT NULL, CONSTRAINT "
     "CK_UserReleaseTags_tag CHECK (trim([tag]) <> ''), CONSTRAINT "
     "FK_UserReleaseTags_releaseKey_userId_UserReleaseProperties_releaseKey_userId FOREIGN KEY (releaseKey, userId) "
     "REFERENCES UserReleaseProperties (releaseKey, userId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_UserReleaseTags_userId_releaseKey_tag UNIQUE (userId, releaseKey, tag))"},
    {"OsCompatibilities",
     "CREATE TABLE OsCompatibilities (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, compatibility TEXT NOT NULL, "
     "CONSTRAINT CK_OsCompatibilities_compatibility CHECK (trim([compatibility]) <> ''), CONSTRAINT "
     "UK_OsCompatibilities_compatibility UNIQUE (compatibility))"},
    {"UserPlugins",
     "CREATE TABLE UserPlugins (userId INT64 NOT NULL, pluginId INTEGER NOT NULL, CONSTRAINT "
     "FK_UserPlugins_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, "
     "CONSTRAINT FK_UserPlugins_pluginId_Plugins_id FOREIGN KEY (pluginId) REFERENCES Plugins (id) ON DELETE RESTRICT "
     "ON UPDATE CASCADE, CONSTRAINT UK_UserPlugins_userId_pluginId UNIQUE (userId, pluginId))"},
    {"ExternalGameCompatibilities",
     "CREATE TABLE ExternalGameCompatibilities (pluginId INTEGER NOT NULL, gameReleaseKey TEXT NOT NULL, "
     "osCompatibilityId INTEGER NOT NULL, CONSTRAINT FK_ExternalGameCompatibilities_pluginId_Plugins_id FOREIGN KEY "
     "(pluginId) REFERENCES Plugins (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_ExternalGameCompatibilities_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES "
     "ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_ExternalGameCompatibilities_osCompatibilityId_OsCompatibilities_id FOREIGN KEY (osCompatibilityId) "
     "REFERENCES OsCompatibilities (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_ExternalGameCompatibilities_pluginPlatform_pluginId_gameReleaseKey UNIQUE (pluginId, gameReleaseKey, "
     "osCompatibilityId))"},
    {"PlayTaskTypes",
     "CREATE TABLE PlayTaskTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, CONSTRAINT "
     "UK_PlayTaskTypes_type UNIQUE (type), CONSTRAINT CK_PlayTaskTypes_type CHECK (trim(type) <> ''))"},
    {"PlayTasks",
     "CREATE TABLE PlayTasks (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, gameReleaseKey TEXT NOT NULL, userId "
     "INT64 NULL, \"order\" INTEGER NOT NULL, typeId INTEGER NOT NULL, isPrimary BOOLEAN NOT NULL, CONSTRAINT "
     "FK_PlayTasks_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_PlayTasks_typeId_PlayTaskTypes_id FOREIGN KEY (typeId) "
     "REFERENCES PlayTaskTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_PlayTasks_userId_Users_id "
     "FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_PlayTasks_gameReleaseKey_userId_order UNIQUE (gameReleaseKey, userId, \"order\"))"},
    {"PlayTaskLaunchParameters",
     "CREATE TABLE PlayTaskLaunchParameters (playTaskId INTEGER NOT NULL, executablePath TEXT NULL, commandLineArgs "
     "TEXT NULL, label TEXT NULL, CONSTRAINT FK_PlayTaskLaunchParameters_playTaskId_PlayTasks_id FOREIGN KEY "
     "(playTaskId) REFERENCES PlayTasks (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_PlayTaskLaunchParameters_playTaskId UNIQUE (playTaskId))"},
    {"DiskSizes",
     "CREATE TABLE DiskSizes (gameReleaseKey TEXT NOT NULL, diskSize INT64, diskDrive TEXT, CONSTRAINT "
     "FK_WebCacheResources_releaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) REFERENCES ReleaseKeys ([key]) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UK_DiskSizes UNIQUE (gameReleaseKey))"},
    {"ManuallyUninstalledDlcs",
     "CREATE TABLE ManuallyUninstalledDlcs (baseProductId INTEGER NOT NULL, dlcProductId INTEGER NOT NULL, CONSTRAINT "
     "FK_ManuallyUninstalledDlcs_baseProductId_InstalledBaseProducts_productId FOREIGN KEY (baseProductId) "
     "REFERENCES InstalledBaseProducts (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_ManuallyUninstalledDlcs_dlcProductId_Products_id FOREIGN KEY (dlcProductId) REFERENCES Products (id) ON "
     "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT UQ_ManuallyUninstalledDlcs_baseProductId_dlcProductId UNIQUE "
     "(baseProductId, dlcProductId))"},
    {"DelayedAutoUpdates",
     "CREATE TABLE DelayedAutoUpdates (productId INTEGER NOT NULL, runAfter TEXT NOT NULL, CONSTRAINT "
     "FK_DelayedAutoUpdates_productId_InstalledBaseProducts_productId FOREIGN KEY (productId) REFERENCES "
     "InstalledBaseProducts (productId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_DelayedAutoUpdates_productId UNIQUE (productId))"},
    {"RecentClientLanguages",
     "CREATE TABLE RecentClientLanguages (languageId INTEGER NOT NULL UNIQUE, CONSTRAINT "
     "FK_RecentClientLanguages_languageId_Languages_id FOREIGN KEY (languageId) REFERENCES Languages (id) ON DELETE "
     "CASCADE ON UPDATE CASCADE)"},
    {"UserRecentClientLanguages",
     "CREATE TABLE UserRecentClientLanguages (languageId INTEGER NOT NULL, userId INT64 NOT NULL, lastUsed TEXT NOT "
     "NULL, CONSTRAINT FK_UserRecentClientLanguages_languageId_RecentClientLanguages_languageId FOREIGN KEY "
     "(languageId) REFERENCES RecentClientLanguages (languageId) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "FK_UserRecentClientLanguages_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON "
     "UPDATE CASCADE, CONSTRAINT UK_UserRecentClientLanguages_languageId_userId UNIQUE (languageId, userId))"},
    {"OverlayConfigurationFlags",
     "CREATE TABLE OverlayConfigurationFlags (productId INTEGER NOT NULL, flag TEXT NOT NULL, CONSTRAINT "
     "UK_OverlayConfigurationFlag_flag_productId UNIQUE (flag, productId), CONSTRAINT "
     "FK_OverlayConfigurationFlag_productId_OverlayConfiguration_productId FOREIGN KEY (productId) REFERENCES "
     "OverlayConfiguration (productId) ON DELETE CASCADE ON UPDATE CASCADE)"},
    {"Experiments",
     "CREATE TABLE Experiments (id TEXT NOT NULL PRIMARY KEY, variantCount INTEGER NOT NULL, finalVariant INTEGER "
     "NULL DEFAULT NULL)"},
    {"UserExperiments",
     "CREATE TABLE UserExperiments (userId INT64 NOT NULL, experimentId TEXT NOT NULL, assignedVariant INTEGER NOT "
     "NULL, CONSTRAINT FK_UserExperiments_experimentId_Experiments_id FOREIGN KEY (experimentId) REFERENCES "
     "Experiments (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT FK_UserExperiments_userId_Users_id FOREIGN KEY "
     "(userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
     "UK_UserExperiments_userId_experimentId UNIQUE (userId, experimentId))"},
};

// The two triggers of one table that map a new row's release key: the one for a missing key is
// created first, so that SQLite, which runs the later-created trigger first, finds the key still
// missing in the other one's condition and only one of them inserts the mapping.
const std::vector<SchemaStatement> schemaTriggers{
    {"InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenMissingKey",
     "CREATE TRIGGER InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenMissingKey AFTER INSERT ON "
     "InstalledExternalProducts FOR EACH ROW WHEN NOT EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = (SELECT p.name "
     "|| '_' || iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = "
     "p.id WHERE iep.id = NEW.id)) BEGIN INSERT INTO ReleaseKeys ([key]) SELECT p.name || '_' || iep.productId FROM "
     "InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = p.id WHERE iep.id = NEW.id; "
     "INSERT INTO ProductsToReleaseKeys (externalId, qovId, releaseKey) SELECT NEW.id, NULL, p.name || '_' || "
     "iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = p.id WHERE "
     "iep.id = NEW.id; END"},
    {"InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenHasKey",
     "CREATE TRIGGER InstalledExternalProducts_Insert_ProductsToReleaseKeys_WhenHasKey AFTER INSERT ON "
     "InstalledExternalProducts FOR EACH ROW WHEN EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = (SELECT p.name || "
     "'_' || iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = p.id "
     "WHERE iep.id = NEW.id)) BEGIN INSERT INTO ProductsToReleaseKeys (externalId, qovId, releaseKey) SELECT NEW.id, "
     "NULL, p.name || '_' || iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
     "iep.platformId = p.id WHERE iep.id = NEW.id; END"},
    {"Products_Insert_ProductsToReleaseKeys_WhenMissingKey",
     "CREATE TRIGGER Products_Insert_ProductsToReleaseKeys_WhenMissingKey AFTER INSERT ON Products FOR EACH ROW WHEN "
     "NOT EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = 'qov_' || NEW.id) BEGIN INSERT INTO ReleaseKeys ([key]) "
     "VALUES ('qov_' || NEW.id); INSERT INTO ProductsToReleaseKeys (externalId, qovId, releaseKey) VALUES (NULL, "
     "NEW.id, 'qov_' || NEW.id); END"},
    {"Products_Insert_ProductsToReleaseKeys_WhenHasKey",
     "CREATE TRIGGER Products_Insert_ProductsToReleaseKeys_WhenHasKey AFTER INSERT ON Products FOR EACH ROW WHEN "
     "EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = 'qov_' || NEW.id) BEGIN INSERT INTO ProductsToReleaseKeys "
     "(externalId, qovId, releaseKey) VALUES (NULL, NEW.id, 'qov_' || NEW.id); END"},
    {"RemoveInstalledExternalProducts_on_PlatformConnectionsChange",
     "CREATE TRIGGER RemoveInstalledExternalProducts_on_PlatformConnectionsChange AFTER UPDATE ON PlatformConnections "
     "FOR EACH ROW WHEN NEW.connectionState IN ('disconnected', 'unknown') BEGIN DELETE FROM InstalledExternalProducts "
     "WHERE platformId = (SELECT id FROM Platforms WHERE name = NEW.platform); END"},
    {"PlayTasks_Insert_Abort_WhenPrimaryExists",
     "CREATE TRIGGER PlayTasks_Insert_Abort_WhenPrimaryExists BEFORE INSERT ON PlayTasks FOR EACH ROW WHEN "
     "NEW.isPrimary AND (SELECT COUNT(*) FROM PlayTasks WHERE gameReleaseKey = NEW.gameReleaseKey AND userId = "
     "NEW.userId AND isPrimary) = 1 BEGIN SELECT RAISE(ABORT, 'Cannot insert a play task when another is already the "
     "primary.'); END"},
    {"PlayTasks_Update_Abort_WhenPrimaryExists",
     "CREATE TRIGGER PlayTasks_Update_Abort_WhenPrimaryExists BEFORE UPDATE ON PlayTasks FOR EACH ROW WHEN "
     "NEW.isPrimary AND (SELECT COUNT(*) FROM PlayTasks WHERE gameReleaseKey = NEW.gameReleaseKey AND userId = "
     "NEW.userId AND isPrimary AND \"order\" <> NEW.\"order\") = 1 BEGIN SELECT RAISE(ABORT, 'Cannot update a play "
     "task when another is already the primary.'); END"},
    {"PlayTasks_Insert_Abort_WhenOrderExists",
     "CREATE TRIGGER PlayTasks_Insert_Abort_WhenOrderExists BEFORE INSERT ON PlayTasks FOR EACH ROW WHEN (SELECT "
     "COUNT(*) FROM PlayTasks WHERE \"order\" = NEW.\"order\" AND gameReleaseKey = NEW.gameReleaseKey AND (userId IS "
     "NULL OR NEW.userId IS NULL OR userId = NEW.userId)) = 1 BEGIN SELECT RAISE(ABORT, 'Cannot insert a play task "
     "when another has that order for the game and user.'); END"},
};

// The outer join keeps a LimitedDetails row that has no extended part: a row with id 7 and no
// Details row with limitedDetailsId 7 still comes out, with NULL from availableLanguages through
// contentSystemCompatibility. Since limitedDetailsId is the primary key of Details, the join can't
// multiply rows. The columns are listed one by one, so a column added to either table stays out of
// the view until it is added here too. The name contains spaces, hence the brackets in the SQL;
// the lookup name is written without them.
const SchemaStatement schemaView{
    "Product Details View",
    "CREATE VIEW [Product Details View] AS SELECT LimitedDetails.productId, LimitedDetails.stored_at, "
    "LimitedDetails.languageId, LimitedDetails.is_production, LimitedDetails.title, LimitedDetails.links, "
    "LimitedDetails.images, Details.availableLanguages, Details.downloads, Details.dlcDownloads, "
    "Details.relatedProducts, Details.dlcs, Details.screenshots, Details.videos, Details.changelog, "
    "Details.isPreorder, Details.releaseDate, Details.description, Details.slug, Details.contentSystemCompatibility "
    "FROM LimitedDetails LEFT OUTER JOIN Details ON LimitedDetails.id = Details.limitedDetailsId"};

// Scans the tables, then the triggers, then compares the view, and returns the first entry whose
// name equals the argument, or nullptr when there is none. A caller must test for null before
// reading the entry; currentCreateStatement turns it into an exception. The pointer leads to the
// catalogue entry itself and not to a copy. It stays valid because the catalogue is const and
// lives until the program ends, which would no longer hold if the vectors were changed at run
// time.
const SchemaStatement* findSchemaStatement(std::string_view name)
{
    // The braces hold addresses so that the loop visits the two vectors in place. Listing the
    // vectors themselves would copy them into a temporary list, and a pointer returned from inside
    // it would dangle. Both elements must have the same type for the list to be deduced, so the
    // view, which is a single statement, is handled after the loop. A further list of statements
    // has to be added here as well before its objects can be found by name.
    for (const auto* statements : {&schemaTables, &schemaTriggers}) {
        // This has to stay a reference: the address of the loop variable is returned, and with a
        // by-value variable it would point to a local copy that is destroyed on return.
        for (const SchemaStatement& statement : *statements) {
            // Compares the whole name, byte for byte. SQLite ignores the case of ASCII letters in
            // identifiers, but this lookup does not, so "Users" is found and "users" is not. A
            // prefix is not enough either: "QueryPiece" does not match "QueryPieces". The name is
            // a separate field and is not read out of the SQL, so when an object is renamed both
            // places have to change together, or the lookup returns a statement that creates
            // something else.
            if (statement.name == name) {
                return &statement;
            }
        }
    }
    // The view's lookup name has no brackets: "Product Details View" matches, while "[Product
    // Details View]" gives nullptr. Because tables and triggers are tried first, an entry there
    // with the same name would hide the view.
    return schemaView.name == name ? &schemaView : nullptr;
}

// Replaces the first occurrence of from and leaves later ones alone, editing text in place. In the
// Languages statement, replacing "UNIQUE" would change the constraint on code and not the one on
// name, so a caller must quote enough of the surrounding text to reach the intended spot. If from
// does not occur, the function throws and text keeps the content it had before the call.
void replaceFirstInSchemaStatement(std::string& text, std::string_view from, std::string_view to)
{
    // The search is literal: case and white space count. It runs over the SQL after the adjacent
    // literals have been joined, so the line breaks of the source don't matter. In GameFiles,
    // "productId INTEGER NOT NULL" is found although the literal is split after "productId ". An
    // empty from is found at position 0, so to would be put in front of the statement without an
    // error.
    const std::size_t position = text.find(from);
    // A miss has to stop the work here. Handing npos on to replace would throw std::out_of_range
    // without saying which text was absent. Ignoring it would be worse: the statement would keep
    // its old wording, SQLite would accept it, and a table of the wrong shape would be created.
    if (position == std::string::npos) {
        // The message holds the searched text and the whole statement as it stands at this moment,
        // with the substitutions already made. A difference in spacing, or an earlier replacement
        // that removed the text, can therefore be read straight from it.
        throw std::logic_error("The schema statement has no '" + std::string(from) + "': " + text);
    }
    // The old and the new text may differ in length, and an empty to deletes the match. There is
    // no second search, so a to that contains from is not expanded again: "Users" replaced by
    // "Users_old" gives "Users_old" and does not go on to "Users_old_old".
    text.replace(position, from.size(), to);
}

}  // namespace

const std::vector<SchemaStatement>& currentTableStatements()
{
    // The RESTRICT rules in these statements impose an order on deletes. A Products row can't be
    // deleted while InstalledProducts or ModificationTargets names it. The InstalledProducts row
    // has to go first, which cascades to InstalledBaseProducts and from there to tables such as
    // CloudSynchronisations and DelayedAutoUpdates. InstalledBaseProducts in turn blocks the
    // delete of its AvailableLanguages row when buildId is set; with a NULL buildId, SQLite does
    // not check that three-column key at all.
    return schemaTables;
}

// Gives each column as table, column name and SQL type. An entry repeats what the table's own
// statement says, here "playId TEXT" in PendingGameSessions, so the two have to be changed
// together. The column is declared without NOT NULL, so a row that has no value for it is valid
// and holds NULL. A NOT NULL column without a default would be different: SQLite's ALTER TABLE ADD
// COLUMN refuses it for a table that already has rows.
const std::vector<CompatibleColumn>& compatibleColumns()
{
    // The identity of a play (a row of a client before it has none).
    static const std::vector<CompatibleColumn> columns{{"PendingGameSessions", "playId", "TEXT"}};
    // A local static is built on the first call, and the language guards that step against two
    // threads arriving at once; later calls return the same object. The vectors schemaTables and
    // schemaTriggers are instead filled during start-up, and the language leaves open in which
    // order that happens relative to other source files. A static object defined elsewhere must
    // therefore not use them, directly or through a lookup by name, from its constructor.
    return columns;
}

// The triggers have to be created in list order. Were a pair to run the other way round, inserting
// product 42 without a key would fail: the first trigger adds 'qov_42' and the mapping, then the
// second finds the key and inserts the mapping again, against UNIQUE (qovId). Deleting a product
// cascades to its mapping but not to ReleaseKeys, so when product 42 comes back the key is still
// there and the WhenHasKey trigger adds the mapping alone. CREATE TRIGGER needs its table to
// exist, so the tables come first.
const std::vector<SchemaStatement>& currentTriggerStatements()
{
    // The order of play tasks is guarded by a trigger besides the UNIQUE constraint because SQLite
    // treats NULLs in such a constraint as different from each other. Two tasks of one game with
    // userId NULL and order 0 would both pass it; the BEFORE INSERT trigger counts the one
    // existing row and aborts the second insert. The update trigger for primary tasks leaves out
    // rows that have the new row's order, so saving a primary task with its order unchanged does
    // not collide with itself.
    return schemaTriggers;
}

// Returns one statement and not a list; a second view would need a change here and in
// findSchemaStatement. SQLite keeps a view as text and resolves its names when it is used.
// LimitedDetails and Details therefore have to exist by the time the view is queried, and a column
// renamed in one of them shows up as an error in that query, not when the view is created.
const SchemaStatement& currentViewStatement()
{
    return schemaView;
}

// Returns the SQL of a table, a trigger or the view as a new string, which the caller may edit
// without touching the catalogue. For "Users" the result is "CREATE TABLE Users (id INT64 NOT NULL
// PRIMARY KEY)". The name has to be spelled exactly as in the catalogue, and an unknown one throws
// std::logic_error. currentCreateStatementAs builds its variants on this copy.
std::string currentCreateStatement(std::string_view name)
{
    const SchemaStatement* statement = findSchemaStatement(name);
    // The null result has to be caught before the dereference below. Throwing also keeps a
    // misspelt name from ending as an empty statement: SQLite accepts empty SQL and does nothing,
    // so the absent object would go unnoticed until its first use.
    if (statement == nullptr) {
        throw std::logic_error("The current schema has no object named '" + std::string(name) + "'.");
    }
    // The text is passed on word for word, because small differences in it matter to SQLite. A
    // column declared INTEGER PRIMARY KEY, such as Products.id, is an alias of the rowid, and
    // SQLite fills it in when an insert leaves it out. Users.id is declared INT64, which gives it
    // integer affinity but does not make it such an alias. Together with NOT NULL this means that
    // an insert into Users has to supply the id.
    return std::string(statement->sql);
}

// Copies a table's current statement, renames its header, then applies the replacements in turn.
// "Users" as "Users_new" with no replacements gives "CREATE TABLE Users_new (id INT64 NOT NULL
// PRIMARY KEY)". Constraint names and REFERENCES clauses are not renamed: Products made as
// Products_new still has parentId pointing at Products, unless a replacement changes that. The
// kept constraint names don't clash, since SQLite does not require them to be unique across
// tables; UK_installPath_productId already stands in several.
std::string currentCreateStatementAs(std::string_view table, std::string_view asName,
                                     const std::vector<std::pair<std::string, std::string>>& replacements)
{
    // The lookup would also accept a trigger or the view. Those get past this line and are stopped
    // by the next one, since their SQL has no CREATE TABLE header; an unknown name throws right
    // here. All edits go to this local string, so an exception further down leaves nothing half
    // changed for the caller.
    std::string sql = currentCreateStatement(table);
    // The searched text takes in the space and the parenthesis after the name, so it fits the
    // header and no other mention of the table. The new name goes in as written, so one with
    // spaces or a keyword has to arrive already quoted. The rename comes before the replacements,
    // which therefore see the new header: with Products made as Products_new, a replacement that
    // searches for just "Products" would hit the header and not the REFERENCES clause.
    replaceFirstInSchemaStatement(sql, "CREATE TABLE " + std::string(table) + " (",
                                  "CREATE TABLE " + std::string(asName) + " (");
    // The pairs work on the same string in list order, so a later pair can match text that an
    // earlier one put in. Since a pair changes one place, it has to be listed again for a second
    // one. In UserAchievements, {"ON DELETE CASCADE", "ON DELETE RESTRICT"} given once changes the
    // key to Achievements; given twice it also changes the key to Users. An empty list leaves the
    // body as it is.
    for (const auto& [from, to] : replacements) {
        // Each pair has to match, so one that no longer fits a reworded statement is reported and
        // not skipped. For PendingGameSessions, the pair {", playId TEXT", ""} turns "sessionEnd
        // TEXT NOT NULL, playId TEXT, CONSTRAINT" into "sessionEnd TEXT NOT NULL, CONSTRAINT",
        // which is the table without that column. The leading comma belongs to the searched text:
        // without it two commas would be left in a row, and SQLite would reject the statement.
        replaceFirstInSchemaStatement(sql, from, to);
    }
    // The result has been matched as text but not parsed. A replacement that leaves invalid SQL,
    // or a constraint on a column it has removed, comes to light when SQLite prepares the
    // statement.
    return sql;
}

// Makes a statement harmless to run when its object is already there: SQLite then does nothing
// instead of failing. It goes by the name alone, so an existing table with fewer columns, or a
// view with an older SELECT, is left as it is and not brought up to date. The argument is the SQL
// and not a catalogue name, so the results of currentCreateStatement for a table or the view, and
// of currentCreateStatementAs, can be passed in. It is meant for a plain statement: a second pass
// would insert the words again and give invalid SQL.
std::string ifNotExists(const std::string& createStatement)
{
    std::string sql = createStatement;
    // The trailing space is part of each prefix. It makes sure that the keyword has ended, and it
    // puts the insertion point right in front of the object's name. The literals are converted to
    // string_view one at a time, so the size used below is that of the prefix at hand.
    for (const std::string_view kind : {"CREATE TABLE ", "CREATE VIEW "}) {
        // The prefix has to stand at the very start, in capitals and with single spaces, as in the
        // catalogue. Leading white space, "create table" or "CREATE TEMP TABLE" is not recognised.
        // Testing the start and not searching the whole text keeps a match deeper in the statement
        // from being taken for its beginning.
        if (sql.starts_with(kind)) {
            // "CREATE TABLE " is 13 characters long, so for Users the words go in at index 13 and
            // give "CREATE TABLE IF NOT EXISTS Users (id INT64 NOT NULL PRIMARY KEY)". For the
            // view the index is 12, and the result starts with "CREATE VIEW IF NOT EXISTS [Product
            // Details View]". The inserted text ends in a space to keep it apart from the name.
            sql.insert(kind.size(), "IF NOT EXISTS ");
            // Returning from inside the loop means that reaching its end is proof that no prefix
            // matched, so no separate flag is needed.
            return sql;
        }
    }
    // Statements from currentTriggerStatements end up here, since they start with "CREATE TRIGGER
    // ", so code that runs over the whole schema has to treat triggers separately. Throwing, and
    // not returning the text unchanged, keeps a caller from running a statement that would fail on
    // an existing object while it counts on the opposite. The message shows the full statement,
    // which at this point still equals the argument.
    throw std::logic_error("Not a CREATE TABLE or CREATE VIEW statement: " + sql);
}

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
