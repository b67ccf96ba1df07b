/*
 * Reads the members a game and a release have in common from a Poco JSON object into a
 * GamesDbObject. parse runs the extract methods one after another on the same object and fills the
 * result through setters; the first malformed member throws and the partly filled result is lost.
 * The methods differ in what they tolerate: a wrong type fails a name list or a single image, but
 * counts as absent for a translated text, for videos and for picture lists. Error texts carry a
 * context that says which member or step failed.
 */
#include "games_db/internals/GamesDbObjectBaseJsonParser.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Language.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <sstream>

namespace tolvan::games_db::internals {

using error_handling::TracedError;
using fundamentals::Optional;

namespace {

// The two contexts differ in letter case alone: the first goes with translated texts, the second
// with plain values, and the tests match the exact wording.
constexpr std::string_view gamesDbObjectTextContext = "Games DB object";
constexpr std::string_view gamesDbObjectValueContext = "Games DB Object";

std::string gamesDbItemText(const Poco::Dynamic::Var& item)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(item, text);
    return text.str();
}

// The array under the member; empty when absent or null, TracedError when it is something else.
Poco::JSON::Array::Ptr gamesDbNamesArray(const std::string& member, const Poco::JSON::Object& object)
{
    // Presence is checked first because getArray gives a null pointer both for an absent member
    // and for one of another type; past this check, null can only mean the wrong type.
    if (!json::internals::isPresent(object, member)) {
        return {};
    }
    Poco::JSON::Array::Ptr array = object.getArray(member);
    if (array.isNull()) {
        throw TracedError("JSON does not contain '" + member + "' array.");
    }
    return array;
}

Poco::JSON::Object::Ptr gamesDbNamesItem(const std::string& member, const Poco::JSON::Array& array, unsigned index)
{
    // Poco's getObject gives null for an item that is no object, so [7] fails here instead of
    // being dereferenced by the caller.
    Poco::JSON::Object::Ptr item = array.getObject(index);
    if (item.isNull()) {
        throw TracedError(fmt::format("Item in array '{}' is not an object.", member));
    }
    return item;
}

// The name of each item of the array member, in order; every item must be an object.
template <typename ReadName>
std::vector<std::string> gamesDbNames(const std::string& member, const Poco::JSON::Object& object, ReadName readName)
{
    std::vector<std::string> names;
    const Poco::JSON::Array::Ptr array = gamesDbNamesArray(member, object);
    if (array.isNull()) {
        return names;
    }
    for (unsigned index = 0; index < array->size(); ++index) {
        // The raw item goes along with the parsed one so that the reader can quote it in an error.
        names.push_back(readName(*gamesDbNamesItem(member, *array, index), array->get(index)));
    }
    return names;
}

// Matches exact, case-sensitive texts. An absent or null type becomes Unknown silently; another
// text, such as "DLC", becomes Unknown with a warning, so a new kind from the service does not
// fail the object.
GamesDbObject::Type gamesDbObjectType(const Optional<std::string>& text)
{
    if (!text.hasValue()) {
        return GamesDbObject::Type::Unknown;
    }
    if (*text == "game") {
        return GamesDbObject::Type::Game;
    }
    if (*text == "dlc") {
        return GamesDbObject::Type::Dlc;
    }
    if (*text == "spam") {
        return GamesDbObject::Type::Spam;
    }
    service_library::Logger::Warning("Unrecognized Games DB object type: '{}'.", *text);
    return GamesDbObject::Type::Unknown;
}

}  // namespace

// The key is held by reference and must outlive the parser; the language code is copied.
GamesDbObjectBaseJsonParser::GamesDbObjectBaseJsonParser(const fundamentals::GameReleaseKey& key,
                                                         const fundamentals::language::Language& language)
    : m_key(key), m_languageCode(language.code())
{
}

Optional<std::string> GamesDbObjectBaseJsonParser::extractTranslatedString(const std::string& member,
                                                                           const Poco::JSON::Object& object,
                                                                           std::string_view context) const
{
    const Poco::JSON::Object::Ptr translations = object.getObject(member);
    if (translations.isNull()) {
        return {};
    }
    // The code must match whole: with "de-DE" a "de" entry is passed over and "*" is used. A null
    // entry counts as not present and falls through to "*" as well.
    if (json::internals::isPresent(*translations, m_languageCode)) {
        return json::extractField<std::string, TracedError>(context, *translations, m_languageCode);
    }
    // extractField throws without this entry, so an object holding just other languages fails the
    // parse.
    return json::extractField<std::string, TracedError>(context, *translations, "*");
}

std::vector<std::string> GamesDbObjectBaseJsonParser::extractTranslatedNames(const std::string& member,
                                                                             const Poco::JSON::Object& object) const
{
    return gamesDbNames(member, object, [this, &member](const Poco::JSON::Object& item, const Poco::Dynamic::Var& raw) {
        // The member's name serves as error context. A plain string name gives an empty result
        // here, so it is turned into an error: a list never loses an entry silently.
        Optional<std::string> name = extractTranslatedString("name", item, member);
        if (!name.hasValue()) {
            throw TracedError(fmt::format("Failed to extract translated name from an item in '{}' array. Item: {}",
                                          member, gamesDbItemText(raw)));
        }
        return std::move(*name);
    });
}

