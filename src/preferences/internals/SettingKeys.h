/*
 * Holds the literal key texts that tie the preferences code to what is already stored on disk.
 * Code refers to the constants, so a constant may be renamed freely, but changing its text makes
 * values stored under the old text unreachable and the setting then looks unset.
 */
#pragma once

#include <string>

// The keys under which the preferences store their settings in the settings files. Private to the
// preferences code; the page-facing names are in SettingsDataKeys.h.
namespace tolvan::preferences::internals {

// Being inline, each constant is one object for the whole program, however many sources include
// this header. The text can differ from the constant's name, as here, so search the files for the
// text.
inline const std::string problemReportsDisallowedKey = "disallowProblemReports";
inline const std::string lastUpdateCheckTimestampKey = "lastUpdateCheckTimestamp";
inline const std::string launchParamsKey = "launchParams";
inline const std::string libraryPathKey = "libraryPath";
// Stored as "previewBuildsEnabled", not under the name the code uses for the setting.
inline const std::string publicBetasEnabledKey = "previewBuildsEnabled";
inline const std::string showedTrayBubbleKey = "showedTrayBubble";
inline const std::string storagePathKey = "storagePath";
inline const std::string supportPathKey = "supportPath";
inline const std::string userIdKey = "userId";
inline const std::string usernameKey = "username";
// The dot is part of the key text; the window's size, position and maximised flag share the
// "window." prefix.
inline const std::string windowHeightKey = "window.height";
inline const std::string windowMaximizedKey = "window.maximized";
inline const std::string windowWidthKey = "window.width";
inline const std::string windowXKey = "window.x";
inline const std::string windowYKey = "window.y";
inline const std::string campaignParamsForLogInKey = "campaignParamsForLogIn";
inline const std::string gamesDbNoCacheParamKey = "gamesDbNoCacheParam";
inline const std::string installationSourceKey = "installationSource";
// The interface language is stored under the plain key "language"; "uiLanguage" does not occur in
// the text.
inline const std::string uiLanguageKey = "language";
// The start-at-login flag in the legacy store.
inline const std::string runAtStartupKey = "QovTolvan";

// Developer switches of "environment.json".
inline const std::string overlayExecutableArgumentsKey = "overlayExecutableArguments";
inline const std::string updateDatabaseAfterUpdateFromRepositoryKey = "updateDatabaseAfterUpdateFromRepository";
inline const std::string ignoreCloudSyncConflictsInSingleGameModeKey = "ignoreCloudSyncConflictsInSingleGameMode";
// Differs from the conflict switch above only in its middle part, so take care to pick the right
// one of the two.
inline const std::string ignoreCloudSyncQuotaExceededAfterGameInSingleGameModeKey =
    "ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode";
inline const std::string enableCloudSavePushAtGameStartInSingleGameModeKey =
    "enableCloudSavePushAtGameStartInSingleGameMode";
inline const std::string deleteStaleLockFilesAtStartupKey = "deleteStaleLockFilesAtStartup";
inline const std::string fixDirectoryPrivilegesAtStartupKey = "fixDirectoryPrivilegesAtStartup";
inline const std::string createShutdownJumpListKey = "createShutdownJumpList";
inline const std::string autoAcceptEulaInSingleGameModeKey = "autoAcceptEulaInSingleGameMode";
inline const std::string runInstallationScriptInSingleGameModeKey = "runInstallationScriptInSingleGameMode";
inline const std::string forceCloseBrowsersOnExitKey = "forceCloseBrowsersOnExit";
inline const std::string clientServiceSocketTimeoutKey = "clientServiceSocketTimeout";

}  // namespace tolvan::preferences::internals
