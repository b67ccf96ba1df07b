#pragma once

// The listeners of the plug-in manager's version check, on the HTTP client's thread: each ends its
// plug-in's check exactly once, whatever fails, so that a check always finishes. Included by the
// manager's own sources and their tests.

#include "plugin_platform/PluginManager.h"
#include "plugin_platform/internals/RemotePluginClientInterface.h"

#include <string>

namespace tolvan::plugin_platform {

// A newer release found by a version check, downloaded once and kept with its version file.
class PluginManager::DownloadPluginUpdateListener
    : public internals::RemotePluginClientInterface::GetRemotePluginContentListener {
public:
    // The state and the verifier outlive the listener.
    DownloadPluginUpdateListener(PluginPathHelper pathHelper, CheckVersionState& state,
                                 external_platforms_fundamentals::PluginInfo info,
                                 const internals::PluginArchiveVerifier& verifier, fundamentals::Version installed,
                                 fundamentals::Version update);

    void onGetRemotePluginContentSuccess(const std::string& content) override;
    void onGetRemotePluginContentFailure(FailureReason reason) override;
    bool savePluginVersionFile(const fundamentals::Version& version) const;

private:
    // This plug-in's check ends once, whichever way ends it.
    void checked();

    CheckVersionState& m_state;
    const internals::PluginArchiveVerifier& m_verifier;
    fundamentals::Version m_installed;
    fundamentals::Version m_update;
    bool m_checked = false;
};

// The latest release of one installed plug-in.
class PluginManager::GetRemotePluginVersionListener
    : public internals::RemotePluginClientInterface::GetRemotePluginVersionListener {
public:
    // The client, the state and the verifier outlive the listener.
    GetRemotePluginVersionListener(internals::RemotePluginClientInterface& client, PluginPathHelper pathHelper,
                                   CheckVersionState& state, const internals::PluginArchiveVerifier& verifier,
                                   internals::PluginManifest manifest);

    void onSuccess(const fundamentals::Version& remote) override;
    void onFailure(FailureReason reason) override;
    // The version of the archive downloaded before, 0.0.0.0 when there is none or it is unreadable.
    fundamentals::Version downloadedVersion() const;

private:
    // The comparison with the installed and the downloaded version, and the download of a newer
    // release. The check is ended before anything that may throw, or by the download's listener.
    void compareAndDownload(const fundamentals::Version& remote);

    internals::RemotePluginClientInterface& m_client;
    PluginPathHelper m_pathHelper;
    CheckVersionState& m_state;
    const internals::PluginArchiveVerifier& m_verifier;
    internals::PluginManifest m_manifest;
};

}  // namespace tolvan::plugin_platform
