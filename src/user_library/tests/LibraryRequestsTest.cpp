/*
 * Builds requests for the library service and checks their fields without sending any. A
 * GameReleaseInformation record pairs each value with an action, and the tests pin how that pair
 * becomes JSON: Set writes the value, Unset writes null, and an untouched field is left out.
 * Tables cover the fields of a record, the method, path and limits of the requests, and the
 * escaping of ids in paths. Both sides of a body comparison go through canonicalJson(), so the
 * expected texts need not copy the builder's layout.
 */
#include "user_library/internals/library/LibraryRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db_data/GamesDbIds.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/CanonicalJson.h"
#include "test_support/ErrorMessageOf.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::user_library::internals::library {
namespace {

using fundamentals::GameReleaseKey;
using Action = GameReleaseInformation::Action;
using Priority = http::HttpRequest::Priority;

// Used for the actual side of body comparisons; the expected side must be passed through
// canonicalJson() as well, or equal documents could differ as text.
std::string libraryRequestsBodyOf(const http::HttpRequest& request)
{
    return test_support::canonicalJson(request.content.toStdString());
}

// Brings the parsed time to the whole seconds used here for a release date. A fraction in the text
// would be cut off, so inputs should have none if they are to come back unchanged.
GameReleaseInformation::TimePoint libraryRequestsDate(const std::string& text)
{
    return std::chrono::time_point_cast<std::chrono::seconds>(fundamentals::chrono_algorithms::parseIso8601(text));
}

// The release key is split between the two parts of the request: for "steam_4" the platform stands
// in the path and "4" becomes the external_id in the body. No source is passed to this builder,
// yet the title is marked "imported".
TEST(LibraryRequestsTest, AddingSendsEveryReleaseOfThePlatformWithItsImportedInformation)
{
    GameReleaseInformation four(GameReleaseKey("steam_4"));
    four.title = {std::string("Four"), Action::Set};
    four.owned = {true, Action::Set};
    // An empty list that is Set is still a value: it must arrive as "subscriptions":[] and not be
    // dropped like an untouched field.
    four.subscriptions = {std::vector<external_platforms_fundamentals::SubscriptionName>{}, Action::Set};
    const std::vector<GameReleaseInformation> releases{four};

    const http::HttpRequest request = createAddOwnershipRequest(31, fundamentals::SupportedPlatform("steam"), releases);
    EXPECT_EQ(request.method, http::HttpMethod::Post);
    EXPECT_EQ(request.path.toStdString(), "users/31/platforms/steam/external_releases");
    EXPECT_EQ(request.priority, Priority::High);
    EXPECT_EQ(request.timeout, std::chrono::seconds(10));
    EXPECT_FALSE(request.useETagCache);
    EXPECT_EQ(request.headers.firstValue("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(request.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(request.version, http::HttpVersion::Http1_1);
    EXPECT_EQ(request.endpoint, backend_apis::http_request::backendEndpoint(
                                    preferences::ConfigurationProvider::instance().libraryHost(false)));
    // Fixes the scheme on its own, because the comparison before it only shows that the request
    // agrees with the configuration, whatever scheme that names.
    EXPECT_EQ(request.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(libraryRequestsBodyOf(request),
              test_support::canonicalJson(
                  R"([{"external_id":"4","data":{"title":{"value":"Four","source":"imported"},"owned":true,)"
                  R"("subscriptions":[]}}])"));

    // Three releases in range order, each with its own id; the keys' platform is not compared.
    GameReleaseInformation five(GameReleaseKey("steam_5"));
    five.hidden = {false, Action::Set};
    // The releases without any field set still need an entry, with "data":{}. "epic_7" is sent as
    // external_id "7" although the path says steam, so a caller has to group the releases by
    // platform beforehand.
    const std::vector<GameReleaseInformation> three{GameReleaseInformation(GameReleaseKey("steam_9")), five,
                                                    GameReleaseInformation(GameReleaseKey("epic_7"))};
    EXPECT_EQ(
        libraryRequestsBodyOf(createAddOwnershipRequest(31, fundamentals::SupportedPlatform("steam"), three)),
        test_support::canonicalJson(
            R"([{"external_id":"9","data":{}},{"external_id":"5","data":{"hidden":false}},{"external_id":"7","data":{}}])"));
}

// Each case fills one record and sends it in two forms, to a single release and to a list of keys.
// The source is Manual throughout, so wrapped fields carry "source":"manual" here, where the
// adding request writes "imported".
TEST(LibraryRequestsTest, EveryFieldIsWrittenInItsOwnFormOrRefused)
{
    const struct {
        const char* name;
        std::function<void(GameReleaseInformation&)> fill;
        std::string data;  // the expected body, or the expected error message
        // Decides how the data member is read: as the body when false, as the exact error message
        // when true.
        bool fails = false;
    } cases[] = {
        {"hidden false",
         [](GameReleaseInformation& info) {
             // The action decides whether a field is sent, not the truth of its value; a test for
             // a true value would lose this false.
             info.hidden = {false, Action::Set};
         },
         R"({"hidden":false})"},
        {"owned unset",
         [](GameReleaseInformation& info) {
             // With Unset the value beside it is ignored: true is held in the record, but null is
             // sent.
             info.owned = {true, Action::Unset};
         },
         R"({"owned":null})"},
        {"rating 0",
         [](GameReleaseInformation& info) {
             // Zero is a rating like the others and must not be taken for a missing one. Together
             // with 255 it covers both ends of std::uint8_t, and both must come out as numbers
             // rather than as characters.
             info.myRating = {std::uint8_t{0}, Action::Set};
         },
         R"({"my_rating":0})"},
        {"rating 255",
         [](GameReleaseInformation& info) {
             info.myRating = {std::uint8_t{255}, Action::Set};
         },
         R"({"my_rating":255})"},
        {"no tags",
         [](GameReleaseInformation& info) {
             info.tags = {std::vector<std::string>{}, Action::Set};
         },
         R"({"tags":[]})"},
        {"tags",
         [](GameReleaseInformation& info) {
             // The tags keep their order and their duplicates: b, a, b gives three objects in that
             // same order, with no sorting and no merging.
             info.tags = {std::vector<std::string>{"b", "a", "b"}, Action::Set};
         },
         R"({"tags":[{"name":"b"},{"name":"a"},{"name":"b"}]})"},
        {"release date",
         [](GameReleaseInformation& info) {
             // A single date still becomes a list with one object, inside the wrapper that names
             // the source. The text comes back exactly as it was parsed, to the second and with
             // the Z.
             info.releaseDate = {libraryRequestsDate("2021-03-04T05:06:07Z"), Action::Set};
         },
         R"({"release_dates":{"value":[{"date":"2021-03-04T05:06:07Z"}],"source":"manual"}})"},
        {"wrapped texts and lists",
         [](GameReleaseInformation& info) {
             // These seven fields share the wrapper of value and source. Texts stand in it
             // directly, while list elements become objects with a name; an empty list, as for
             // themes, keeps the wrapper around [].
             info.title = {std::string("T"), Action::Set};
             info.summary = {std::string("S"), Action::Set};
             info.comment = {std::string("C"), Action::Set};
             info.developers = {std::vector<std::string>{"D"}, Action::Set};
             info.publishers = {std::vector<std::string>{"P"}, Action::Set};
             info.genres = {std::vector<std::string>{"G"}, Action::Set};
             info.themes = {std::vector<std::string>{}, Action::Set};
         },
         R"({"title":{"value":"T","source":"manual"},"summary":{"value":"S","source":"manual"},)"
         R"("comment":{"value":"C","source":"manual"},"developers":{"value":[{"name":"D"}],"source":"manual"},)"
         R"("publishers":{"value":[{"name":"P"}],"source":"manual"},"genres":{"value":[{"name":"G"}],"source":"manual"},)"
         R"("themes":{"value":[],"source":"manual"}})"},
        {"plain texts and lists",
         [](GameReleaseInformation& info) {
             // The sorting title and the subscriptions are written without a source, even though
             // Manual is passed. Subscriptions still turn each name into an object.
             info.sortingTitle = {std::string("Sort"), Action::Set};
             info.subscriptions = {std::vector{external_platforms_fundamentals::SubscriptionName("Pass")}, Action::Set};
             // A wrapped field loses its wrapper when it is Unset: the result is "genres":null,
             // not an object with a null value and a source.
             info.genres = {std::vector<std::string>{"ignored"}, Action::Unset};
         },
         R"({"my_sorting_title":"Sort","subscriptions":[{"name":"Pass"}],"genres":null})"},
        {"spare text is never sent",
         [](GameReleaseInformation& info) {
             // The field is Set and has a value, and still no key for it may appear in the body.
             info.spareText = {std::string("x"), Action::Set};
         },
         "{}"},
        {"nothing", [](GameReleaseInformation&) {}, "{}"},
        {"title without value", [](GameReleaseInformation& info) { info.title.action = Action::Set; },
         "Trying to set field 'title' but the value to set is empty!", true},
        {"action 7",
         [](GameReleaseInformation& info) {
             // The cast makes an action that is none of the handled ones. The request must be
             // refused with the number in the message, rather than the field being sent or
             // silently skipped.
             info.owned = {true, static_cast<Action>(7)};
         },
         "Unrecognized GameReleaseInformation::Action value: 7", true},
    };
    // The record's key supplies platform and id for the path of the single form. In the list form
    // the keys come from the list, which mixes two platforms, so each entry carries its own
    // platform_id.
    const GameReleaseKey four("steam_4");
    for (const auto& testCase : cases) {
        // A new record for each case, since a field set by one fill function would otherwise show
        // up in the bodies of the later cases.
        GameReleaseInformation information(four);
        testCase.fill(information);
        if (testCase.fails) {
            // The builder itself has to throw, before there is a request. Only the single form is
            // tried here, and the case ends with it because there is no body to compare.
            EXPECT_EQ(test_support::errorMessageOf([&information] {
                          (void)createUpdateOwnershipRequest(31, information, GameInformationSource::Manual);
                      }),
                      testCase.data)
                << testCase.name;
            continue;
        }
        const http::HttpRequest request = createUpdateOwnershipRequest(31, information, GameInformationSource::Manual);
        EXPECT_EQ(request.method, http::HttpMethod::Put) << testCase.name;
        EXPECT_EQ(request.path.toStdString(), "users/31/platforms/steam/external_releases/4") << testCase.name;
        EXPECT_EQ(libraryRequestsBodyOf(request), test_support::canonicalJson(testCase.data)) << testCase.name;
        // The key-list form carries the same body under "data".
        EXPECT_EQ(
            libraryRequestsBodyOf(createUpdateOwnershipRequest(31, {four, GameReleaseKey("epic_x")}, information,
                                                               GameInformationSource::Manual)),
            test_support::canonicalJson(R"({"release_per_platform_ids":[{"platform_id":"steam","external_id":"4"},)"
                                        R"({"platform_id":"epic","external_id":"x"}],"data":)" +
                                        testCase.data + "}"))
            << testCase.name;
    }
}

// The requests are built while the table is initialised, so a builder that throws ends the test
// before the first row is compared.
TEST(LibraryRequestsTest, EveryRequestHasItsMethodPathPriorityTimeOutCachingAndBody)
{
    // The record belongs to "steam_4", but the "update none" row passes an empty key list and
    // expects an empty list in the body: the record's key is not used to fill the gap.
    GameReleaseInformation information(GameReleaseKey("steam_4"));
    // The hidden flag has no source wrapper, so the bodies are the same short text although these
    // updates are marked Imported.
    information.hidden = {true, Action::Set};
    // The same key twice: the body must repeat it, which shows that the builder does not remove
    // duplicates.
    const std::vector<GameReleaseKey> two{GameReleaseKey("steam_4"), GameReleaseKey("steam_4")};
    // The limits belong to the single request and do not follow from its method. Both Get rows use
    // the ETag cache, but one has medium priority and 20 seconds, the other high priority and 10.
    // An empty key list still gives a request with a body, so callers that want nothing sent must
    // check for it themselves.
    const struct {
        const char* name;
        http::HttpRequest request;
        http::HttpMethod method;
        std::string path;
        Priority priority;
        int timeout;
        bool eTags;
        std::string body;  // empty: none, and no header
    } cases[] = {
        {"one release", createGetLibraryForGameRequest(GameReleaseKey("steam_4"), 31), http::HttpMethod::Get,
         "users/31/platforms/steam/external_releases/4", Priority::Medium, 20, true, ""},
        {"update record", createUpdateOwnershipRequest(31, information, GameInformationSource::Imported),
         http::HttpMethod::Put, "users/31/platforms/steam/external_releases/4", Priority::High, 10, false,
         R"({"hidden":true})"},
        {"update none", createUpdateOwnershipRequest(31, {}, information, GameInformationSource::Imported),
         http::HttpMethod::Put, "users/31/external_releases", Priority::High, 10, false,
         R"({"release_per_platform_ids":[],"data":{"hidden":true}})"},
        {"delete one", createDeleteOwnershipRequest(31, GameReleaseKey("steam_4")), http::HttpMethod::Delete,
         "users/31/platforms/steam/external_releases/4", Priority::High, 10, false, ""},
        {"delete keys", createDeleteOwnershipRequest(31, two), http::HttpMethod::Delete, "users/31/external_releases",
         Priority::High, 10, false,
         R"({"release_per_platform_ids":[{"platform_id":"steam","external_id":"4"},)"
         R"({"platform_id":"steam","external_id":"4"}]})"},
        {"delete no keys", createDeleteOwnershipRequest(31, std::vector<GameReleaseKey>{}), http::HttpMethod::Delete,
         "users/31/external_releases", Priority::High, 10, false, R"({"release_per_platform_ids":[]})"},
        {"image of one", createDeleteImageRequest(31, GameReleaseKey("qov_12"), OverridableImage::VerticalCover),
         http::HttpMethod::Delete, "users/31/platforms/qov/external_releases/12/vertical_cover", Priority::High, 10,
         false, ""},
        {"images of keys",
         createDeleteImageRequest(31, std::vector{GameReleaseKey("steam_4")}, OverridableImage::SquareIcon),
         http::HttpMethod::Delete, "users/31/external_releases_images/square_icon", Priority::High, 10, false,
         R"({"release_per_platform_ids":[{"platform_id":"steam","external_id":"4"}]})"},
        {"logo", createDeleteImageRequest(31, std::vector<GameReleaseKey>{}, OverridableImage::Logo),
         http::HttpMethod::Delete, "users/31/external_releases_images/logo", Priority::High, 10, false,
         R"({"release_per_platform_ids":[]})"},
        {"background", createDeleteImageRequest(31, GameReleaseKey("steam_4"), OverridableImage::Background),
         http::HttpMethod::Delete, "users/31/platforms/steam/external_releases/4/background", Priority::High, 10, false,
         ""},
        {"friends", createFriendsOwningRequest(31, games_db_data::GameId("g1")), http::HttpMethod::Get,
         "users/31/games/g1/friends_owning_game", Priority::High, 10, true, ""},
    };
    for (const auto& testCase : cases) {
        const http::HttpRequest& request = testCase.request;
        EXPECT_EQ(request.method, testCase.method) << testCase.name;
        EXPECT_EQ(request.path.toStdString(), testCase.path) << testCase.name;
        EXPECT_EQ(request.priority, testCase.priority) << testCase.name;
        EXPECT_EQ(request.timeout, std::chrono::seconds(testCase.timeout)) << testCase.name;
        EXPECT_EQ(request.useETagCache, testCase.eTags) << testCase.name;
        EXPECT_TRUE(request.query.empty()) << testCase.name;
        EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader)
            << testCase.name;
        // An answer of the library service is given up past the bound of an answer while it arrives.
        EXPECT_EQ(request.maximumBodyBytes, http::HttpRequest::normalBodyBound) << testCase.name;
        // A request without content must not announce a type either, so content and header are
        // checked as a pair.
        if (testCase.body.empty()) {
            EXPECT_TRUE(request.content.isEmpty()) << testCase.name;
            EXPECT_FALSE(request.headers.firstValue("Content-Type").has_value()) << testCase.name;
        } else {
            EXPECT_EQ(libraryRequestsBodyOf(request), test_support::canonicalJson(testCase.body)) << testCase.name;
            EXPECT_EQ(request.headers.firstValue("Content-Type"), std::optional<std::string>("application/json"))
                << testCase.name;
        }
    }
    // The cast gives an image value without a path name. The builder must throw std::out_of_range
    // instead of returning a Delete request with an incomplete path.
    EXPECT_THROW((void)createDeleteImageRequest(31, GameReleaseKey("steam_4"), static_cast<OverridableImage>(4)),
                 std::out_of_range);
    EXPECT_EQ(createFetchAllOwnedReleasesRequest(31, fundamentals::nullOpt).maximumBodyBytes,
              http::HttpRequest::normalBodyBound)
        << "the library every start fetches";
}

// An id is free text, but in a path it has to remain one segment. Were a slash left as it is, the
// request would address another resource than the release named by the key.
TEST(LibraryRequestsTest, IdsStayInsideTheirPathSegments)
{
    // The percent sign is escaped too, even where it already looks like an escape: "%2F" becomes
    // "%252F", so that decoding once gives back the original id. Dots may stay, because
    // "..%2F..%2Fadmin" is a single segment and not a step upwards.
    const struct {
        std::string id;
        std::string segment;
    } cases[] = {
        {"../../admin", "..%2F..%2Fadmin"}, {"a/b", "a%2Fb"}, {"50%", "50%25"}, {"%2F", "%252F"},
        {"a b?c#d", "a%20b%3Fc%23d"},
    };
    for (const auto& testCase : cases) {
        // Platform and id are passed separately, so the test does not depend on how a joined key
        // text would be split.
        const GameReleaseKey key(fundamentals::SupportedPlatform("steam"), testCase.id);
        EXPECT_EQ(createDeleteOwnershipRequest(31, key).path.toStdString(),
                  "users/31/platforms/steam/external_releases/" + testCase.segment)
            << testCase.id;
        EXPECT_EQ(createDeleteImageRequest(31, key, OverridableImage::Logo).path.toStdString(),
                  "users/31/platforms/steam/external_releases/" + testCase.segment + "/logo")
            << testCase.id;
        EXPECT_EQ(createFriendsOwningRequest(31, games_db_data::GameId(testCase.id)).path.toStdString(),
                  "users/31/games/" + testCase.segment + "/friends_owning_game")
            << testCase.id;
        // In a body the id is a JSON text, not a path.
        EXPECT_EQ(libraryRequestsBodyOf(createDeleteOwnershipRequest(31, std::vector{key})),
                  test_support::canonicalJson(
                      std::string(R"({"release_per_platform_ids":[{"platform_id":"steam","external_id":)") + "\"" +
                      testCase.id + "\"}]}"))
            << testCase.id;
    }
    // The platform is a segment of its own and gets the same escaping: "st/../eam" turns into
    // "st%2F..%2Feam", and the path keeps its number of segments.
    const GameReleaseKey platformWithSlash(fundamentals::SupportedPlatform("st/../eam"), "4");
    EXPECT_EQ(createDeleteOwnershipRequest(31, platformWithSlash).path.toStdString(),
              "users/31/platforms/st%2F..%2Feam/external_releases/4");
    // The adding request takes its platform from the argument and not from a key, so that path is
    // checked separately. The empty release list is enough, as only the path is compared.
    EXPECT_EQ(
        createAddOwnershipRequest(31, fundamentals::SupportedPlatform("a/b"), std::vector<GameReleaseInformation>{})
            .path.toStdString(),
        "users/31/platforms/a%2Fb/external_releases");
}

}  // namespace
}  // namespace tolvan::user_library::internals::library
