#pragma once

#include <string>

// The well-known folders and files of the client. Each operation only computes a path (never with a
// trailing slash); nothing is created, checked or changed on disk, callers create what they need.
//
// The folders come from the environment (HOME and the XDG_* variables), read once per process on
// first use; later changes of the environment have no effect. Safe to call from any thread.
class ApplicationEnvironment {
public:
    ApplicationEnvironment() = delete;

    // Machine-wide folders of the client: logs, caches, redistributable packages, settings files.
    static std::string GetQovSupportRootPath();
    static std::string GetApplicationSupportRootPath();
    static std::string GetGlobalSupportPackagePath();
    static std::string GetLogsPath();
    static std::string GetWebcachePath();
    static std::string GetIconCachePath();
    static std::string GetCrashDumpPath();
    static std::string GetRedistributablePackagePath();
    static std::string GetGlobalRedistributablePackagePath();

    // Per-user folders.
    static std::string GetQovSupportUserRootPath();
    static std::string GetApplicationSupportUserRootPath();
    static std::string GetUserDataRootPath();
    static std::string appDataLocal();
    static std::string homePath();
    static std::string documentsPath();
    static std::string libraryAppSupportPath();

    // The running program: its folder, its resources beside it and the executable itself (empty
    // when its path cannot be read or is longer than 1024 bytes).
    static std::string GetExecutableDirectoryPath();
    static std::string GetResourceDirectoryPath();
    static std::string GetExecutablePath();

    // Look-ups this platform does not have: each throws std::logic_error.
    static std::string gamesPath();
    static std::string appDataRoaming();
    static std::string appDataLocalLow();
};
