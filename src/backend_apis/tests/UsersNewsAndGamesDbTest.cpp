#include "backend_apis/BackendEndpoint.h"
#include "backend_apis/GamesDbRequests.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "backend_apis/UsersApi.h"
#include "backend_apis/WebsiteApi.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"

#include <Poco/JSON/Object.h>
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tolvan::backend_apis {
namespace {

using test_support::RecordedRequest;
using test_support::ScriptedResponse;

class UsersNewsAndGamesDbTest : public testing::Test {
protected:
    // Request counts and requests().back() are only meaningful when nothing recorded by an earlier
    // test is left.
    UsersNewsAndGamesDbTest() { test_support::backendStandIn().clearRequests(); }
    // Handlers of this suite would otherwise answer the shared routes of later tests.
    ~UsersNewsAndGamesDbTest() override { test_support::backendStandIn().offPrefix(propertiesPrefix()); }

    static std::string propertiesPrefix()
    {
        // The client id goes through pathSegment so that the prefix is escaped like a path
        // segment; the 31 must match the user id given to m_client.
        return "/users/31/clients/" +
               http_request::pathSegment(fundamentals::constants::environment::tolvanClientClientId()) + "/properties/";
    }

    test_support::StandInClient m_client{31};
    fundamentals::AbortSignal m_abort;
};

// The limit of 3 falls in the middle of the second page: ids 1 and 2 come first, 3 completes the
// list, 4 is dropped, and the page named "three" must not be asked for.
TEST_F(UsersNewsAndGamesDbTest, NewsStopsPagingOnceTheLimitIsReached)
{
    test_support::backendStandIn().on("/api/news", [](const RecordedRequest& request) {
        // The page token in the query selects the page; a request without a token gets the first
        // one.
        const bool second = request.query.find("page_token=two") != std::string::npos;
        const bool third = request.query.find("page_token=three") != std::string::npos;
        if (third) {
            return ScriptedResponse::json(200, R"({"items": [{"id": 5}]})");
        }
        return second ? ScriptedResponse::json(200, R"({"items": [{"id": 3}, {"id": 4}], "next_page_token": "three"})")
                      : ScriptedResponse::json(200, R"({"items": [{"id": 1}, {"id": 2}], "next_page_token": "two"})");
    });
    WebsiteApi website(m_abort, m_client.sender());
    const Poco::JSON::Array news = website.news(fundamentals::language::Language("en-US"), 3);
    ASSERT_EQ(news.size(), 3U);
    // Index 2 is the first item of the second page, which shows that pages are appended in the
    // order received.
    EXPECT_EQ(news.getObject(2)->getValue<int>("id"), 3);
    const auto sent = test_support::backendStandIn().requestsTo("/api/news");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].query, "language_code=en-US&limit=3");

    test_support::backendStandIn().clearRequests();
    // A limit of 0 is not "nothing" and not "no limit": one item comes back, from a single
    // request, although the page holds two.
    EXPECT_EQ(website.news(fundamentals::language::Language("en-US"), 0).size(), 1U);
    EXPECT_EQ(test_support::backendStandIn().hits("/api/news"), 1U);
}

