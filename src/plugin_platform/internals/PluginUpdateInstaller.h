#pragma once

#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/Optional.h"
#include "plugin_platform/internals/PluginManifest.h"
#include "scheduling/OperationExecutor.h"

#include <memory>

namespace tolvan::plugin_platform {
class PluginPathHelper;
}

namespace tolvan::plugin_platform::internals {

class PluginArchiveVerifier;

// Turns a downloaded plug-in archive into an installed plug-in folder, one installation at a time
// on a worker thread: the archive's signature is checked first, it is unpacked with the owner's
// execute bits of its entries, checked for the plug-in's identity and a newer version, moved over
// the installed folder and read back.
class PluginUpdateInstaller {
public:
    class PluginUpdateInstallListener {
    public:
        virtual ~PluginUpdateInstallListener();
        // The installed manifest, or empty when the installation failed for any reason.
        virtual void OnPluginUpdateInstallResult(const fundamentals::Optional<PluginManifest>& manifest) = 0;
    };

    // Which installed version the unpacked one may replace: an update only an older one; a repair
    // of a damaged installation also the same one.
    enum class Replaces { OlderVersion, SameOrOlderVersion };

    // Both outlive the installer.
    PluginUpdateInstaller(const PluginPathHelper& pathHelper, const PluginArchiveVerifier& verifier);
    // Drops waiting installations and waits for a running one; no listener is called for them.
    ~PluginUpdateInstaller();

    // Queues the installation; the listener is called from processData() once it has finished.
    void installPluginUpdate(const external_platforms_fundamentals::PluginInfo& info,
                             const fundamentals::Optional<PluginManifest>& installedManifest,
                             std::shared_ptr<PluginUpdateInstallListener> listener,
                             Replaces replaces = Replaces::OlderVersion);
    // The installation itself, on the caller's thread.
    fundamentals::Optional<PluginManifest>
    installPluginUpdateImpl(const external_platforms_fundamentals::PluginInfo& info,
                            const fundamentals::Optional<PluginManifest>& installedManifest,
                            Replaces replaces = Replaces::OlderVersion) const;
    // Delivers finished installations and starts the next; never waits.
    void processData();

private:
    const PluginPathHelper& m_pathHelper;
    const PluginArchiveVerifier& m_verifier;
    scheduling::OperationExecutor m_executor;
};

}  // namespace tolvan::plugin_platform::internals
