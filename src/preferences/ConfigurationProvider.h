#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::json {
class Object;
}

namespace tolvan::preferences {

// The presence-check intervals of another platform, in the unit asked for.
struct PresenceIntervals {
    std::uint32_t focused = 0;
    std::uint32_t unfocused = 0;

    friend bool operator==(const PresenceIntervals&, const PresenceIntervals&) = default;
};

enum class Intervals : std::int32_t {
    Minimal = 0,
    Quick = 1,
    Short = 2,
    Normal = 3,
    Long = 4,
    Eternity = 5,
};

// Whether the "endpoints" host overrides of "environment.json" apply.
enum class EndpointOverrides : std::int32_t {
    Enabled = 0,
    Disabled = 1,
};

// The service configuration every component takes its intervals, tuning values and service hosts
// from: built-in defaults, the remote configuration over them and, for most tuning values, a key of
// the machine-wide "config.json" over both. One process-wide object, replaced whole by `initialize`
// and read under a shared lock, so any thread may call the getters at any time.
//
// Hosts: each service has a key and four built-in hosts (test, development, preproduction,
// production), shipped as the resource "service_hosts.json". The "endpoints" override of
// "environment.json" wins while overrides are enabled (tests point services at loopback stand-ins
// this way, "127.0.0.1:PORT" included); in preproduction the built-in host comes next; otherwise
// the remote "end_points" override, then the environment's built-in host.
class ConfigurationProvider {
public:
    enum class TimeIntervalResolution : std::int32_t {
        Milliseconds = 0,
        Seconds = 1,
        Minutes = 2,
    };

    using Seconds = std::chrono::seconds;

    ConfigurationProvider();
    ConfigurationProvider(ConfigurationProvider&& other) noexcept;
    ConfigurationProvider& operator=(ConfigurationProvider&& other) noexcept;
    ~ConfigurationProvider();

    // The process-wide configuration.
    static const ConfigurationProvider& instance();
    // Builds a new configuration and replaces the process-wide one. A remote value of the wrong type
    // throws the JSON layer's error and the previous configuration stays.
    static void initialize(const fundamentals::Optional<json::Object>& remoteConfig, EndpointOverrides overrides);
    static ConfigurationProvider createConfiguration(const fundamentals::Optional<json::Object>& remoteConfig,
                                                     EndpointOverrides overrides);

    // Tuning values: the "config.json" key (0 included), else the remote value, else the default.
    std::uint16_t downloadParallelization() const;
    bool downloadOrderRandomization() const;
    Seconds downloadReceiveTimeoutValue() const;
    // The object-storage bucket that holds the store's content, named in signed CDN links: the
    // remote value "contentStorageBucket", else the built-in name.
    std::string contentStorageBucket() const;
    // These answer in seconds, whatever the resolution says.
    Seconds updateGamePiecesCacheDelayValue(TimeIntervalResolution resolution) const;
    Seconds updateGamePiecesCacheIntervalValue(TimeIntervalResolution resolution) const;
    Seconds updateGameTimesSyncDelayValue(TimeIntervalResolution resolution) const;
    Seconds updateGameTimesSyncIntervalValue(TimeIntervalResolution resolution) const;
    Seconds checkPluginUpdateDelayValue(TimeIntervalResolution resolution) const;
    Seconds checkPluginUpdateIntervalValue(TimeIntervalResolution resolution) const;
    Seconds externalPlatformsSyncInterval() const;
    // 0 switches the remote configuration fetching off.
    Seconds remoteConfigSyncInterval() const;
    Seconds recentClientLanguagesPruningDelayValue(TimeIntervalResolution resolution) const;
    Seconds recentClientLanguagesLatestMaxAgeValue(TimeIntervalResolution resolution) const;
    Seconds recentClientLanguagesOtherMaxAgeValue(TimeIntervalResolution resolution) const;
    Seconds friendsRecentPlaySessionsCacheMaxAgeValue() const;

    // Named intervals in the resolution asked for; a value beyond 32 bits is 4294967295 (with a
    // warning), an unknown resolution 0 (with a warning).
    std::uint32_t quickInterval(TimeIntervalResolution resolution) const;
    std::uint32_t presenceIntervalLegacy(TimeIntervalResolution resolution) const;
    std::uint32_t shortInterval(TimeIntervalResolution resolution) const;
    std::uint32_t normalInterval(TimeIntervalResolution resolution) const;
    std::uint32_t longInterval(TimeIntervalResolution resolution) const;
    std::uint32_t eternityInterval(TimeIntervalResolution resolution) const;
    std::uint32_t productConfigurationInterval(TimeIntervalResolution resolution) const;
    std::uint32_t interval(const std::string& name, std::chrono::minutes defaultMinutes,
                           TimeIntervalResolution resolution) const;

    PresenceIntervals presenceInterval(const fundamentals::SupportedPlatform& platform,
                                       TimeIntervalResolution resolution) const;
    std::unordered_map<fundamentals::SupportedPlatform, PresenceIntervals>
    presenceIntervals(TimeIntervalResolution resolution) const;
    std::uint16_t periodicCloudSynchronisation() const;
    std::uint16_t userActionCloudSynchronisation() const;
    bool isCloudSyncLocalFileDeletionEnabled() const;
    std::vector<std::string> navigationBlacklist(const std::string& domain) const;

