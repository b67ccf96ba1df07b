#include "content_system/DiffPatchStatus.h"
#include "content_system/DiffPatchRequests.h"

#include "http/HttpRequest.h"
#include "preferences/ConfigurationProvider.h"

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
    EXPECT_THROW(fmt::format("{}", static_cast<DiffPatchStatus>(3)), std::logic_error);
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

}  // namespace
}  // namespace tolvan::content_system
