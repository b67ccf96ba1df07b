#include "localization/MessageKeys.h"

namespace tolvan::localization::game_status {

const std::string PlayButton = "game_view__play";
const std::string ReadyToInstall = "game_view__game_status__ready_to_install";
const std::string Installed = "game_view__game_status__installed";
const std::string Queued = "game_view__game_status__queued";
const std::string Aborting = "game_view__game_status__aborting";
const std::string WaitingForRelease = "game_view__game_status__waiting_for_release";
const std::string Uninstalling = "game_view__game_status__uninstalling";
const std::string UnknownGameVersion = "game_view__game_status__unknown_game_version";
const std::string UpdateAvailable = "game_view__game_status__update_available";
const std::string GameCorrupted = "game_view__game_status__game_corrupted";
const std::string InstallationFailed = "game_view__game_status__installation_failed";
const std::string Initializing = "game_view__game_status__initializing";
const std::string Installing = "game_view__game_status__installing";
const std::string SyncingCloudStorage = "game_view__game_status__syncing";
const std::string Updating = "game_view__game_status__updating";
const std::string Finalizing = "game_view__game_status__finalizing";
const std::string NotConnected = "game_view__game_status__not_connected";
const std::string UpdatedOutsideTolvanClient = "game_view__game_status__updated_outside_tolvan_client";
const std::string Paused = "game_view__game_status__paused";
const std::string GettingFileList = "game_view__game_status__getting_file_list";
const std::string CheckingLocalFiles = "game_view__game_status__checking_local_files";
const std::string CheckingLocalFilesNoProgress = "game_view__game_status__checking_local_files_no_progress";
const std::string AllocatingDisk = "game_view__game_status__allocating_disk";
const std::string Configuring = "game_view__game_status__configuring";
const std::string DownloadingGameFiles = "game_view__game_status__downloading_game_files";
const std::string Applying = "game_view__game_status__applying";
const std::string MovingGameFiles = "game_view__game_status__moving";

}  // namespace tolvan::localization::game_status

namespace tolvan::localization::install_result {

const std::string AbortOnUserRequest = "";
const std::string ClientShutdown = "game_view__install_result__error_client_shutdown";
const std::string FailDiskAccessProblem = "game_view__install_result__error_disk_access";
const std::string FailOutOfDiskSpace = "game_view__install_result__error_disk_space";
const std::string FailedRunningProcess = "game_view__install_result__error_running_process";
const std::string FailConnectionProblem = "game_view__install_result__error_connection_problem";
const std::string FailNotAuthorized = "game_view__install_result__error_not_authorized";
const std::string ServerProblem = "game_view__install_result__error_server_problem";
const std::string FailMiniManifestRetrieval = "game_view__install_result__error_manifest_retrieval";
const std::string FailGameNotInTolvan = "game_view__install_result__error_not_supported";
const std::string FailGameVersionNotInTolvan = "game_view__install_result__error_version_not_available";
const std::string FailProductNotFound = "game_view__install_result__error_initialization_failure";
const std::string FailSanityCheckDownloaded = "game_view__install_result__error_problem_with_downloaded_files";
const std::string FailInvalidMiniManifest = "game_view__install_result__error_installation_broken";
const std::string FailProductUninstalling = "game_view__install_result__error_game_uninstalling";
const std::string FailImportGame = "game_view__install_result__error_import_game";
const std::string FailNotSupported = "game_view__game_status__not_compatible";

}  // namespace tolvan::localization::install_result

namespace tolvan::localization::notifications {

const std::string ProcessExecutionFailed = "notifications__process_execution_failed";
const std::string GameInstallationFailed = "notifications__game_sync_finished__game_installation_failed";
const std::string GameInstallationImportFolderFailed = "notifications__game_sync_finished__no_game_files_to_import";
const std::string GameInstallationPostponed = "notifications__game_sync_finished__game_installation_postponed";
const std::string CannotUninstallAnotherUninstallPending = "notifications__uninstall__failure";
const std::string TolvanUpdate = "notifications__tolvan_update_prompt__install_now";
const std::string TolvanUpdateTitle = "notifications__tolvan_update_prompt__title";
const std::string TolvanUpdateConfirm = "notifications__tolvan_update_prompt__confirm";
const std::string TolvanUpdateCancel = "notifications__tolvan_update_prompt__cancel";
const std::string GameAddedExternally = "notifications__game_import__added_externally";
const std::string GameCannotBeAddedExternally = "notifications__game_import__cannot_be_added_again";
const std::string GameAddingExternallyError = "notifications__game_import__error";
const std::string ImportFolderFailed = "notifications__game_import__abort";
const std::string ImportFolderSuccess = "notifications__game_import__success";
const std::string LoadPageError = "notifications__connectivity__load_page_error";
const std::string SignInFailed = "notifications__connectivity__error_during_signing_in";
const std::string LibrarySetAside = "notifications__library__set_aside";
const std::string ExtraFailedDiskAccess = "notifications__extra_download__error_disk_access";
const std::string ExtraFailedDiskSpace = "notifications__extra_download__error_disk_space";
const std::string ExtraFailedConnectionProblem = "notifications__extra_download__error_connection_problem";
const std::string ExtraFailedProductNotFound = "notifications__extra_download__error_not_found_on_server";
const std::string ExtraFailedNotAuthorized = "notifications__extra_download__error_not_authorized";
const std::string ExtraFailedServerProblem = "notifications__extra_download__error_server_problem";

}  // namespace tolvan::localization::notifications