    // Service hosts: with `withScheme` "https://" and the host, else the bare host (which may carry
    // a port).
    std::string filesHost(bool withScheme) const;
    std::string usersHost(bool withScheme) const;
    std::string externalUsersHost(bool withScheme) const;
    std::string authHost(bool withScheme) const;
    std::string contentSystemHost(bool withScheme) const;
    std::string cdnHost(bool withScheme) const;
    std::string qovApiHost(bool withScheme) const;
    std::string gameplayHost(bool withScheme) const;
    std::string presenceHost(bool withScheme) const;
    std::string problemReportsHost(bool withScheme) const;
    std::string notificationsHost(bool withScheme) const;
    std::string overlayWebHost(bool withScheme) const;
    std::string qovWwwHost(bool withScheme) const;
    std::string embedHost(bool withScheme) const;
    std::string chatHost(bool withScheme) const;
    std::string apiStatusHost(bool withScheme) const;
    std::string changelogHost(bool withScheme) const;
    std::string remoteConfigHost(bool withScheme) const;
    std::string externalAccountsHost(bool withScheme) const;
    std::string loginHost(bool withScheme) const;
    std::string gamesDbHost(bool withScheme) const;
    std::string libraryHost(bool withScheme) const;
    std::string biCollectorHost(bool withScheme) const;
    std::string insightsCollectorHost(bool withScheme) const;
    std::string qovTolvanStoreApiHost(bool withScheme) const;
    std::string redeemHost(bool withScheme) const;
    std::string landingPagesHost(bool withScheme) const;
    // "http://" and the host in the test and development environments, whatever `withScheme` says.
    std::string marketingSectionsHost(bool withScheme) const;
    std::string tolvanPromosHost(bool withScheme) const;
    std::string recommendationsHost(bool withScheme) const;
    std::string reviewsHost(bool withScheme) const;
    std::string catalogHost(bool withScheme) const;
    std::string pricingHost(bool withScheme) const;

    std::string selectHost(const std::string& serviceKey, const std::string& testHost,
                           const std::string& developmentHost, const std::string& preproductionHost,
                           const std::string& productionHost, bool withScheme) const;
    // Every distinct host of the services (the pricing host excepted); empty until a remote
    // configuration was applied.
    std::set<std::string> allHosts() const;
    // Whether one of those hosts matches, asked under the lock without copying them: the browser
    // asks for every request of every page. The predicate must not use this object.
    template <typename Matches>
    bool anyHost(Matches&& matches) const
    {
        const std::shared_lock lock(instanceGuard_);
        for (const std::string& host : hosts_) {
            if (matches(host)) {
                return true;
            }
        }
        return false;
    }

private:
    static void extractEndPoints(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractIntervals(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractCloudSyncControl(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractDownloadParallelization(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractDownloadReceiveTimeout(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractDownloadOrderRandomization(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractContentStorageBucket(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractUpdateGamePiecesCacheIntervalAndDelay(const json::Object& remote,
                                                             ConfigurationProvider& configuration);
    static void extractGameTimesSyncIntervalAndDelay(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractCheckPluginUpdateIntervalAndDelay(const json::Object& remote,
                                                         ConfigurationProvider& configuration);
    static void extractNavigationBlacklists(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractExternalPlatformsSyncInterval(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractPlatformPresenceIntervals(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractRemoteConfigSyncInterval(const json::Object& remote, ConfigurationProvider& configuration);
    static void extractRecentClientLanguagesPruneParameters(const json::Object& remote,
                                                            ConfigurationProvider& configuration);
    // The service's host by its key, from the built-in table.
    std::string serviceHost(const std::string& serviceKey, bool withScheme) const;

    fundamentals::Optional<std::uint16_t> downloadParallelization_;
    fundamentals::Optional<Seconds> downloadReceiveTimeout_;
    fundamentals::Optional<bool> downloadOrderRandomization_;
    fundamentals::Optional<std::string> contentStorageBucket_;
    fundamentals::Optional<Seconds> updateGamePiecesCacheDelay_;
    fundamentals::Optional<Seconds> updateGamePiecesCacheInterval_;
    fundamentals::Optional<Seconds> gameTimesSyncDelay_;
    fundamentals::Optional<Seconds> gameTimesSyncInterval_;
    fundamentals::Optional<Seconds> checkPluginUpdateDelay_;
    fundamentals::Optional<Seconds> checkPluginUpdateInterval_;
    std::unordered_map<std::string, std::string> endPoints_;
    std::map<std::string, std::int64_t> intervals_;
    std::map<std::string, std::uint16_t> cloudSyncControl_;
    std::map<std::string, std::vector<std::string>> navigationBlacklists_;
    fundamentals::Optional<Seconds> externalPlatformsSyncInterval_;
    bool useEndpointOverrides_ = false;
    std::set<std::string> hosts_;
    std::unordered_map<fundamentals::SupportedPlatform, PresenceIntervals> presenceIntervals_;
    fundamentals::Optional<Seconds> remoteConfigSyncInterval_;
    fundamentals::Optional<Seconds> recentClientLanguagesPruningDelay_;
    fundamentals::Optional<Seconds> recentClientLanguagesLatestMaxAge_;
    fundamentals::Optional<Seconds> recentClientLanguagesOtherMaxAge_;

    static ConfigurationProvider instance_;
    static std::shared_timed_mutex instanceGuard_;
};

// 15000 for Minimal; the process-wide "quick", "short", "normal", "long" or "eternity" interval in
// milliseconds otherwise. Another value throws std::logic_error.
std::uint32_t intervalMilliseconds(const Intervals& interval);

}  // namespace tolvan::preferences
