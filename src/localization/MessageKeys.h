#pragma once

#include <string>

// The translation keys that the native side sends to the pages in localised messages.
namespace tolvan::localization::game_status {

extern const std::string PlayButton;
extern const std::string ReadyToInstall;
extern const std::string Installed;
extern const std::string Queued;
extern const std::string Aborting;
extern const std::string WaitingForRelease;
extern const std::string Uninstalling;
extern const std::string UnknownGameVersion;
extern const std::string UpdateAvailable;
extern const std::string GameCorrupted;
extern const std::string InstallationFailed;
extern const std::string Initializing;
extern const std::string Installing;
extern const std::string SyncingCloudStorage;
extern const std::string Updating;
extern const std::string Finalizing;
extern const std::string NotConnected;
extern const std::string UpdatedOutsideTolvanClient;
extern const std::string Paused;
extern const std::string GettingFileList;
extern const std::string CheckingLocalFiles;
extern const std::string CheckingLocalFilesNoProgress;
extern const std::string AllocatingDisk;
extern const std::string Configuring;
extern const std::string DownloadingGameFiles;
extern const std::string Applying;
extern const std::string MovingGameFiles;

}  // namespace tolvan::localization::game_status

namespace tolvan::localization::install_result {

extern const std::string AbortOnUserRequest;
extern const std::string ClientShutdown;
extern const std::string FailDiskAccessProblem;
extern const std::string FailOutOfDiskSpace;
extern const std::string FailedRunningProcess;
extern const std::string FailConnectionProblem;
extern const std::string FailNotAuthorized;
extern const std::string ServerProblem;
extern const std::string FailMiniManifestRetrieval;
extern const std::string FailGameNotInTolvan;
extern const std::string FailGameVersionNotInTolvan;
extern const std::string FailProductNotFound;
extern const std::string FailSanityCheckDownloaded;
extern const std::string FailInvalidMiniManifest;
extern const std::string FailProductUninstalling;
extern const std::string FailImportGame;
extern const std::string FailNotSupported;

}  // namespace tolvan::localization::install_result

namespace tolvan::localization::notifications {

extern const std::string ProcessExecutionFailed;
extern const std::string GameInstallationFailed;
extern const std::string GameInstallationImportFolderFailed;
extern const std::string GameInstallationPostponed;
extern const std::string CannotUninstallAnotherUninstallPending;
extern const std::string TolvanUpdate;
extern const std::string TolvanUpdateTitle;
extern const std::string TolvanUpdateConfirm;
extern const std::string TolvanUpdateCancel;
extern const std::string GameAddedExternally;
extern const std::string GameCannotBeAddedExternally;
extern const std::string GameAddingExternallyError;
extern const std::string ImportFolderFailed;
extern const std::string ImportFolderSuccess;
extern const std::string LoadPageError;
extern const std::string SignInFailed;
// Arguments "path" (where the unusable library went), "reason" and "text" (the whole sentence).
extern const std::string LibrarySetAside;
extern const std::string ExtraFailedDiskAccess;
extern const std::string ExtraFailedDiskSpace;
extern const std::string ExtraFailedConnectionProblem;
extern const std::string ExtraFailedProductNotFound;
extern const std::string ExtraFailedNotAuthorized;
extern const std::string ExtraFailedServerProblem;

}  // namespace tolvan::localization::notifications
