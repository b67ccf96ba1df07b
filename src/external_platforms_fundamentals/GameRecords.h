#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <chrono>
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

}  // namespace tolvan::external_platforms_fundamentals
