#include "external_platforms/internals/PlatformsSyncScheduler.h"

#include "communication/ActionPublisherInterface.h"
#include "communication/Actions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/AbortSignal.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/Object.h"

namespace tolvan::external_platforms::internals {

using service_library::Logger;

namespace {

constexpr char platformsSyncDisabledLine[] =
    "Skipped running Platforms sync because it is disabled (interval is zero).";

}  // namespace

PlatformsSyncScheduler::PlatformsSyncScheduler(Platforms& platforms, communication::ActionPublisherInterface& publisher,
                                               http::RequestSender& requestSender,
                                               const fundamentals::AbortSignal& abort, const Timer::Clock& clock)
    : m_platforms(platforms), m_publisher(publisher), m_requestSender(requestSender), m_abort(abort)
{
    const auto interval = preferences::ConfigurationProvider::instance().externalPlatformsSyncInterval();
    const auto delay = preferences::config_preferences::externalPlatformSyncDelay();
    Logger::Info("Platform sync is configured, as: delay = {} seconds, interval = {} seconds.", delay.count(),
                 interval.count());
    if (interval.count() == 0) {
        Logger::Info(platformsSyncDisabledLine);
        return;
    }
    m_timer = std::make_unique<Timer>(
        "Platforms sync check", interval, [this] { tryScheduleSync(); }, delay, clock);
}

PlatformsSyncScheduler::~PlatformsSyncScheduler()
{
    m_timer.reset();
}

void PlatformsSyncScheduler::applyConfiguration(const communication::ClientRemoteConfiguration& configuration)
{
    const auto object = json::Object::parse(configuration.text);
    if (!object.hasValue()) {
        Logger::Warning("Platforms sync scheduler failed to parse Client remote config: {}", configuration.text);
        return;
    }
    auto rules = PluginRemoteConfiguration::fromJson(*object);
    const std::lock_guard lock(m_mutex);
    m_configuration = std::move(rules);
}

void PlatformsSyncScheduler::tryScheduleSync()
{
    if (preferences::ConfigurationProvider::instance().externalPlatformsSyncInterval().count() == 0) {
        Logger::Info(platformsSyncDisabledLine);
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (!m_configuration.hasValue()) {
        Logger::Info("Skipped running platform sync, because plugin configuration hasn't been fetched yet.");
        return;
    }
    // A copy taken under the registry's mutex: each platform is locked outside it.
    for (const auto& [pluginId, reference] : m_platforms.entries()) {
        if (m_abort) {
            return;
        }
        if (!m_configuration->shouldSync(pluginId)) {
            Logger::Info("Skipping running Plugin '{}' sync because it is remotely blocked.", pluginId);
            if (m_configuration->shouldKill(pluginId)) {
                Logger::Info("Stopping Plugin '{}' because it is remotely blocked.", pluginId);
                m_publisher.publishAction(std::make_unique<StopPluginAction>(pluginId, false));
            }
            continue;
        }
        const auto platform = reference.lock();
        if (!platform) {
            Logger::Info("Skipping running Platform sync because we couldn't lock it.");
            continue;
        }
        m_publisher.publishAction(std::make_unique<StartPlatformAchievementSyncAction>(platform->platform()));
        auto& authentication = platform->authentication();
        if (!authentication.isAuthenticated() && !authentication.hasPersistedCredentials()) {
            Logger::Info("Skipping running Platform '{}' sync because it is not authenticated and does not have "
                         "credentials persisted.",
                         platform->name());
            continue;
        }
        Logger::Info("Starting platform '{}' sync.", platform->name());
        m_publisher.publishAction(std::make_unique<StartPlatformSyncAction>(platform->platform()));
    }
}

}  // namespace tolvan::external_platforms::internals
