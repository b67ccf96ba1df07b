#pragma once

#include "client_base/ProductVideo.h"
#include "fundamentals/EpochTimePoint.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/UserLibraryImage.h"

#include <string>
#include <utility>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals

namespace tolvan::games_db {

// The fields that the games database's games and releases share. A plain value; a release
// overrides the getters to show its game's value where it has none of its own.
class GamesDbObject {
public:
    // How the parent id of a game or release arrived.
    enum class FieldState { Missing, Null, HasValue };

    enum class Type { Unknown = 0, Game = 1, Dlc = 2, Spam = 3 };

    using TimePoint = fundamentals::chrono_algorithms::EpochTimePoint;
    using Texts = std::vector<std::string>;
    using Videos = std::vector<client_base::ProductVideo>;
    using Images = std::vector<UserLibraryImage>;

    GamesDbObject() = default;
    GamesDbObject(fundamentals::Optional<std::string> title, fundamentals::Optional<TimePoint> firstTimePublishedDate,
                  fundamentals::Optional<std::string> summary, Texts genres, Texts themes, Texts publishers,
                  Texts developers, Videos videos, fundamentals::Optional<UserLibraryImage> background,
                  fundamentals::Optional<UserLibraryImage> verticalCover,
                  fundamentals::Optional<UserLibraryImage> squareIcon, Images screenshots, Images artworks,
                  fundamentals::Optional<bool> isVisibleInLibrary, fundamentals::Optional<float> criticsScore,
                  Type type, fundamentals::Optional<std::string> sortingTitle);
    GamesDbObject(const GamesDbObject&) = default;
    GamesDbObject(GamesDbObject&&) = default;
    GamesDbObject& operator=(const GamesDbObject&) = default;
    GamesDbObject& operator=(GamesDbObject&&) = default;
    virtual ~GamesDbObject();

    virtual const fundamentals::Optional<float>& criticsScore() const { return m_criticsScore; }
    virtual const fundamentals::Optional<std::string>& title() const { return m_title; }
    virtual const fundamentals::Optional<TimePoint>& firstTimePublishedDate() const { return m_firstTimePublishedDate; }
    virtual const fundamentals::Optional<std::string>& summary() const { return m_summary; }
    virtual const Texts& genres() const { return m_genres; }
    virtual const Texts& themes() const { return m_themes; }
    virtual const Texts& publishers() const { return m_publishers; }
    virtual const Texts& developers() const { return m_developers; }
    virtual const Videos& videos() const { return m_videos; }
    virtual const fundamentals::Optional<UserLibraryImage>& background() const { return m_background; }
    virtual const fundamentals::Optional<UserLibraryImage>& verticalCover() const { return m_verticalCover; }
    virtual const fundamentals::Optional<UserLibraryImage>& squareIcon() const { return m_squareIcon; }
    virtual const Images& screenshots() const { return m_screenshots; }
    virtual const Images& artworks() const { return m_artworks; }
    virtual const fundamentals::Optional<bool>& isVisibleInLibrary() const { return m_isVisibleInLibrary; }
    virtual Type type() const { return m_type; }
    virtual const fundamentals::Optional<std::string>& sortingTitle() const { return m_sortingTitle; }

    void setCriticsScore(fundamentals::Optional<float> value) { m_criticsScore = std::move(value); }
    void setTitle(fundamentals::Optional<std::string> value) { m_title = std::move(value); }
    void setFirstTimePublishedDate(fundamentals::Optional<TimePoint> value)
    {
        m_firstTimePublishedDate = std::move(value);
    }
    void setSummary(fundamentals::Optional<std::string> value) { m_summary = std::move(value); }
    void setGenres(Texts value) { m_genres = std::move(value); }
    void setThemes(Texts value) { m_themes = std::move(value); }
    void setPublishers(Texts value) { m_publishers = std::move(value); }
    void setDevelopers(Texts value) { m_developers = std::move(value); }
    void setVideos(Videos value) { m_videos = std::move(value); }
    void setBackground(fundamentals::Optional<UserLibraryImage> value) { m_background = std::move(value); }
    void setVerticalCover(fundamentals::Optional<UserLibraryImage> value) { m_verticalCover = std::move(value); }
    void setSquareIcon(fundamentals::Optional<UserLibraryImage> value) { m_squareIcon = std::move(value); }
    void setScreenshots(Images value) { m_screenshots = std::move(value); }
    void setArtworks(Images value) { m_artworks = std::move(value); }
    void setIsVisibleInLibrary(fundamentals::Optional<bool> value) { m_isVisibleInLibrary = std::move(value); }
    void setType(Type value) { m_type = value; }
    void setSortingTitle(fundamentals::Optional<std::string> value) { m_sortingTitle = std::move(value); }

    // The common fields of a games-database object in the language; `key` names the object in
    // logs and errors only. Throws TracedError for a malformed object.
    static GamesDbObject fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& object,
                                  const fundamentals::language::Language& language,
                                  const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);
    // The member "id" as text; empty when absent or null.
    static fundamentals::Optional<std::string> extractRawBackendId(const Poco::JSON::Object& object);
    // How "parent_id" arrived, and its text when it carries one.
    static std::pair<FieldState, fundamentals::Optional<std::string>>
    extractRawParentId(const Poco::JSON::Object& object);

    // Compares the stored fields (not the getters), so a release's game takes no part.
    friend bool operator==(const GamesDbObject& left, const GamesDbObject& right);

private:
    fundamentals::Optional<float> m_criticsScore;
    fundamentals::Optional<std::string> m_title;
    fundamentals::Optional<TimePoint> m_firstTimePublishedDate;
    fundamentals::Optional<std::string> m_summary;
    fundamentals::Optional<bool> m_isVisibleInLibrary;
    Texts m_genres;
    Texts m_themes;
    Texts m_publishers;
    Texts m_developers;
    Videos m_videos;
    fundamentals::Optional<UserLibraryImage> m_background;
    fundamentals::Optional<UserLibraryImage> m_verticalCover;
    fundamentals::Optional<UserLibraryImage> m_squareIcon;
    Images m_screenshots;
    Images m_artworks;
    Type m_type = Type::Unknown;
    fundamentals::Optional<std::string> m_sortingTitle;
};

// The parent of a game or release: how the member arrived and, with a value, the id. Ids count
// in a comparison only when both arrived with a value.
template <typename Id>
struct GamesDbParentId {
    GamesDbParentId() = default;
    GamesDbParentId(GamesDbObject::FieldState fieldState, fundamentals::Optional<Id> parent)
        : state(fieldState), id(std::move(parent))
    {
    }
    friend bool operator==(const GamesDbParentId& left, const GamesDbParentId& right)
    {
        return left.state == right.state && (left.state != GamesDbObject::FieldState::HasValue || left.id == right.id);
    }

    GamesDbObject::FieldState state = GamesDbObject::FieldState::Missing;
    fundamentals::Optional<Id> id;
};

}  // namespace tolvan::games_db
