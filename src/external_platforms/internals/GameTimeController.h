#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/GameReleaseKey.h"

#include <QObject>

#include <functional>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Asks a platform's plug-in for the play times of its games and hands every time it reports, asked
// or not, to the game tracking as GameTimesUpdatedAction. Disconnecting the user's account of a
// platform deletes the play times stored for that platform. On the platforms thread.
class GameTimeController : public QObject, public FeatureController {
    Q_OBJECT

public:
    GameTimeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                       std::function<unsigned long long()> userId, const PluginInformationProvider& provider);
    ~GameTimeController() override;

    using FeatureController::visit;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void visit(const UpdateExternalPlatformGameTimeAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void gameTimeImportError(const fundamentals::GameReleaseKey& key,
                             const external_platforms_fundamentals::PlatformGameTimeImportErrorReason& reason);
    void
    gameTimeStartImportError(const fundamentals::SupportedPlatform& platform,
                             const external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason& reason);

public slots:
    void onGameTimeImportSuccess(const fundamentals::GameReleaseKey& key,
                                 const external_platforms_fundamentals::ImportedGameTime& time);
    void onGameTimeImportFailure(const fundamentals::GameReleaseKey& key,
                                 external_platforms_fundamentals::PlatformGameTimeImportErrorReason reason,
                                 const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                 const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

private:
    void onStartImportFailure(const fundamentals::SupportedPlatform& platform,
                              external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason reason,
                              const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                              const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void publishTime(const fundamentals::GameReleaseKey& key,
                     const external_platforms_fundamentals::ImportedGameTime& time);

    std::function<unsigned long long()> m_userId;
    const PluginInformationProvider& m_provider;
};

}  // namespace tolvan::external_platforms::internals
