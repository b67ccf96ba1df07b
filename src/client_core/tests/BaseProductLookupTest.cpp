#include "client_core/BaseProductLookup.h"
#include "file_system/Path.h"
#include "fundamentals/StdChronoClock.h"
#include "http/AuthenticationTokens.h"
#include "http/PlatformSetup.h"
#include "http/internals/AuthenticatedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendStandIn.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "json/Object.h"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::test_support::HttpsStandIn;
using tolvan::website_data_legacy::ProductDetails;

// Given both to the client and to the signed-in sender below, so the header test can expect
// exactly "Bearer base-lookup-access-token".
constexpr const char* baseLookupToken = "base-lookup-access-token";

// The client's own authenticated HTTP client over real TLS, sending each request where it names.
class BaseLookupSender : public tolvan::http::RequestSender {
public:
    // Holds a reference only: the client has to outlive this sender, and the fixture's member
    // order sees to that.
    explicit BaseLookupSender(tolvan::http::internals::AuthenticatedHttpClient& client) : m_client(client) {}
    void sendRequest(tolvan::http::HttpRequest& request,
                     std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        m_client.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, tolvan::http::HttpRequest& request,
                          std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        m_client.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, tolvan::http::HttpRequest& request,
                       std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        m_client.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_client.abortAllRequests(); }
    bool hasAbortedAllRequests() const override { return m_client.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(tolvan::http::ExtraHeadersProvider provider) override
    {
        m_client.addExtraHeadersProvider(provider);
    }

private:
    tolvan::http::internals::AuthenticatedHttpClient& m_client;
};

// The API host is 127.0.9.1, which serves nothing: a link of its games API must name the base game
// without a request. The files host is a stand-in at its own port (a configured host keeps it);
// 127.0.0.2 on the https port is a host of no configuration.
class BaseProductLookupTest : public testing::Test {
protected:
    BaseProductLookupTest()
    {
        tolvan::http::loadSslCertificates(tolvan::file_system::Path(HttpsStandIn::caCertificateFile()));
        const std::string remote = R"({"end_points": {"qov-api": "127.0.9.1", "files": ")" + trusted.host() + R"("}})";
        tolvan::preferences::ConfigurationProvider::initialize(
            tolvan::json::Object(*Poco::JSON::Parser().parse(remote).extract<Poco::JSON::Object::Ptr>()),
            tolvan::preferences::EndpointOverrides::Disabled);
        client.setAsAuthenticated(tolvan::http::AuthenticationTokens(
            baseLookupToken, "refresh", 7, std::chrono::hours(1), tolvan::fundamentals::nullOpt,
            tolvan::http::AuthenticationTokens::Status::Success));
    }
    ~BaseProductLookupTest() override
    {
        foreign.reset();
        // Still -1 when the test never called openForeignHost(), or when the lock file could not
        // be opened.
        if (m_portLock >= 0) {
            ::close(m_portLock);
        }
        tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
    }

    static ProductDetails content(const std::string& links)
    {
        // The links are raw JSON text and are set without being parsed here, so a malformed text
        // would only show once the look-up reads it. The ID "9" is the one the expected log lines
        // name.
        ProductDetails details(ProductId("9"), english, std::chrono::system_clock::now());
        details.links = links;
        return details;
    }

