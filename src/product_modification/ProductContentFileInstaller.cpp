#include "product_modification/ProductContentFileInstaller.h"

#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/Waiting.h"
#include "preferences/ConfigPreferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/StartInfo.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/internals/InstallerCommandLines.h"
#include "product_modification/internals/ProductPaths.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include <Poco/Path.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvan::product_modification {

using content_system::ProductContents;
using fundamentals::ProductId;
using fundamentals::path_algorithms::appendUntrustedPath;
using process_launching::ElevationMode;
using process_launching::StartInfo;
using service_library::Logger;

namespace {

// How often the removal of a game's folder tells how far it got.
constexpr std::chrono::seconds uninstallProgressInterval{3};

ElevationMode installerElevationMode()
{
    return preferences::config_preferences::allowSystemImpersonation() ? ElevationMode::ElevateAllowSystemImpersonation
                                                                       : ElevationMode::Elevate;
}

std::string installerTimerName(const char* operation, const ProductContents& contents)
{
    return fmt::format("ProductContentFileInstaller::{} for '{}' ({} DLC(s))", operation, contents.productId().str(),
                       contents.dlcs().size());
}

}  // namespace

ProductContentFileInstaller::ProductContentFileInstaller() : QObject(nullptr) {}

void ProductContentFileInstaller::runInstall(const Poco::Path& installationPath, const Poco::Path& supportPath,
                                             const Poco::Path& dependenciesPath, const ProductContents& target,
                                             const ProductContents& files, bool, const fundamentals::PauseSignal& pause)
{
    const fundamentals::ScopeTimer timer(installerTimerName("runInstall", target));
    const std::string installation = internals::pathText(installationPath);
    const std::string dependencies = internals::pathText(dependenciesPath);
    runDependencyInstallers(installation, dependencies, files, pause);
    runScriptInterpreter(installation, dependencies, target, pause);
    runSupportInstallers(installation, internals::pathText(supportPath), files, pause);
}

void ProductContentFileInstaller::runUpdate(const Poco::Path& installationPath, const Poco::Path& supportPath,
                                            const Poco::Path& dependenciesPath, const ProductContents& target,
                                            const fundamentals::PauseSignal& pause, bool, bool repair)
{
    const fundamentals::ScopeTimer timer(installerTimerName("runUpdate", target));
    const std::string installation = internals::pathText(installationPath);
    const std::string dependencies = internals::pathText(dependenciesPath);
    if (repair) {
        Logger::Info("Running dependency installers during update");
        try {
            runDependencyInstallers(installation, dependencies, target, pause);
        } catch (const std::exception& error) {
            Logger::Warning("Dependency error occurred during update of product {}. Error: {}. Continuing...",
                            target.productId().str(), error_handling::shortErrorMessage(error));
        }
    }
    Logger::Info("Running script interpreter (if available) during update");
    runScriptInterpreter(installation, dependencies, target, pause);
    Logger::Info("Running support installers during update");
    runSupportInstallers(installation, internals::pathText(supportPath), target, pause);
}

GameFolderRemoval ProductContentFileInstaller::runUninstall(const ProductId& productId,
                                                            const Poco::Path& installationPath,
                                                            const Poco::Path& supportPath, bool)
{
    // A game of many thousand files takes minutes to remove: the log says how far it got every
    // few seconds.
    const std::string folder = internals::pathText(installationPath);
    const file_system::DeletionProgress progress{uninstallProgressInterval,
                                                 [&folder, &productId](std::uint64_t removed) {
                                                     Logger::Info("Uninstalling product '{}': {} files and folders of "
                                                                  "'{}' removed so far.",
                                                                  productId.str(), removed, folder);
                                                 }};
    return removeOwnGameFolder(productId, folder, internals::pathText(supportPath), GameFolderExtent::Whole, &progress);
}