std::vector<std::string> GamesDbObjectBaseJsonParser::extractNames(const std::string& member,
                                                                   const Poco::JSON::Object& object) const
{
    return gamesDbNames(member, object, [&member](const Poco::JSON::Object& item, const Poco::Dynamic::Var&) {
        return json::extractField<std::string, TracedError>(member, item, "name");
    });
}

std::vector<client_base::ProductVideo>
GamesDbObjectBaseJsonParser::extractVideos(const Poco::JSON::Object& object) const
{
    std::vector<client_base::ProductVideo> videos;
    // No presence check here: a videos member of another type gives an empty list, whereas a list
    // item that is no object throws below.
    const Poco::JSON::Array::Ptr array = object.getArray("videos");
    if (array.isNull()) {
        return videos;
    }
    for (unsigned index = 0; index < array->size(); ++index) {
        const Poco::JSON::Object::Ptr item =
            json::extractObject<TracedError>("parsing gamesdb object video", *array, index);
        // The braced values are evaluated in order, so a video lacking both provider and id is
        // reported for its provider. Thumbnail and name may be absent or null.
        videos.push_back(client_base::ProductVideo{
            json::extractField<std::string, TracedError>("parsing gamesdb object video provider", *item, "provider"),
            json::extractField<std::string, TracedError>("parsing gamesdb object video video_id", *item, "video_id"),
            json::extractOptionalField<std::string, TracedError>("parsing gamesdb object video thumbnail_id", *item,
                                                                 "thumbnail_id"),
            json::extractOptionalField<std::string, TracedError>("parsing gamesdb object video name", *item, "name")});
    }
    return videos;
}

UserLibraryImage GamesDbObjectBaseJsonParser::extractImageInternal(const std::string& member,
                                                                   const Poco::JSON::Object& image) const
{
    // The member's name becomes the image's kind, which frontendImages later looks up, so another
    // text here would lose the picture URLs.
    return UserLibraryImage(json::extractField<std::string, TracedError>("extracting single image in GamesDbObjectBase",
                                                                         image, "url_format"),
                            member);
}

Optional<UserLibraryImage> GamesDbObjectBaseJsonParser::extractImage(const std::string& member,
                                                                     const Poco::JSON::Object& object) const
{
    // Absent and null mean no image; anything else must be an object, since extractObject throws
    // for the rest.
    if (!json::internals::isPresent(object, member)) {
        return {};
    }
    const Poco::JSON::Object::Ptr image =
        json::extractObject<TracedError>("extracting single image in GamesDbObjectBase", object, member);
    return extractImageInternal(member, *image);
}

std::vector<UserLibraryImage> GamesDbObjectBaseJsonParser::extractImages(const std::string& member,
                                                                         const Poco::JSON::Object& object) const
{
    std::vector<UserLibraryImage> images;
    const Poco::JSON::Array::Ptr array = object.getArray(member);
    if (array.isNull()) {
        return images;
    }
    for (unsigned index = 0; index < array->size(); ++index) {
        const Poco::JSON::Object::Ptr item = array->getObject(index);
        // Items that are no objects are skipped: [3, {"url_format": "s"}] gives one image. An
        // object without url_format still throws.
        if (!item.isNull()) {
            images.push_back(extractImageInternal(member, *item));
        }
    }
    return images;
}

GamesDbObject GamesDbObjectBaseJsonParser::parse(const Poco::JSON::Object& object) const
{
    GamesDbObject result;
    result.setTitle(extractTranslatedString("title", object, gamesDbObjectTextContext));
    const Optional<std::string> date = json::extractOptionalField<std::string, TracedError>(
        "extracting release date in gamesdb object", object, "first_release_date");
    if (date.hasValue()) {
        // The cast drops the fraction of a second: 10:00:00.750 is stored as 10:00:00.
        result.setFirstTimePublishedDate(
            std::chrono::time_point_cast<std::chrono::seconds>(fundamentals::chrono_algorithms::parseIso8601(*date)));
    }
    result.setSummary(extractTranslatedString("summary", object, gamesDbObjectTextContext));
    result.setGenres(extractTranslatedNames("genres", object));
    result.setThemes(extractTranslatedNames("themes", object));
    result.setDevelopers(extractNames("developers", object));
    result.setPublishers(extractNames("publishers", object));
    result.setVideos(extractVideos(object));
    result.setBackground(extractImage("background", object));
    result.setVerticalCover(extractImage("vertical_cover", object));
    result.setSquareIcon(extractImage("square_icon", object));
    result.setScreenshots(extractImages("screenshots", object));
    result.setArtworks(extractImages("artworks", object));
    result.setIsVisibleInLibrary(
        json::extractOptionalField<bool, TracedError>(gamesDbObjectValueContext, object, "visible_in_library"));
    result.setCriticsScore(
        json::extractOptionalField<float, TracedError>(gamesDbObjectValueContext, object, "aggregated_rating"));
    result.setType(gamesDbObjectType(
        json::extractOptionalField<std::string, TracedError>(gamesDbObjectValueContext, object, "type")));
    result.setSortingTitle(extractTranslatedString("sorting_title", object, gamesDbObjectTextContext));
    return result;
}

}  // namespace tolvan::games_db::internals
