#include "backend_apis/ExternalAccountsApi.h"

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "http/SynchronousRequest.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace tolvan::backend_apis {
namespace {

using fundamentals::SupportedPlatform;
using test_support::BackendRoutes;

class ExternalAccountsApiTest : public testing::Test {
protected:
    BackendRoutes m_routes{test_support::backendStandIn()};
};

// Compares the whole account with one filled field by field from the routes' default answer. The
// login date is read as seconds since the epoch.
TEST_F(ExternalAccountsApiTest, TheLinkedAccountIsReadWithoutItsAuthenticationData)
{
    test_support::StandInClient client{BackendRoutes::userId};
    fundamentals::AbortSignal abort;
    const LinkedExternalAccount account =
        ExternalAccountsApi(client.sender(), abort).getExternalAccount(SupportedPlatform("steam"));
    LinkedExternalAccount expected;
    expected.userId = BackendRoutes::userId;
    expected.platform = SupportedPlatform("steam");
    expected.externalUserId = BackendRoutes::externalUserId;
    expected.loginDate = LinkedExternalAccount::TimePoint(std::chrono::seconds(1700000000));
    expected.userName = std::string("Ann");
    expected.trusted = true;
    EXPECT_EQ(account, expected);
    const auto sent = m_routes.requestsOf("externalAccount");
    ASSERT_EQ(sent.size(), 1U);
    // The user comes from the client and the platform from the argument; both are segments of the
    // path, and there is no query.
    EXPECT_EQ(sent.front().target, "/users/31/platform_login_sessions/steam");
}

// Every failure names what went wrong; none shows the other platform's tokens the answer carried.
TEST_F(ExternalAccountsApiTest, FailedAnswersThrowWithTheirStatusAndNeverQuoteTheTokens)
{
    // A row with a thrown status expects the status error carrying that number. A row without one
    // expects a different exception, since its HTTP status was fine and only the content was not.
    struct Row {
        int status;
        std::string body;
        fundamentals::Optional<int> thrownStatus;
        std::string message;
    };
    const std::string secret = "other-platform-refresh-secret";
    // The first three rows fail by status, the last three by content: not JSON, external_user_id
    // missing, and a negative login_date. Four of the six bodies contain the secret, both as plain
    // text and inside JSON, so quoting the raw body in either kind of error would be noticed.
    const std::vector<Row> rows = {
        {404, R"({"error": "not_found"})", 404, "code: 404]."},
        {500, R"({"auth_data": ")" + secret + R"("})", 500, "code: 500]."},
        {401, "auth_data=" + secret, 401, "Unexpected status in external accounts response [id: "},
        {200, "auth_data=" + secret, fundamentals::nullOpt,
         "Deserializing external account for platform 'steam' failed, content "},
        {200, R"({"platform": "steam", "login_date": 5, "trusted": false, "auth_data": ")" + secret + R"("})",
         fundamentals::nullOpt, "external_user_id"},
        {200, R"({"platform": "steam", "external_user_id": "1", "login_date": -5, "trusted": false})",
         fundamentals::nullOpt, "login_date"},
    };
    for (const Row& row : rows) {
        const std::string context = std::to_string(row.status) + " " + row.body;
        // A server error holds back later requests of its path in the client that received it.
        test_support::StandInClient client{BackendRoutes::userId};
        fundamentals::AbortSignal abort;
        // Replaces the answer of the row before, so it has to come ahead of the fetch.
        m_routes.answer("externalAccount", row.status, row.body);
        try {
            (void)ExternalAccountsApi(client.sender(), abort).getExternalAccount(SupportedPlatform("steam"));
            ADD_FAILURE() << context << ": nothing thrown";
        } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
            // A row without a thrown status must not end up here. The check is fatal because the
            // expected status is dereferenced below.
            ASSERT_TRUE(row.thrownStatus.hasValue()) << context << ": " << error.what();
            ASSERT_TRUE(error.status().hasValue()) << context;
            EXPECT_EQ(static_cast<int>(*error.status()), *row.thrownStatus) << context;
            EXPECT_THAT(error.what(), testing::HasSubstr(row.message)) << context;
            EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr(secret))) << context;
        } catch (const std::exception& error) {
            // Reached by content failures. A row that expected a status fails here, so the two
            // kinds of error cannot be mixed up unnoticed.
            EXPECT_FALSE(row.thrownStatus.hasValue()) << context << ": " << error.what();
            EXPECT_THAT(error.what(), testing::HasSubstr(row.message)) << context;
            EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr(secret))) << context;
        }
    }
    // Six rows, six hits: a failed fetch is not repeated, not even after a 500.
    EXPECT_EQ(m_routes.hits("externalAccount"), rows.size());
}

// The refusal depends on the platform's name alone and quotes it, as in "Given external platform
// (generic) isn't valid."
TEST_F(ExternalAccountsApiTest, PlatformsOfTheStoreItselfAreRefusedBeforeAnythingIsSent)
{
    test_support::StandInClient client{BackendRoutes::userId};
    fundamentals::AbortSignal abort;
    for (const char* platform : {"qov", "generic", "unknown"}) {
        EXPECT_THAT(
            [&] { (void)ExternalAccountsApi(client.sender(), abort).getExternalAccount(SupportedPlatform(platform)); },
            testing::ThrowsMessage<error_handling::TracedError>(
                testing::HasSubstr(std::string("Given external platform (") + platform + ") isn't valid.")))
            << platform;
    }
    // Counts over all routes, so a request to some other path would be noticed as well.
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(ExternalAccountsApiTest, AnAbortedFetchEndsInAStatusErrorWithoutAStatus)
{
    test_support::StandInClient client{BackendRoutes::userId};
    fundamentals::AbortSignal abort;
    // Signalled before the fetch starts, so the call meets an abort that is already set.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    try {
        (void)ExternalAccountsApi(client.sender(), abort).getExternalAccount(SupportedPlatform("steam"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
        // An aborted fetch throws the same type as a wrong status, but with no number in it. Code
        // that handles this error must check for a status before it reads one; the message says
        // "unknown" in its place.
        EXPECT_FALSE(error.status().hasValue());
        EXPECT_THAT(error.what(), testing::HasSubstr("code: unknown]."));
    }
}

}  // namespace
}  // namespace tolvan::backend_apis
