#pragma once

#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/Version.h"
#include "plugin_platform/PluginPathHelper.h"

#include <memory>
#include <set>
#include <string>

namespace tolvan::plugin_platform::internals {

// The remote side of the plug-ins: the catalogue of available plug-ins, the latest release of
// one plug-in and the archive of that release with its detached signature. Every request ends in
// exactly one call of its listener's success or failure; the reasons are logged as numbers.
class RemotePluginClientInterface {
public:
    class GetAvailablePluginsListener {
    public:
        enum class FailureReason { RequestFailed = 0, InvalidResponse = 1 };
        virtual ~GetAvailablePluginsListener();
        virtual void onSuccess(const std::set<external_platforms_fundamentals::AvailablePlugin>& plugins) = 0;
        virtual void onFailure(FailureReason reason) = 0;
    };

    class GetRemotePluginVersionListener {
    public:
        enum class FailureReason { RequestFailed = 0, InvalidResponse = 2 };
        virtual ~GetRemotePluginVersionListener();
        virtual void onSuccess(const fundamentals::Version& version) = 0;
        virtual void onFailure(FailureReason reason) = 0;
    };

    // The download of one plug-in's archive, for the plug-in it names.
    class GetRemotePluginContentListener {
    public:
        enum class FailureReason { RequestFailed = 0, InvalidResponse = 2, NoAssetForPlatform = 3 };
        GetRemotePluginContentListener(PluginPathHelper pathHelper, external_platforms_fundamentals::PluginInfo info);
        virtual ~GetRemotePluginContentListener();
        // The whole archive, byte for byte; signature() holds its detached signature by then.
        virtual void onGetRemotePluginContentSuccess(const std::string& content) = 0;
        virtual void onGetRemotePluginContentFailure(FailureReason reason) = 0;

        // The Base64 text of the archive's detached signature, given by the client before success.
        void setSignature(std::string signature) { m_signature = std::move(signature); }
        const std::string& signature() const { return m_signature; }
        const external_platforms_fundamentals::PluginInfo& pluginInfo() const { return m_info; }

        // Writes the archive and, beside it, its signature ("<archive>.sig"), each through a
        // temporary renamed into place; an earlier file is replaced. False after the error
        // "Failed to save plugin archive '{}'.".
        bool savePluginArchive(const std::string& content) const;

    protected:
        PluginPathHelper m_pathHelper;
        external_platforms_fundamentals::PluginInfo m_info;

    private:
        std::string m_signature;
    };

    virtual ~RemotePluginClientInterface();
    virtual void processData() = 0;
    virtual void getAvailablePlugins(std::unique_ptr<GetAvailablePluginsListener> listener) = 0;
    virtual void getRemotePluginVersion(const std::string& url,
                                        std::unique_ptr<GetRemotePluginVersionListener> listener) = 0;
    virtual void getRemotePluginContent(const std::string& url,
                                        std::shared_ptr<GetRemotePluginContentListener> listener) = 0;
};

}  // namespace tolvan::plugin_platform::internals
