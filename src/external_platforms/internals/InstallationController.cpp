#include "external_platforms/internals/InstallationController.h"

#include "external_platform_actions/InstallationActions.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "service_library/Logger.h"

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Feature;
using service_library::Logger;

InstallationController::InstallationController(communication::ActionPublisherInterface& publisher, Platforms& platforms)
    : FeatureController("Installation", publisher, platforms)
{
}

InstallationController::~InstallationController() = default;

namespace {

// The running platform when it can do the feature and is logged in; else none, the request then
// waiting for the login where that is what is missing.
template <typename A>
std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
installationReadyPlatform(InstallationController& controller, const A& action, const std::string& checkText,
                          Feature feature, const char* featureName, const std::string& postponeText)
{
    const auto platform = controller.platformCheck(action.platform(), checkText);
    if (!platform) {
        return nullptr;
    }
    if (!platform->hasFeature(feature)) {
        Logger::Warning("Feature '{}' is not available for '{}' platform.", featureName, platform->name());
        return nullptr;
    }
    if (!controller.postponeIfNotAuthenticated(*platform, action, postponeText, false)) {
        return nullptr;
    }
    return platform;
}

}  // namespace

void InstallationController::visit(const ExternalStartInstallationFlowAction& action)
{
    const auto platform = installationReadyPlatform(*this, action, "ExternalStartInstallationFlowAction",
                                                    Feature::InstallGame, "InstallGame", "start installation");
    if (!platform) {
        return;
    }
    Logger::Info("Starting game ({}) installation for platform {}.", action.key(), platform->name());
    // Heard before the plug-in is asked: the installed status that follows is then known as ours.
    emit gameInstallationStarted(action.key());
    platform->gameInstaller().install(action.key());
}

void InstallationController::visit(const ExternalUninstallGameAction& action)
{
    const auto platform = installationReadyPlatform(*this, action, "ExternalUninstallGameAction",
                                                    Feature::UninstallGame, "UninstallGame", "uninstallation game");
    if (!platform) {
        return;
    }
    Logger::Info("Starting game ({}) uinnstallation for platform {}.", action.key(), platform->name());
    platform->gameUninstaller().uninstall(action.key());
}

void InstallationController::connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface&)
{
    // The installer and uninstaller report nothing; the outcome arrives as the games' status.
}

}  // namespace tolvan::external_platforms::internals
