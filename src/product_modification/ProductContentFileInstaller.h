#pragma once

#include "content_system/ProgressUpdate.h"
#include "product_modification/GameFolderOwnership.h"

#include <QObject>

#include <string>

namespace Poco {
class Path;
}
namespace tolvan::fundamentals {
class PauseSignal;
class ProductId;
}  // namespace tolvan::fundamentals
namespace tolvan::content_system {
class ProductContents;
}
namespace tolvan::process_launching {
struct StartInfo;
}

namespace tolvan::product_modification {

// Runs the programs a game build needs once its files are in place, in a fixed order with fixed
// command lines: the installers of its redistributable dependencies, the script interpreter once
// per product and the support installers; runs a DLC's uninstaller and deletes an uninstalled
// game's folder when it is proven the client's own. Programs start through the service process launcher and are waited
// for; an exit code other than 0 fails the operation. Runs on the calling task's thread; the pause signal is checked
// before each support installer and each launch.
class ProductContentFileInstaller : public QObject {
    Q_OBJECT
public:
    ProductContentFileInstaller();

    // Dependency installers of the files to place, the script interpreter of the target contents,
    // the support installers of the files to place.
    void runInstall(const Poco::Path& installationPath, const Poco::Path& supportPath,
                    const Poco::Path& dependenciesPath, const content_system::ProductContents& target,
                    const content_system::ProductContents& files, bool unused, const fundamentals::PauseSignal& pause);
    // Dependency installers only when repairing (their failures logged), then the script
    // interpreter and the support installers of the whole target build.
    void runUpdate(const Poco::Path& installationPath, const Poco::Path& supportPath,
                   const Poco::Path& dependenciesPath, const content_system::ProductContents& target,
                   const fundamentals::PauseSignal& pause, bool unused, bool repair);
    // Deletes the installation folder with everything in it, once it is proven the folder the
    // client installed (its mark recorded in the product's support folder); else removes nothing.
    GameFolderRemoval runUninstall(const fundamentals::ProductId& productId, const Poco::Path& installationPath,
                                   const Poco::Path& supportPath, bool unused);
    // Runs the uninstaller of the product (the base game or one of its DLCs) recorded in the main
    // database; a recorded uninstaller missing on disk throws ProductUninstallError.
    void runSpecificUninstall(const fundamentals::ProductId& baseProductId, const fundamentals::ProductId& productId,
                              const Poco::Path& installationPath, const Poco::Path& supportPath, bool removeSaves);

    // Starts the program and waits for it; a launch failure or an exit code other than 0 sends a
    // "Dependency-Installation-Failure" report and passes the launcher's error on.
    void launchInstaller(process_launching::StartInfo info, const std::string& programPath,
                         const fundamentals::PauseSignal& pause);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);

private:
    void runDependencyInstallers(const std::string& installationPath, const std::string& dependenciesPath,
                                 const content_system::ProductContents& contents,
                                 const fundamentals::PauseSignal& pause);
    void runScriptInterpreter(const std::string& installationPath, const std::string& dependenciesPath,
                              const content_system::ProductContents& contents, const fundamentals::PauseSignal& pause);
    void runSupportInstallers(const std::string& installationPath, const std::string& supportPath,
                              const content_system::ProductContents& contents, const fundamentals::PauseSignal& pause);
    void runExecutable(const std::string& programFolder, const std::string& program,
                       const std::string& installationPath, const content_system::ProductContents& contents,
                       const fundamentals::ProductId& productId, const std::vector<std::string>& ownArguments,
                       const fundamentals::PauseSignal& pause);
};

}  // namespace tolvan::product_modification
