#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <string>

namespace tolvan::client_base {

// One achievement of a game as the backend, the integration plug-ins, the library database and the
// pages speak of it. A plain record; the parsers of each source belong to their subsystems.
struct Achievement {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    Achievement(fundamentals::Optional<std::string> apiKey, fundamentals::Optional<std::string> name,
                fundamentals::Optional<std::string> description, const fundamentals::language::Language& language,
                bool isLocalized, fundamentals::Optional<TimePoint> unlockTime,
                fundamentals::Optional<std::string> imageUnlockedUrl,
                fundamentals::Optional<std::string> imageLockedUrl, bool isUnlocked, bool isVisible,
                fundamentals::Optional<double> rarity, fundamentals::Optional<std::string> rarityLevelSlug,
                fundamentals::Optional<std::string> backendId);

    // An achievement known only by its key: an empty (present) name, the neutral language, the
    // flags false and everything else absent.
    explicit Achievement(std::string apiKey);

    // The key when there is one, else the name (which may be absent too).
    const fundamentals::Optional<std::string>& identifier() const;

    // Whether the other record describes the same achievement, decided by this record's backend
    // id, else its key, else its name. Not symmetric.
    bool hasEqualIdentifier(const Achievement& other) const;

    fundamentals::Optional<std::string> apiKey;
    fundamentals::Optional<std::string> name;
    fundamentals::Optional<std::string> description;
    fundamentals::language::Language language;
    bool isLocalized;
    fundamentals::Optional<TimePoint> unlockTime;
    fundamentals::Optional<std::string> imageUnlockedUrl;
    fundamentals::Optional<std::string> imageLockedUrl;
    bool isUnlocked;
    bool isVisible;
    fundamentals::Optional<double> rarity;
    fundamentals::Optional<std::string> rarityLevelSlug;
    fundamentals::Optional<std::string> backendId;
};

// All thirteen members; a rarity that is not a number is unequal to everything.
bool operator==(const Achievement& left, const Achievement& right);

}  // namespace tolvan::client_base
