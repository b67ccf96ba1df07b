#include "product_modification/ProductContentsInstaller.h"

#include "content_system/ContentPaths.h"
#include "content_system/ProductContents.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/RetrievedContents.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/UnsafePathError.h"
#include "operating_system/FileLocker.h"
#include "product_modification/ProductContentFileActions.h"
#include "product_modification/ProductContentFileInstaller.h"
#include "product_modification/internals/ContainedPaths.h"
#include "product_modification/internals/ProductPaths.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tolvan::product_modification {

using content_system::ProductContents;
using fundamentals::ProductId;
using service_library::Logger;

namespace {

template <typename Source>
void forwardStepProgress(Source* from, ProductContentsInstaller* to)
{
    QObject::connect(from, &Source::progressEvent, to, &ProductContentsInstaller::progressEvent, Qt::DirectConnection);
}

std::vector<ProductId> droppedDlcs(const ProductContents& installed, const ProductContents& target)
{
    std::vector<ProductId> dropped;
    for (const auto& [dlcId, files] : installed.dlcs()) {
        if (target.dlcs().count(dlcId) == 0) {
            dropped.push_back(dlcId);
        }
    }
    return dropped;
}

void lockInstalledGameFiles(const internals::PlacementFolders& folders, const ProductContents& installed,
                            operating_system::FileLocker& locker)
{
    // A file that is not there is no executable: the locker passes it over.
    std::vector<std::string> paths;
    const auto lockFile = [&](const ProductId& productId, const content_system_base::ProductContentFile& file,
                              bool global) {
        if (dynamic_cast<const content_system_base::GameFile*>(&file) != nullptr) {
            paths.push_back(internals::installedDestination(folders, productId, file, global));
        }
    };
    for (auto group = installed.begin(); group != installed.end(); ++group) {
        for (const auto& file : *group) {
            if (file) {
                lockFile(group.productId(), *file, false);
            }
        }
    }
    for (const auto& dependency : installed.dependencies()) {
        for (const auto& file : dependency.files()) {
            if (file) {
                lockFile(installed.productId(), *file, dependency.isGlobal());
            }
        }
    }
    locker.lock(paths, std::chrono::seconds(0));
}

void recreateEmptyDirectories(const internals::PlacementFolders& folders, const ProductContents& target)
{
    internals::PlacementRoots roots(folders.installationPath);
    for (const auto& group : target) {
        for (const auto& file : group) {
            if (dynamic_cast<const content_system_base::Directory*>(file.get()) == nullptr) {
                continue;
            }
            const std::string path = internals::installedDestination(folders, target.productId(), *file, false);
            if (file_system::pathExists(path)) {
                continue;
            }
            try {
                roots.at(internals::installedRoot(folders, target.productId(), *file, false))
                    .createFolder(file_system::Path(path));
            } catch (const fundamentals::UnsafePathError& error) {
                internals::throwUnsafePlacement(error, file->installPathFileName(), folders.installationPath);
            }
        }
    }
}

// Calls `visit(productId, file)` for every file of the build that lies in the game's own folders:
// the base game's, the DLCs' and the dependencies' that are not shared by every game.
template <typename Visit>
void forEachFileOfTheGame(const ProductContents& target, const Visit& visit)
{
    for (auto group = target.begin(); group != target.end(); ++group) {
        for (const auto& file : *group) {
            if (file) {
                visit(group.productId(), *file);
            }
        }
    }
    for (const auto& dependency : target.dependencies()) {
        if (dependency.isGlobal()) {
            continue;
        }
        for (const auto& file : dependency.files()) {
            if (file) {
                visit(target.productId(), *file);
            }
        }
    }
}

// Whether the path leads (through its links) to a regular file that user, group and others may run.
bool runsAsItIs(const std::string& path)
{
    constexpr mode_t everyoneRuns = S_IXUSR | S_IXGRP | S_IXOTH;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & everyoneRuns) == everyoneRuns;
}

