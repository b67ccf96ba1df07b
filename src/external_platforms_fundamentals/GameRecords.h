#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What other platforms report of the games a user holds there. Plain values.
namespace tolvan::external_platforms_fundamentals {

// The kind of licence another store granted for one of its games.
enum class LicenseType : int {
    SinglePurchase = 0,
    FreeToPlay = 1,
    OtherUserLicense = 2,
    Unknown = 3,
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::LicenseType>
    : ValueNameTable<tolvan::external_platforms_fundamentals::LicenseType> {
    using E = tolvan::external_platforms_fundamentals::LicenseType;
    static constexpr std::string_view typeName = "LicenseType";
    static constexpr ValueName<E> valueNames[] = {{E::SinglePurchase, "SinglePurchase"},
                                                  {E::FreeToPlay, "FreeToPlay"},
                                                  {E::OtherUserLicense, "OtherUserLicense"},
                                                  {E::Unknown, "Unknown"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms_fundamentals {

// Exactly one of the four names; any other text throws std::logic_error "Unrecognized LicenseType
// value: <text>". The licence type is what another store reports of its own licences: the client
// shows it and grants nothing by it.
LicenseType toLicenseType(const std::string& text);

struct LicenseInfo {
    LicenseType licenseType = LicenseType::Unknown;
    // Set only with OtherUserLicense: the user of that platform whose licence the game is played under.
    fundamentals::Optional<ExternalUserId> licenseOwner;
};

// Downloadable content owned on another platform.
struct ImportedDlc {
    ImportedDlc(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> title,
                LicenseInfo licenseInfo)
        : releaseKey(std::move(releaseKey)), title(std::move(title)), licenseInfo(std::move(licenseInfo))
    {
    }

    fundamentals::GameReleaseKey releaseKey;
    fundamentals::Optional<std::string> title;
    LicenseInfo licenseInfo;
};

// A game owned on another platform.
struct ImportedGame {
    ImportedGame(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> title,
                 fundamentals::Optional<std::vector<ImportedDlc>> dlcs, LicenseInfo licenseInfo)
        : releaseKey(std::move(releaseKey)), title(std::move(title)), dlcs(std::move(dlcs)),
          licenseInfo(std::move(licenseInfo))
    {
    }

    fundamentals::GameReleaseKey releaseKey;
    fundamentals::Optional<std::string> title;
    // In the platform's order; absent when the platform gives no such list.
    fundamentals::Optional<std::vector<ImportedDlc>> dlcs;
    LicenseInfo licenseInfo;
};

// The release keys of the games, in order; those of their downloadable content are left out.
std::vector<fundamentals::GameReleaseKey> toGameReleaseKeys(const std::vector<ImportedGame>& games);

// The state of a game installed through another platform, as bits: Installed 1, Running 2.
enum class LocalGameState : std::uint32_t {
    None = 0,
    Installed = 0x1,
    Running = 0x2,
};

constexpr bool hasLocalGameStateFlag(LocalGameState state, LocalGameState flag)
{
    return (static_cast<std::uint32_t>(state) & static_cast<std::uint32_t>(flag)) != 0;
}

// Exactly "None", "Installed" or "Running"; a combination or any other text throws std::logic_error
// "Unrecognized LocalGameState value: <text>".
LocalGameState toLocalGameState(const std::string& text);
std::ostream& operator<<(std::ostream& stream, const LocalGameState& value);

using LocalGameStateMap = std::map<fundamentals::GameReleaseKey, LocalGameState>;

// How a subscription was found, as bits: Automatic 1, UserEnabled 2.
enum class SubscriptionDiscovery : std::uint32_t {
    None = 0,
    Automatic = 0x1,
    UserEnabled = 0x2,
};

// One subscription of the user on another platform.
struct Subscription {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    SubscriptionName name;
    fundamentals::Optional<bool> isOwned;
    fundamentals::Optional<TimePoint> endTime;
    SubscriptionDiscovery subscriptionDiscovery = SubscriptionDiscovery::None;

    friend bool operator==(const Subscription&, const Subscription&) = default;
};

using Subscriptions = std::vector<Subscription>;

// "name: '{}', is owned: {}, end time: {}, subscription_discovery: {}"; absent values write "<NULL>".
std::ostream& operator<<(std::ostream& stream, const Subscription& subscription);

// The play time another platform reports of a game: minutes played and the last time played, as
// the plug-in gives it.
struct ImportedGameTime {
    fundamentals::Optional<std::uint64_t> timePlayed;
    fundamentals::Optional<std::uint64_t> lastPlayedTime;

    friend bool operator==(const ImportedGameTime&, const ImportedGameTime&) = default;
};

using ImportedGameTimes = std::map<fundamentals::GameReleaseKey, ImportedGameTime>;

// A game offered by a subscription, with the time span of the offer where the platform tells it.
struct SubscriptionGame {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    explicit SubscriptionGame(fundamentals::GameReleaseKey key, fundamentals::Optional<std::string> title = {},
                              fundamentals::Optional<TimePoint> startTime = {},
                              fundamentals::Optional<TimePoint> endTime = {})
        : key(std::move(key)), title(std::move(title)), startTime(startTime), endTime(endTime)
    {
    }

    fundamentals::GameReleaseKey key;
    fundamentals::Optional<std::string> title;
    fundamentals::Optional<TimePoint> startTime;
    fundamentals::Optional<TimePoint> endTime;

    friend bool operator==(const SubscriptionGame&, const SubscriptionGame&) = default;
};

// "key={key}, title='{title}', start time={startTime}, end time={endTime}"; absent values write
// "<NULL>".
std::ostream& operator<<(std::ostream& stream, const SubscriptionGame& game);

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::LocalGameState> {
    static constexpr std::string_view typeName = "LocalGameState";
    // "Running", then "|" and "Installed"; "None" when neither bit is set. Other bits are ignored.
    static std::string toValueName(const tolvan::external_platforms_fundamentals::LocalGameState& value);
};

template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::SubscriptionDiscovery> {
    static constexpr std::string_view typeName = "SubscriptionDiscovery";
    // "Automatic", then "|" and "UserEnabled"; "None" when neither bit is set.
    static std::string toValueName(const tolvan::external_platforms_fundamentals::SubscriptionDiscovery& value);
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<tolvan::external_platforms_fundamentals::Subscription>(
    const tolvan::external_platforms_fundamentals::Subscription& value);
template <>
std::string toString<tolvan::external_platforms_fundamentals::SubscriptionGame>(
    const tolvan::external_platforms_fundamentals::SubscriptionGame& value);
}  // namespace tolvan::fundamentals::string_algorithms
