/*
 * Collects one release's achievements from several sources and turns them into JSON text. The
 * value object holds the list and a sealed flag; the piece wraps it and reports itself filled only
 * when that flag is set. A source starts a list with setValue or adds to a held one through
 * mergeIntoSelf, and the list must be sealed afterwards for the piece to count as filled.
 */
#include "user_library/internals/MyAchievementsGamePiece.h"

#include "service_library/Logger.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "json/Object.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::Optional;

Optional<std::int64_t> achievementSeconds(const Optional<client_base::Achievement::TimePoint>& time)
{
    // An achievement without an unlock time gives an empty optional instead of zero, which would
    // read as the clock's epoch.
    if (!time.hasValue()) {
        return fundamentals::nullOpt;
    }
    return static_cast<std::int64_t>(time->time_since_epoch().count());
}

// Dereferences apiKey and name without checking them, so a caller must first drop achievements
// that lack either, as serialized does.
json::Object achievementObject(const client_base::Achievement& achievement)
{
    json::Object object;
    object.set("apiKey", *achievement.apiKey)
        .set("backendId", achievement.backendId)
        .set("dateUnlocked", achievementSeconds(achievement.unlockTime))
        .set("description", achievement.description)
        .set("imageLocked", achievement.imageLockedUrl)
        .set("imageUnlocked", achievement.imageUnlockedUrl)
        .set("isLocalized", achievement.isLocalized)
        .set("isUnlocked", achievement.isUnlocked)
        .set("isVisible", achievement.isVisible)
        .set("locale", achievement.language.code())
        .set("name", *achievement.name)
        .set("rarity", achievement.rarity)
        .set("raritySlug", achievement.rarityLevelSlug);
    return object;
}

}  // namespace

MyAchievementsGamePieceValue::MyAchievementsGamePieceValue(Achievements achievements)
    : m_achievements(std::move(achievements))
{
}

void MyAchievementsGamePieceValue::mergeIntoSelf(const Achievements& others)
{
    std::set<std::string> held;
    for (const auto& achievement : m_achievements) {
        held.insert(achievement.identifier().value());
    }
    for (const auto& other : others) {
        // With a and b held, merging b and c appends only c, and the held b keeps its own fields.
        if (held.count(other.identifier().value()) == 0) {
            m_achievements.push_back(other);
        }
    }
}

std::string MyAchievementsGamePieceValue::serialized() const
{
    json::Array<json::Object> list;
    for (const auto& achievement : m_achievements) {
        if (!achievement.apiKey.hasValue() || !achievement.name.hasValue()) {
            service_library::Logger::Warning("Leaving achievement '{}' out of the achievements text: it has no {}.",
                                             achievement.identifier().hasValue() ? *achievement.identifier()
                                                                                 : std::string(),
                                             achievement.apiKey.hasValue() ? "name" : "apiKey");
            continue;
        }
        list.add(achievementObject(achievement));
    }
    return json::Object().set("achievements", std::move(list)).stringify();
}

MyAchievementsGamePiece::MyAchievementsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyAchievementsGamePiece::identifier() const
{
    return myAchievementsGamePieceName;
}

void MyAchievementsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    // Inside this class *this has the concrete type, which selects the visitor's overload for
    // achievements.
    visitor.visit(*this);
}

bool MyAchievementsGamePiece::hasValue() const
{
    const auto* held = value();
    return UserGamePiece::hasValue() && held != nullptr && held->isSealed();
}

// True as soon as a value object is held, sealed or not; during collection this is true while
// hasValue is still false.
bool MyAchievementsGamePiece::isPartiallyFilled() const
{
    return data_pieces::AbstractDataPiece::value() != nullptr;
}

void MyAchievementsGamePiece::setValue(MyAchievementsGamePieceValue::Achievements achievements)
{
    // The new value object starts with its sealed flag false, so a caller whose list is already
    // final has to seal it after this call.
    storeValue(std::make_unique<MyAchievementsGamePieceValue>(std::move(achievements)));
}

}  // namespace tolvan::user_library::internals
