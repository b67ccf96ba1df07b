/*
 * Implements the construction of an achievement record and two separate notions of sameness.
 * hasEqualIdentifier compares one identifier, the first that this record has, while operator==
 * compares the whole record. Both treat two absent values as equal through sameOptional.
 */
#include "client_base/Achievement.h"

#include <utility>

namespace tolvan::client_base {

namespace {

// Presence is compared first, so the values are dereferenced only when both sides hold one.
template <typename T>
bool sameOptional(const fundamentals::Optional<T>& left, const fundamentals::Optional<T>& right)
{
    if (left.hasValue() != right.hasValue()) {
        return false;
    }
    return !left.hasValue() || *left == *right;
}

}  // namespace

Achievement::Achievement(fundamentals::Optional<std::string> apiKey, fundamentals::Optional<std::string> name,
                         fundamentals::Optional<std::string> description,
                         const fundamentals::language::Language& language, bool isLocalized,
                         fundamentals::Optional<TimePoint> unlockTime,
                         fundamentals::Optional<std::string> imageUnlockedUrl,
                         fundamentals::Optional<std::string> imageLockedUrl, bool isUnlocked, bool isVisible,
                         fundamentals::Optional<double> rarity, fundamentals::Optional<std::string> rarityLevelSlug,
                         fundamentals::Optional<std::string> backendId)
    : apiKey(std::move(apiKey)), name(std::move(name)), description(std::move(description)), language(language),
      isLocalized(isLocalized), unlockTime(std::move(unlockTime)), imageUnlockedUrl(std::move(imageUnlockedUrl)),
      imageLockedUrl(std::move(imageLockedUrl)), isUnlocked(isUnlocked), isVisible(isVisible),
      rarity(std::move(rarity)), rarityLevelSlug(std::move(rarityLevelSlug)), backendId(std::move(backendId))
{
}

// Because the name is present though empty, such a record is unequal under operator== to one with
// the same key and an absent name.
Achievement::Achievement(std::string apiKey)
    : apiKey(std::move(apiKey)), name(std::string()), language(fundamentals::language::Language::NeutralLanguage),
      isLocalized(false), isUnlocked(false), isVisible(false)
{
}

// Returns a reference to a member, so it must not outlive the record.
const fundamentals::Optional<std::string>& Achievement::identifier() const
{
    return apiKey.hasValue() ? apiKey : name;
}

bool Achievement::hasEqualIdentifier(const Achievement& other) const
{
    // The first identifier found here settles the answer, with no fallback to the next. If A has a
    // backend id and key "k" while B has only key "k", A.hasEqualIdentifier(B) is false and
    // B.hasEqualIdentifier(A) is true.
    if (backendId.hasValue()) {
        return other.backendId.hasValue() && *backendId == *other.backendId;
    }
    if (apiKey.hasValue()) {
        return other.apiKey.hasValue() && *apiKey == *other.apiKey;
    }
    // Two records whose names are both absent match here, whatever else the other one holds.
    return sameOptional(name, other.name);
}

bool operator==(const Achievement& left, const Achievement& right)
{
    return sameOptional(left.apiKey, right.apiKey) && sameOptional(left.name, right.name) &&
           sameOptional(left.description, right.description) && left.language == right.language &&
           left.isLocalized == right.isLocalized && sameOptional(left.unlockTime, right.unlockTime) &&
           sameOptional(left.imageUnlockedUrl, right.imageUnlockedUrl) &&
           sameOptional(left.imageLockedUrl, right.imageLockedUrl) && left.isUnlocked == right.isUnlocked &&
           left.isVisible == right.isVisible && sameOptional(left.rarity, right.rarity) &&
           sameOptional(left.rarityLevelSlug, right.rarityLevelSlug) && sameOptional(left.backendId, right.backendId);
}

}  // namespace tolvan::client_base
