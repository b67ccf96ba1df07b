#include "problem_reports/RecordingProblemReportTransport.h"
#include "updater_metadata/MetadataRetrieval.h"
#include "updater_metadata/UpdateFailureReason.h"
#include "updater_metadata/UpdaterConstants.h"
#include "updater_metadata/UpdaterEnumerations.h"
#include "updater_metadata/internals/LaunchingUpdaterFailedReport.h"

#include "fundamentals/StdChronoClock.h"
#include "http/internals/ThreadedHttpClient.h"
#include "http/tests/HttpTestSupport.h"
#include "security/RsaKeys.h"
#include "service_library/ApplicationEnvironment.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::updater_metadata {
namespace {

using fundamentals::ReturnCode;

TEST(UpdaterMetadataTest, EnumerationsHaveTheirNames)
{
    EXPECT_EQ(fmt::format("{}", UpdateStrategy::BackgroundPrefetch), "BackgroundPrefetch");
    EXPECT_EQ(fmt::format("{:n} {:r}", UpdateStrategy::Rollback, UpdateStrategy::Rollback), "Rollback 8");
    EXPECT_EQ(fmt::format("{}", UpdateState::InProgress), "InProgress");
    EXPECT_EQ(fmt::format("{}", MetadataRetrievalResult::InvalidManifestSignature), "InvalidManifestSignature");
    EXPECT_EQ(*fundamentals::enum_traits::EnumTraits<UpdateStrategy>::tryFromValueName("Move"), UpdateStrategy::Move);

    EXPECT_EQ(toUpdateState("Downloaded"), UpdateState::Downloaded);
    EXPECT_EQ(toUpdateState("InProgress"), UpdateState::InProgress);
    try {
        toUpdateState("inprogress");
        ADD_FAILURE() << "a text in other case must throw";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognized UpdateState value: inprogress");
    }
}

TEST(UpdaterMetadataTest, ReturnCodesMapToFailureReasons)
{
    const std::vector<std::pair<ReturnCode, UpdateFailureReason>> rows = {
        {ReturnCode::FailedMovingFiles, UpdateFailureReason::Disk},
        {ReturnCode::FailedDownloadingFiles, UpdateFailureReason::Network},
        {ReturnCode::FailedParsingMetadata, UpdateFailureReason::Other},
        {ReturnCode::FailedDownloadMetadata, UpdateFailureReason::Network},
        {ReturnCode::UpdatePending, UpdateFailureReason::Other},
        {ReturnCode::UnknownFailure, UpdateFailureReason::Other},
    };
    for (const auto& [code, reason] : rows) {
        EXPECT_EQ(fromProcessReturnCode(code), reason) << fmt::format("{}", static_cast<int>(code));
    }
}

TEST(UpdaterMetadataTest, FoldersAndReportFields)
{
    const std::string root = ApplicationEnvironment::GetApplicationSupportRootPath();
    EXPECT_EQ(downloadsDirectoryPath(), root + "/autoupdate");
    EXPECT_EQ(prefetchPath(), root + "/prefetch/");
    EXPECT_EQ(tolvanSelfUpdateKey().pem().rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);

    const problem_reports::TestClientEnvironment environment;
    const internals::LaunchingUpdaterFailedReport report("could not start", "network");
    EXPECT_EQ(static_cast<const problem_reports::ProblemReport&>(report).type(), "client_self_update_failed");
    EXPECT_EQ(problem_reports::sentForm(report).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "launching_updater_failed"},
                                                  {"problematic_path", "could not start"},
                                                  {"failure_reason", "network"}}));
}

class MetadataRetrievalFixture : public ::testing::Test {
protected:
    void SetUp() override { http::testing_support::trustStandIn(); }

    std::string retrievalUrl(const std::string& path) const { return "https://" + m_standIn.host() + path; }

    MetadataRetrievalResult retrieve(const std::string& path, QByteArray& body, http::HttpResponse& response)
    {
        return retrieveContents(m_client.selectSender(http::HttpRequest::Type::Normal), retrievalUrl(path), body,
                                response, http::synchronous_request::RetryPolicy::OnlyOnce, std::chrono::seconds(10),
                                fundamentals::stdChronoClock);
    }

    test_support::HttpsStandIn m_standIn;
    http::internals::ThreadedHttpClient m_client{fundamentals::stdChronoClock,
                                                 std::string("TolvanTest/1.0"),
                                                 0,
                                                 fundamentals::nullOpt,
                                                 fundamentals::PauseSignal::nonPauseable_,
                                                 fundamentals::nullOpt,
                                                 2};
};

TEST_F(MetadataRetrievalFixture, ResultsFollowTheAnswer)
{
    using test_support::RecordedRequest;
    using test_support::ScriptedResponse;
    m_standIn.on("/busy", [](const RecordedRequest&) { return ScriptedResponse::text(504, "gateway gave up"); });
    m_standIn.on("/missing", [](const RecordedRequest&) { return ScriptedResponse::text(404, "not here"); });
    m_standIn.on("/metadata.json", [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"v":1})"); });

    // A server error makes the client hold back later requests to the host: the 504 comes last.
    QByteArray body;
    http::HttpResponse found;
    EXPECT_EQ(retrieve("/metadata.json?channel=stable", body, found), MetadataRetrievalResult::Ok);
    EXPECT_EQ(body, QByteArray(R"({"v":1})"));
    const auto requests = m_standIn.requestsTo("/metadata.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests.front().query, "channel=stable");
    EXPECT_EQ(requests.front().method, "GET");

    http::HttpResponse missing;
    EXPECT_EQ(retrieve("/missing", body, missing), MetadataRetrievalResult::OtherError);
    EXPECT_EQ(body, QByteArray("not here"));

    http::HttpResponse timedOut;
    EXPECT_EQ(retrieve("/busy", body, timedOut), MetadataRetrievalResult::Timeout);
    EXPECT_EQ(body, QByteArray("not here"));
}

}  // namespace
}  // namespace tolvan::updater_metadata
