#pragma once

// Header only, like the other page-facing actions of other platforms: records without behaviour.

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/FeatureNames.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the pages ask of the plug-ins and platforms, and what the pages are told of them, as the
// page bridge carries them: values of their own namespace, apart from the controllers' actions of
// the same names, until the controllers take these. Immutable values.
namespace tolvan::external_platforms::page {

#define TOLVAN_PLUGIN_ACTION_BODY(Name)                                                                                \
    void execute(communication::ActionVisitor& visitor) const override                                                 \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> clone() const override                                                      \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }

// Starts the plug-in's process.
class StartPluginAction final : public communication::Action {
public:
    explicit StartPluginAction(external_platforms_fundamentals::PluginId pluginId) : m_pluginId(std::move(pluginId)) {}
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    TOLVAN_PLUGIN_ACTION_BODY(StartPluginAction)

private:
    external_platforms_fundamentals::PluginId m_pluginId;
};

// Stops the plug-in's process; with `removeRecord` its record goes once it has stopped.
class StopPluginAction final : public communication::Action {
public:
    StopPluginAction(external_platforms_fundamentals::PluginId pluginId, bool removeRecord)
        : m_pluginId(std::move(pluginId)), m_removeRecord(removeRecord)
    {
    }
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    bool removeRecord() const { return m_removeRecord; }
    TOLVAN_PLUGIN_ACTION_BODY(StopPluginAction)

private:
    external_platforms_fundamentals::PluginId m_pluginId;
    bool m_removeRecord;
};

// Imports the platform's owned and installed games; the flag goes to a login the import starts.
class StartPlatformImportAction final : public communication::PlatformAction {
public:
    StartPlatformImportAction(fundamentals::SupportedPlatform platform, bool silentLogin)
        : PlatformAction(std::move(platform)), m_silentLogin(silentLogin)
    {
    }
    bool silentLogin() const { return m_silentLogin; }
    TOLVAN_PLUGIN_ACTION_BODY(StartPlatformImportAction)

private:
    bool m_silentLogin;
};

// Aborts the platform login in progress.
class PlatformLoginAbortAction final : public communication::PlatformAction {
public:
    using PlatformAction::PlatformAction;
    TOLVAN_PLUGIN_ACTION_BODY(PlatformLoginAbortAction)
};

// The values of one step of a platform's login form. The credentials are secrets: never logged.
class PlatformLoginCredentialsAction final : public communication::PlatformAction {
public:
    PlatformLoginCredentialsAction(fundamentals::SupportedPlatform platform, std::string step,
                                   std::map<std::string, std::string> credentials, std::vector<std::string> cookies)
        : PlatformAction(std::move(platform)), m_step(std::move(step)), m_credentials(std::move(credentials)),
          m_cookies(std::move(cookies))
    {
    }
    const std::string& step() const { return m_step; }
    const std::map<std::string, std::string>& credentials() const { return m_credentials; }
    const std::vector<std::string>& cookies() const { return m_cookies; }
    TOLVAN_PLUGIN_ACTION_BODY(PlatformLoginCredentialsAction)

private:
    std::string m_step;
    std::map<std::string, std::string> m_credentials;
    std::vector<std::string> m_cookies;
};

// Disconnects the user's account of the platform.
class DisconnectPlatformAction final : public communication::PlatformAction {
public:
    using PlatformAction::PlatformAction;
    TOLVAN_PLUGIN_ACTION_BODY(DisconnectPlatformAction)
};

// Imports the platform's game library settings.
class PlatformImportLibrarySettingsAction final : public communication::PlatformAction {
public:
    using PlatformAction::PlatformAction;
    TOLVAN_PLUGIN_ACTION_BODY(PlatformImportLibrarySettingsAction)
};

// A login produced an external account that is already linked differently.
class ExternalAccountConflictAction final : public communication::PlatformAction {
public:
    ExternalAccountConflictAction(fundamentals::SupportedPlatform platform,
                                  fundamentals::Optional<std::string> attemptedUserName,
                                  fundamentals::Optional<std::string> linkedUserName)
        : PlatformAction(std::move(platform)), m_attempted(std::move(attemptedUserName)),
          m_linked(std::move(linkedUserName))
    {
    }
    const fundamentals::Optional<std::string>& attemptedUserName() const { return m_attempted; }
    const fundamentals::Optional<std::string>& linkedUserName() const { return m_linked; }
    TOLVAN_PLUGIN_ACTION_BODY(ExternalAccountConflictAction)

private:
    fundamentals::Optional<std::string> m_attempted;
    fundamentals::Optional<std::string> m_linked;
};

// One linked account of another platform as the pages see it; its tokens are not part of it.
struct ExternalAccount {
    external_platforms_fundamentals::ExternalUserId externalUserId;
    fundamentals::chrono_algorithms::EpochMicroseconds loginDate;
    fundamentals::Optional<std::string> userName;
};

// The user's linked external accounts changed.
class ExternalAccountsUpdatedAction final : public communication::Action {
public:
    explicit ExternalAccountsUpdatedAction(std::vector<ExternalAccount> accounts) : m_accounts(std::move(accounts)) {}
    const std::vector<ExternalAccount>& accounts() const { return m_accounts; }
    TOLVAN_PLUGIN_ACTION_BODY(ExternalAccountsUpdatedAction)

private:
    std::vector<ExternalAccount> m_accounts;
};

// One subscription of a plug-in's platform.
struct PluginSubscription {
    std::string name;
    fundamentals::Optional<bool> isOwned;
    bool automatic = false;
    bool userEnabled = false;
};

// One plug-in available to the user, with its state.
struct PluginDetails {
    external_platforms_fundamentals::PluginId pluginId;
    // The state's name ("connected", "stopped", ...).
    std::string state;
    external_platforms_fundamentals::PluginSupportType supportType =
        external_platforms_fundamentals::PluginSupportType::Official;
    fundamentals::Optional<fundamentals::Version> installedVersion;
    fundamentals::Optional<std::string> name;
    fundamentals::Optional<std::string> userName;
    fundamentals::Optional<std::string> userId;
    fundamentals::Optional<external_platforms_fundamentals::Features> features;
    std::vector<PluginSubscription> subscriptions;
};

// The plug-ins available to the user changed, or their states did.
class SendPluginsDetailsAction final : public communication::Action {
public:
    explicit SendPluginsDetailsAction(std::vector<PluginDetails> plugins) : m_plugins(std::move(plugins)) {}
    const std::vector<PluginDetails>& plugins() const { return m_plugins; }
    TOLVAN_PLUGIN_ACTION_BODY(SendPluginsDetailsAction)

private:
    std::vector<PluginDetails> m_plugins;
};

#undef TOLVAN_PLUGIN_ACTION_BODY

}  // namespace tolvan::external_platforms::page
