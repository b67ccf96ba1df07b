#pragma once

#include "client_base/SupportedOperatingSystem.h"
#include "fundamentals/GameReleaseKey.h"
#include "games_db/GamesDbGame.h"
#include "games_db_data/GamesDbIds.h"

#include <set>
#include <utility>
#include <vector>

namespace tolvan::games_db {

// One release of a game in the games database: the game it belongs to, its key, its parent, its
// downloadable contents and operating systems. Each common field it lacks (an empty optional, an
// empty list) shows its game's stored value instead; the type never falls back. A plain value:
// copying copies the game.
class GamesDbRelease : public GamesDbObject {
public:
    using ParentId = GamesDbParentId<games_db_data::ReleaseId>;

    using Keys = std::vector<fundamentals::GameReleaseKey>;
    using OperatingSystems = std::set<client_base::SupportedOperatingSystem>;

    GamesDbRelease() = default;
    explicit GamesDbRelease(GamesDbObject object) : GamesDbObject(std::move(object)) {}
    GamesDbRelease(fundamentals::Optional<games_db_data::ReleaseId> backendId,
                   fundamentals::GameReleaseKey gameReleaseKey, fundamentals::Optional<std::string> title,
                   fundamentals::Optional<TimePoint> firstTimePublishedDate,
                   fundamentals::Optional<std::string> summary, Texts genres, Texts themes, Texts publishers,
                   Texts developers, Videos videos, fundamentals::Optional<UserLibraryImage> background,
                   fundamentals::Optional<UserLibraryImage> verticalCover,
                   fundamentals::Optional<UserLibraryImage> squareIcon, Images screenshots, Images artworks,
                   ParentId parentId, fundamentals::Optional<bool> isVisibleInLibrary,
                   fundamentals::Optional<float> criticsScore, Type type,
                   fundamentals::Optional<std::string> sortingTitle);

    const fundamentals::Optional<games_db_data::ReleaseId>& backendId() const { return m_backendId; }
    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_gameReleaseKey; }
    const ParentId& parentId() const { return m_parentId; }
    const GamesDbGame& game() const { return m_game; }
    const fundamentals::Optional<Keys>& dlcs() const { return m_dlcs; }
    const fundamentals::Optional<OperatingSystems>& supportedOperatingSystems() const
    {
        return m_supportedOperatingSystems;
    }

    void setBackendId(fundamentals::Optional<games_db_data::ReleaseId> id) { m_backendId = std::move(id); }
    void setGameReleaseKey(fundamentals::GameReleaseKey key) { m_gameReleaseKey = std::move(key); }
    void setParentId(ParentId parent) { m_parentId = std::move(parent); }

    const fundamentals::Optional<float>& criticsScore() const override;
    const fundamentals::Optional<std::string>& title() const override;
    const fundamentals::Optional<TimePoint>& firstTimePublishedDate() const override;
    const fundamentals::Optional<std::string>& summary() const override;
    const Texts& genres() const override;
    const Texts& themes() const override;
    const Texts& publishers() const override;
    const Texts& developers() const override;
    const Videos& videos() const override;
    const fundamentals::Optional<UserLibraryImage>& background() const override;
    const fundamentals::Optional<UserLibraryImage>& verticalCover() const override;
    const fundamentals::Optional<UserLibraryImage>& squareIcon() const override;
    const Images& screenshots() const override;
    const Images& artworks() const override;
    const fundamentals::Optional<bool>& isVisibleInLibrary() const override;
    const fundamentals::Optional<std::string>& sortingTitle() const override;

    // The release of the games database's release object, read in the language; `key` names it in
    // logs and errors only (the release's own key comes from the object). Throws TracedError for a
    // malformed object; an abort gives a default release.
    static GamesDbRelease fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& object,
                                   const fundamentals::language::Language& language,
                                   const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);

private:
    GamesDbGame m_game;
    fundamentals::Optional<games_db_data::ReleaseId> m_backendId;
    fundamentals::GameReleaseKey m_gameReleaseKey;
    ParentId m_parentId;
    fundamentals::Optional<Keys> m_dlcs;
    fundamentals::Optional<OperatingSystems> m_supportedOperatingSystems;
};

// True for a DLC, false for a game or spam; for an object of unknown type, whether its own parent
// id arrived with a value (empty when the member was absent).
fundamentals::Optional<bool> isDlc(const GamesDbRelease& release);

}  // namespace tolvan::games_db