    base_product::BaseProduct lookUp(const std::string& requiredGames)
    {
        // The list is pasted in unescaped, so it must be JSON text itself: "[]" gives {"self":
        // {...}, "requiresGames": []}.
        return base_product::baseProductOfContent(
            sender, tolvan::fundamentals::AbortSignal::nonAbortable_,
            content(R"({"self": {"href": "https://127.0.9.1/v1/games/9"}, "requiresGames": )" + requiredGames + "}"),
            english);
    }

    // The stand-ins share their port among processes, so another test process serving
    // 127.0.0.2:443 at the same time could take this one's requests: each holds the port under a
    // lock that every process sees, and waits for it.
    void openForeignHost()
    {
        const auto lockFile = std::filesystem::temp_directory_path() / "tolvan-tests-127.0.0.2-443.lock";
        // The lock belongs to the open file and not to the file's existence, so the file can stay
        // behind afterwards. O_CLOEXEC keeps a program started from here from inheriting the
        // descriptor, which would hold the lock after this process closed its own.
        m_portLock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // A failed ASSERT leaves only this function, not the test: the caller goes on and finds
        // foreign null.
        ASSERT_GE(m_portLock, 0) << lockFile;
        int locked = -1;
        do {
            // Blocks until the other holder lets go; a signal can end the wait early with EINTR,
            // in which case it starts again.
            locked = ::flock(m_portLock, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        ASSERT_EQ(locked, 0);
        try {
            // Port 443 may need rights the test process lacks, or be taken by another program. The
            // exception then becomes a null pointer, which the test turns into a skip.
            foreign = std::make_unique<HttpsStandIn>(HttpsStandIn::Options{"127.0.0.2", 443, false});
        } catch (const std::exception&) {
            foreign.reset();
        }
    }

    static inline const tolvan::fundamentals::language::Language english{"en-US"};
    HttpsStandIn trusted{HttpsStandIn::Options{"127.0.0.3", 0, false}};
    // Null until openForeignHost() has bound the port; tests must check it before use.
    std::unique_ptr<HttpsStandIn> foreign;
    int m_portLock = -1;
    // Declared before the senders, which reach it by reference: members are destroyed in reverse
    // order, so it goes after them. The last argument answers with default tokens and sends
    // nothing itself.
    tolvan::http::internals::AuthenticatedHttpClient client{
        "base-lookup-client",
        "base-lookup-secret",
        tolvan::fundamentals::stdChronoClock,
        std::string("TolvanTest/1.0"),
        2,
        tolvan::fundamentals::nullOpt,
        tolvan::fundamentals::PauseSignal::nonPauseable_,
        tolvan::fundamentals::nullOpt,
        2,
        std::make_shared<tolvan::test_support::SilentAuthenticationListener>(),
        [](tolvan::http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
           const tolvan::fundamentals::Optional<std::string>&) { return tolvan::http::AuthenticationTokens(); }};
    BaseLookupSender plain{client};
    tolvan::test_support::PlainAuthenticatedSender sender{
        plain, tolvan::test_support::PlainAuthenticatedSender::SignedIn{7, baseLookupToken}};
};

TEST_F(BaseProductLookupTest, ALinkOfTheGamesApiNamesTheBaseGameWithoutARequest)
{
    const tolvan::service_library::LogCapture capture;
    // The empty href is passed over and the second link decides: its path ends in 42, so the ID is
    // 42 and no details are fetched.
    const auto result = lookUp(R"([{"href": ""}, {"href": "https://127.0.9.1/v1/games/42"}])");
    EXPECT_EQ(result.first.valueOr(ProductId("0")), ProductId("42"));
    EXPECT_FALSE(result.second);
    EXPECT_TRUE(trusted.requests().empty());
    // The games path on another host names nothing: that link is fetched.
    const auto lookAlike = lookUp(R"([{"href": "https://127.0.0.3/v1/games/42"}])");
    EXPECT_FALSE(lookAlike.first);
    EXPECT_EQ(trusted.requests().size(), 1u);
}

TEST_F(BaseProductLookupTest, AForeignHostIsAskedWithoutTheTokenAndItsRefusalIsLogged)
{
    openForeignHost();
    if (!foreign) {
        GTEST_SKIP() << "The https port of 127.0.0.2 cannot be bound here.";
    }
    const tolvan::service_library::LogCapture capture;
    const auto result = lookUp(R"([{"href": "https://127.0.0.2:8443/v1/products/1?expand=x"}])");
    EXPECT_FALSE(result.first);
    EXPECT_FALSE(result.second);
    // No answer is scripted for this path, so the look-up meets a 404, names the product whose
    // details were being read, and logs it once.
    EXPECT_EQ(capture.count("Failed fetching base product details for '9': error code '404'"), 1u);
    const auto requests = foreign->requests();
    // Stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/v1/products/1");
    EXPECT_EQ(requests.front().query, "expand=x");
    for (const auto& request : requests) {
        // The message is only evaluated when the expectation fails, that is when the header
        // exists, so the dereference never meets an empty value.
        EXPECT_FALSE(request.header("Authorization")) << *request.header("Authorization");
    }
}

// Requests that the client's stop refuses are no failure of the store's: Info lines say what is
// left undone, no Error line is made and nothing is found.
TEST_F(BaseProductLookupTest, FetchesTheStopRefusesFindNothingWithoutAnError)
{
    // Has to come before the look-ups: the refusal lasts, so both fetches below meet it.
    sender.abortAllRequests();
    const tolvan::service_library::LogCapture capture;
    const auto linked = lookUp(R"([{"href": "https://127.0.0.3/v1/base/1"}])");
    EXPECT_FALSE(linked.first);
    EXPECT_FALSE(linked.second);
    EXPECT_TRUE(capture.contains("The base product details of '9' are not fetched: the client stops (error code "
                                 "'none')."));
    // Details without a link of their own are fetched first.
    const auto unlinked = base_product::baseProductOfContent(sender, tolvan::fundamentals::AbortSignal::nonAbortable_,
                                                             content("{}"), english);
    EXPECT_FALSE(unlinked.first);
    EXPECT_FALSE(unlinked.second);
    EXPECT_TRUE(capture.contains("The product details of 9 are not fetched: the client stops ("));
    EXPECT_TRUE(capture.contains(
        "The DLC product details of '9' are not fetched for its base product ID: the client stops (no details came)."));
    // Comparing the lines themselves, rather than a count, prints the unexpected ones when this
    // fails.
    EXPECT_EQ(tolvan::test_support::linesAt(capture, tolvan::service_library::Logger::PriorityError),
              std::vector<std::string>{});
    // The refusal happens before anything is sent, so even the configured host sees no request.
    EXPECT_TRUE(trusted.requests().empty());
}

TEST_F(BaseProductLookupTest, AConfiguredHostIsAskedAtItsOwnPortWithTheToken)
{
    // Scripted before the look-up, as an unscripted path would not give a record. The link is no
    // games link, so the game comes back as fetched details in second while first stays empty.
    trusted.on("/v1/base/1", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(
            200, R"({"id": 1, "title": "Base Game", "game_type": "game", "links": {}, "images": {}})");
    });
    const auto result = lookUp(R"([{"href": "https://127.0.0.3/v1/base/1"}])");
    EXPECT_FALSE(result.first);
    ASSERT_TRUE(result.second);
    EXPECT_EQ(result.second->title.valueOr(""), "Base Game");
    const auto requests = trusted.requestsTo("/v1/base/1");
    ASSERT_EQ(requests.size(), 1u);
    // A missing header becomes an empty string and fails the comparison instead of throwing.
    EXPECT_EQ(requests.front().header("Authorization").value_or(""), std::string("Bearer ") + baseLookupToken);
}

TEST_F(BaseProductLookupTest, AnEmptyListFindsNothingQuietlyAndMissingRequirementsAreAnError)
{
    const tolvan::service_library::LogCapture capture;
    // An empty list is a valid answer, "no base game", and differs from a list that is absent,
    // which throws below.
    const auto result = lookUp("[]");
    EXPECT_FALSE(result.first);
    EXPECT_FALSE(result.second);
    EXPECT_EQ(capture.count("Failed"), 0u);
    // Here the links do have a self entry but no requiresGames, which is an error; the bare "{}"
    // of the stop test leads to a fetch of the details first.
    EXPECT_THROW(base_product::baseProductOfContent(sender, tolvan::fundamentals::AbortSignal::nonAbortable_,
                                                    content(R"({"self": {}})"), english),
                 std::exception);
    // An entry that is a number instead of a link object throws too; it is not skipped like an
    // empty href.
    EXPECT_THROW(lookUp(R"([7])"), std::exception);
}

}  // namespace
}  // namespace TolvanClient
