#include "preferences/ConfigurationProvider.h"

#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <stdexcept>

namespace tolvan::preferences {
namespace {

using service_library::Logger;
using Resolution = ConfigurationProvider::TimeIntervalResolution;
using Seconds = ConfigurationProvider::Seconds;

constexpr const char* configurationFileChannel = "ConfigurationFile";
constexpr const char* intervalsChannel = "Intervals";
constexpr const char* endpointsChannel = "Endpoints";

// The four built-in hosts of one service.
struct BuiltInServiceHosts {
    std::string test;
    std::string development;
    std::string preproduction;
    std::string production;
};

// The table shipped with the client ("service_hosts.json" among its resources), read once.
const std::map<std::string, BuiltInServiceHosts>& builtInServiceHosts()
{
    static const std::map<std::string, BuiltInServiceHosts> table = [] {
        std::map<std::string, BuiltInServiceHosts> hosts;
        const std::string path = fundamentals::path_algorithms::appendPath(
            ApplicationEnvironment::GetResourceDirectoryPath(), "service_hosts.json");
        const auto object = internals::readSettingsFile(path);
        if (!object.hasValue()) {
            Logger::Error("Could not read the built-in service hosts from '{}'.", path);
            return hosts;
        }
        for (const std::string& key : object->keys()) {
            try {
                const auto row = object->get<std::map<std::string, std::string>>(key, path);
                hosts.emplace(key, BuiltInServiceHosts{row.at("test"), row.at("development"), row.at("preproduction"),
                                                       row.at("production")});
            } catch (const std::exception& error) {
                Logger::Error("The built-in hosts of the service '{}' cannot be read: {}", key, error.what());
            }
        }
        return hosts;
    }();
    return table;
}

// Minutes in the resolution asked for, computed in 64 bits.
std::uint32_t minutesIn(std::int64_t minutes, Resolution resolution)
{
    std::int64_t value = 0;
    switch (resolution) {
    case Resolution::Milliseconds:
        value = minutes * 60000;
        break;
    case Resolution::Seconds:
        value = minutes * 60;
        break;
    case Resolution::Minutes:
        value = minutes;
        break;
    default:
        Logger::Warning("Unknown time resolution supplied, {}, returning zero minutes.",
                        static_cast<std::int32_t>(resolution));
        return 0;
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        Logger::Warning("The interval of {} minutes does not fit in 32 bits in resolution {}; using {}.", minutes,
                        static_cast<std::int32_t>(resolution), std::numeric_limits<std::uint32_t>::max());
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

void extractSeconds(const json::Object& remote, const std::string& key, fundamentals::Optional<Seconds>& member)
{
    if (!remote.has(key)) {
        Logger::ChannelInfo(configurationFileChannel,
                            "The remote configuration does not have '{}', using default instead.", key);
        return;
    }
    const auto value = remote.get<std::uint32_t>(key, "Object");
    member = Seconds(value);
    Logger::ChannelInfo(configurationFileChannel, "Changing remote '{}' to {}s.", key, value);
}

// The file's key, else the remote value, else the default.
Seconds tunedValue(const fundamentals::Optional<Seconds>& fromFile, const fundamentals::Optional<Seconds>& remote,
                   Seconds fallback)
{
    if (fromFile.hasValue()) {
        return *fromFile;
    }
    return remote.valueOr(fallback);
}

}  // namespace

ConfigurationProvider ConfigurationProvider::instance_;
std::shared_timed_mutex ConfigurationProvider::instanceGuard_;

ConfigurationProvider::ConfigurationProvider() = default;
ConfigurationProvider::ConfigurationProvider(ConfigurationProvider&& other) noexcept = default;
ConfigurationProvider& ConfigurationProvider::operator=(ConfigurationProvider&& other) noexcept = default;
ConfigurationProvider::~ConfigurationProvider() = default;

const ConfigurationProvider& ConfigurationProvider::instance()
{
    return instance_;
}

void ConfigurationProvider::initialize(const fundamentals::Optional<json::Object>& remoteConfig,
                                       EndpointOverrides overrides)
{
    ConfigurationProvider configuration = createConfiguration(remoteConfig, overrides);
    const std::unique_lock lock(instanceGuard_);
    instance_ = std::move(configuration);
}

ConfigurationProvider
ConfigurationProvider::createConfiguration(const fundamentals::Optional<json::Object>& remoteConfig,
                                           EndpointOverrides overrides)
{
    ConfigurationProvider configuration;
    configuration.useEndpointOverrides_ = overrides == EndpointOverrides::Enabled;
    if (!remoteConfig.hasValue()) {
        return configuration;
    }
    const json::Object& remote = *remoteConfig;
    try {
        extractEndPoints(remote, configuration);
        extractIntervals(remote, configuration);
        extractCloudSyncControl(remote, configuration);
        extractDownloadParallelization(remote, configuration);
        extractDownloadReceiveTimeout(remote, configuration);
        extractDownloadOrderRandomization(remote, configuration);
        extractContentStorageBucket(remote, configuration);
        extractUpdateGamePiecesCacheIntervalAndDelay(remote, configuration);
        extractGameTimesSyncIntervalAndDelay(remote, configuration);
        extractCheckPluginUpdateIntervalAndDelay(remote, configuration);
        extractNavigationBlacklists(remote, configuration);
        extractExternalPlatformsSyncInterval(remote, configuration);
        extractPlatformPresenceIntervals(remote, configuration);
        extractRemoteConfigSyncInterval(remote, configuration);
        extractRecentClientLanguagesPruneParameters(remote, configuration);
        for (const auto getter : {&ConfigurationProvider::filesHost,
                                  &ConfigurationProvider::usersHost,
                                  &ConfigurationProvider::externalUsersHost,
                                  &ConfigurationProvider::authHost,
                                  &ConfigurationProvider::contentSystemHost,
                                  &ConfigurationProvider::cdnHost,
                                  &ConfigurationProvider::qovApiHost,
                                  &ConfigurationProvider::gameplayHost,
                                  &ConfigurationProvider::presenceHost,
                                  &ConfigurationProvider::problemReportsHost,
                                  &ConfigurationProvider::notificationsHost,
                                  &ConfigurationProvider::overlayWebHost,
                                  &ConfigurationProvider::qovWwwHost,
                                  &ConfigurationProvider::embedHost,
                                  &ConfigurationProvider::chatHost,
                                  &ConfigurationProvider::apiStatusHost,
                                  &ConfigurationProvider::changelogHost,
                                  &ConfigurationProvider::remoteConfigHost,
                                  &ConfigurationProvider::externalAccountsHost,
                                  &ConfigurationProvider::loginHost,
                                  &ConfigurationProvider::gamesDbHost,
                                  &ConfigurationProvider::libraryHost,
                                  &ConfigurationProvider::biCollectorHost,
                                  &ConfigurationProvider::insightsCollectorHost,
                                  &ConfigurationProvider::qovTolvanStoreApiHost,
                                  &ConfigurationProvider::redeemHost,
                                  &ConfigurationProvider::landingPagesHost,
                                  &ConfigurationProvider::marketingSectionsHost,
                                  &ConfigurationProvider::tolvanPromosHost,
                                  &ConfigurationProvider::recommendationsHost,
                                  &ConfigurationProvider::reviewsHost,
                                  &ConfigurationProvider::catalogHost}) {
            configuration.hosts_.insert((configuration.*getter)(false));
        }
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Failed parsing remote configuration file.");
        // Only the remote values are dropped: a developer client keeps its own hosts.
        ConfigurationProvider fallback;
        fallback.useEndpointOverrides_ = configuration.useEndpointOverrides_;
        return fallback;
    }
    return configuration;
}

void ConfigurationProvider::extractEndPoints(const json::Object& remote, ConfigurationProvider& configuration)
{
    if (!remote.has("end_points")) {
        Logger::ChannelInfo(configurationFileChannel, "The remote configuration does not have end-point values.");
        return;
    }
    for (const auto& [key, value] :
         remote.get<std::map<std::string, std::string>>("end_points", "Remote config.json")) {
        if (key.empty() || value.empty()) {
            Logger::Warning("Endpoints: Empty key [{}] or value [{}] found in the configuration file.", key, value);
            continue;
        }
        Logger::ChannelInfo(endpointsChannel, "Setting endpoint {}: {}", key, value);
        configuration.endPoints_[key] = value;
    }
}

void ConfigurationProvider::extractIntervals(const json::Object& remote, ConfigurationProvider& configuration)
{
    if (!remote.has("intervals")) {
        Logger::ChannelInfo(configurationFileChannel, "The remote configuration does not have interval values.");
        return;
    }
    for (const auto& [name, minutes] :
         remote.get<std::map<std::string, std::uint32_t>>("intervals", "Remote config.json")) {
        if (name.empty() || minutes == 0) {
            Logger::Warning("Intervals: Empty key [{}] or invalid value [{}] found in the configuration file.", name,
                            minutes);
            continue;
        }
        Logger::ChannelInfo(intervalsChannel, "Setting interval '{}': {}.", name, minutes);
        configuration.intervals_[name] = minutes;
    }
}

void ConfigurationProvider::extractCloudSyncControl(const json::Object& remote, ConfigurationProvider& configuration)
{
    if (!remote.has("cloudSyncControl")) {
        Logger::ChannelInfo(configurationFileChannel,
                            "The remote configuration does not have cloud synchronization values.");
        return;
    }
    for (const auto& [name, value] :
         remote.get<std::map<std::string, std::uint16_t>>("cloudSyncControl", "Remote config.json")) {
        if (name.empty()) {
            Logger::Warning(
                "Setting cloud synchronization: Empty key [{}] or invalid value [{}] found in the configuration file.",
                name, value);
            continue;
        }
        Logger::ChannelInfo(configurationFileChannel, "Setting cloud synchronization {name}: {value}",
                            fmt::arg("name", name), fmt::arg("value", value));
        configuration.cloudSyncControl_[name] = value;
    }
}

void ConfigurationProvider::extractDownloadParallelization(const json::Object& remote,
                                                           ConfigurationProvider& configuration)
{
    if (!remote.has("downloadParallelization")) {
        Logger::ChannelInfo(configurationFileChannel,
                            "The remote configuration does not have downloadParallelization, using default instead.");
        return;
    }
    const auto value = remote.get<std::uint16_t>("downloadParallelization", "Object");
    configuration.downloadParallelization_ = value;
    Logger::ChannelInfo(configurationFileChannel, "Changing remote downloadParallelization to {}.", value);
}

void ConfigurationProvider::extractDownloadReceiveTimeout(const json::Object& remote,
                                                          ConfigurationProvider& configuration)
{
    extractSeconds(remote, "downloadRecieveTimeout", configuration.downloadReceiveTimeout_);
}

void ConfigurationProvider::extractDownloadOrderRandomization(const json::Object& remote,
                                                              ConfigurationProvider& configuration)
{
    configuration.downloadOrderRandomization_ =
        remote.get<fundamentals::Optional<bool>>("downloadOrderRandomization", "Remote config.json");
}

void ConfigurationProvider::extractContentStorageBucket(const json::Object& remote,
                                                        ConfigurationProvider& configuration)
{
    configuration.contentStorageBucket_ =
        remote.get<fundamentals::Optional<std::string>>("contentStorageBucket", "Remote config.json");
}

void ConfigurationProvider::extractUpdateGamePiecesCacheIntervalAndDelay(const json::Object& remote,
                                                                         ConfigurationProvider& configuration)
{
    extractSeconds(remote, "updateGamePiecesCacheDelay", configuration.updateGamePiecesCacheDelay_);
    extractSeconds(remote, "updateGamePiecesCacheInterval", configuration.updateGamePiecesCacheInterval_);
}

void ConfigurationProvider::extractGameTimesSyncIntervalAndDelay(const json::Object& remote,
                                                                 ConfigurationProvider& configuration)
{
    extractSeconds(remote, "periodicGameTimesSyncDelay", configuration.gameTimesSyncDelay_);
    extractSeconds(remote, "periodicGameTimesSyncInterval", configuration.gameTimesSyncInterval_);
}

void ConfigurationProvider::extractCheckPluginUpdateIntervalAndDelay(const json::Object& remote,
                                                                     ConfigurationProvider& configuration)
{
    extractSeconds(remote, "checkPluginUpdateDelay", configuration.checkPluginUpdateDelay_);
    extractSeconds(remote, "checkPluginUpdateInterval", configuration.checkPluginUpdateInterval_);
}

void ConfigurationProvider::extractNavigationBlacklists(const json::Object& remote,
                                                        ConfigurationProvider& configuration)
{
    if (!remote.has("navigation_blacklists")) {
        Logger::ChannelInfo(configurationFileChannel, "The remote configuration does not have navigation_blacklist.");
        return;
    }
    const auto blacklists = remote.get<json::Object>("navigation_blacklists", "Remote config.json");
    for (const std::string& domain : blacklists.keys()) {
        try {
            configuration.navigationBlacklists_[domain] =
                blacklists.get<std::vector<std::string>>(domain, "Remote config.json (blacklists)");
        } catch (const json::JsonError& error) {
            Logger::ChannelError(intervalsChannel, "Failed to extract blacklist for domain '{}': {}", domain,
                                 error.what());
        }
    }
}

void ConfigurationProvider::extractExternalPlatformsSyncInterval(const json::Object& remote,
                                                                 ConfigurationProvider& configuration)
{
    extractSeconds(remote, "externalPlatformsSyncInterval", configuration.externalPlatformsSyncInterval_);
}

void ConfigurationProvider::extractPlatformPresenceIntervals(const json::Object& remote,
                                                             ConfigurationProvider& configuration)
{
    if (!remote.has("presence")) {
        Logger::ChannelInfo(configurationFileChannel,
                            "The remote configuration does not have presence configuration section.");
        return;
    }
    const auto presence = remote.get<json::Object>("presence", "Object");
    if (!presence.has("intervals")) {
        Logger::ChannelInfo(configurationFileChannel,
                            "The remote presence configuration does not have intervals values.");
        return;
    }
    const auto intervals = presence.get<json::Object>("intervals", "Object");
    for (const std::string& name : intervals.keys()) {
        try {
            const fundamentals::SupportedPlatform platform(name);
            const auto values = intervals.get<std::vector<std::uint32_t>>(name, "Remote config.json (presence)");
            if (values.size() != 2) {
                Logger::ChannelError(
                    intervalsChannel,
                    "Number of presence interval values for platform {} are not equal to 2. Value list invalid.", name);
                continue;
            }
            configuration.presenceIntervals_[platform] = PresenceIntervals{values[0], values[1]};
        } catch (const std::exception& error) {
            Logger::ChannelError(intervalsChannel, "Failed to extract presence interval values for platform '{}': {}",
                                 name, error.what());
        }
    }
}

void ConfigurationProvider::extractRemoteConfigSyncInterval(const json::Object& remote,
                                                            ConfigurationProvider& configuration)
{
    const std::string key = "remoteConfigSyncInterval";
    if (!remote.has(key)) {
        Logger::ChannelInfo(configurationFileChannel, "The configuration file does not have {}, using default instead.",
                            key);
        return;
    }
    const auto value = remote.get<std::uint32_t>(key, "Object");
    configuration.remoteConfigSyncInterval_ = Seconds(value);
    Logger::ChannelInfo(configurationFileChannel, "Changing remote {} to {}s.", key, value);
}

void ConfigurationProvider::extractRecentClientLanguagesPruneParameters(const json::Object& remote,
                                                                        ConfigurationProvider& configuration)
{
    extractSeconds(remote, "recentClientLanguagesPruningDelay", configuration.recentClientLanguagesPruningDelay_);
    extractSeconds(remote, "recentClientLanguagesLatestMaxAge", configuration.recentClientLanguagesLatestMaxAge_);
    extractSeconds(remote, "recentClientLanguagesOtherMaxAge", configuration.recentClientLanguagesOtherMaxAge_);
}

std::uint16_t ConfigurationProvider::downloadParallelization() const
{
    if (const auto fromFile = config_preferences::httpManagerParallelizationFactorDownloadPriority();
        fromFile.hasValue()) {
        return *fromFile;
    }
    const std::shared_lock lock(instanceGuard_);
    return downloadParallelization_.valueOr(32);
}

std::string ConfigurationProvider::contentStorageBucket() const
{
    const std::shared_lock lock(instanceGuard_);
    return contentStorageBucket_.valueOr(std::string("tolvan-content"));
}

bool ConfigurationProvider::downloadOrderRandomization() const
{
    const std::shared_lock lock(instanceGuard_);
    return downloadOrderRandomization_.valueOr(true);
}

#define TOLVAN_TUNED_SECONDS(signature, fileReader, member, fallbackSeconds)                                           \
    Seconds ConfigurationProvider::signature const                                                                     \
    {                                                                                                                  \
        const auto fromFile = config_preferences::fileReader();                                                        \
        const std::shared_lock lock(instanceGuard_);                                                                   \
        return tunedValue(fromFile, member, Seconds(fallbackSeconds));                                                 \
    }

TOLVAN_TUNED_SECONDS(downloadReceiveTimeoutValue(), downloadReceiveTimeout, downloadReceiveTimeout_, 5)
TOLVAN_TUNED_SECONDS(updateGamePiecesCacheDelayValue(TimeIntervalResolution), updateGamePiecesCacheDelay,
                     updateGamePiecesCacheDelay_, 900)
TOLVAN_TUNED_SECONDS(updateGamePiecesCacheIntervalValue(TimeIntervalResolution), updateGamePiecesCacheInterval,
                     updateGamePiecesCacheInterval_, 21600)
TOLVAN_TUNED_SECONDS(updateGameTimesSyncDelayValue(TimeIntervalResolution), updateGameTimesSyncDelay,
                     gameTimesSyncDelay_, 0)
TOLVAN_TUNED_SECONDS(updateGameTimesSyncIntervalValue(TimeIntervalResolution), updateGameTimesSyncInterval,
                     gameTimesSyncInterval_, 600)
TOLVAN_TUNED_SECONDS(checkPluginUpdateDelayValue(TimeIntervalResolution), checkPluginUpdateDelay,
                     checkPluginUpdateDelay_, 45)
TOLVAN_TUNED_SECONDS(checkPluginUpdateIntervalValue(TimeIntervalResolution), checkPluginUpdateInterval,
                     checkPluginUpdateInterval_, 3600)
TOLVAN_TUNED_SECONDS(externalPlatformsSyncInterval(), externalPlatformSyncInterval, externalPlatformsSyncInterval_,
                     3600)
TOLVAN_TUNED_SECONDS(remoteConfigSyncInterval(), remoteConfigSyncInterval, remoteConfigSyncInterval_,
                     fundamentals::constants::defaultRemoteConfigSyncInterval.count())
TOLVAN_TUNED_SECONDS(recentClientLanguagesPruningDelayValue(TimeIntervalResolution), recentClientLanguagesPruningDelay,
                     recentClientLanguagesPruningDelay_, 2700)
TOLVAN_TUNED_SECONDS(recentClientLanguagesLatestMaxAgeValue(TimeIntervalResolution), recentClientLanguagesLatestMaxAge,
                     recentClientLanguagesLatestMaxAge_, 604800)
TOLVAN_TUNED_SECONDS(recentClientLanguagesOtherMaxAgeValue(TimeIntervalResolution), recentClientLanguagesOtherMaxAge,
                     recentClientLanguagesOtherMaxAge_, 2419200)

#undef TOLVAN_TUNED_SECONDS

Seconds ConfigurationProvider::friendsRecentPlaySessionsCacheMaxAgeValue() const
{
    return config_preferences::friendsRecentPlaySessionsCacheMaxAge().valueOr(Seconds(900));
}

std::uint32_t ConfigurationProvider::interval(const std::string& name, std::chrono::minutes defaultMinutes,
                                              TimeIntervalResolution resolution) const
{
    std::int64_t minutes = defaultMinutes.count();
    {
        const std::shared_lock lock(instanceGuard_);
        if (const auto found = intervals_.find(name); found != intervals_.end()) {
            minutes = found->second;
        }
    }
    return minutesIn(minutes, resolution);
}

std::uint32_t ConfigurationProvider::quickInterval(TimeIntervalResolution resolution) const
{
    return interval("quick", std::chrono::minutes(1), resolution);
}

std::uint32_t ConfigurationProvider::presenceIntervalLegacy(TimeIntervalResolution resolution) const
{
    return interval("presence", std::chrono::minutes(5), resolution);
}

std::uint32_t ConfigurationProvider::shortInterval(TimeIntervalResolution resolution) const
{
    return interval("short", std::chrono::minutes(10), resolution);
}

std::uint32_t ConfigurationProvider::normalInterval(TimeIntervalResolution resolution) const
{
    return interval("normal", std::chrono::minutes(60), resolution);
}

std::uint32_t ConfigurationProvider::longInterval(TimeIntervalResolution resolution) const
{
    return interval("long", std::chrono::minutes(1440), resolution);
}

std::uint32_t ConfigurationProvider::eternityInterval(TimeIntervalResolution resolution) const
{
    return interval("eternity", std::chrono::minutes(10080), resolution);
}

std::uint32_t ConfigurationProvider::productConfigurationInterval(TimeIntervalResolution resolution) const
{
    return interval("productConfiguration", std::chrono::minutes(10080), resolution);
}

PresenceIntervals ConfigurationProvider::presenceInterval(const fundamentals::SupportedPlatform& platform,
                                                          TimeIntervalResolution resolution) const
{
    PresenceIntervals minutes{1, 5};
    {
        const std::shared_lock lock(instanceGuard_);
        if (const auto found = presenceIntervals_.find(platform); found != presenceIntervals_.end()) {
            minutes = found->second;
        }
    }
    return PresenceIntervals{minutesIn(minutes.focused, resolution), minutesIn(minutes.unfocused, resolution)};
}

std::unordered_map<fundamentals::SupportedPlatform, PresenceIntervals>
ConfigurationProvider::presenceIntervals(TimeIntervalResolution resolution) const
{
    std::unordered_map<fundamentals::SupportedPlatform, PresenceIntervals> copy;
    {
        const std::shared_lock lock(instanceGuard_);
        copy = presenceIntervals_;
    }
    for (auto& [platform, intervals] : copy) {
        intervals =
            PresenceIntervals{minutesIn(intervals.focused, resolution), minutesIn(intervals.unfocused, resolution)};
    }
    return copy;
}

std::uint16_t ConfigurationProvider::periodicCloudSynchronisation() const
{
    const std::shared_lock lock(instanceGuard_);
    const auto found = cloudSyncControl_.find("periodicPermil");
    return found != cloudSyncControl_.end() ? found->second : 1000;
}

std::uint16_t ConfigurationProvider::userActionCloudSynchronisation() const
{
    const std::shared_lock lock(instanceGuard_);
    const auto found = cloudSyncControl_.find("userActionPermil");
    return found != cloudSyncControl_.end() ? found->second : 1000;
}

bool ConfigurationProvider::isCloudSyncLocalFileDeletionEnabled() const
{
    const std::shared_lock lock(instanceGuard_);
    const auto found = cloudSyncControl_.find("enableLocalFileDeletion");
    return found == cloudSyncControl_.end() || found->second != 0;
}

std::vector<std::string> ConfigurationProvider::navigationBlacklist(const std::string& domain) const
{
    const std::shared_lock lock(instanceGuard_);
    const auto found = navigationBlacklists_.find(domain);
    return found != navigationBlacklists_.end() ? found->second : std::vector<std::string>{};
}

std::string ConfigurationProvider::selectHost(const std::string& serviceKey, const std::string& testHost,
                                              const std::string& developmentHost, const std::string& preproductionHost,
                                              const std::string& productionHost, bool withScheme) const
{
    using Environment = service_library::EnvironmentSettings::EnvironmentType;
    const std::shared_lock lock(instanceGuard_);
    const std::string prefix = withScheme ? "https://" : "";
    if (useEndpointOverrides_) {
        if (const auto host = environment_preferences::endpointOverride(serviceKey); host.hasValue()) {
            return prefix + *host;
        }
    }
    const Environment environment = service_library::EnvironmentSettings::GetEnvironment();
    if (environment == Environment::Preproduction) {
        return prefix + preproductionHost;
    }
    if (!endPoints_.empty() && !serviceKey.empty()) {
        if (const auto found = endPoints_.find(serviceKey); found != endPoints_.end()) {
            return prefix + found->second;
        }
    }
    switch (environment) {
    case Environment::Production:
        return prefix + productionHost;
    case Environment::Development:
        return prefix + developmentHost;
    case Environment::Test:
        return prefix + testHost;
    default:
        Logger::Warning("Unknown environment type, {}, returning empty host.", environment);
        return {};
    }
}

std::string ConfigurationProvider::serviceHost(const std::string& serviceKey, bool withScheme) const
{
    const auto& table = builtInServiceHosts();
    const auto found = table.find(serviceKey);
    // Read in place: the browser asks for a host on requests of its pages.
    static const BuiltInServiceHosts noBuiltInHosts{};
    const BuiltInServiceHosts& hosts = found != table.end() ? found->second : noBuiltInHosts;
    return selectHost(serviceKey, hosts.test, hosts.development, hosts.preproduction, hosts.production, withScheme);
}

#define TOLVAN_SERVICE_HOST(getter, key)                                                                               \
    std::string ConfigurationProvider::getter(bool withScheme) const                                                   \
    {                                                                                                                  \
        return serviceHost(key, withScheme);                                                                           \
    }

TOLVAN_SERVICE_HOST(filesHost, "files")
TOLVAN_SERVICE_HOST(usersHost, "users")
TOLVAN_SERVICE_HOST(externalUsersHost, "external-users")
TOLVAN_SERVICE_HOST(authHost, "auth")
TOLVAN_SERVICE_HOST(contentSystemHost, "content-system")
TOLVAN_SERVICE_HOST(cdnHost, "cdn")
TOLVAN_SERVICE_HOST(qovApiHost, "qov-api")
TOLVAN_SERVICE_HOST(gameplayHost, "gameplay")
TOLVAN_SERVICE_HOST(presenceHost, "presence")
TOLVAN_SERVICE_HOST(problemReportsHost, "problem-reports")
TOLVAN_SERVICE_HOST(notificationsHost, "notifications")
TOLVAN_SERVICE_HOST(overlayWebHost, "overlay")
TOLVAN_SERVICE_HOST(qovWwwHost, "www")
TOLVAN_SERVICE_HOST(embedHost, "embed")
TOLVAN_SERVICE_HOST(chatHost, "chat")
TOLVAN_SERVICE_HOST(apiStatusHost, "api-status")
TOLVAN_SERVICE_HOST(changelogHost, "changelog")
TOLVAN_SERVICE_HOST(remoteConfigHost, "remote-config")
TOLVAN_SERVICE_HOST(externalAccountsHost, "external-accounts")
TOLVAN_SERVICE_HOST(loginHost, "login")
TOLVAN_SERVICE_HOST(gamesDbHost, "gamesdb")
TOLVAN_SERVICE_HOST(libraryHost, "tolvan-library")
TOLVAN_SERVICE_HOST(biCollectorHost, "bi-collector")
TOLVAN_SERVICE_HOST(insightsCollectorHost, "insights-collector")
TOLVAN_SERVICE_HOST(qovTolvanStoreApiHost, "q-t-s-api")
TOLVAN_SERVICE_HOST(redeemHost, "redeem")
TOLVAN_SERVICE_HOST(landingPagesHost, "landing-pages")
TOLVAN_SERVICE_HOST(tolvanPromosHost, "tolvan-promos")
TOLVAN_SERVICE_HOST(recommendationsHost, "recommendations")
TOLVAN_SERVICE_HOST(reviewsHost, "reviews")
TOLVAN_SERVICE_HOST(catalogHost, "catalog")
TOLVAN_SERVICE_HOST(pricingHost, "pricing")

#undef TOLVAN_SERVICE_HOST

std::string ConfigurationProvider::marketingSectionsHost(bool withScheme) const
{
    using Environment = service_library::EnvironmentSettings::EnvironmentType;
    const Environment environment = service_library::EnvironmentSettings::GetEnvironment();
    if (environment == Environment::Test || environment == Environment::Development) {
        return "http://" + serviceHost("marketing-sections", false);
    }
    return serviceHost("marketing-sections", withScheme);
}

std::set<std::string> ConfigurationProvider::allHosts() const
{
    const std::shared_lock lock(instanceGuard_);
    return hosts_;
}

std::uint32_t intervalMilliseconds(const Intervals& interval)
{
    const ConfigurationProvider& configuration = ConfigurationProvider::instance();
    constexpr auto milliseconds = ConfigurationProvider::TimeIntervalResolution::Milliseconds;
    switch (interval) {
    case Intervals::Minimal:
        return 15000;
    case Intervals::Quick:
        return configuration.quickInterval(milliseconds);
    case Intervals::Short:
        return configuration.shortInterval(milliseconds);
    case Intervals::Normal:
        return configuration.normalInterval(milliseconds);
    case Intervals::Long:
        return configuration.longInterval(milliseconds);
    case Intervals::Eternity:
        return configuration.eternityInterval(milliseconds);
    }
    throw std::logic_error("Unknown configuration provider interval supplied.");
}

}  // namespace tolvan::preferences
