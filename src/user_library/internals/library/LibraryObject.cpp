#include "user_library/internals/library/LibraryObject.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/internals/MessageText.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string_view>

namespace tolvan::user_library::internals::library {

namespace {

using error_handling::TracedError;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using service_library::Logger;

// Texts are read by hand where the entry is not masked yet: the JSON layer's errors quote the
// whole entry, and the entry holds the certificate. Missing or null gives nothing.
Optional<std::string> libraryObjectText(const Poco::JSON::Object& entry, const std::string& field,
                                        std::string_view context)
{
    if (!entry.has(field) || entry.isNull(field)) {
        return fundamentals::nullOpt;
    }
    const Poco::Dynamic::Var value = entry.get(field);
    if (!value.isString()) {
        throw TracedError(
            fmt::format("The value of the field {} cannot be converted to requested type string. {}", field, context));
    }
    return value.extract<std::string>();
}

// The reading rules of a library entry. Fields other than the certificate are read from a copy of
// the entry whose certificate is masked, so the quotes of the JSON layer's errors never hold it.
class LibraryObjectJsonParser {
public:
    // The context of every scalar field read.
    static const std::string objectLogToken_;

    // The names of the array's elements, in order; absent when the array is missing or no array.
    // An element without the name is skipped with a warning; an element that is no object fails.
    static Optional<LibraryObject::Texts> extractArrayOfNamedValues(const Poco::JSON::Object& entry,
                                                                    const std::string& arrayKey,
                                                                    const GameReleaseKey& key,
                                                                    const std::string& nameKey)
    {
        if (!entry.has(arrayKey) || entry.get(arrayKey).type() != typeid(Poco::JSON::Array::Ptr) ||
            entry.getArray(arrayKey).isNull()) {
            Logger::Trace("Library backend response for '{}' does not contain '{}' data.", key.str(), arrayKey);
            return fundamentals::nullOpt;
        }
        const auto elements = json::extractArrayField<Poco::JSON::Object::Ptr, TracedError>(
            fmt::format("{} from library", arrayKey), entry, arrayKey);
        LibraryObject::Texts names;
        names.reserve(elements.size());
        for (const Poco::JSON::Object::Ptr& element : elements) {
            if (!element->has(nameKey) || element->isNull(nameKey)) {
                Logger::Warning("{} object in Library response doesn't contain name.", arrayKey);
                continue;
            }
            names.push_back(json::extractField<std::string, TracedError>(fmt::format("extracting name of {}", arrayKey),
                                                                         *element, nameKey));
        }
        return names;
    }

    // The picture under the key with its template; absent when missing, null or without template.
    static Optional<games_db::UserLibraryImage> extractImage(const std::string& imageKey,
                                                             const Poco::JSON::Object& entry)
    {
        if (!entry.has(imageKey) || entry.isNull(imageKey)) {
            return fundamentals::nullOpt;
        }
        const Poco::JSON::Object::Ptr image =
            json::extractObject<TracedError>("extracting single image in GamesDbObjectBase", entry, imageKey);
        const auto urlFormat = json::extractOptionalField<std::string, TracedError>(
            "extracting single image in GamesDbObjectBase", *image, "url_format");
        if (!urlFormat.hasValue()) {
            return fundamentals::nullOpt;
        }
        return games_db::UserLibraryImage(*urlFormat, imageKey);
    }

    // The earliest of the dates, whole seconds; absent without any.
    static Optional<LibraryObject::TimePoint> firstDate(const Optional<LibraryObject::Texts>& dates)
    {
        if (!dates.hasValue() || dates->empty()) {
            return fundamentals::nullOpt;
        }
        Optional<LibraryObject::TimePoint> earliest;
        for (const std::string& text : *dates) {
            const auto date = std::chrono::time_point_cast<std::chrono::seconds>(
                std::chrono::floor<std::chrono::seconds>(fundamentals::chrono_algorithms::parseIso8601(text)));
            if (!earliest.hasValue() || date < *earliest) {
                earliest = date;
            }
        }
        return earliest;
    }

