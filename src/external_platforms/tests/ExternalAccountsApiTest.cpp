#include "external_platforms/ExternalAccountsApi.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::FriendInfo;
using fundamentals::SupportedPlatform;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

constexpr std::uint64_t apiTestUser = 31;
const std::string apiTestAccountBody =
    R"({"platform":"steam","external_user_id":"9","login_date":1700000000,"username":"A","trusted":true,)"
    R"("auth_data":"tok-secret-31"})";

// The backend's external-accounts paths of user 31 on the stand-in, each answering what the test
// scripts (200 "{}" until then) and recording what it was sent.
class ExternalAccountsApiTest : public testing::Test {
protected:
    ExternalAccountsApiTest()
    {
        for (const std::string path :
             {"/users/31/platform_login_sessions", "/users/31/platform_login_sessions/steam",
              "/users/31/platform_login_sessions/epic", "/users/31/platforms/steam/external_friends",
              "/users/31/platforms/epic/access_token"}) {
            m_paths.push_back(path);
            test_support::backendStandIn().on(path, [this, path](const RecordedRequest& request) {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                const auto scripted = m_answers.find(path);
                return scripted == m_answers.end() ? ScriptedResponse::json(200, "{}") : scripted->second;
            });
        }
    }
    ~ExternalAccountsApiTest() override
    {
        for (const auto& path : m_paths) {
            test_support::backendStandIn().off(path);
        }
    }

    void answer(const std::string& path, int status, const std::string& body)
    {
        const std::lock_guard lock(m_mutex);
        m_answers.insert_or_assign(path, ScriptedResponse::json(status, body));
    }
    std::vector<RecordedRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    ExternalAccountsApi api() { return ExternalAccountsApi(m_client.sender(), m_abort); }

    test_support::StandInClient m_client{apiTestUser};
    fundamentals::AbortSignal m_abort;
    service_library::LogCapture m_log;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::map<std::string, ScriptedResponse> m_answers;
    std::vector<RecordedRequest> m_requests;
};

TEST_F(ExternalAccountsApiTest, EveryOperationSendsItsMethodPathAndBody)
{
    const ExternalAccount account(apiTestUser, ExternalUserId(SupportedPlatform("steam"), "9"),
                                  ExternalAccount::LoginDate(std::chrono::seconds(1700000000)), std::string("A"),
                                  fundamentals::nullOpt, ExternalAccount::TrustedAccount(true));
    auto client = api();
    client.joinExternalAccount(account);
    client.updateExternalUsername(SupportedPlatform("steam"), "B \"b\"");
    client.sendExternalFriends(SupportedPlatform("steam"), {});
    client.sendExternalFriends(SupportedPlatform("steam"),
                               {FriendInfo{ExternalUserId(SupportedPlatform("steam"), "1"), "one", {}, {}},
                                FriendInfo{ExternalUserId(SupportedPlatform("steam"), "2"), "two", {}, {}}});
    client.deleteExternalAccounts(SupportedPlatform("steam"));
    const auto sent = requests();
    struct Row {
        const char* method;
        const char* path;
        std::string body;
        const char* contentType;
    };
    const std::vector<Row> rows = {
        {"PUT", "/users/31/platform_login_sessions/steam", ExternalAccount::toBackendPayload(account),
         "application/json"},
        {"POST", "/users/31/platform_login_sessions/steam", R"({"username":"B \"b\""})", "application/json"},
        {"POST", "/users/31/platforms/steam/external_friends", "[]", nullptr},
        {"POST", "/users/31/platforms/steam/external_friends", R"([{"external_user_id":"1"},{"external_user_id":"2"}])",
         nullptr},
        {"DELETE", "/users/31/platform_login_sessions/steam", "", nullptr},
    };
    ASSERT_EQ(sent.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sent[index].method, rows[index].method);
        EXPECT_EQ(sent[index].target, rows[index].path);
        EXPECT_EQ(sent[index].body, rows[index].body);
        if (rows[index].contentType != nullptr) {
            EXPECT_EQ(sent[index].header("Content-Type"), std::optional<std::string>(rows[index].contentType));
        }
    }
    // The friends' request sets no content type of its own; every request is authenticated.
    const auto friends = internals::requests::sendExternalFriendsRequest(31, SupportedPlatform("steam"), {});
    EXPECT_FALSE(friends.headers.firstValue("Content-Type").has_value());
    for (const auto& request :
         {friends, internals::requests::getExternalAccountsRequest(31),
          internals::requests::deleteExternalAccountsRequest(31, SupportedPlatform("steam")),
          internals::requests::refreshAuthDataForExternalAccountRequest(31, SupportedPlatform("epic"))}) {
        EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
        EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
        EXPECT_EQ(request.type(), http::HttpRequest::Type::Normal);
    }
}