void ProductContentFileInstaller::runDependencyInstallers(const std::string& installationPath,
                                                          const std::string& dependenciesPath,
                                                          const ProductContents& contents,
                                                          const fundamentals::PauseSignal& pause)
{
    const fundamentals::ScopeTimer timer(fmt::format("runDependencyInstallers for '{}' ({} dep(s))",
                                                     contents.productId().str(), contents.dependencies().size()));
    for (const auto& dependency : contents.dependencies()) {
        if (dependency.isScriptInterpreter()) {
            continue;
        }
        Logger::Info("Executing dependency installer '{}'.", dependency.name());
        const auto& executable = dependency.executableInformation();
        if (executable.path.empty()) {
            Logger::Info("Dependency {} did not specify executable.", dependency.name());
            continue;
        }
        StartInfo info;
        info.command =
            appendUntrustedPath(dependency.isGlobal() ? dependenciesPath : installationPath, executable.path);
        info.arguments = process_launching::toProcessArguments(internals::splitAtBlanks(executable.arguments));
        info.elevationMode = installerElevationMode();
        launchInstaller(info, info.command, pause);
    }
}

void ProductContentFileInstaller::runScriptInterpreter(const std::string& installationPath,
                                                       const std::string& dependenciesPath,
                                                       const ProductContents& contents,
                                                       const fundamentals::PauseSignal& pause)
{
    const auto& dependencies = contents.dependencies();
    const auto interpreter = std::find_if(dependencies.begin(), dependencies.end(),
                                          [](const auto& dependency) { return dependency.isScriptInterpreter(); });
    if (interpreter == dependencies.end()) {
        Logger::Info("Script Interpreter not found in ProductContents '{}'.", contents.productId().str());
        return;
    }
    const fundamentals::ScopeTimer timer(fmt::format("runScriptInterpreter for '{}'", contents.productId().str()));
    std::string folder = dependenciesPath;
    std::string program = interpreter->executableInformation().path;
    const std::string configured = preferences::config_preferences::pathToScriptInterpreter();
    if (!configured.empty()) {
        Logger::Info("Path for Script Interpreter will be taken from config.json. Path: '{}'", configured);
        const Poco::Path configuredPath(configured);
        folder = internals::pathText(Poco::Path(configuredPath).makeParent());
        program = configuredPath.getFileName();
    }
    const std::vector<std::string> ownArguments =
        internals::splitAtBlanks(interpreter->executableInformation().arguments);
    runExecutable(folder, program, installationPath, contents, contents.productId(), ownArguments, pause);
    for (const auto& [dlcId, files] : contents.dlcs()) {
        runExecutable(folder, program, installationPath, contents, dlcId, ownArguments, pause);
    }
}

void ProductContentFileInstaller::runSupportInstallers(const std::string& installationPath,
                                                       const std::string& supportPath, const ProductContents& contents,
                                                       const fundamentals::PauseSignal& pause)
{
    const fundamentals::ScopeTimer timer(
        fmt::format("runSupportInstallers for '{}' ({} DLC(s))", contents.productId().str(), contents.dlcs().size()));
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        for (const auto& file : *group) {
            fundamentals::waitWhenPaused(pause);
            const auto* installer = dynamic_cast<const content_system_base::ExecutableSupportFile*>(file.get());
            if (installer == nullptr) {
                continue;
            }
            const fundamentals::ScopeTimer fileTimer(fmt::format(
                "runIfSupportInstaller for '{}' ({})", group.productId().str(), installer->installPathFileName()));
            runExecutable(fundamentals::path_algorithms::appendPath(supportPath, group.productId().str()),
                          installer->installPathFileName(), installationPath, contents, group.productId(),
                          installer->arguments, pause);
        }
    }
}