    static LibraryObject parse(const GameReleaseKey& key, const Poco::JSON::Object& entry)
    {
        // The JSON layer's error texts mask certificates, so no quote of the entry holds one.
        const auto text = [&entry](const std::string& field) {
            return json::extractOptionalField<std::string, TracedError>(objectLogToken_, entry, field);
        };
        LibraryObject object;
        object.setGameReleaseKey(key);
        object.setTitle(text("title"));
        object.setSummary(text("summary"));
        object.setRating(json::extractOptionalField<std::uint8_t, TracedError>(objectLogToken_, entry, "my_rating"));
        object.setGenres(extractArrayOfNamedValues(entry, "genres", key, "name"));
        object.setThemes(extractArrayOfNamedValues(entry, "themes", key, "name"));
        object.setDevelopers(extractArrayOfNamedValues(entry, "developers", key, "name"));
        object.setPublishers(extractArrayOfNamedValues(entry, "publishers", key, "name"));
        object.setTags(extractArrayOfNamedValues(entry, "tags", key, "name"));
        object.setFirstTimePublishedDate(firstDate(extractArrayOfNamedValues(entry, "release_dates", key, "date")));
        object.setBackground(extractImage("background", entry));
        object.setVerticalCover(extractImage("vertical_cover", entry));
        object.setSquareIcon(extractImage("square_icon", entry));
        object.setCertificate(libraryObjectText(entry, "certificate", objectLogToken_));
        object.setHidden(json::extractOptionalField<bool, TracedError>(objectLogToken_, entry, "hidden"));
        object.setMySortingTitle(text("my_sorting_title"));
        object.setGeneratedSortingTitle(text("generated_sorting_title"));
        return object;
    }
};

const std::string LibraryObjectJsonParser::objectLogToken_ = "library object";

}  // namespace

LibraryObject::LibraryObject(GameReleaseKey gameReleaseKey, Optional<std::string> title,
                             Optional<TimePoint> firstTimePublishedDate, Optional<std::string> summary,
                             Optional<Texts> genres, Optional<Texts> themes, Optional<Texts> publishers,
                             Optional<Texts> developers, Optional<Image> background, Optional<Image> verticalCover,
                             Optional<Image> squareIcon, Optional<std::uint8_t> rating, Optional<Texts> tags,
                             Optional<std::string> certificate, Optional<bool> hidden,
                             Optional<std::string> mySortingTitle, Optional<std::string> generatedSortingTitle)
    : m_gameReleaseKey(std::move(gameReleaseKey)), m_title(std::move(title)),
      m_firstTimePublishedDate(std::move(firstTimePublishedDate)), m_summary(std::move(summary)),
      m_genres(std::move(genres)), m_themes(std::move(themes)), m_publishers(std::move(publishers)),
      m_developers(std::move(developers)), m_background(std::move(background)),
      m_verticalCover(std::move(verticalCover)), m_squareIcon(std::move(squareIcon)), m_rating(std::move(rating)),
      m_tags(std::move(tags)), m_certificate(std::move(certificate)), m_hidden(std::move(hidden)),
      m_mySortingTitle(std::move(mySortingTitle)), m_generatedSortingTitle(std::move(generatedSortingTitle))
{
}

LibraryObject::~LibraryObject() = default;

LibraryObject LibraryObject::fromJson(const Poco::JSON::Object& entry)
{
    const auto platform = libraryObjectText(entry, "platform_id", "extract platform in multi library puller");
    const auto externalId = libraryObjectText(entry, "external_id", "extract external id in multi library puller");
    if (!platform.hasValue() || !externalId.hasValue()) {
        throw TracedError("Invalid LibraryObject doesn't contain grk data.");
    }
    return fromJson(GameReleaseKey(fundamentals::SupportedPlatform(*platform), *externalId), entry);
}

LibraryObject LibraryObject::fromJson(const GameReleaseKey& key, const Poco::JSON::Object& entry)
{
    try {
        return LibraryObjectJsonParser::parse(key, entry);
    } catch (const std::exception& error) {
        throw TracedError("LibraryObjectJsonParser reported problem while parsing json for game " + key.str(), error);
    }
}

bool LibraryObject::operator==(const LibraryObject& other) const
{
    return m_title == other.m_title && m_firstTimePublishedDate == other.m_firstTimePublishedDate &&
           m_summary == other.m_summary && m_genres == other.m_genres && m_themes == other.m_themes &&
           m_publishers == other.m_publishers && m_developers == other.m_developers &&
           m_background == other.m_background && m_verticalCover == other.m_verticalCover &&
           m_squareIcon == other.m_squareIcon && m_rating == other.m_rating && m_tags == other.m_tags &&
           m_certificate == other.m_certificate && m_hidden == other.m_hidden &&
           m_mySortingTitle == other.m_mySortingTitle && m_generatedSortingTitle == other.m_generatedSortingTitle;
}

}  // namespace tolvan::user_library::internals::library
