#pragma once

#include "communication/Action.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbGame.h"
#include "games_db_data/GamesDbIds.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The answers of the games request scheduler to the pages' title searches and lookups by id, and
// the page messages they become. Immutable values; the bus delivers them on the main thread.
namespace tolvan::user_library {

// The games the games database found for a title, in its order.
class SendGamesDataForQueryAction final : public communication::Action {
public:
    SendGamesDataForQueryAction(std::string queriedTitle, std::vector<games_db::GamesDbGame> gamesData);

    const std::string& queriedTitle() const { return m_queriedTitle; }
    const std::vector<games_db::GamesDbGame>& gamesData() const { return m_gamesData; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_queriedTitle;
    std::vector<games_db::GamesDbGame> m_gamesData;
};

// The game of each id asked for; an empty entry when none was obtained for that id.
class SendGamesDataByIdAction final : public communication::Action {
public:
    using GamesById = std::unordered_map<games_db_data::GameId, fundamentals::Optional<games_db::GamesDbGame>>;

    explicit SendGamesDataByIdAction(GamesById gamesData);

    const GamesById& gamesData() const { return m_gamesData; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    GamesById m_gamesData;
};

// The page message "GamesDataForQuery": "queryTitle" and "gamesData", one {"gameId", "data"} per
// game that has a games-database id and a title, in order; the others are left out with a Warning.
std::string gamesDataForQueryMessage(const SendGamesDataForQueryAction& action);
// The page message "GamesDataById": one member per id, the game's details, or null when the entry
// holds no game or one without a games-database id or title (the latter two with a Warning).
std::string gamesDataByIdMessage(const SendGamesDataByIdAction& action);

}  // namespace tolvan::user_library
