/*
 * Turns a downloaded plug-in package into an installed plug-in folder. A request becomes a job on
 * an executor, and its outcome goes to the listener through the callbacks that processData() runs,
 * with an empty manifest standing for every failure. The job works in a fixed order: verify the
 * signature, unpack into a separate folder, check the unpacked manifest, and only then replace the
 * installed folder. A package refused by these checks therefore leaves the installed copy as it
 * was.
 */
#include "plugin_platform/internals/PluginUpdateInstaller.h"

#include "compression/ZipAlgorithms.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::plugin_platform::internals {
namespace {

using service_library::Logger;

// Cleanup whose result is ignored, for leftovers that do not decide the outcome. Deletions that
// must succeed call deleteFileOrDirectory directly and test what it returns.
void installerDelete(const std::string& path)
{
    file_system::deleteFileOrDirectory(file_system::Path(path), true);
}

}  // namespace

PluginUpdateInstaller::PluginUpdateInstallListener::~PluginUpdateInstallListener() = default;

PluginUpdateInstaller::PluginUpdateInstaller(const PluginPathHelper& pathHelper, const PluginArchiveVerifier& verifier)
    : m_pathHelper(pathHelper), m_verifier(verifier), m_executor("PluginUpdateInstaller", 1)
{
}

PluginUpdateInstaller::~PluginUpdateInstaller()
{
    // Jobs hold a bare `this`, so the executor is shut down before the members they use are
    // destroyed.
    m_executor.shutdown();
}

void PluginUpdateInstaller::installPluginUpdate(const external_platforms_fundamentals::PluginInfo& info,
                                                const fundamentals::Optional<PluginManifest>& installedManifest,
                                                std::shared_ptr<PluginUpdateInstallListener> listener,
                                                Replaces replaces)
{
    // The request's data is captured by value because the job outlives this call, and the shared
    // pointer keeps the listener alive until its callback. An exception in the job is reported as
    // an empty manifest, just like a refused package.
    m_executor.runProducer<fundamentals::Optional<PluginManifest>>(
        fmt::format("Install {} plugin", info.id),
        [this, info, installedManifest, replaces](const fundamentals::AbortSignal&) {
            return installPluginUpdateImpl(info, installedManifest, replaces);
        },
        [listener](fundamentals::Optional<PluginManifest>&& manifest) {
            listener->OnPluginUpdateInstallResult(manifest);
        },
        [listener](const std::exception&) { listener->OnPluginUpdateInstallResult(fundamentals::nullOpt); });
}

void PluginUpdateInstaller::processData()
{
    // The zero timeout keeps a polling caller from waiting for an install still in progress.
    m_executor.runConsumers(std::chrono::milliseconds(0));
}

fundamentals::Optional<PluginManifest>
PluginUpdateInstaller::installPluginUpdateImpl(const external_platforms_fundamentals::PluginInfo& info,
                                               const fundamentals::Optional<PluginManifest>& installedManifest,
                                               Replaces replaces) const
{
    const std::string unpackFolder = m_pathHelper.downloadedPluginFolder(info);
    const std::string archive = m_pathHelper.downloadedPluginArchiveFilename(info);
    const std::string versionFile = m_pathHelper.downloadedPluginArchiveVersionFilename(info);
    // Failures to clear the destination or to move leave the unpacked folder behind, so it is
    // emptied here before files of two packages can mix.
    installerDelete(unpackFolder);

    // Code from the network runs only when the publisher signed it.
    if (!m_verifier.verifyFile(info.id, archive)) {
        Logger::Warning("Plugin package signature check failed, id: {}", info.id);
        installerDelete(archive);
        installerDelete(archive + ".sig");
        installerDelete(versionFile);
        return fundamentals::nullOpt;
    }
    // The executable bits matter to the next step: parseManifest rejects an executable that not
    // everyone may run.
    const bool unpacked = compression::zip_algorithms::uncompressToFolder(
        archive, unpackFolder, fundamentals::AbortSignal::nonAbortable_,
        compression::zip_algorithms::ExtractionOptions{.restoreExecutableBits = true});
    // An archive is unpacked at most once.
    installerDelete(archive);
    installerDelete(archive + ".sig");
    installerDelete(versionFile);
    if (!unpacked) {
        Logger::Warning("Failed to unzip plugin package, id: {}", info.id);
        installerDelete(unpackFolder);
        return fundamentals::nullOpt;
    }

    const auto unpackedManifest = parseManifest(file_system::Path(m_pathHelper.downloadedPluginManifestFile(info)));
    if (!unpackedManifest.hasValue()) {
        Logger::Warning("Plugin manifest check failed, id: {}", info.id);
        installerDelete(unpackFolder);
        return fundamentals::nullOpt;
    }
    // The destination comes from the requested id, so a package with another id would land in the
    // wrong plug-in's folder.
    if (unpackedManifest->info.id != info.id) {
        Logger::Warning("Unpacked plugin has different id: {}, expected: {}", unpackedManifest->info.id, info.id);
        installerDelete(unpackFolder);
        return fundamentals::nullOpt;
    }
    const bool older = installedManifest.hasValue() &&
                       (replaces == Replaces::OlderVersion ? !(installedManifest->version < unpackedManifest->version)
                                                           : unpackedManifest->version < installedManifest->version);
    if (older) {
        Logger::Warning("Unpacked plugin {} has older version {} than installed {}", unpackedManifest->info.id,
                        unpackedManifest->version, installedManifest->version);
        installerDelete(unpackFolder);
        return fundamentals::nullOpt;
    }

    const std::string destination = m_pathHelper.installedPluginFolder(info);
    // A missing destination is normal on a first install, so only a failed deletion of an existing
    // one stops the job.
    if (file_system::fileExists(file_system::Path(destination)) &&
        !file_system::deleteFileOrDirectory(file_system::Path(destination), true)) {
        Logger::Warning("Failed to delete destination plugin directory: {}", destination);
        return fundamentals::nullOpt;
    }
    try {
        file_system::moveFileOrDirectory(file_system::Path(unpackFolder), file_system::Path(destination));
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Failed to move plugin to destination directory: {}. {}", destination, error.message());
        return fundamentals::nullOpt;
    }
    // Read again after the move, because the earlier manifest describes the unpack folder, which
    // no longer exists.
    auto manifest = parseManifest(file_system::Path(m_pathHelper.installedPluginManifestFile(info)));
    if (!manifest.hasValue()) {
        Logger::Warning("Failed to parse manifest in destination directory {}", destination);
        installerDelete(destination);
        return fundamentals::nullOpt;
    }
    // When both directories are equal, the old copy was already replaced above, and deleting it
    // here would remove the new plug-in.
    if (installedManifest.hasValue() && installedManifest->directory != manifest->directory) {
        if (!file_system::deleteFileOrDirectory(file_system::Path(installedManifest->directory), true)) {
            Logger::Warning("Failed to delete previous plugin directory: {}", installedManifest->directory);
            // An old copy that cannot be deleted fails the install only if its path begins with
            // the installed plug-ins folder; elsewhere the warning is enough and the new manifest
            // is still returned.
            if (installedManifest->directory.starts_with(m_pathHelper.installedPluginsFolder())) {
                return fundamentals::nullOpt;
            }
        }
    }
    Logger::Info("Successfully installed plugin {} (version {}) to folder {}", manifest->info.id, manifest->version,
                 manifest->directory);
    return manifest;
}

}  // namespace tolvan::plugin_platform::internals
