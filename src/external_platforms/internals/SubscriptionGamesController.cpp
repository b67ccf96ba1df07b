/*
 * Decides which of a platform's subscriptions should have their games imported and passes the
 * importer's results on as actions. An imported subscription list is filtered by the visibility
 * settings and by ownership, and the remaining names go to the plug-in's importer in one call. The
 * answers come back through the signals wired in connectPlatformToSignals, which has to run for a
 * platform before its first import, or the results go unnoticed. Started and finished actions come
 * from those signals, except when no subscription is left to import; then the visit publishes both
 * itself.
 */
#include "external_platforms/internals/SubscriptionGamesController.h"

#include "error_handling/TracedError.h"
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
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

// Ownership matters only for Automatic: an owned subscription is imported, while one that is not
// owned or whose ownership is unknown is not. ForceEnable imports even a subscription known not to
// be owned.
bool shouldImportSubscriptionGames(SubscriptionVisibility setting, const fundamentals::Optional<bool>& isOwned)
{
    switch (setting) {
    case SubscriptionVisibility::ForceEnable:
        return true;
    case SubscriptionVisibility::Automatic:
        return isOwned.hasValue() && *isOwned;
    case SubscriptionVisibility::DontSync:
    case SubscriptionVisibility::ForceDisable:
        return false;
    }
    // Reached only if the setting holds a value outside the named enumerators; such a value
    // imports nothing.
    return false;
}

}  // namespace

SubscriptionGamesController::SubscriptionGamesController(communication::ActionPublisherInterface& publisher,
                                                         Platforms& platforms, preferences::Preferences& preferences,
                                                         unsigned long long userId,
                                                         const PluginInformationProvider& plugins)
    : FeatureController("Subscriptions", publisher, platforms), m_visibility(preferences, userId), m_plugins(plugins)
{
}

SubscriptionGamesController::~SubscriptionGamesController() = default;

void SubscriptionGamesController::visit(const SubscriptionsImportedAction& action)
{
    const auto platform = platformCheck(action.platform(), "importing subscription games");
    if (!platform) {
        return;
    }
    if (!platform->hasFeature(ef::Feature::ImportSubscriptionGames)) {
        return;
    }
    // True means carry on, although the name may suggest the reverse: a false result ends the
    // visit before anything is published or imported.
    if (!postponeIfNotAuthenticated(*platform, action, "importing subscription games", false)) {
        return;
    }
    const auto visibility = m_visibility.platformSubscriptionVisibility(action.platform());
    std::vector<ef::SubscriptionName> names;
    for (const auto& subscription : action.subscriptions()) {
        // The default applies when no setting is stored for the name. Such a subscription is
        // skipped even if it is owned, because DontSync does not look at ownership.
        SubscriptionVisibility setting = SubscriptionVisibility::DontSync;
        const auto found = visibility.find(subscription.name);
        if (found == visibility.end()) {
            Logger::Warning("Subscription visibility setting for '{}' is missing. Will default to '{}'.",
                            subscription.name, fundamentals::string_algorithms::toString(setting));
        } else {
            setting = found->second;
        }
        const bool shouldImport = shouldImportSubscriptionGames(setting, subscription.isOwned);
        Logger::Info("Subscription '{name}': should import games={shouldImport}, visibility setting={settingValue}, "
                     "is owned={isOwned}.",
                     fmt::arg("name", subscription.name), fmt::arg("shouldImport", shouldImport),
                     fmt::arg("settingValue", fundamentals::string_algorithms::toString(setting)),
                     fmt::arg("isOwned",
                              subscription.isOwned.hasValue() ? (*subscription.isOwned ? "true" : "false") : "<NULL>"));
        if (shouldImport) {
            names.push_back(subscription.name);
        }
    }
    // The importer is not called in this case, so its start and finish signals would not come.
    // Publishing both actions here, in the usual order, gives listeners a complete round all the
    // same.
    if (names.empty()) {
        Logger::Info("There are no visible subscriptions on platform '{}' from which to import games. Will remove "
                     "games from force-disabled subscriptions.",
                     action.platform());
        publishAction(std::make_unique<ImportingSubscriptionsStartedAction>(action.platform()));
        publishAction(std::make_unique<ImportingSubscriptionsFinishedAction>(action.platform()));
        return;
    }
    // Built before the try block so that the catch block can use it too. The separator carries the
    // inner quotes and the log format the outer ones: the names A and B appear as 'A', 'B'.
    const std::string joined = fmt::format("{}", fmt::join(names, "', '"));
    Logger::Info("Starting to import subscription games for subscriptions '{}' on platform '{}'.", joined,
                 action.platform());
    // An exception derived from std::exception is logged and goes no further, so it does not reach
    // the code that delivered the action.
    try {
        platform->subscriptionGamesImporter().importSubscriptionGames(names);
    } catch (const std::exception& error) {
        Logger::Error("Error while importing subscription games from subscriptions '{}' on platform '{}': {}", joined,
                      action.platform(), error_handling::shortErrorMessage(error));
    }
}

