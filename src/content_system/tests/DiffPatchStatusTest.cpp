#include "content_system/DiffPatchStatus.h"
#include "content_system/ContentSystemApi.h"
#include "content_system/DiffPatchRequests.h"

#include "fundamentals/AbortSignal.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/PlainAuthenticatedSender.h"

#include "CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::content_system {
namespace {

TEST(DiffPatchStatusTest, TextsAndFormats)
{
    EXPECT_EQ(toDiffPatchStatus("absent"), DiffPatchStatus::Absent);
    EXPECT_EQ(toDiffPatchStatus("generating"), DiffPatchStatus::Generating);
    EXPECT_EQ(toDiffPatchStatus("ready"), DiffPatchStatus::Ready);
    for (const char* refused : {"Ready", "", "ready ", "unknown"}) {
        try {
            toDiffPatchStatus(refused);
            ADD_FAILURE() << "accepted '" << refused << "'";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), std::string("Unrecognized DiffPatchStatus value: ") + refused);
        }
    }

    EXPECT_EQ(fmt::format("{}", DiffPatchStatus::Ready), "ready");
    EXPECT_EQ(fmt::format("{:n}", DiffPatchStatus::Ready), "ready");
    EXPECT_EQ(fmt::format("{:r}", DiffPatchStatus::Ready), "2");
    EXPECT_EQ(fmt::format("{:f}", DiffPatchStatus::Ready), "2 (ready)");
    std::ostringstream text;
    text << DiffPatchStatus::Generating;
    EXPECT_EQ(text.str(), "generating");
    EXPECT_THROW(static_cast<void>(fmt::format("{}", static_cast<DiffPatchStatus>(3))), std::logic_error);
}

TEST(DiffPatchStatusTest, RequestsOfPatchAndStatus)
{
    const std::string host = preferences::ConfigurationProvider::instance().contentSystemHost(false);

    const http::HttpRequest manifest =
        diffPatchManifestRequest(fundamentals::ProductId("1207"), 5, 18446744073709551615ULL);
    EXPECT_EQ(manifest.method, http::HttpMethod::Get);
    EXPECT_EQ(manifest.version, http::HttpVersion::Http1_1);
    EXPECT_EQ(manifest.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(manifest.endpoint.host, host);
    EXPECT_EQ(manifest.endpoint.port, std::optional<std::uint16_t>(443));
    EXPECT_EQ(manifest.path.toStdString(), "products/1207/patches");
    EXPECT_EQ(manifest.query, (http::QueryParameters{
                                  {"from_build_id", "5"}, {"to_build_id", "18446744073709551615"}, {"_version", "4"}}));
    EXPECT_EQ(manifest.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(manifest.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(manifest.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(manifest.timeout, std::chrono::seconds(20));
    EXPECT_TRUE(manifest.useETagCache);

    const fundamentals::QovGameReleaseKey key(fundamentals::GameReleaseKey(fundamentals::ProductId("1207")));
    const http::HttpRequest status = diffPatchStatusRequest(key, 7, 9);
    EXPECT_EQ(status.path.toStdString(), "products/1207/patch_status");
    EXPECT_EQ(status.endpoint, manifest.endpoint);
    EXPECT_EQ(status.query, (http::QueryParameters{{"from_build_id", "7"}, {"to_build_id", "9"}}));
    EXPECT_EQ(status.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(status.timeout, std::chrono::seconds(10));
    EXPECT_EQ(status.priority, http::HttpRequest::Priority::High);
    EXPECT_TRUE(status.useETagCache);
}

class DiffPatchStatusFetchTest : public ::testing::Test {
protected:
    DiffPatchStatus answeredStatus(int status, const std::string& body)
    {
        cdn.contentService().on(statusPath, [status, body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(status, body);
        });
        ContentSystemApi api(sender, abort);
        return api.diffPatchStatus(key, 5, 8);
    }

    test_support::LocalCdn cdn;
    testing_support::CdnTestSender cdnSender{cdn};
    test_support::PlainAuthenticatedSender sender{cdnSender};
    fundamentals::AbortSignal abort;
    const fundamentals::QovGameReleaseKey key{fundamentals::GameReleaseKey(fundamentals::ProductId("1207"))};
    const std::string statusPath = "/products/1207/patch_status";
};

TEST_F(DiffPatchStatusFetchTest, ReadsTheStatusOfTheAnswer)
{
    service_library::LogCapture logs;
    EXPECT_EQ(answeredStatus(200, R"({"status": "generating"})"), DiffPatchStatus::Generating);
    EXPECT_TRUE(logs.contains("Requesting diff patch status of product '" + key.get_value().str() +
                              "', from build 5 to build 8."));
    const auto requests = cdn.contentService().requestsTo(statusPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "from_build_id=5&to_build_id=8");
    EXPECT_EQ(answeredStatus(200, R"({"status": "ready"})"), DiffPatchStatus::Ready);
}

TEST_F(DiffPatchStatusFetchTest, RefusedAnswers)
{
    EXPECT_THROW(answeredStatus(200, R"({"status": "Ready"})"), std::logic_error);
    EXPECT_THROW(answeredStatus(200, R"({"state": "ready"})"), http::ResponseFetcherError);
    try {
        answeredStatus(200, "[1]");
        ADD_FAILURE() << "an answer that is no object was read";
    } catch (const http::ResponseFetcherError& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to parse diff patch status response as JSON object: '[1]'"),
                  std::string::npos)
            << error.what();
    }
    const std::size_t before = cdn.contentService().requestsTo(statusPath).size();
    EXPECT_THROW(answeredStatus(500, ""), http::ResponseFetcherError);
    EXPECT_EQ(cdn.contentService().requestsTo(statusPath).size(), before + 1) << "asked once, never again";
}

}  // namespace
}  // namespace tolvan::content_system
