#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/UserLibraryImage.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library::internals::library {

// One release entry of the user's library as the library service returns it: the release, the
// store data the service attaches, the user's own data about it and an opaque certificate the
// service issues for the user and the release. The certificate is carried unchanged and never
// written to a log line or an error text. Default-constructed it is an entry without data; an
// absent field means that the entry carried no usable value.
class LibraryObject {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
    using Texts = std::vector<std::string>;
    using Image = games_db::UserLibraryImage;

    LibraryObject() = default;
    LibraryObject(fundamentals::GameReleaseKey gameReleaseKey, fundamentals::Optional<std::string> title,
                  fundamentals::Optional<TimePoint> firstTimePublishedDate, fundamentals::Optional<std::string> summary,
                  fundamentals::Optional<Texts> genres, fundamentals::Optional<Texts> themes,
                  fundamentals::Optional<Texts> publishers, fundamentals::Optional<Texts> developers,
                  fundamentals::Optional<Image> background, fundamentals::Optional<Image> verticalCover,
                  fundamentals::Optional<Image> squareIcon, fundamentals::Optional<std::uint8_t> rating,
                  fundamentals::Optional<Texts> tags, fundamentals::Optional<std::string> certificate,
                  fundamentals::Optional<bool> hidden, fundamentals::Optional<std::string> mySortingTitle,
                  fundamentals::Optional<std::string> generatedSortingTitle);
    LibraryObject(const LibraryObject&) = default;
    LibraryObject& operator=(const LibraryObject&) = default;
    virtual ~LibraryObject();

    // An entry that names its release in "platform_id" and "external_id". Throws TracedError
    // "Invalid LibraryObject doesn't contain grk data." when either is missing or null.
    static LibraryObject fromJson(const Poco::JSON::Object& entry);
    // An entry of a release the caller already knows. One field that does not read rejects the
    // whole entry with TracedError "LibraryObjectJsonParser reported problem while parsing json
    // for game {key}", the cause kept as its root; no text of it holds the certificate.
    static LibraryObject fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& entry);

    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_gameReleaseKey; }
    void setGameReleaseKey(fundamentals::GameReleaseKey key) { m_gameReleaseKey = std::move(key); }
    const fundamentals::Optional<std::string>& title() const { return m_title; }
    void setTitle(fundamentals::Optional<std::string> value) { m_title = std::move(value); }
    const fundamentals::Optional<TimePoint>& firstTimePublishedDate() const { return m_firstTimePublishedDate; }
    void setFirstTimePublishedDate(fundamentals::Optional<TimePoint> value)
    {
        m_firstTimePublishedDate = std::move(value);
    }
    const fundamentals::Optional<std::string>& summary() const { return m_summary; }
    void setSummary(fundamentals::Optional<std::string> value) { m_summary = std::move(value); }
    const fundamentals::Optional<Texts>& genres() const { return m_genres; }
    void setGenres(fundamentals::Optional<Texts> value) { m_genres = std::move(value); }
    const fundamentals::Optional<Texts>& themes() const { return m_themes; }
    void setThemes(fundamentals::Optional<Texts> value) { m_themes = std::move(value); }
    const fundamentals::Optional<Texts>& publishers() const { return m_publishers; }
    void setPublishers(fundamentals::Optional<Texts> value) { m_publishers = std::move(value); }
    const fundamentals::Optional<Texts>& developers() const { return m_developers; }
    void setDevelopers(fundamentals::Optional<Texts> value) { m_developers = std::move(value); }
    const fundamentals::Optional<Image>& background() const { return m_background; }
    void setBackground(fundamentals::Optional<Image> value) { m_background = std::move(value); }
    const fundamentals::Optional<Image>& verticalCover() const { return m_verticalCover; }
    void setVerticalCover(fundamentals::Optional<Image> value) { m_verticalCover = std::move(value); }
    const fundamentals::Optional<Image>& squareIcon() const { return m_squareIcon; }
    void setSquareIcon(fundamentals::Optional<Image> value) { m_squareIcon = std::move(value); }
    const fundamentals::Optional<std::uint8_t>& rating() const { return m_rating; }
    void setRating(fundamentals::Optional<std::uint8_t> value) { m_rating = std::move(value); }
    const fundamentals::Optional<Texts>& tags() const { return m_tags; }
    void setTags(fundamentals::Optional<Texts> value) { m_tags = std::move(value); }
    const fundamentals::Optional<std::string>& certificate() const { return m_certificate; }
    void setCertificate(fundamentals::Optional<std::string> value) { m_certificate = std::move(value); }
    const fundamentals::Optional<bool>& hidden() const { return m_hidden; }
    void setHidden(fundamentals::Optional<bool> value) { m_hidden = std::move(value); }
    const fundamentals::Optional<std::string>& mySortingTitle() const { return m_mySortingTitle; }
    void setMySortingTitle(fundamentals::Optional<std::string> value) { m_mySortingTitle = std::move(value); }
    const fundamentals::Optional<std::string>& generatedSortingTitle() const { return m_generatedSortingTitle; }
    void setGeneratedSortingTitle(fundamentals::Optional<std::string> value)
    {
        m_generatedSortingTitle = std::move(value);
    }

    // Every field but the release key is compared, so an entry without data equals the empty one
    // whatever its release.
    bool operator==(const LibraryObject& other) const;

private:
    fundamentals::GameReleaseKey m_gameReleaseKey;
    fundamentals::Optional<std::string> m_title;
    fundamentals::Optional<TimePoint> m_firstTimePublishedDate;
    fundamentals::Optional<std::string> m_summary;
    fundamentals::Optional<Texts> m_genres;
    fundamentals::Optional<Texts> m_themes;
    fundamentals::Optional<Texts> m_publishers;
    fundamentals::Optional<Texts> m_developers;
    fundamentals::Optional<Image> m_background;
    fundamentals::Optional<Image> m_verticalCover;
    fundamentals::Optional<Image> m_squareIcon;
    fundamentals::Optional<std::uint8_t> m_rating;
    fundamentals::Optional<Texts> m_tags;
    fundamentals::Optional<std::string> m_certificate;
    fundamentals::Optional<bool> m_hidden;
    fundamentals::Optional<std::string> m_mySortingTitle;
    fundamentals::Optional<std::string> m_generatedSortingTitle;
};

}  // namespace tolvan::user_library::internals::library
