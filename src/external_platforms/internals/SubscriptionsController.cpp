#include "external_platforms/internals/SubscriptionsController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "fundamentals/ToString.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <string>

namespace tolvan::external_platforms::internals {

namespace ef = external_platforms_fundamentals;
using fundamentals::SupportedPlatform;
using service_library::Logger;

SubscriptionsController::SubscriptionsController(communication::ActionPublisherInterface& publisher,
                                                 Platforms& platforms, preferences::Preferences& preferences,
                                                 unsigned long long userId, const PluginInformationProvider& plugins)
    : FeatureController("Subscriptions", publisher, platforms), m_visibility(preferences, userId), m_plugins(plugins)
{
}

SubscriptionsController::~SubscriptionsController() = default;

void SubscriptionsController::visit(const communication::SubscriptionVisibilityChangedAction& action)
{
    std::set<SupportedPlatform> changed;
    for (const auto& [platform, changes] : action.changedValues()) {
        for (const auto& [subscription, visibility] : changes) {
            Logger::Info("Subscription visibility setting for platform '{platform}', subscription '{subscription}' "
                         "changed to: {visibility}",
                         fmt::arg("platform", platform), fmt::arg("subscription", subscription),
                         fmt::arg("visibility", visibility.hasValue() ? *visibility : std::string("<removed>")));
            // Hiding a subscription's games needs no import; any other change, an unknown text
            // included, may show games that are not imported yet.
            if (!visibility.hasValue() ||
                *visibility != fundamentals::string_algorithms::toString(SubscriptionVisibility::DontSync)) {
                changed.insert(platform);
                break;
            }
        }
    }
    for (const auto& platform : changed) {
        Logger::Info("Triggering subscriptions import for platform '{}' due to settings change.", platform);
        publishAction(std::make_unique<ImportSubscriptionsAction>(platform));
    }
}

void SubscriptionsController::visit(const ImportSubscriptionsAction& action)
{
    const auto platform = platformCheck(action.platform(), "importing subscriptions");
    if (!platform) {
        return;
    }
    if (!doesPlatformSupportFeature(*platform, ef::Feature::ImportSubscriptions)) {
        publishAction(std::make_unique<ImportingSubscriptionsNotSupportedAction>(action.platform()));
        return;
    }
    if (!postponeIfNotAuthenticated(*platform, action, "importing subscriptions", false)) {
        return;
    }
    if (m_importsInProgress.insert(action.platform()).second) {
        Logger::Info("Starting to import subscriptions for platform '{}'.", action.platform());
        try {
            platform->subscriptionsImporter().importSubscriptions();
        } catch (const std::exception& error) {
            Logger::Error("Error while importing subscriptions from platform '{}': {}", action.platform(),
                          error_handling::shortErrorMessage(error));
        }
        return;
    }
    if (m_pendingImports.insert(action.platform()).second) {
        Logger::Info("Importing subscriptions and subscription releases for platform '{}' is already in progress. "
                     "Queuing up another import.",
                     action.platform());
    } else {
        Logger::Info("Importing subscriptions and subscription releases for platform '{}' is already in progress and "
                     "another one is already pending.",
                     action.platform());
    }
}

void SubscriptionsController::visit(const SubscriptionLibraryOperationsFinishedAction& action)
{
    Logger::Debug("Received SubscriptionLibraryOperationsFinishedAction for platform '{}'.", action.platform());
    finishImportThenTriggerIfPending(action.platform());
}

void SubscriptionsController::visit(const ExternalAccountDisconnectedAction& action)
{
    Logger::Info("Removing Subscriptions visibility setting for '{}' platform due to disconnect.", action.platform());
    m_visibility.removeVisibilitySetting(action.platform());
}

void SubscriptionsController::connectPlatformToSignals(ef::PlatformInterface& platform)
{
    if (!platform.hasFeature(ef::Feature::ImportSubscriptions)) {
        return;
    }
    auto& importer = platform.subscriptionsImporter();
    const SupportedPlatform platformKey = platform.platform();
    connect(
        &importer, &ef::SubscriptionsImporter::importFailure, this,
        [this, platformKey](const ef::PlatformSubscriptionsImportErrorReason& reason, const ef::PluginErrorText& type,
                            const ef::PluginErrorText& message) { importFailed(platformKey, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::SubscriptionsImporter::importSuccess, this,
        [this, platformKey](const std::vector<ef::Subscription>& subscriptions) {
            importSucceeded(platformKey, subscriptions);
        },
        Qt::DirectConnection);
}

void SubscriptionsController::finishImportThenTriggerIfPending(const SupportedPlatform& platform)
{
    if (m_importsInProgress.erase(platform) == 0) {
        Logger::Debug("There was no subscriptions and subscription releases import in progress for platform '{}'. "
                      "Will not trigger another import.",
                      platform);
        return;
    }
    if (m_pendingImports.erase(platform) == 0) {
        Logger::Debug("There was no pending subscriptions and subscription releases import for platform '{}'. Will "
                      "not trigger another import.",
                      platform);
        return;
    }
    Logger::Info(
        "{}",
        fmt::format("There is a pending subscriptions and subscription releases import for platform '{}'.", platform) +
            " Triggering another import.");
    publishAction(std::make_unique<ImportSubscriptionsAction>(platform));
}

void SubscriptionsController::setUpDefaultSubscriptionVisibility(const SupportedPlatform& platform,
                                                                 const std::vector<ef::Subscription>& subscriptions)
{
    auto visibility = m_visibility.platformSubscriptionVisibility(platform);
    for (const auto& subscription : subscriptions) {
        const bool automatic = (static_cast<unsigned>(subscription.subscriptionDiscovery) &
                                static_cast<unsigned>(ef::SubscriptionDiscovery::Automatic)) != 0;
        visibility.try_emplace(subscription.name,
                               automatic ? SubscriptionVisibility::Automatic : SubscriptionVisibility::DontSync);
    }
    m_visibility.setSubscriptionVisibility(platform, visibility);
    publishAction(std::make_unique<communication::SendAllSettingsAction>());
}

void SubscriptionsController::importSucceeded(const SupportedPlatform& platform,
                                              const std::vector<ef::Subscription>& subscriptions)
{
    std::vector<std::string> texts;
    for (const auto& subscription : subscriptions) {
        texts.push_back(fundamentals::string_algorithms::toString(subscription));
    }
    Logger::Info("Imported {count} subscriptions from platform '{platform}': ({subscriptions})",
                 fmt::arg("count", subscriptions.size()), fmt::arg("platform", platform),
                 fmt::arg("subscriptions", fmt::join(texts, "), (")));
    try {
        setUpDefaultSubscriptionVisibility(platform, subscriptions);
    } catch (const std::exception& error) {
        Logger::Error("Failed to set up the default subscription visibility for platform '{}': {}", platform,
                      error_handling::shortErrorMessage(error));
    }
    publishAction(std::make_unique<SubscriptionsImportedAction>(platform, subscriptions));
}

void SubscriptionsController::importFailed(const SupportedPlatform& platform,
                                           ef::PlatformSubscriptionsImportErrorReason reason,
                                           const ef::PluginErrorText& pluginErrorInternalType,
                                           const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Importing subscriptions for platform '{}' failed: {}", platform, reasonName);
    if (reason != ef::PlatformSubscriptionsImportErrorReason::Network) {
        reportPlatformOperationFailure(m_plugins, platform, "Importing subscriptions - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    finishImportThenTriggerIfPending(platform);
    emit subscriptionsImportError(platform, reason);
    publishAction(std::make_unique<ImportingSubscriptionsNotStartedAction>(platform));
}

}  // namespace tolvan::external_platforms::internals