// Every program of the build can run, whichever way its bytes came to be right: fetched now, found
// right by the check (a failed install leaves its finished files without the bits, which the
// placement gives), or changed by hand. The bits are added through the walk below the file's root,
// which follows no link out of it; a program that cannot be made executable fails the update.
void giveProgramsTheirExecuteBits(const internals::PlacementFolders& folders, const ProductContents& target)
{
    internals::PlacementRoots roots(folders.installationPath);
    forEachFileOfTheGame(target, [&](const ProductId& productId, const content_system_base::ProductContentFile& file) {
        const auto* program = dynamic_cast<const content_system_base::GameFile*>(&file);
        if (program == nullptr || !program->isAttributeSet(content_system_base::InstallFileAttributes::Executable)) {
            return;
        }
        const std::string path = internals::installedDestination(folders, productId, file, false);
        try {
            if (!roots.at(internals::installedRoot(folders, productId, file, false))
                     .addExecutable(file_system::Path(path))) {
                throw file_system::AttributeError(file.installPathFileName(), "Unable to set executable flag.");
            }
        } catch (const fundamentals::UnsafePathError& error) {
            // A link on the way (the user's: a mod's program, a folder moved to another disk) that
            // the check took for the program: nothing is changed through it, and a target that can
            // already run needs nothing. One that cannot fails the update, naming the link.
            if (!runsAsItIs(path)) {
                internals::throwUnsafePlacement(error, file.installPathFileName(), folders.installationPath);
            }
            Logger::Info("The program '{}' is reached through a link and can run as it is: its mode is left alone.",
                         path);
        }
    });
}

// The client's own partial files of the build's files ("<file>.download" and "<file>.state", which
// an install or update that did not finish leaves beside the file's place) once the file is in
// place: only names made from the build's own files, so a file of the user's is never touched. A
// leftover that cannot be removed (a link in the way is never followed) is logged; the game runs
// without it.
void removeLeftPartialFiles(const internals::PlacementFolders& folders, const ProductContents& target)
{
    std::vector<std::string> downloadFolders{folders.installationPath};
    if (folders.downloadRoot != folders.installationPath) {
        downloadFolders.push_back(folders.downloadRoot);
    }
    // A build may hold a file of such a name itself ("x" beside "x.state"): that one is the game's.
    std::set<std::string> buildsOwn;
    forEachFileOfTheGame(target, [&](const ProductId& productId, const content_system_base::ProductContentFile& file) {
        buildsOwn.insert(
            std::filesystem::path(internals::installedDestination(folders, productId, file, false)).lexically_normal());
        for (const std::string& folder : downloadFolders) {
            buildsOwn.insert(std::filesystem::path(content_system::pathForDownloadedFile(folder, productId, file))
                                 .lexically_normal());
        }
    });
    internals::PlacementRoots roots(folders.installationPath);
    forEachFileOfTheGame(target, [&](const ProductId& productId, const content_system_base::ProductContentFile& file) {
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(&file);
        if (physical == nullptr) {
            return;
        }
        for (const std::string& folder : downloadFolders) {
            for (const std::string& partial : {content_system::pathForDownloadingFile(folder, productId, file),
                                               content_system::downloadStateFilePath(folder, productId, *physical)}) {
                if (buildsOwn.contains(std::filesystem::path(partial).lexically_normal()) ||
                    !file_system::pathExists(partial)) {
                    continue;
                }
                try {
                    if (!roots.at(folder).remove(file_system::Path(partial))) {
                        Logger::Warning("The partial file '{}' could not be removed.", partial);
                    }
                } catch (const std::exception& error) {
                    Logger::Warning("The partial file '{}' is left: {}", partial,
                                    error_handling::shortErrorMessage(error));
                }
            }
        }
    });
}

