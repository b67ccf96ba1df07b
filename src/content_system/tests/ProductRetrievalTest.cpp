#include "client_base/ExtrasId.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/ProductRetrievalCoordinator.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/ProblemReporter.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"

#include "CdnTestSupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvan::content_system {
namespace {

using fundamentals::ProductId;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

std::string retrievalFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The metrics documents queued so far, oldest first.
std::vector<Poco::JSON::Object>
queuedMetricsDocuments(communication::MessageQueueRegisteringGuard<Poco::JSON::Object>& queue)
{
    std::vector<Poco::JSON::Object> documents;
    while (auto document = queue.queue()->tryPop(std::chrono::milliseconds(0))) {
        documents.push_back(*document);
    }
    return documents;
}

std::vector<std::string> metricsCdnNames(const Poco::JSON::Object& document)
{
    std::vector<std::string> names;
    const auto items = document.getObject("cdn_info")->getArray("items");
    for (std::size_t index = 0; index < items->size(); ++index) {
        names.push_back(items->getObject(static_cast<unsigned>(index))->getValue<std::string>("cdn"));
    }
    return names;
}

std::string metricsResult(const Poco::JSON::Object& document)
{
    return document.getObject("download_status")->getValue<std::string>("result");
}

// Extras files served as the extras service does: a HEAD answer announces the size, a GET with a
// byte range gets those bytes.
ScriptedResponse extrasFileAnswer(const RecordedRequest& request, const std::string& bytes,
                                  const std::string& announcedLength)
{
    if (request.method == "HEAD") {
        ScriptedResponse head;
        head.headers = {{"Content-Length", announcedLength}};
        return head;
    }
    const std::string range = request.header("Range").value_or("");
    std::uint64_t first = 0;
    std::uint64_t last = bytes.size() - 1;
    if (std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last) < 1) {
        return ScriptedResponse::text(200, bytes);
    }
    last = std::min<std::uint64_t>(last, bytes.size() - 1);
    ScriptedResponse partial;
    partial.status = 206;
    partial.body = bytes.substr(first, last - first + 1);
    partial.headers = {{"Content-Range", fmt::format("bytes {}-{}/{}", first, last, bytes.size())}};
    return partial;
}

class RetrievalCoordinatorExtrasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Extras are first-generation contents: the run reads the dependencies manifest version.
        cdn.contentService().on("/redists/repository", [](const RecordedRequest&) {
            return ScriptedResponse::json(200, R"({"version": 1, "depots": []})");
        });
        problem_reports::ProblemReportSender::instance().setTransport(reports);
        // Reports of one type are held back for a while; each test starts without any held back.
        problem_reports::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }
    void TearDown() override { problem_reports::ProblemReportSender::instance().setTransport(nullptr); }

    // A link document on the first endpoint that names a file on the second one.
    std::string extrasLink(const std::string& name, const std::string& fileQuery, const std::string& checksum)
    {
        const std::string document = fmt::format(R"({{"downlink": "{}", "checksum": "{}"}})",
                                                 cdn.endpoint(1).url("/download/" + name + fileQuery), checksum);
        cdn.endpoint(0).on("/links/" + name,
                           [document](const RecordedRequest&) { return ScriptedResponse::json(200, document); });
        return cdn.endpoint(0).url("/links/" + name);
    }
    void serveExtrasFile(const std::string& name, const std::string& bytes, const std::string& announcedLength)
    {
        cdn.endpoint(1).on("/download/" + name, [bytes, announcedLength](const RecordedRequest& request) {
            return extrasFileAnswer(request, bytes, announcedLength);
        });
    }
    ProductContents fetch(const std::vector<std::string>& links)
    {
        internals::ProductRetrievalCoordinator coordinator(abort, pause, sender, true);
        QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::progressEvent,
                         [this](const ProgressUpdate& update) { progress.push_back(update); });
        QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::downloadSizesCalculationEvent,
                         [this](const std::uint64_t&, const std::uint64_t&, const std::uint64_t&) { ++sizesEvents; });
        return coordinator.retrieve(ProductId("1207"), extrasId, links, target.string());
    }

    test_support::LocalCdn cdn;
    testing_support::CdnTestSender cdnSender{cdn};
    test_support::PlainAuthenticatedSender sender{
        cdnSender, test_support::PlainAuthenticatedSender::SignedIn{7, testing_support::cdnTestAccessToken}};
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    test_support::TemporaryDirectory target;
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metricsQueue{
        communication::MessageQueueId::Metrics};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    const client_base::ExtrasId extrasId{ProductId("1207"), "goody-5"};
    std::vector<ProgressUpdate> progress;
    int sizesEvents = 0;
};