void ProductContentFileInstaller::runExecutable(const std::string& programFolder, const std::string& program,
                                                const std::string& installationPath, const ProductContents& contents,
                                                const ProductId& productId,
                                                const std::vector<std::string>& ownArguments,
                                                const fundamentals::PauseSignal& pause)
{
    // The program's name comes from the build's manifest: it is started only from inside its folder.
    const std::string command = appendUntrustedPath(programFolder, program);
    Logger::Info("Executing installer '{}'.", command);
    StartInfo info;
    info.command = command;
    info.arguments = internals::installerArguments(installationPath, contents.language(), productId,
                                                   contents.versionName(), ownArguments);
    info.initialDirectory = programFolder;
    info.elevationMode = installerElevationMode();
    info.bringToFront = false;
    launchInstaller(info, command, pause);
}

void ProductContentFileInstaller::launchInstaller(StartInfo info, const std::string& programPath,
                                                  const fundamentals::PauseSignal& pause)
{
    const auto type = process_launching::resolveProcessType(info);
    if (type == process_launching::ProcessType::Shell) {
        info.elevationMode = ElevationMode::DontChange;
    } else if (type == process_launching::ProcessType::MsiInstaller) {
        throw std::logic_error("Running MSI installers on non-windows platform");
    }
    fundamentals::waitWhenPaused(pause);
    info.successRanges = process_launching::SuccessRanges::Zero;
    service_message_interchange::ServiceProcessLauncher launcher;
    try {
        launcher.launchProcess(info);
    } catch (const error_handling::TracedError& error) {
        Logger::Error("The installer '{}' failed: {}", programPath, error.message());
        problem_reporter::legacy::ProblemReporter::Instance().dependencyInstallationFailure(error.message());
        throw;
    }
}

void ProductContentFileInstaller::runSpecificUninstall(const ProductId& baseProductId, const ProductId& productId,
                                                       const Poco::Path& installationPath,
                                                       const Poco::Path& supportPath, bool removeSaves)
{
    const std::string installation = internals::pathText(installationPath);
    const std::string support = internals::pathText(supportPath);
    Logger::Info("Uninstalling product '{}' from product '{}'. Product is installed at '{}' with support files at "
                 "'{}'. The internal game saves will{} be kept.",
                 productId.str(), baseProductId.str(), installation, support, removeSaves ? " not" : "");
    ProductContents installed;
    try {
        installed = content_system::deserializeInstalledFiles(
            baseProductId, fundamentals::AbortSignal::nonAbortable_,
            content_system::InstalledFilesDeserializationFlags::ExecutableSupportFiles);
    } catch (const sql_fundamentals::GeneralDatabaseError&) {
        Logger::Warning("Could not de-serialize files from database for product {}", baseProductId.str());
        throw;
    }
    const auto& files = productId == installed.productId() ? installed.base() : installed.dlcs().at(productId);
    const auto uninstaller = std::find_if(files.begin(), files.end(), [](const auto& file) {
        return dynamic_cast<const content_system_base::ExecutableSupportFile*>(file.get()) != nullptr;
    });
    if (uninstaller == files.end()) {
        Logger::Notice("Uninstaller for product {} was not found. Will not attempt to run anything.", productId.str());
        return;
    }
    const auto& executable = dynamic_cast<const content_system_base::ExecutableSupportFile&>(**uninstaller);
    const internals::PlacementFolders folders{{}, installation, support, {}};
    const std::string path = internals::installedDestination(folders, productId, executable, false);
    if (!file_system::fileExists(path)) {
        throw product_management::ProductUninstallError("Running the uninstaller for the product '" + productId.str() +
                                                        "' is not possible. The system cannot find the command '" +
                                                        path + "'.");
    }
    StartInfo info;
    info.command = path;
    info.arguments = internals::uninstallerArguments(installation, baseProductId, productId, executable.arguments);
    info.initialDirectory = file_system::Path(path).parent().string();
    info.elevationMode = installerElevationMode();
    service_message_interchange::ServiceProcessLauncher launcher;
    launcher.launchProcess(info);
}

}  // namespace tolvan::product_modification
