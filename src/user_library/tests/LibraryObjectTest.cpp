/*
 * Checks how a LibraryObject is read from the JSON of a library entry, how two of them compare,
 * and what the requests that fetch such entries look like. Entries are parsed by libraryEntryOf
 * and given to one of two fromJson overloads: one takes the release from the entry itself, the
 * other gets it from the caller. Several cases also watch the captured log lines and the error
 * texts, since the certificate of an entry must not appear in either.
 */
#include "user_library/internals/library/LibraryObject.h"
#include "user_library/internals/library/LibraryRequests.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

namespace tolvan::user_library::internals::library {
namespace {

using fundamentals::GameReleaseKey;

// Throws if the text is not a JSON object. Callers dereference the returned pointer within the
// same expression, which keeps the parsed object alive until fromJson has returned.
Poco::JSON::Object::Ptr libraryEntryOf(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

TEST(LibraryObjectTest, EntriesNameTheirReleaseAndKeepTheirCertificate)
{
    const LibraryObject bare =
        LibraryObject::fromJson(*libraryEntryOf(R"({"platform_id": "steam", "external_id": "4"})"));
    // The key is made of both fields: "steam" and "4" give "steam_4".
    EXPECT_EQ(bare.gameReleaseKey(), GameReleaseKey("steam_4"));
    // The default object has another release key, yet the two are equal, because the comparison
    // leaves the release out.
    EXPECT_EQ(bare, LibraryObject());
    const LibraryObject certified = LibraryObject::fromJson(
        *libraryEntryOf(R"({"platform_id": "steam", "external_id": "4", "certificate": "secret-text"})"));
    EXPECT_EQ(certified.certificate(), fundamentals::Optional<std::string>("secret-text"));
    EXPECT_FALSE(certified == bare);

    // An external_id that is null counts the same as one that is absent.
    for (const char* text : {R"({"platform_id": "steam"})", R"({"platform_id": "steam", "external_id": null})"}) {
        EXPECT_THAT([text] { LibraryObject::fromJson(*libraryEntryOf(text)); },
                    testing::ThrowsMessage<error_handling::TracedError>(
                        testing::HasSubstr("Invalid LibraryObject doesn't contain grk data.")))
            << text;
        // With the release passed in, the same incomplete entries are accepted and the passed key
        // is used.
        EXPECT_EQ(LibraryObject::fromJson(GameReleaseKey("steam_9"), *libraryEntryOf(text)).gameReleaseKey(),
                  GameReleaseKey("steam_9"));
    }
    // A bad field rejects the entry without quoting it.
    const std::string message = test_support::errorMessageOf([] {
        LibraryObject::fromJson(*libraryEntryOf(R"({"platform_id": "steam", "external_id": "4", "certificate": 7})"));
    });
    EXPECT_THAT(message,
                testing::HasSubstr("LibraryObjectJsonParser reported problem while parsing json for game steam_4"));
    // Here the key itself cannot be read, so the message can't name the game. It names the
    // offending field instead, still without the certificate.
    const std::string keyMessage = test_support::errorMessageOf([] {
        LibraryObject::fromJson(
            *libraryEntryOf(R"({"platform_id": 5, "external_id": "4", "certificate": "secret-text"})"));
    });
    EXPECT_THAT(keyMessage, testing::HasSubstr("platform_id"));
    EXPECT_THAT(keyMessage, testing::Not(testing::HasSubstr("secret-text")));
}

// Cuts off fractions of a second, the precision in which LibraryObject keeps its dates.
LibraryObject::TimePoint libraryObjectDate(const std::string& text)
{
    return std::chrono::time_point_cast<std::chrono::seconds>(fundamentals::chrono_algorithms::parseIso8601(text));
}

// Distinctive enough that finding it in a log line or an error text can only mean that the
// certificate was written there.
constexpr const char* libraryObjectSecret = "cert-7f3a9c21-very-secret-value";

TEST(LibraryObjectTest, EveryFieldIsReadFromItsKey)
{
    // Has to exist before the entry is parsed, as the lines checked below are written during
    // parsing.
    service_library::LogCapture log;
    const LibraryObject object = LibraryObject::fromJson(*libraryEntryOf(std::string(R"({
        "platform_id": "steam", "external_id": "4", "title": "Four", "summary": "About four",
        "genres": [{"name": "RPG"}, {}, {"name": null}], "themes": [], "developers": [{"name": "D"}, {"name": "D"}],
        "publishers": null, "tags": [{"name": "fav", "id": 3}],
        "release_dates": [{"date": "2021-03-04T05:06:07.900Z"}, {"date": "2020-01-02T03:04:05Z"}],
        "background": {"url_format": "https://b{formatter}.{ext}"}, "vertical_cover": {"url_format": null},
        "square_icon": {"url_format": "https://s"}, "my_rating": 255, "hidden": false,
        "my_sorting_title": "four", "generated_sorting_title": "Four, The", "unknown": {"x": 1},
        "certificate": ")") + libraryObjectSecret + R"("})"));
    EXPECT_EQ(object.gameReleaseKey(), GameReleaseKey("steam_4"));
    EXPECT_EQ(object.title(), fundamentals::Optional<std::string>("Four"));
    EXPECT_EQ(object.summary(), fundamentals::Optional<std::string>("About four"));
    // Of the three genres only the first has a usable name. The empty object and the null name are
    // skipped, and each leaves one log line, hence the count of 2.
    EXPECT_EQ(object.genres(), fundamentals::Optional<LibraryObject::Texts>(LibraryObject::Texts{"RPG"}));
    EXPECT_EQ(log.count("genres object in Library response doesn't contain name."), 2u);
    // An empty list stays a list with no elements, whereas the null given for publishers reads as
    // no list at all.
    EXPECT_EQ(object.themes(), fundamentals::Optional<LibraryObject::Texts>(LibraryObject::Texts{}));
    // Repeated names are kept, not merged.
    EXPECT_EQ(object.developers(), fundamentals::Optional<LibraryObject::Texts>(LibraryObject::Texts{"D", "D"}));
    EXPECT_FALSE(object.publishers().hasValue());
    EXPECT_EQ(object.tags(), fundamentals::Optional<LibraryObject::Texts>(LibraryObject::Texts{"fav"}));
    // The earliest date wins, whatever its place in the list: 2020 stands second here, after 2021.
    EXPECT_EQ(object.firstTimePublishedDate(),
              fundamentals::Optional<LibraryObject::TimePoint>(libraryObjectDate("2020-01-02T03:04:05Z")));
    // The URL is stored with its placeholders unreplaced, and the image type comes from the name
    // of the JSON key.
    EXPECT_EQ(object.background(), fundamentals::Optional<games_db::UserLibraryImage>(
                                       games_db::UserLibraryImage("https://b{formatter}.{ext}", "background")));
    // An image whose url_format is null is treated as no image, not as a bad field.
    EXPECT_FALSE(object.verticalCover().hasValue());
    EXPECT_EQ(object.squareIcon(), fundamentals::Optional<games_db::UserLibraryImage>(
                                       games_db::UserLibraryImage("https://s", "square_icon")));
    // The highest rating that fits into the eight bits. The next case shows 256 and -1 being
    // refused.
    EXPECT_EQ(object.rating(), fundamentals::Optional<std::uint8_t>(255));
    // An explicit false has to remain distinguishable from a missing flag.
    EXPECT_EQ(object.hidden(), fundamentals::Optional<bool>(false));
    EXPECT_EQ(object.mySortingTitle(), fundamentals::Optional<std::string>("four"));
    EXPECT_EQ(object.generatedSortingTitle(), fundamentals::Optional<std::string>("Four, The"));
    EXPECT_EQ(object.certificate(), fundamentals::Optional<std::string>(libraryObjectSecret));
    // A missing list leaves a trace line; no line holds the certificate.
    EXPECT_TRUE(log.contains("Library backend response for 'steam_4' does not contain 'publishers' data."));
    for (const std::string& line : log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr(libraryObjectSecret)));
    }