// Moves the game to the folder the manifest names when it can, and answers the folder the game is
// in afterwards: the record names that one. A folder of that name already there (the user's, or a
// game's) is never touched: the game stays where it is. The mark of a folder the client made moves
// with it.
std::string renameGameFolder(const fundamentals::ProductId& productId, const std::string& installationPath,
                             const std::string& supportPath, const content_system::RepositoryManifest& manifest)
{
    const std::string& name = manifest.installDirectory();
    if (name.empty()) {
        Logger::Warning("Game manifest's install directory name is empty");
        return installationPath;
    }
    const std::string wanted = internals::renamedGameFolder(installationPath, name);
    if (wanted.empty()) {
        Logger::Warning("Game manifest's install directory name '{}' is not one folder name; the game stays in '{}'.",
                        name, installationPath);
        return installationPath;
    }
    if (file_system::Path(wanted) == file_system::Path(installationPath)) {
        return installationPath;
    }
    if (file_system::pathExists(wanted) || file_system::isSymlink(wanted)) {
        Logger::Warning("The game folder '{}' already exists; the game stays in '{}'.", wanted, installationPath);
        return installationPath;
    }
    const bool own = isOwnGameFolder(productId, installationPath, supportPath);
    // A folder the user makes of that name since the look above is never replaced: the kernel
    // renames only while nothing is there. Where the file system takes no such rename, the move
    // of the file layer follows the look.
    const int error = file_system::renameWithoutReplacing(installationPath, wanted);
    if (error == EEXIST) {
        Logger::Warning("The game folder '{}' already exists; the game stays in '{}'.", wanted, installationPath);
        return installationPath;
    }
    if (error != 0) {
        file_system::moveFileOrDirectory(installationPath, wanted);
    }
    followOwnGameFolderMove(productId, own, wanted, supportPath);
    return wanted;
}

}  // namespace

ProductContentsInstaller::ProductContentsInstaller() : QObject(nullptr) {}

void ProductContentsInstaller::install(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                       const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                       const Poco::Path& dependenciesPath,
                                       const content_system::RetrievedContents& retrieved, bool,
                                       const fundamentals::PauseSignal& pause, bool,
                                       service_message_interchange::ClientServiceInterface& clientService)
{
    emit progressEvent({scheduling::ProductOperationPhase::MovingFiles, 0, 0, 0});
    ProductContentFileActions actions(clientService);
    forwardStepProgress(&actions, this);
    operating_system::FileLocker locker;
    lockDownloadedFiles(downloadRoot, locker, retrieved.downloadContents);
    actions.executeInstall(downloadRoot, installationPath, supportPath, extrasPath, retrieved.downloadContents, locker,
                           pause);
    emit progressEvent({scheduling::ProductOperationPhase::ExecutingSetup, 0, 0, 0});
    ProductContentFileInstaller installer;
    forwardStepProgress(&installer, this);
    installer.runInstall(installationPath, supportPath, dependenciesPath, retrieved.targetContents,
                         retrieved.downloadContents, false, pause);
}

