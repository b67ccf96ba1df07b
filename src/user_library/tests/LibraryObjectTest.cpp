#include "user_library/internals/library/LibraryObject.h"
#include "user_library/internals/library/LibraryRequests.h"

#include "error_handling/TracedError.h"
#include "test_support/ErrorMessageOf.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

namespace tolvan::user_library::internals::library {
namespace {

using fundamentals::GameReleaseKey;

Poco::JSON::Object::Ptr libraryEntryOf(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

TEST(LibraryObjectTest, EntriesNameTheirReleaseAndKeepTheirCertificate)
{
    const LibraryObject bare =
        LibraryObject::fromJson(*libraryEntryOf(R"({"platform_id": "steam", "external_id": "4"})"));
    EXPECT_EQ(bare.gameReleaseKey(), GameReleaseKey("steam_4"));
    EXPECT_EQ(bare, LibraryObject());
    const LibraryObject certified = LibraryObject::fromJson(
        *libraryEntryOf(R"({"platform_id": "steam", "external_id": "4", "certificate": "secret-text"})"));
    EXPECT_EQ(certified.certificate(), fundamentals::Optional<std::string>("secret-text"));
    EXPECT_FALSE(certified == bare);

    for (const char* text : {R"({"platform_id": "steam"})", R"({"platform_id": "steam", "external_id": null})"}) {
        EXPECT_THAT([text] { LibraryObject::fromJson(*libraryEntryOf(text)); },
                    testing::ThrowsMessage<error_handling::TracedError>(
                        testing::HasSubstr("Invalid LibraryObject doesn't contain grk data.")))
            << text;
        EXPECT_EQ(LibraryObject::fromJson(GameReleaseKey("steam_9"), *libraryEntryOf(text)).gameReleaseKey(),
                  GameReleaseKey("steam_9"));
    }
    // A bad field rejects the entry without quoting it.
    const std::string message = test_support::errorMessageOf([] {
        LibraryObject::fromJson(*libraryEntryOf(R"({"platform_id": "steam", "external_id": "4", "certificate": 7})"));
    });
    EXPECT_THAT(message,
                testing::HasSubstr("LibraryObjectJsonParser reported problem while parsing json for game steam_4"));
    const std::string keyMessage = test_support::errorMessageOf([] {
        LibraryObject::fromJson(
            *libraryEntryOf(R"({"platform_id": 5, "external_id": "4", "certificate": "secret-text"})"));
    });
    EXPECT_THAT(keyMessage, testing::HasSubstr("platform_id"));
    EXPECT_THAT(keyMessage, testing::Not(testing::HasSubstr("secret-text")));
}

TEST(LibraryObjectTest, LibraryRequestsNameTheUserAndTheEncodedRelease)
{
    const http::HttpRequest first = createFetchAllOwnedReleasesRequest(31, fundamentals::nullOpt);
    EXPECT_EQ(first.path.toStdString(), "users/31/releases");
    EXPECT_TRUE(first.query.empty());
    EXPECT_EQ(first.timeout, std::chrono::seconds(60));
    EXPECT_EQ(createFetchAllOwnedReleasesRequest(31, std::string("p2")).query,
              (http::QueryParameters{{"page_token", "p2"}}));
    const http::HttpRequest single = createGetLibraryForGameRequest(GameReleaseKey("steam_a b/c"), 31);
    EXPECT_EQ(single.path.toStdString(), "users/31/platforms/steam/external_releases/a%20b%2Fc");
    EXPECT_EQ(single.timeout, std::chrono::seconds(20));
    EXPECT_TRUE(single.useETagCache);
    EXPECT_EQ(single.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
}

}  // namespace
}  // namespace tolvan::user_library::internals::library
