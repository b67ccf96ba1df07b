#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "fundamentals/GameReleaseKey.h"

#include <QObject>

namespace tolvan::external_platforms::internals {

// Asks a game's own platform to install or uninstall it. An installation is announced before the
// plug-in is asked, so that its later "installed" status is known to come from this client.
// Requests for a platform that is not logged in wait for its login. On the platforms thread.
class InstallationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    InstallationController(communication::ActionPublisherInterface& publisher, Platforms& platforms);
    ~InstallationController() override;

    using FeatureController::visit;
    void visit(const ExternalStartInstallationFlowAction& action) override;
    void visit(const ExternalUninstallGameAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void gameInstallationStarted(const fundamentals::GameReleaseKey& key);
};

}  // namespace tolvan::external_platforms::internals