std::string ProductContentsInstaller::update(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                             const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                             const Poco::Path& dependenciesPath,
                                             const content_system::RetrievedContents& retrieved,
                                             const ProductContents& installed, const fundamentals::PauseSignal& pause,
                                             bool, bool, bool repair,
                                             service_message_interchange::ClientServiceInterface& clientService,
                                             const content_system::RepositoryManifest& manifest)
{
    const ProductContents& target = retrieved.targetContents;
    // A folder the user moved or removed since the update was decided is not made again: nothing
    // of the build is written anywhere.
    if (!gameFolderExists(internals::pathText(installationPath))) {
        throw GameFolderGoneError(internals::pathText(installationPath));
    }
    ProductContentFileInstaller installer;
    forwardStepProgress(&installer, this);

    Logger::Debug("Determining DLCs to be removed during update");
    const std::vector<ProductId> dropped = droppedDlcs(installed, target);
    if (!dropped.empty()) {
        std::string ids;
        for (const ProductId& id : dropped) {
            ids += (ids.empty() ? "" : ",") + id.str();
        }
        Logger::Info("{} DLC(s) of product {} were marked to uninstall: {}", dropped.size(), target.productId().str(),
                     ids);
        for (const ProductId& id : dropped) {
            try {
                installer.runSpecificUninstall(installed.productId(), id, installationPath, supportPath, false);
            } catch (const Poco::Exception& error) {
                Logger::Warning("Error while attempting to run DLC {} uninstaller: {}. Continuing...", id.str(),
                                error.message());
            } catch (const std::exception& error) {
                Logger::Warning("Error while attempting to run DLC {} uninstaller: {}. Continuing...", id.str(),
                                error_handling::shortErrorMessage(error));
            }
        }
    }

    ProductContentFileActions actions(clientService);
    forwardStepProgress(&actions, this);
    Logger::Debug("Locking files during update");
    operating_system::FileLocker locker;
    lockDownloadedFiles(downloadRoot, locker, retrieved.downloadContents);
    const internals::PlacementFolders folders{internals::pathText(downloadRoot), internals::pathText(installationPath),
                                              internals::pathText(supportPath), internals::pathText(extrasPath)};
    lockInstalledGameFiles(folders, installed, locker);
    actions.executeUpdate(downloadRoot, installationPath, supportPath, extrasPath, retrieved, installed, locker, pause,
                          repair);
    Logger::Debug("Recreating empty directories that are under content system");
    recreateEmptyDirectories(folders, target);
    giveProgramsTheirExecuteBits(folders, target);
    removeLeftPartialFiles(folders, target);
    Logger::Debug("Unlocking files");
    locker.unlockAll();
    Logger::Debug("Running update");
    emit progressEvent({scheduling::ProductOperationPhase::ExecutingSetup, 0, 0, 0});
    installer.runUpdate(installationPath, supportPath, dependenciesPath, target, pause, false, repair);
    Logger::Info("ProductContentsInstaller update completed");
    return renameGameFolder(target.productId(), folders.installationPath, folders.supportPath, manifest);
}

GameFolderRemoval ProductContentsInstaller::uninstall(const ProductId& productId, const Poco::Path& installationPath,
                                                      const fundamentals::Optional<Poco::Path>& downloadPath,
                                                      const Poco::Path& supportPath, bool)
{
    const std::string id = productId.str();
    const std::string support = internals::pathText(supportPath);
    const fundamentals::ScopeExecutor cleanUp("Delete support & download directories for " + id, [&] {
        fundamentals::Optional<file_system::Path> download;
        try {
            if (downloadPath.hasValue()) {
                download = file_system::Path(internals::pathText(downloadPath.value()));
            }
        } catch (const std::exception&) {
            download = fundamentals::nullOpt;
        }
        try {
            if (download.hasValue() && file_system::pathExists(download.value())) {
                file_system::deleteDirectory(download.value(), false);
                Logger::Info("Deleted download path ({}) for product '{}'.", download.value(), id);
            } else {
                Logger::Info("Cannot delete download directory for product '{}', because it does not exist.", id);
            }
        } catch (const std::exception& error) {
            Logger::Warning("Error while removing download path {} for product {}. Error: {}",
                            download.hasValue() ? download.value().string() : std::string(), id,
                            error_handling::shortErrorMessage(error));
        }
        try {
            if (!support.empty() && file_system::pathExists(support)) {
                file_system::deleteDirectory(support, false);
                Logger::Info("Deleted support path ({}) for product '{}'.", support, id);
            } else {
                Logger::Info("Cannot delete support directory ({}) for product '{}', because it does not exist.",
                             support, id);
            }
        } catch (const std::exception& error) {
            Logger::Warning("Error while removing support path {} for product {}. Error: {}", support, id,
                            error_handling::shortErrorMessage(error));
        }
    });
    ProductContentFileInstaller installer;
    GameFolderRemoval removal = installer.runUninstall(productId, installationPath, supportPath, false);
    Logger::Info("The uninstaller for product '{}' ran successfully.", id);
    return removal;
}

}  // namespace tolvan::product_modification
