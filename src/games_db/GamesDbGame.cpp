/*
 * Turns the JSON of one games-database game into a GamesDbGame. GamesDbObject::fromJson reads the
 * common fields first, then the id, the parent and the release keys are added to that object. Bad
 * release items are skipped one by one, while other failures end the parse with a TracedError. An
 * abort seen at one of the checks discards what was read so far.
 */
#include "games_db/GamesDbGame.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db/internals/GamesDbReleaseKeys.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <map>

namespace tolvan::games_db {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;

namespace {

GamesDbGame abortedGamesDbGame(const GameReleaseKey& key)
{
    service_library::Logger::Debug("Skipping extracting JSON games DB game '{}' due to system aborting.", key.str());
    return GamesDbGame();
}

}  // namespace

// Derived from m_backendId on each call, so it follows setBackendId: id "42" gives product id "42"
// on the generic platform.
Optional<GameReleaseKey> GamesDbGame::genericGrk() const
{
    if (!m_backendId.hasValue()) {
        return {};
    }
    return GameReleaseKey(fundamentals::known_platform::Generic, m_backendId->str());
}

GamesDbGame GamesDbGame::fromJson(const GameReleaseKey& key, const Poco::JSON::Object& object,
                                  const fundamentals::language::Language& language,
                                  const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
{
    // Stands outside the try because GamesDbObject::fromJson already wraps its errors with the
    // key; inside, they would be wrapped twice.
    GamesDbGame game(GamesDbObject::fromJson(key, object, language, abort, pause));
    // The base parse ignores the abort signal, so this is the first point where one takes effect.
    if (abort) {
        return abortedGamesDbGame(key);
    }
    try {
        const Optional<std::string> backendId = extractRawBackendId(object);
        if (backendId.hasValue()) {
            game.m_backendId = games_db_data::GameId(*backendId);
        }
        // The state is stored even without an id, which keeps a null parent distinct from a
        // missing one.
        auto [state, parent] = extractRawParentId(object);
        game.m_parentId.state = state;
        if (parent.hasValue()) {
            game.m_parentId.id = games_db_data::GameId(std::move(*parent));
        }
        const Poco::JSON::Array::Ptr releases = object.getArray("releases");
        // Poco gives a null pointer when the member is absent or is no array; the game is then
        // returned with no releases.
        if (releases.isNull()) {
            return game;
        }
        const std::string itemContext = "extracting releases from Games DB game for GRK: " + key.str();
        for (unsigned index = 0; index < releases->size(); ++index) {
            // Returning a fresh object keeps a caller from seeing a partly filled release list.
            if (abort) {
                return abortedGamesDbGame(key);
            }
            const Poco::JSON::Object::Ptr item =
                json::extractObject<error_handling::TracedError>(itemContext, *releases, index);
            const auto members =
                json::extractJsonObjectAsMap<std::string, error_handling::TracedError>(itemContext, *item);
            bool complete = true;
            for (const char* member : {"platform_id", "external_id"}) {
                // Testing complete first limits the log to one warning per item: an item lacking
                // both members is reported for "platform_id" only.
                if (complete && !members.contains(member)) {
                    service_library::Logger::Warning("Games DB game object for '{}' has a release without '{}' key.",
                                                     key.str(), member);
                    complete = false;
                }
            }
            if (!complete) {
                continue;
            }
            // Both at() calls find their member, since incomplete items were skipped above. An
            // empty result drops just this item and the others keep their order.
            Optional<GameReleaseKey> release = internals::formGamesDbReleaseKey(
                members.at("platform_id"), members.at("external_id"), key, internals::GamesDbKeySource::GameReleases);
            if (release.hasValue()) {
                game.m_releases.push_back(std::move(*release));
            }
        }
    } catch (const std::exception& error) {
        throw error_handling::TracedError("GamesDbGame reported problem while parsing json for game " + key.str(),
                                          error);
    }
    return game;
}

}  // namespace tolvan::games_db