TEST_F(RetrievalCoordinatorExtrasTest, DownloadsEachLinkAsOneFile)
{
    const std::string manual(1024, 'm');
    std::string soundtrack;
    for (int index = 0; index < 300; ++index) {
        soundtrack += static_cast<char>('a' + index % 26);
    }
    serveExtrasFile("manual", manual, "1,024");
    serveExtrasFile("soundtrack", soundtrack, "300");
    // The checksum document disagrees with itself about the size: reported, and the file is
    // still made of one chunk over its announced size.
    cdn.endpoint(0).on("/sums/soundtrack", [](const RecordedRequest&) {
        return ScriptedResponse::text(200, R"(<file name="soundtrack.zip" md5="00" chunks="1" total_size="301">)"
                                           R"(<chunk from="0" to="299">00</chunk></file>)");
    });
    service_library::LogCapture capture;
    const ProductContents contents = fetch({extrasLink("manual", "?path=%2Fgoodies%2F1207%2FThe%20Manual.pdf", ""),
                                            extrasLink("soundtrack", "", cdn.endpoint(0).url("/sums/soundtrack"))});

    ASSERT_EQ(contents.base().size(), 2U);
    EXPECT_EQ(retrievalFileBytes(target / "The Manual.pdf"), manual);
    EXPECT_EQ(retrievalFileBytes(target / "soundtrack"), soundtrack);
    EXPECT_EQ(sizesEvents, 0) << "extras sizes are not passed on";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0}));

    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "Extras-Download-Corrupt-XML");
    EXPECT_TRUE(capture.contains("Could not parse hash list for extras 'goody-5'"));
    // Without a chunk list there is no digest to compare: the chunks pass with a warning.
    EXPECT_TRUE(capture.contains("No expected digest given for"));

    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0].getValue<std::string>("download_type"), "goodies");
    EXPECT_EQ(documents[0].getValue<std::string>("goodie_id"), "goody-5");
    EXPECT_EQ(metricsResult(documents[0]), "succeeded");
    EXPECT_EQ(metricsCdnNames(documents[0]), std::vector<std::string>{"127.0.0.3"}) << "one item per host used";
}

TEST_F(RetrievalCoordinatorExtrasTest, AZeroSizeFailsTheRunAndItsMetrics)
{
    serveExtrasFile("empty", "", "0");
    try {
        (void)fetch({extrasLink("empty", "", "")});
        ADD_FAILURE() << "a zero size is refused";
    } catch (const ServerProblemError& error) {
        EXPECT_EQ(error.message(),
                  "The size of the extra download is zero, URL: (" + cdn.endpoint(1).url("/download/empty") + ").");
    }
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "failed");
    EXPECT_EQ(documents[0].getObject("download_status")->getValue<std::string>("failure_reason"),
              "The size of the extra download is zero, URL: (" + cdn.endpoint(1).url("/download/empty") + ").");
}

TEST_F(RetrievalCoordinatorExtrasTest, AnAbortBeforeTheLinksFailsTheirFetch)
{
    serveExtrasFile("manual", std::string(10, 'm'), "10");
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_THROW((void)fetch({extrasLink("manual", "", "")}), ServerProblemError)
        << "an aborted link request gives no link";
    EXPECT_EQ(queuedMetricsDocuments(metricsQueue).size(), 1U) << "failed while the links were fetched";
    EXPECT_EQ(cdn.endpoint(1).hits("/download/manual"), 0U);
}

}  // namespace
}  // namespace tolvan::content_system
