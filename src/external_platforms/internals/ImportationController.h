#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class RequestSender;
}

namespace tolvan::external_platforms::internals {

class PlatformsSyncScheduler;
class PluginInformationProvider;

// The games of other platforms: imports the games the user owns there (for a linked, logged-in
// platform) and the games installed from there on this computer, keeps the installed ones with a
// default play task in the main database, and follows the plug-in's status notifications to report
// installations, uninstallations, launches, closed games and game sessions. After every owned-games
// import it starts the dependent imports (achievements, play time, OS compatibility,
// subscriptions). Owns the periodic platform sync, whose requests come back to it as actions.
//
// The database work of one handler is one transaction: its actions and game-data events leave only
// once it is committed, and a failed write or commit leaves nothing of that handler stored or
// published (logged as an Error). Runs on the platforms thread only; no member is locked.
class ImportationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                          http::RequestSender& requestSender, const fundamentals::AbortSignal& abort,
                          unsigned long long userId, const PluginInformationProvider& pluginInformation);
    ~ImportationController() override;

    using FeatureController::visit;
    void visit(const StartPlatformImportAction& action) override;
    void visit(const StartPlatformSyncAction& action) override;
    void visit(const RemoveLocallyImportedAction& action) override;
    // Marks the platform linked only: the actions waiting for its login are released by the other
    // feature controllers, which share that queue.
    void visit(const ShowLoginSuccessAction& action) override;
    void visit(const LinkAccountSuccessAction& action) override;
    void visit(const DisconnectPlatformAction& action) override;
    void visit(const DisconnectPlatformRequestFailedAction& action) override;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void visit(const communication::RemoteConfigRetrievedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

public slots:
    void onGameInstallationStarted(const tolvan::fundamentals::GameReleaseKey& key);
    void onGameLaunchStarted(const tolvan::fundamentals::GameReleaseKey& key);

signals:
    void installedGamesImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        const tolvan::external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& reason);
    void
    ownedGamesImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                          const tolvan::external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& reason);
    // The game was seen installed and no longer running after a launch from this client; the
    // games still running after such launches.
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& closedGame,
                    std::set<tolvan::fundamentals::GameReleaseKey> runningGames);

private:
    using PluginErrorText = fundamentals::Optional<std::string>;

    template <typename A>
    void tryToImportGames(const fundamentals::SupportedPlatform& platform, const A& action,
                          const std::string& checkText, bool isSilent);
    void importOwnedGames(external_platforms_fundamentals::PlatformInterface& platform);
    void importInstalledGames(external_platforms_fundamentals::PlatformInterface& platform);
    void connectImportOwnedGamesSignals(external_platforms_fundamentals::PlatformInterface& platform);
    void connectImportInstalledGamesSignals(external_platforms_fundamentals::PlatformInterface& platform);

    void ownedGamesImported(const fundamentals::SupportedPlatform& platform,
                            const std::vector<external_platforms_fundamentals::ImportedGame>& games);
    void ownedGamesImportFailed(const fundamentals::SupportedPlatform& platform,
                                external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason reason,
                                const PluginErrorText& pluginErrorInternalType,
                                const PluginErrorText& pluginErrorMessage);
    void gameAdded(const fundamentals::SupportedPlatform& platform,
                   const external_platforms_fundamentals::ImportedGame& game);
    void gameRemoved(const fundamentals::SupportedPlatform& platform, const fundamentals::GameReleaseKey& key);
    void gameUpdated(const fundamentals::SupportedPlatform& platform,
                     const external_platforms_fundamentals::ImportedGame& game);
    void installedGamesImported(const fundamentals::SupportedPlatform& platform,
                                const external_platforms_fundamentals::LocalGameStateMap& games);
    void installedGamesImportFailed(const fundamentals::SupportedPlatform& platform,
                                    external_platforms_fundamentals::PlatformLocalGamesImportErrorReason reason,
                                    const PluginErrorText& pluginErrorInternalType,
                                    const PluginErrorText& pluginErrorMessage);
    void gameStatusChanged(const fundamentals::SupportedPlatform& platform, const fundamentals::GameReleaseKey& key,
                           external_platforms_fundamentals::LocalGameState state);

    void publishAll(std::vector<std::unique_ptr<communication::Action>> actions);

    std::set<fundamentals::GameReleaseKey> m_installationStartedGames;
    std::set<fundamentals::GameReleaseKey> m_launchStartedGames;
    std::set<fundamentals::GameReleaseKey> m_runningGames;
    std::unordered_set<fundamentals::SupportedPlatform> m_linkedPlatforms;
    std::unique_ptr<PlatformsSyncScheduler> m_syncScheduler;
    unsigned long long m_userId;
    const PluginInformationProvider& m_pluginInformation;
};

}  // namespace tolvan::external_platforms::internals