TEST_F(ExternalAccountsApiTest, LinkedAccountsAreReadWithTheirAuthDataWhichNoErrorQuotes)
{
    answer("/users/31/platform_login_sessions", 200, "{\"items\":[" + apiTestAccountBody + "]}");
    answer("/users/31/platform_login_sessions/steam", 200, apiTestAccountBody);
    auto client = api();
    const auto accounts = client.getExternalAccounts();
    ASSERT_EQ(accounts.size(), 1U);
    EXPECT_EQ(fmt::format("{}", accounts[0].externalUserId()), "u/steam_9");
    EXPECT_EQ(accounts[0].userName(), fundamentals::Optional<std::string>("A"));
    ASSERT_TRUE(accounts[0].authData().hasValue());
    EXPECT_EQ(accounts[0].authData()->value(), "tok-secret-31");
    EXPECT_TRUE(accounts[0].isTrusted());
    EXPECT_EQ(client.getExternalAccount(SupportedPlatform("steam")), accounts[0]);

    answer("/users/31/platform_login_sessions", 200, R"({"items":[]})");
    EXPECT_TRUE(client.getExternalAccounts().empty());

    struct Row {
        int status;
        std::string body;
        std::string message;
    };
    const std::vector<Row> rows = {
        {200, "not json", "Deserializing external accounts failed, content not json."},
        {500, apiTestAccountBody, "code: 500]."},
        {200, "auth_data=tok-secret-31", "Deserializing external accounts failed, content "},
        {200, R"({"items":[{"platform":"steam","auth_data":"tok-secret-31"}]})", "external_user_id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // A server error holds back later requests of its path in the client that received it.
        test_support::StandInClient fresh{apiTestUser};
        answer("/users/31/platform_login_sessions", row.status, row.body);
        try {
            (void)ExternalAccountsApi(fresh.sender(), m_abort).getExternalAccounts();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(row.message));
            EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("tok-secret-31")));
        }
    }
    answer("/users/31/platform_login_sessions", 200, R"({"other":[]})");
    EXPECT_THROW((void)client.getExternalAccounts(), Poco::NullPointerException);
    for (const auto& line : m_log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("tok-secret-31")));
    }
}

TEST_F(ExternalAccountsApiTest, StatusesOutsideTheAcceptedOnesThrowWithTheirCode)
{
    auto client = api();
    answer("/users/31/platform_login_sessions/steam", 404, R"({"error":"not_found"})");
    client.deleteExternalAccounts(SupportedPlatform("steam"));
    EXPECT_EQ(m_log.count("treated as success (HTTP 404)."), 1U);
    EXPECT_TRUE(m_log.contains("External accounts response ["));

    struct Row {
        std::function<void(ExternalAccountsApi&)> call;
        int status;
    };
    const std::vector<Row> rows = {
        {[](ExternalAccountsApi& api) { api.deleteExternalAccounts(SupportedPlatform("steam")); }, 500},
        {[](ExternalAccountsApi& api) { (void)api.getExternalAccount(SupportedPlatform("steam")); }, 404},
        {[](ExternalAccountsApi& api) {
             api.joinExternalAccount(ExternalAccount(apiTestUser, ExternalUserId(SupportedPlatform("steam"), "9")));
         },
         409},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        test_support::StandInClient fresh{apiTestUser};
        ExternalAccountsApi freshApi(fresh.sender(), m_abort);
        answer("/users/31/platform_login_sessions/steam", row.status, R"({"auth_data":"tok-secret-31"})");
        try {
            row.call(freshApi);
            ADD_FAILURE() << "nothing thrown";
        } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
            ASSERT_TRUE(error.status().hasValue());
            EXPECT_EQ(static_cast<int>(*error.status()), row.status);
            EXPECT_THAT(error.what(), testing::HasSubstr("code: " + std::to_string(row.status) + "]."));
            EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("tok-secret-31")));
        }
    }
}

TEST_F(ExternalAccountsApiTest, PlatformsThatAreNoOtherStoreAreRefusedBeforeAnythingIsSent)
{
    auto client = api();
    for (const char* platform : {"generic", "qov", "unknown"}) {
        SCOPED_TRACE(platform);
        const std::string text = std::string("Given external platform (") + platform + ") isn't valid.";
        const SupportedPlatform bad(platform);
        const auto refused = testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(text));
        EXPECT_THAT([&] { client.deleteExternalAccounts(bad); }, refused);
        EXPECT_THAT([&] { (void)client.getExternalAccount(bad); }, refused);
        EXPECT_THAT([&] { client.sendExternalFriends(bad, {}); }, refused);
        EXPECT_THAT([&] { client.updateExternalUsername(bad, "x"); }, refused);
        EXPECT_THAT([&] { (void)client.refreshAuthData(bad); }, refused);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(ExternalAccountsApiTest, TheAccessTokenIsReturnedUnreadAndAnAbortEndsWithoutAStatus)
{
    answer("/users/31/platforms/epic/access_token", 200, R"({"access_token":"tok-secret-31"})");
    auto client = api();
    EXPECT_EQ(client.refreshAuthData(SupportedPlatform("epic")), R"({"access_token":"tok-secret-31"})");
    ASSERT_EQ(requests().size(), 1U);
    EXPECT_EQ(requests()[0].method, "GET");
    for (const auto& line : m_log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("tok-secret-31")));
    }
    EXPECT_EQ(internals::requests::refreshAuthDataForExternalAccountRequest(31, SupportedPlatform("epic")).timeout,
              std::chrono::seconds(30));
    EXPECT_EQ(internals::requests::getExternalAccountsRequest(31).timeout, std::chrono::seconds(10));

    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    try {
        (void)client.refreshAuthData(SupportedPlatform("epic"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
        EXPECT_FALSE(error.status().hasValue());
        EXPECT_THAT(error.what(), testing::HasSubstr("code: unknown]."));
    }
}

TEST_F(ExternalAccountsApiTest, TheTrustedLoginAddressCarriesBothUrisUnencodedErrorFirst)
{
    const std::string host = preferences::ConfigurationProvider::instance().externalAccountsHost(false);
    EXPECT_EQ(internals::requests::initTrustedAuthenticationRequestUri(42, SupportedPlatform("epic"),
                                                                       "https://s.invalid/", "https://e.invalid/"),
              "https://" + host +
                  "/users/42/platform_login_sessions/epic/init?error_uri=https://e.invalid/"
                  "&success_uri=https://s.invalid/");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(isBackendAuthenticationPlatform(SupportedPlatform("epic")));
    EXPECT_FALSE(isBackendAuthenticationPlatform(SupportedPlatform("steam")));
}

}  // namespace
}  // namespace tolvan::external_platforms