TEST_F(UsersNewsAndGamesDbTest, UserPropertiesTreatOnlyTheirOwnSuccessCodesAsSuccess)
{
    const std::string prefix = propertiesPrefix();
    // Handlers outlive the test on the shared stand-in, so they own what they read.
    struct Answer {
        // Guards status and body as a pair, since answerWith changes them while the handler may
        // read them for an answer.
        std::mutex mutex;
        int status = 404;
        std::string body;
    };
    const auto answer = std::make_shared<Answer>();
    // Capturing the pointer by reference is enough here because this lambda ends with the test;
    // the handler below copies the shared pointer instead.
    const auto answerWith = [&answer](int status, std::string body) {
        const std::lock_guard lock(answer->mutex);
        answer->status = status;
        answer->body = std::move(body);
    };
    test_support::backendStandIn().onPrefix(prefix, [answer](const RecordedRequest& request) {
        const std::lock_guard lock(answer->mutex);
        // Storing gets the bare status with an empty body; every other method gets the scripted
        // body too.
        if (request.method == "POST") {
            return ScriptedResponse::text(answer->status, "");
        }
        return ScriptedResponse::json(answer->status, answer->body);
    });
    UsersApi users(m_client.sender(), m_abort);
    // A 404 means "no such property" and gives an empty result; the unparsable body shows that it
    // is not read as JSON in that case.
    answerWith(404, "not even JSON");
    EXPECT_FALSE(users.property("seen tour").hasValue());
    // The space in the name must arrive as %20 within one path segment.
    EXPECT_EQ(test_support::backendStandIn().requests().back().path, prefix + "seen%20tour");

    answerWith(200, R"({"value": "yes"})");
    EXPECT_EQ(users.property("seenTour"), fundamentals::Optional<std::string>("yes"));
    // The status is a success but the value is a number, not a string, so the call throws, quoting
    // the raw body. The 200 set here also stays in force for the storing attempt that follows.
    answerWith(200, R"({"value": 5})");
    EXPECT_THAT([&users] { users.property("seenTour"); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                    R"(Failed to retrieve the value of property 'seenTour' for user 31: {"value": 5})")));

    // Storing succeeds only with 204.
    EXPECT_THAT([&users] { users.setProperty("seenTour", "no"); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Storing property 'seenTour' value 'no' for user 31 failed with code 200: ")));
    answerWith(204, "");
    users.setProperty("seenTour", "no");
    const auto stored = test_support::backendStandIn().requests().back();
    EXPECT_EQ(stored.method, "POST");
    EXPECT_EQ(stored.body, R"({"value":"no"})");
    EXPECT_EQ(stored.header("Content-Type"), "application/json");
}

TEST_F(UsersNewsAndGamesDbTest, GamesDbRequestsCarryJsonHeadersAndACertificateOnlyWhenGiven)
{
    // The key splits at the underscore into the platform "steam" and the release "a b/c". The
    // slash belongs to the release, so it must become %2F or it would add a path level.
    const fundamentals::GameReleaseKey key("steam_a b/c");
    const http::HttpRequest plain = createGetGamesDbForReleaseRequest(key, fundamentals::nullOpt);
    EXPECT_EQ(plain.path.toStdString(), "platforms/steam/external_releases/a%20b%2Fc");
    EXPECT_EQ(plain.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_FALSE(plain.headers.firstValue("X-QOV-Library-Cert").has_value());
    EXPECT_TRUE(plain.headers.firstValue("Accept").has_value());
    EXPECT_TRUE(plain.headers.firstValue("Content-Type").has_value());
    EXPECT_TRUE(plain.query.empty());
    EXPECT_TRUE(plain.useETagCache);
    EXPECT_EQ(plain.timeout, std::chrono::seconds(20));

    // Giving a certificate changes two things at once: the certificate header appears and the
    // request switches from no authentication to the authorization header.
    const http::HttpRequest certified =
        createGetGamesDbForReleaseRequest(games_db_data::ReleaseId("r1"), std::string("certificate"));
    EXPECT_EQ(certified.path.toStdString(), "releases/r1");
    EXPECT_EQ(certified.headers.firstValue("X-QOV-Library-Cert"), "certificate");
    EXPECT_EQ(certified.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);

    EXPECT_EQ(createGetGamesDbForGameRequest(games_db_data::GameId("g 1")).path.toStdString(), "games/g%201");
    const http::HttpRequest search = createGetGameIdsRequest("Mass Effect: 2");
    // The query value is already percent-encoded inside the request object: each space is %20 and
    // the colon %3A.
    EXPECT_EQ(search.query, (http::QueryParameters{{"title", "Mass%20Effect%3A%202"}}));
    EXPECT_EQ(search.timeout, std::chrono::seconds(5));
    const http::HttpRequest updated =
        createGetUpdatedReleasesRequest(std::chrono::sys_seconds(std::chrono::seconds(1700000000)), std::string("p2"));
    // The time point is sent as whole seconds since the Unix epoch, next to the page token.
    EXPECT_EQ(updated.query, (http::QueryParameters{{"page_token", "p2"}, {"updated_since", "1700000000"}}));
    EXPECT_FALSE(updated.useETagCache);
    EXPECT_EQ(recentlyPopularRequest().query, (http::QueryParameters{{"released", "true"}}));
}

TEST_F(UsersNewsAndGamesDbTest, CertificatesAreKeptPerUserAndReleaseAndNeverLoggedInClear)
{
    // The storage is a single process-wide instance, so the clearing at the end also keeps this
    // certificate from reaching later tests.
    LibraryCertificateStorage& storage = LibraryCertificateStorage::Instance();
    const fundamentals::GameReleaseKey key("qov_1207658924");
    // Capturing has to start before setCertificate, whose log message is examined below.
    service_library::LogCapture log;
    const std::string certificate = "BEGIN-certificate-text-that-is-secret-END";
    storage.setCertificate(9, key, certificate);
    EXPECT_EQ(storage.certificate(9, key), fundamentals::Optional<std::string>(certificate));
    // Both parts of the lookup count: another release of the same user and the same release of
    // another user find nothing.
    EXPECT_FALSE(storage.certificate(9, fundamentals::GameReleaseKey("qov_1")).hasValue());
    EXPECT_FALSE(storage.certificate(10, key).hasValue());
    EXPECT_FALSE(log.contains(certificate));
    EXPECT_TRUE(log.contains("Setting library certificate for user '9' and game 'qov_1207658924': "));
    storage.clearAllCertficates();
    EXPECT_FALSE(storage.certificate(9, key).hasValue());
}

}  // namespace
}  // namespace tolvan::backend_apis
