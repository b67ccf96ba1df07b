/*
 * Turns games-database results into the JSON command messages sent to the frontend, and gives the
 * two actions carrying those results their visitor dispatch and cloning. Each action takes over
 * its game data at construction; a message function later reads it through the accessors and
 * returns the finished string. Both message functions use the same check to decide whether a game
 * can be shown and the same helper to write its fields, so a field added there appears in both
 * messages. They differ in how they treat a game that fails the check.
 */
#include "user_library/GamesRequestActions.h"

#include "communication/ActionVisitor.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "service_library/Logger.h"

#include <utility>

namespace tolvan::user_library {

namespace {

using fundamentals::JsonMessageBuilder;
using service_library::Logger;

// True when the pages can show the game: it has a games-database id and a title.
bool gamesMessageShowsGame(const games_db::GamesDbGame& game)
{
    if (!game.backendId().hasValue()) {
        Logger::Warning("Skipping game when creating details for frontend as it doesn't have a backend id.");
        return false;
    }
    if (!game.title().hasValue()) {
        // The id is dereferenced for the log text, so this check has to stay after the backend id
        // check.
        Logger::Warning("Skipping {} game when creating details for frontend as it doesn't have a title.",
                        game.backendId()->str());
        return false;
    }
    return true;
}

// Requires a game that passed gamesMessageShowsGame, because the title is dereferenced unchecked.
// Absent values are not encoded uniformly: some become an empty string, some null, and some leave
// the property out.
void fillSingleGamesDataByIdGameObject(JsonMessageBuilder::JsonObject& object, const games_db::GamesDbGame& game)
{
    object.addStringProperty("title", *game.title());
    const auto genericKey = game.genericGrk();
    object.addStringProperty("genericReleaseKey", genericKey.hasValue() ? genericKey->str() : std::string());
    const auto& released = game.firstTimePublishedDate();
    // The number is the raw tick count of the time point, so its unit follows the clock's duration
    // type; no conversion happens here.
    object.addNullableNumericSignedProperty(
        "releaseDate", released.hasValue() ? fundamentals::Optional<long long>(
                                                 static_cast<long long>(released->time_since_epoch().count()))
                                           : fundamentals::Optional<long long>());
    std::vector<std::string> releases;
    for (const auto& key : game.releases()) {
        releases.push_back(key.str());
    }
    object.addStringArrayProperty("releases", releases);
    // Empty developer and genre lists leave their property out, while releases is added even when
    // empty.
    if (!game.developers().empty()) {
        object.addStringArrayProperty("developers", game.developers());
    }
    if (!game.genres().empty()) {
        object.addStringArrayProperty("genres", game.genres());
    }
    const auto urlTemplate = [](const fundamentals::Optional<games_db::UserLibraryImage>& image) {
        return image.hasValue() ? fundamentals::Optional<std::string>(image->urlFormat())
                                : fundamentals::Optional<std::string>();
    };
    object.addNullableStringProperty("verticalCoverUrlTemplate", urlTemplate(game.verticalCover()));
    object.addNullableStringProperty("squareIconUrlTemplate", urlTemplate(game.squareIcon()));
    // Three states are kept apart: a parent id means DLC, an explicit null means not DLC, and a
    // missing field leaves isDlc out because nothing is known.
    switch (game.parentId().state) {
    case games_db::GamesDbObject::FieldState::HasValue:
        object.addBoolProperty("isDlc", true);
        break;
    case games_db::GamesDbObject::FieldState::Null:
        object.addBoolProperty("isDlc", false);
        break;
    case games_db::GamesDbObject::FieldState::Missing:
        break;
    }
    object.addNullableBoolProperty("isVisibleInLibrary", game.isVisibleInLibrary());
}

}  // namespace

SendGamesDataForQueryAction::SendGamesDataForQueryAction(std::string queriedTitle,
                                                         std::vector<games_db::GamesDbGame> gamesData)
    : m_queriedTitle(std::move(queriedTitle)), m_gamesData(std::move(gamesData))
{
}

void SendGamesDataForQueryAction::execute(communication::ActionVisitor& visitor) const
{
    // The static type of *this selects the visit overload, so each action class needs its own copy
    // of this body.
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendGamesDataForQueryAction::clone() const
{
    // Copies the title and the whole vector of games.
    return std::make_unique<SendGamesDataForQueryAction>(*this);
}

SendGamesDataByIdAction::SendGamesDataByIdAction(GamesById gamesData) : m_gamesData(std::move(gamesData)) {}

void SendGamesDataByIdAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendGamesDataByIdAction::clone() const
{
    return std::make_unique<SendGamesDataByIdAction>(*this);
}

// Games that cannot be shown are dropped: of three results with one untitled, gamesData holds two
// entries.
std::string gamesDataForQueryMessage(const SendGamesDataForQueryAction& action)
{
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("GamesDataForQuery");
    arguments.addStringProperty("queryTitle", action.queriedTitle());
    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> games;
    for (const auto& game : action.gamesData()) {
        if (!gamesMessageShowsGame(game)) {
            continue;
        }
        auto entry = std::make_shared<JsonMessageBuilder::JsonObject>();
        entry->addStringProperty("gameId", game.backendId()->str());
        fillSingleGamesDataByIdGameObject(entry->addObject("data"), game);
        games.push_back(std::move(entry));
    }
    arguments.addArrayProperty("gamesData", games);
    return builder.toString();
}

// Every id in the action gets a key, unlike in the query message: with two ids, one without a
// game, the result is one object and one null.
std::string gamesDataByIdMessage(const SendGamesDataByIdAction& action)
{
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("GamesDataById");
    for (const auto& [id, game] : action.gamesData()) {
        // The hasValue test must come first, as it guards the dereference; an id without a game
        // therefore becomes null without a logged warning.
        if (game.hasValue() && gamesMessageShowsGame(*game)) {
            fillSingleGamesDataByIdGameObject(arguments.addObject(id.str()), *game);
        } else {
            arguments.addNull(id.str());
        }
    }
    return builder.toString();
}

}  // namespace tolvan::user_library
