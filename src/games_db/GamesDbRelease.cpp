/*
 * Builds a release from the games database's JSON and lets it fall back on the game it belongs to.
 * The parsed game is kept in m_game, and each getter here picks the release's own stored value if
 * there is one, else the game's. Parsing goes from the common fields to the nested game, then the
 * ids and key, and last the optional lists of DLCs and operating systems. An error there leaves as
 * a TracedError. isDlc then classifies a release from its type and, failing that, from how its
 * parent id arrived.
 */
#include "games_db/GamesDbRelease.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db/internals/GamesDbReleaseKeys.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <map>
#include <string_view>

#include <fmt/format.h>

namespace tolvan::games_db {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;

namespace {

// Presence decides, not the value: an own score of 0 or an own empty title still hides the game's.
// The result refers to one of the arguments, so it lives only as long as that object does.
template <typename T>
const Optional<T>& releaseOrGame(const Optional<T>& own, const Optional<T>& game)
{
    return own.hasValue() ? own : game;
}

// A list has no "absent" state, so an empty one counts as having none. Lists are not merged: own
// {"RPG"} against the game's {"RPG", "Action"} gives {"RPG"}.
template <typename T>
const std::vector<T>& releaseOrGame(const std::vector<T>& own, const std::vector<T>& game)
{
    return own.empty() ? game : own;
}

// The text members of each item of the array, or nothing when the member is no array.
template <typename OnItem>
bool forEachReleaseItem(const Poco::JSON::Object& object, const std::string& member, const std::string& context,
                        const fundamentals::AbortSignal& abort, std::string_view abortMessage, OnItem onItem)
{
    const Poco::JSON::Array::Ptr array = object.getArray(member);
    if (array.isNull()) {
        // A missing array counts as completed; false is kept for an abort, so callers can tell the
        // two apart.
        return true;
    }
    for (unsigned index = 0; index < array->size(); ++index) {
        // Checked before each item, so items already passed to onItem stay handled; the caller has
        // to throw away what it collected when false comes back.
        if (abort) {
            service_library::Logger::Debug("{}", abortMessage);
            return false;
        }
        const Poco::JSON::Object::Ptr item = json::extractObject<error_handling::TracedError>(context, *array, index);
        // The map is a temporary that ends with this call, so onItem must copy or use up what it
        // needs from it.
        onItem(json::extractJsonObjectAsMap<std::string, error_handling::TracedError>(context, *item));
    }
    return true;
}

// The reference points into members and is valid only as long as that map. Unlike the release
// items of a game, which are skipped when a member is missing, an item read through here fails the
// whole release.
const std::string& requiredReleaseItemMember(const std::map<std::string, std::string>& members, const std::string& name,
                                             const std::string& context)
{
    const auto found = members.find(name);
    if (found == members.end()) {
        throw error_handling::TracedError(fmt::format("Failed to locate JSON field '{}'. {}", name, context));
    }
    return found->second;
}

}  // namespace

// m_game is no parameter and is left to its default initialisation, so the getters have no parsed
// game to fall back on after this constructor.
GamesDbRelease::GamesDbRelease(Optional<games_db_data::ReleaseId> backendId, GameReleaseKey gameReleaseKey,
                               Optional<std::string> title, Optional<TimePoint> firstTimePublishedDate,
                               Optional<std::string> summary, Texts genres, Texts themes, Texts publishers,
                               Texts developers, Videos videos, Optional<UserLibraryImage> background,
                               Optional<UserLibraryImage> verticalCover, Optional<UserLibraryImage> squareIcon,
                               Images screenshots, Images artworks, ParentId parentId,
                               Optional<bool> isVisibleInLibrary, Optional<float> criticsScore, Type type,
                               Optional<std::string> sortingTitle)
    : GamesDbObject(std::move(title), std::move(firstTimePublishedDate), std::move(summary), std::move(genres),
                    std::move(themes), std::move(publishers), std::move(developers), std::move(videos),
                    std::move(background), std::move(verticalCover), std::move(squareIcon), std::move(screenshots),
                    std::move(artworks), std::move(isVisibleInLibrary), std::move(criticsScore), type,
                    std::move(sortingTitle)),
      m_backendId(std::move(backendId)), m_gameReleaseKey(std::move(gameReleaseKey)), m_parentId(std::move(parentId))
{
}

const Optional<float>& GamesDbRelease::criticsScore() const
{
    // The qualified calls bypass virtual dispatch. A plain criticsScore() would call this override
    // again without end; the same holds for the getters below.
    return releaseOrGame(GamesDbObject::criticsScore(), m_game.GamesDbObject::criticsScore());
}
const Optional<std::string>& GamesDbRelease::title() const
{
    return releaseOrGame(GamesDbObject::title(), m_game.GamesDbObject::title());
}
const Optional<GamesDbObject::TimePoint>& GamesDbRelease::firstTimePublishedDate() const
{
    // Each field falls back separately, so one release can show its own title beside its game's
    // date.
    return releaseOrGame(GamesDbObject::firstTimePublishedDate(), m_game.GamesDbObject::firstTimePublishedDate());
}
const Optional<std::string>& GamesDbRelease::summary() const
{
    return releaseOrGame(GamesDbObject::summary(), m_game.GamesDbObject::summary());
}
const GamesDbObject::Texts& GamesDbRelease::genres() const
{
    return releaseOrGame(GamesDbObject::genres(), m_game.GamesDbObject::genres());
}
const GamesDbObject::Texts& GamesDbRelease::themes() const
{
    return releaseOrGame(GamesDbObject::themes(), m_game.GamesDbObject::themes());
}
const GamesDbObject::Texts& GamesDbRelease::publishers() const
{
    return releaseOrGame(GamesDbObject::publishers(), m_game.GamesDbObject::publishers());
}
const GamesDbObject::Texts& GamesDbRelease::developers() const
{
    return releaseOrGame(GamesDbObject::developers(), m_game.GamesDbObject::developers());
}
const GamesDbObject::Videos& GamesDbRelease::videos() const
{
    return releaseOrGame(GamesDbObject::videos(), m_game.GamesDbObject::videos());
}
const Optional<UserLibraryImage>& GamesDbRelease::background() const
{
    // The three images are chosen one at a time, so a release's background can appear with its
    // game's cover and icon.
    return releaseOrGame(GamesDbObject::background(), m_game.GamesDbObject::background());
}
const Optional<UserLibraryImage>& GamesDbRelease::verticalCover() const
{
    return releaseOrGame(GamesDbObject::verticalCover(), m_game.GamesDbObject::verticalCover());
}
const Optional<UserLibraryImage>& GamesDbRelease::squareIcon() const
{
    return releaseOrGame(GamesDbObject::squareIcon(), m_game.GamesDbObject::squareIcon());
}
const GamesDbObject::Images& GamesDbRelease::screenshots() const
{
    return releaseOrGame(GamesDbObject::screenshots(), m_game.GamesDbObject::screenshots());
}
const GamesDbObject::Images& GamesDbRelease::artworks() const
{
    return releaseOrGame(GamesDbObject::artworks(), m_game.GamesDbObject::artworks());
}
const Optional<bool>& GamesDbRelease::isVisibleInLibrary() const
{
    // An own false is a value and wins over the game's true; only an unset flag lets the game
    // decide.
    return releaseOrGame(GamesDbObject::isVisibleInLibrary(), m_game.GamesDbObject::isVisibleInLibrary());
}
const Optional<std::string>& GamesDbRelease::sortingTitle() const
{
    // Chosen independently of title(), so the two can come from different objects: a release with
    // a title but no sorting title shows its game's sorting title.
    return releaseOrGame(GamesDbObject::sortingTitle(), m_game.GamesDbObject::sortingTitle());
}

GamesDbRelease GamesDbRelease::fromJson(const GameReleaseKey& key, const Poco::JSON::Object& object,
                                        const fundamentals::language::Language& language,
                                        const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
{
    if (abort) {
        service_library::Logger::Debug("Skipping extracting game DB release from JSON due to system aborting.");
        return GamesDbRelease();
    }
    try {
        GamesDbRelease release(GamesDbObject::fromJson(key, object, language, abort, pause));
        // Null when "game" is absent or is no object. A release cannot do without it, as the
        // getters fall back on it.
        const Poco::JSON::Object::Ptr game = object.getObject("game");
        if (game.isNull()) {
            throw error_handling::TracedError("Error missing game object in release object for GRK: " + key.str() +
                                              " from GamesDb.");
        }
        // The game is parsed under the release's key, so its log lines and errors name the release
        // and not the game.
        release.m_game = GamesDbGame::fromJson(key, *game, language, abort, pause);
        // Reads the "id" of the release itself; the nested game has taken its own "id" in the call
        // above.
        const Optional<std::string> backendId = extractRawBackendId(object);
        if (backendId.hasValue()) {
            release.m_backendId = games_db_data::ReleaseId(*backendId);
        }
        // The stored key comes from the JSON and not from the key argument, which serves here for
        // messages and for forming the DLC keys.
        release.m_gameReleaseKey = GameReleaseKey(
            fundamentals::SupportedPlatform(json::extractField<std::string, error_handling::TracedError>(
                "Games DB Release", object, "platform_id")),
            json::extractField<std::string, error_handling::TracedError>("Games DB Release", object, "external_id"));
        auto [state, parent] = extractRawParentId(object);
        release.m_parentId.state = state;
        if (parent.hasValue()) {
            release.m_parentId.id = games_db_data::ReleaseId(std::move(*parent));
        }

        // Without the array m_dlcs is not touched, whereas an empty array goes through the block
        // and assigns an empty list.
        if (object.getArray("dlcs")) {
            const std::string context = "extracting DLC from GamesDb for GRK: " + key.str();
            // Collected in a local and moved into the release only once the loop has completed.
            Keys dlcs;
            const bool complete =
                forEachReleaseItem(object, "dlcs", context, abort, "Skipping extracting DLCs due to system aborting.",
                                   [&dlcs, &context, &key](const std::map<std::string, std::string>& members) {
                                       Optional<GameReleaseKey> dlc = internals::formGamesDbReleaseKey(
                                           requiredReleaseItemMember(members, "platform_id", context),
                                           requiredReleaseItemMember(members, "external_id", context), key,
                                           internals::GamesDbKeySource::ReleaseDlcs);
                                       // A DLC for which no key can be formed is left out and the
                                       // rest are kept; only a missing member is an error.
                                       if (dlc.hasValue()) {
                                           dlcs.push_back(std::move(*dlc));
                                       }
                                   });
            // An abort gives up the whole release, so no caller takes a shortened list for a full
            // one.
            if (!complete) {
                return GamesDbRelease();
            }
            release.m_dlcs = std::move(dlcs);
        }

        // Follows the same pattern as the DLCs: untouched without an array, assigned only when
        // complete, dropped with the release on an abort.
        if (object.getArray("supported_operating_systems")) {
            const std::string context = "extracting supported operating system from GamesDb for GRK: " + key.str();
            OperatingSystems systems;
            const bool complete =
                forEachReleaseItem(object, "supported_operating_systems", context, abort,
                                   "Skipping extracting supported operating systems due to system aborting.",
                                   [&systems, &context](const std::map<std::string, std::string>& members) {
                                       // Both members are required, so one system without a "slug"
                                       // or a "name" ends the parse of the release.
                                       systems.emplace(requiredReleaseItemMember(members, "slug", context),
                                                       requiredReleaseItemMember(members, "name", context));
                                   });
            if (!complete) {
                return GamesDbRelease();
            }
            release.m_supportedOperatingSystems = std::move(systems);
        }
        return release;
    } catch (const std::exception& error) {
        // Also catches the TracedErrors thrown above and passes them on inside the new one, so a
        // failure in the nested game is reported with the release around it.
        throw error_handling::TracedError("GamesDbRelease reported problem while parsing JSON for release " + key.str(),
                                          error);
    }
}

// A known type outranks the parent: a Game with parent "42" is still no DLC. Only for Unknown does
// the parent decide, where a value gives true, null gives false and a missing member gives an
// empty result.
Optional<bool> isDlc(const GamesDbRelease& release)
{
    switch (release.type()) {
    case GamesDbObject::Type::Game:
    case GamesDbObject::Type::Spam:
        return false;
    case GamesDbObject::Type::Dlc:
        return true;
    case GamesDbObject::Type::Unknown:
        break;
    }
    switch (release.parentId().state) {
    case GamesDbObject::FieldState::HasValue:
        return true;
    case GamesDbObject::FieldState::Null:
        return false;
    case GamesDbObject::FieldState::Missing:
        break;
    }
    // Empty means undecided; a caller must test for a value before reading it, and not take it for
    // false.
    return {};
}

}  // namespace tolvan::games_db
