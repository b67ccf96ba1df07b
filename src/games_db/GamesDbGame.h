#pragma once

#include "games_db/GamesDbObject.h"
#include "games_db_data/GamesDbIds.h"

#include <vector>

namespace tolvan::games_db {

// A game of the games database: the common fields, its id, its parent and one release key per
// release in the service's order.
class GamesDbGame : public GamesDbObject {
public:
    using ParentId = GamesDbParentId<games_db_data::GameId>;

    GamesDbGame() = default;
    explicit GamesDbGame(GamesDbObject object) : GamesDbObject(std::move(object)) {}

    const fundamentals::Optional<games_db_data::GameId>& backendId() const { return m_backendId; }
    const ParentId& parentId() const { return m_parentId; }
    std::vector<fundamentals::GameReleaseKey> releases() const { return m_releases; }
    // The key on the platform "generic" whose product id is the backend id; empty without one.
    fundamentals::Optional<fundamentals::GameReleaseKey> genericGrk() const;

    void setBackendId(fundamentals::Optional<games_db_data::GameId> id) { m_backendId = std::move(id); }
    void setParentId(ParentId parent) { m_parentId = std::move(parent); }

    // Throws TracedError for a malformed object; a release item that names no release it can form
    // is logged (and reported when its platform is unknown) and left out. An abort gives an empty
    // game.
    static GamesDbGame fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& object,
                                const fundamentals::language::Language& language,
                                const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);

private:
    fundamentals::Optional<games_db_data::GameId> m_backendId;
    ParentId m_parentId;
    std::vector<fundamentals::GameReleaseKey> m_releases;
};

}  // namespace tolvan::games_db
