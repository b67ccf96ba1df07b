#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <map>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Imports a platform's own library settings of the games the user owns there, and wipes the
// user's stored release properties of a platform whose account was disconnected. A request waits
// until the platform's owned games were imported in this run. On the platforms thread.
class GameLibrarySettingsController : public QObject, public FeatureController {
    Q_OBJECT

public:
    GameLibrarySettingsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                  unsigned long long userId, const PluginInformationProvider& plugins);
    ~GameLibrarySettingsController() override;

    using FeatureController::visit;
    void visit(const PlatformImportLibrarySettingsAction& action) override;
    void visit(const OwnedGamesImportedAction& action) override;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void gameLibrarySettingsImportError(
        const fundamentals::GameReleaseKey& key,
        const external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason& reason);
    void gameLibrarySettingsStartImportError(
        const fundamentals::SupportedPlatform& platform,
        const external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason& reason);

private:
    void gameImportFailed(const fundamentals::GameReleaseKey& key,
                          external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason reason,
                          const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                          const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void startFailed(const fundamentals::SupportedPlatform& platform,
                     external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason reason,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

    unsigned long long m_userId;
    // Set for a platform once its owned games were imported in this run; never cleared.
    std::map<fundamentals::SupportedPlatform, bool> m_ownershipImported;
    const PluginInformationProvider& m_plugins;
};

}  // namespace tolvan::external_platforms::internals