// Each call adds a fresh set of connections, so a second call for the same platform would publish
// every result twice. The feature is checked before the importer is asked for. The lambdas hold a
// copy of the platform's key, since the signals themselves don't name the platform.
void SubscriptionGamesController::connectPlatformToSignals(ef::PlatformInterface& platform)
{
    if (!platform.hasFeature(ef::Feature::ImportSubscriptionGames)) {
        return;
    }
    auto& importer = platform.subscriptionGamesImporter();
    const SupportedPlatform platformKey = platform.platform();
    connect(
        &importer, &ef::SubscriptionGamesImporter::startImportSuccess, this,
        [this, platformKey] {
            Logger::Info("Importing subscription games for platform '{}' started.", platformKey);
            publishAction(std::make_unique<ImportingSubscriptionsStartedAction>(platformKey));
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::SubscriptionGamesImporter::startImportFailure, this,
        [this, platformKey](const ef::PlatformStartSubscriptionGamesImportErrorReason& reason,
                            const ef::PluginErrorText& type,
                            const ef::PluginErrorText& message) { startFailed(platformKey, reason, type, message); },
        Qt::DirectConnection);
    // Arrives per subscription, with the games of the one named, so a round over several
    // subscriptions can publish several results.
    connect(
        &importer, &ef::SubscriptionGamesImporter::importSuccess, this,
        [this, platformKey](const ef::SubscriptionName& name, const std::vector<ef::SubscriptionGame>& games) {
            gamesImported(platformKey, name, games);
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::SubscriptionGamesImporter::importFailure, this,
        [this, platformKey](const ef::SubscriptionName& name,
                            const ef::PlatformSubscriptionGamesImportErrorReason& reason,
                            const ef::PluginErrorText& type, const ef::PluginErrorText& message) {
            gamesFailed(platformKey, name, reason, type, message);
        },
        Qt::DirectConnection);
    // Marks the end of a single subscription and is only logged; the finished action waits for
    // importFinished, which covers the whole round.
    connect(
        &importer, &ef::SubscriptionGamesImporter::importSubscriptionFinished, this,
        [platformKey](const ef::SubscriptionName& name) {
            Logger::Info("Importing subscription games from subscription '{name}' on platform '{platform}' "
                         "finished.",
                         fmt::arg("name", name), fmt::arg("platform", platformKey));
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::SubscriptionGamesImporter::importFinished, this,
        [this, platformKey] {
            Logger::Info("Importing subscription games for platform '{}' finished.", platformKey);
            publishAction(std::make_unique<ImportingSubscriptionsFinishedAction>(platformKey));
        },
        Qt::DirectConnection);
}

// The round never got going, so no subscription is named, and listeners learn of the failure
// through the emitted signal rather than an action. A network error is logged and emitted but not
// reported as a failed plug-in operation.
void SubscriptionGamesController::startFailed(const SupportedPlatform& platform,
                                              ef::PlatformStartSubscriptionGamesImportErrorReason reason,
                                              const ef::PluginErrorText& pluginErrorInternalType,
                                              const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Starting importing subscription games for platform '{platform}' failed: {reason}",
                  fmt::arg("platform", platform), fmt::arg("reason", reasonName));
    if (reason != ef::PlatformStartSubscriptionGamesImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_plugins, platform, "Starting subscription games import - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    emit subscriptionGamesStartImportError(platform, reason);
}

// Publishes two actions in a fixed order: first the games with their subscription, then their
// release keys for the compatibility import. An empty list of games still publishes both.
void SubscriptionGamesController::gamesImported(const SupportedPlatform& platform, const ef::SubscriptionName& name,
                                                const std::vector<ef::SubscriptionGame>& games)
{
    Logger::Info("Imported {count} subscription game(s) from subscription '{name}' on platform '{platform}'.",
                 fmt::arg("count", games.size()), fmt::arg("name", name), fmt::arg("platform", platform));
    // Spares the conversion of every game to text when debug messages are off. The separator
    // closes and opens the brackets, so two games x and y are logged as (x), (y).
    if (Logger::IsDebugEnabled()) {
        std::vector<std::string> texts;
        for (const auto& game : games) {
            texts.push_back(fundamentals::string_algorithms::toString(game));
        }
        Logger::Debug("Imported subscription game details: ({})", fmt::join(texts, "), ("));
    }
    publishAction(std::make_unique<ImportedSubscriptionGamesAction>(platform, name, games));
    std::vector<GameReleaseKey> keys;
    keys.reserve(games.size());
    // The keys keep the order of the games, and a key that occurs twice is passed on twice.
    for (const auto& game : games) {
        keys.push_back(game.key);
    }
    publishAction(std::make_unique<ImportExternalGameCompatibilitiesAction>(platform, std::move(keys)));
}

// Concerns one subscription, which is why the published action carries its name next to the
// platform.
void SubscriptionGamesController::gamesFailed(const SupportedPlatform& platform, const ef::SubscriptionName& name,
                                              ef::PlatformSubscriptionGamesImportErrorReason reason,
                                              const ef::PluginErrorText& pluginErrorInternalType,
                                              const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Importing subscription games for subscription '{name}' on platform '{platform}' failed: {reason}",
                  fmt::arg("name", name), fmt::arg("platform", platform), fmt::arg("reason", reasonName));
    // As with a failed start, network trouble is kept out of the problem reports, but the action
    // and the signal below follow for every reason.
    if (reason != ef::PlatformSubscriptionGamesImportErrorReason::Network) {
        reportPlatformOperationFailure(m_plugins, platform, "Importing subscription games - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    publishAction(std::make_unique<ImportingSubscriptionsFailedAction>(platform, name));
    // Emitted after the action, so a directly connected slot runs when the failure has already
    // been published.
    emit subscriptionGamesImportError(platform, name, reason);
}

}  // namespace tolvan::external_platforms::internals