    // The one release date, cut to whole seconds.
    const LibraryObject oneDate = LibraryObject::fromJson(
        GameReleaseKey("steam_4"), *libraryEntryOf(R"({"release_dates": [{"date": "2021-03-04T05:06:07.900Z"}]})"));
    EXPECT_EQ(oneDate.firstTimePublishedDate(),
              fundamentals::Optional<LibraryObject::TimePoint>(libraryObjectDate("2021-03-04T05:06:07Z")));
    const LibraryObject noDates =
        LibraryObject::fromJson(GameReleaseKey("steam_4"), *libraryEntryOf(R"({"release_dates": []})"));
    EXPECT_FALSE(noDates.firstTimePublishedDate().hasValue());
}

TEST(LibraryObjectTest, OneBadFieldRejectsTheWholeEntryWithoutQuotingTheCertificate)
{
    // Each entry spoils one field through a wrong type, a value out of range or an unreadable
    // date. List elements have to be objects: "RPG", null and 5 are refused, although an object
    // without a name was merely skipped in the case above.
    const char* const badFields[] = {
        R"("my_rating": 256)",
        R"("my_rating": -1)",
        R"("my_rating": "many")",
        R"("my_rating": {})",
        R"("genres": ["RPG"])",
        R"("tags": [null])",
        R"("themes": [{"name": "a"}, 5])",
        R"("release_dates": [{"date": "yesterday"}])",
        R"("background": "https://b")",
        R"("square_icon": [])",
        R"("certificate": 7)",
    };
    service_library::LogCapture log;
    for (const char* field : badFields) {
        // The bad field is placed between a readable release and the certificate, so the error can
        // name the game and would have a certificate to leak.
        const std::string entry = std::string(R"({"platform_id": "steam", "external_id": "4", )") + field +
                                  R"(, "certificate": ")" + libraryObjectSecret + R"("})";
        // A repeated key: the parser keeps the last, so the certificate case puts its own value last.
        const std::string text = std::string(field).starts_with(R"("certificate")")
                                     ? std::string(R"({"platform_id": "steam", "external_id": "4", "title": ")") +
                                           libraryObjectSecret + R"(", "certificate": 7})"
                                     : entry;
        // Caught by hand because both message() and what() are checked. ADD_FAILURE is reached
        // only if the entry was accepted.
        try {
            LibraryObject::fromJson(*libraryEntryOf(text));
            ADD_FAILURE() << "accepted " << field;
        } catch (const error_handling::TracedError& error) {
            // The text is compared whole, so it is the same for all these fields and says nothing
            // about which one was bad.
            EXPECT_EQ(error.message(), "LibraryObjectJsonParser reported problem while parsing json for game steam_4")
                << field;
            EXPECT_THAT(std::string(error.what()), testing::Not(testing::HasSubstr(libraryObjectSecret))) << field;
        }
    }
    for (const std::string& line : log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr(libraryObjectSecret)));
    }
}

