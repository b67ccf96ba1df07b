/*
 * Holds the stored fields common to games and releases, and the JSON steps that both share.
 * GamesDbObject::fromJson hands the common fields to the base parser and wraps whatever it throws.
 * The two raw extractors return ids as plain text, which GamesDbGame and GamesDbRelease then turn
 * into their own id types. Equality works on the stored fields, with a separate helper for the
 * critics score.
 */
#include "games_db/GamesDbObject.h"

#include "error_handling/TracedError.h"
#include "games_db/internals/GamesDbObjectBaseJsonParser.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <cmath>
#include <exception>

namespace tolvan::games_db {

using fundamentals::Optional;

namespace {

constexpr char gamesDbParentIdMember[] = "parent_id";

// A NaN equals nothing, as for the float itself.
bool sameCriticsScore(const Optional<float>& left, const Optional<float>& right)
{
    // One side with a score and one without differ; past this check both have a value or neither
    // has, so reading both below is valid.
    if (left.hasValue() != right.hasValue()) {
        return false;
    }
    // Two empty scores are equal without being read. An object whose score is NaN is not equal
    // even to its own copy.
    return !left.hasValue() || *left == *right;
}

}  // namespace

// The initialisers follow the order in which the members are declared, which is the order they run
// in whatever is written here. Genres, themes, publishers and developers share one type, as do the
// three images, so arguments swapped between them still compile.
GamesDbObject::GamesDbObject(Optional<std::string> title, Optional<TimePoint> firstTimePublishedDate,
                             Optional<std::string> summary, Texts genres, Texts themes, Texts publishers,
                             Texts developers, Videos videos, Optional<UserLibraryImage> background,
                             Optional<UserLibraryImage> verticalCover, Optional<UserLibraryImage> squareIcon,
                             Images screenshots, Images artworks, Optional<bool> isVisibleInLibrary,
                             Optional<float> criticsScore, Type type, Optional<std::string> sortingTitle)
    : m_criticsScore(std::move(criticsScore)), m_title(std::move(title)),
      m_firstTimePublishedDate(std::move(firstTimePublishedDate)), m_summary(std::move(summary)),
      m_isVisibleInLibrary(std::move(isVisibleInLibrary)), m_genres(std::move(genres)), m_themes(std::move(themes)),
      m_publishers(std::move(publishers)), m_developers(std::move(developers)), m_videos(std::move(videos)),
      m_background(std::move(background)), m_verticalCover(std::move(verticalCover)),
      m_squareIcon(std::move(squareIcon)), m_screenshots(std::move(screenshots)), m_artworks(std::move(artworks)),
      m_type(type), m_sortingTitle(std::move(sortingTitle))
{
}

// The other virtual functions are defined inline in the class, so this definition is what gives
// the class's virtual table a home in one source file.
GamesDbObject::~GamesDbObject() = default;

// Neither signal is consulted, so a parse that has begun runs to its end; callers check for an
// abort themselves.
GamesDbObject GamesDbObject::fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& object,
                                      const fundamentals::language::Language& language,
                                      const fundamentals::AbortSignal& /*abort*/,
                                      const fundamentals::PauseSignal& /*pause*/)
{
    try {
        return internals::GamesDbObjectBaseJsonParser(key, language).parse(object);
    } catch (const std::exception& error) {
        // The JSON library's own errors are wrapped too: callers handle the project's errors only.
        throw error_handling::TracedError(
            "GamesDbObjectBaseJsonParser reported problem while parsing json for game " + key.str(), error);
    }
}

Optional<std::string> GamesDbObject::extractRawBackendId(const Poco::JSON::Object& object)
{
    return json::extractOptionalField<std::string, error_handling::TracedError>("Games DB Object", object, "id");
}

// Keeps three cases apart: no member gives Missing, "parent_id": null gives Null, and "parent_id":
// "42" gives HasValue with "42". isDlc depends on this, as it reads Null as "not a DLC" but
// Missing as "not known".
std::pair<GamesDbObject::FieldState, Optional<std::string>>
GamesDbObject::extractRawParentId(const Poco::JSON::Object& object)
{
    if (!object.has(gamesDbParentIdMember)) {
        return {FieldState::Missing, {}};
    }
    if (object.isNull(gamesDbParentIdMember)) {
        return {FieldState::Null, {}};
    }
    return {FieldState::HasValue, json::extractField<std::string, error_handling::TracedError>(
                                      "Games DB Object", object, gamesDbParentIdMember)};
}

// A field added to the class must be added here by hand, or objects that differ only in it compare
// equal. Lists compare in order, so genres {"A", "B"} and {"B", "A"} differ.
bool operator==(const GamesDbObject& left, const GamesDbObject& right)
{
    return left.m_title == right.m_title && left.m_firstTimePublishedDate == right.m_firstTimePublishedDate &&
           left.m_summary == right.m_summary && left.m_genres == right.m_genres && left.m_themes == right.m_themes &&
           left.m_publishers == right.m_publishers && left.m_developers == right.m_developers &&
           left.m_videos == right.m_videos && left.m_background == right.m_background &&
           left.m_verticalCover == right.m_verticalCover && left.m_squareIcon == right.m_squareIcon &&
           left.m_screenshots == right.m_screenshots && left.m_artworks == right.m_artworks &&
           left.m_isVisibleInLibrary == right.m_isVisibleInLibrary &&
           sameCriticsScore(left.m_criticsScore, right.m_criticsScore) && left.m_type == right.m_type &&
           left.m_sortingTitle == right.m_sortingTitle;
}

}  // namespace tolvan::games_db
