#pragma once

// The steps of the migration plan that change settings, files and registrations of the system
// rather than rows of the main database. Which of them catch their own failures is said beside
// each; the others end the migration run with their exception.
namespace tolvan::data_migration::internals {

// The client and preferred game languages written back as codes of supported languages.
void fixLanguagePreferences();
// This build has no privileged client service to install; it logs that and returns.
void installAppleClientService();
// The old helper bundles beside the executable go; a failure is logged per bundle.
void removeOldHelpers();
// Login items are an autostart entry here, which older clients never made: only logs.
void removeSharedListEntries();
// The old "TolvanPlugin*" folders of the user's plug-in root go.
void removeOldPlugins();
// Publishing a jump list has no effect on this platform; failures to read the settings are logged.
void performJumpListMigration();
// Failures are logged as warnings.
void remove2_0BetaEnabledSetting();
// Writes the start-at-login registration anew when it is on.
void fixRunAtStartup();
// Windows only; throws here.
void renameAutorunKey();
void removeOldUpdaterDirs();
// "qovTolvan" becomes "qovCom"; failures are logged as warnings.
void migrateStorePreference();
// Invalid schedule times are both reset.
void fixBandwidthLimitSchedule();
// Failures, a missing key included, are logged as errors.
void removeEmailFromConfigJson();
// "home" and "recent_view" become the default starting page.
void resetStartupPageToDefaultIfNeeded();
// Nothing to do on this platform.
void restoreDefaultInstallationPathPrivileges();
void removeDependencies();
void fixEveryoneGlobalRedist();
void resetPermissionsOnDefaultPaths();
void resetPermissionsOnDefaultPaths2();
void resetPermissionsOnRegistry();

}  // namespace tolvan::data_migration::internals