TEST(LibraryObjectTest, EntriesCompareEveryFieldButTheirRelease)
{
    // Sets every field, so that each change below has something to differ from. Only the release
    // key varies between calls.
    const auto full = [](const char* key) {
        return LibraryObject(
            GameReleaseKey(key), std::string("T"), libraryObjectDate("2020-01-02T03:04:05Z"), std::string("S"),
            LibraryObject::Texts{"G"}, LibraryObject::Texts{"Th"}, LibraryObject::Texts{"P"}, LibraryObject::Texts{"D"},
            games_db::UserLibraryImage("b", "background"), games_db::UserLibraryImage("v", "vertical_cover"),
            games_db::UserLibraryImage("s", "square_icon"), std::uint8_t{3}, LibraryObject::Texts{"t"},
            std::string("c"), true, std::string("m"), std::string("g"));
    };
    EXPECT_EQ(full("steam_4"), full("epic_9"));
    // Each function changes a single field, and its position is the number printed on failure.
    // Some changes are subtle: the background keeps its URL "b" and gets another image type, and
    // the genres become an empty list instead of none.
    const std::function<void(LibraryObject&)> changes[] = {
        [](LibraryObject& o) { o.setTitle(std::string("U")); },
        [](LibraryObject& o) { o.setFirstTimePublishedDate(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setSummary(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setGenres(LibraryObject::Texts{}); },
        [](LibraryObject& o) {
            // The same name twice must differ from once, so lists may not be compared as sets.
            o.setThemes(LibraryObject::Texts{"Th", "Th"});
        },
        [](LibraryObject& o) { o.setPublishers(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setDevelopers(LibraryObject::Texts{"E"}); },
        [](LibraryObject& o) { o.setBackground(games_db::UserLibraryImage("b", "square_icon")); },
        [](LibraryObject& o) { o.setVerticalCover(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setSquareIcon(games_db::UserLibraryImage("t", "square_icon")); },
        [](LibraryObject& o) { o.setRating(std::uint8_t{4}); },
        [](LibraryObject& o) { o.setTags(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setCertificate(std::string("d")); },
        [](LibraryObject& o) { o.setHidden(false); },
        [](LibraryObject& o) { o.setMySortingTitle(fundamentals::nullOpt); },
        [](LibraryObject& o) { o.setGeneratedSortingTitle(std::string("h")); },
    };
    for (std::size_t index = 0; index < std::size(changes); ++index) {
        LibraryObject changed = full("steam_4");
        changes[index](changed);
        EXPECT_FALSE(changed == full("steam_4")) << "change " << index;
        // Starts from an empty object and then assigns, which exercises the assignment operator
        // and not the copy constructor. A field that assignment forgot would stay empty in the
        // copy and break the equality. The release key is not covered, since the comparison
        // ignores it.
        LibraryObject copy;
        copy = changed;
        EXPECT_EQ(copy, changed) << "change " << index;
    }
}

TEST(LibraryObjectTest, LibraryRequestsNameTheUserAndTheEncodedRelease)
{
    // The first page is asked for without a token, and then the query must be empty. Later pages
    // pass the token on as page_token.
    const http::HttpRequest first = createFetchAllOwnedReleasesRequest(31, fundamentals::nullOpt);
    EXPECT_EQ(first.path.toStdString(), "users/31/releases");
    EXPECT_TRUE(first.query.empty());
    EXPECT_EQ(first.timeout, std::chrono::seconds(60));
    EXPECT_EQ(createFetchAllOwnedReleasesRequest(31, std::string("p2")).query,
              (http::QueryParameters{{"page_token", "p2"}}));
    // The key is split at the underscore into platform and external id. In the id "a b/c" the
    // space becomes %20 and the slash %2F, otherwise the slash would start another path segment.
    const http::HttpRequest single = createGetLibraryForGameRequest(GameReleaseKey("steam_a b/c"), 31);
    EXPECT_EQ(single.path.toStdString(), "users/31/platforms/steam/external_releases/a%20b%2Fc");
    EXPECT_EQ(single.timeout, std::chrono::seconds(20));
    EXPECT_TRUE(single.useETagCache);
    EXPECT_EQ(single.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
}

}  // namespace
}  // namespace tolvan::user_library::internals::library
