/*
 * Runs whole downloads against local CDN endpoints and checks the files on disk, the signals, the
 * log and the metrics documents. The first fixture downloads extras, where a link document on one
 * endpoint leads to a file on another. The second publishes a generation-2 build and installs or
 * updates it through the facade. In both, the metrics queue is registered for the life of the
 * test, and a test reads it after the run to see how that run ended. Signals have to be connected
 * before a run starts, because the first progress update is checked too.
 */
#include "content_system/ProductRetrieval.h"
#include "client_base/ExtrasId.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/ProductRetrievalCoordinator.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"

#include "CdnTestSupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

namespace tolvan::content_system {
namespace {

using fundamentals::ProductId;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, so comparing it with expected content that is not empty fails.
std::string retrievalFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Bytes that compress, different for every seed.
std::string retrievalBytes(std::size_t size, unsigned seed)
{
    std::string bytes;
    while (bytes.size() < size) {
        // Each piece holds the seed and a number taken from the length so far. With seed 1 the
        // text begins "record 1:0 record 1:11 ", since the first piece is 11 characters long.
        bytes += "record " + std::to_string(seed) + ":" + std::to_string(bytes.size() % 97) + " ";
    }
    // The loop may run past the wanted size, so the end is cut off. The last record can therefore
    // be incomplete.
    bytes.resize(size);
    return bytes;
}

// The metrics documents queued so far, oldest first.
std::vector<Poco::JSON::Object>
queuedMetricsDocuments(communication::MessageQueueRegisteringGuard<Poco::JSON::Object>& queue)
{
    std::vector<Poco::JSON::Object> documents;
    // A timeout of zero takes what is already queued and does not wait, so this must be called
    // after the run has finished. The documents are removed, and a second call returns just those
    // queued since.
    while (auto document = queue.queue()->tryPop(std::chrono::milliseconds(0))) {
        documents.push_back(*document);
    }
    return documents;
}

// Names come in the order of the document's items, which callers must not expect to be sorted.
std::vector<std::string> metricsCdnNames(const Poco::JSON::Object& document)
{
    std::vector<std::string> names;
    const auto items = document.getObject("cdn_info")->getArray("items");
    for (std::size_t index = 0; index < items->size(); ++index) {
        names.push_back(items->getObject(static_cast<unsigned>(index))->getValue<std::string>("cdn"));
    }
    return names;
}

// The tests compare this with "succeeded", "failed" or "aborted".
std::string metricsResult(const Poco::JSON::Object& document)
{
    return document.getObject("download_status")->getValue<std::string>("result");
}

// Extras files served as the extras service does: a HEAD answer announces the size, a GET with a
// byte range gets those bytes.
ScriptedResponse extrasFileAnswer(const RecordedRequest& request, const std::string& bytes,
                                  const std::string& announcedLength)
{
    // The announced length is sent exactly as given, so a test can announce a size written in an
    // unusual way, such as "1,024", or one that differs from the content.
    if (request.method == "HEAD") {
        ScriptedResponse head;
        head.headers = {{"Content-Length", announcedLength}};
        return head;
    }
    const std::string range = request.header("Range").value_or("");
    std::uint64_t first = 0;
    std::uint64_t last = bytes.size() - 1;
    // sscanf returns how many numbers it read. Without a usable range nothing is read and the
    // whole file goes out with status 200. For "bytes=100-" only the start is read, and the end
    // stays at the last byte.
    if (std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last) < 1) {
        return ScriptedResponse::text(200, bytes);
    }
    // A range may reach past the end of the file: "bytes=0-4095" on 1024 bytes is cut to 0-1023.
    last = std::min<std::uint64_t>(last, bytes.size() - 1);
    ScriptedResponse partial;
    partial.status = 206;
    // Both ends of a byte range are included, hence the + 1: 0-299 is 300 bytes.
    partial.body = bytes.substr(first, last - first + 1);
    partial.headers = {{"Content-Range", fmt::format("bytes {}-{}/{}", first, last, bytes.size())}};
    return partial;
}

// Downloads extras through the coordinator itself, with the link documents on endpoint 0 and the
// files on endpoint 1. Requests for links and for files can so be counted apart.
class RetrievalCoordinatorExtrasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Extras are first-generation contents: the run reads the dependencies manifest version.
        cdn.contentService().on("/redists/repository", [](const RecordedRequest&) {
            return ScriptedResponse::json(200, R"({"version": 1, "depots": []})");
        });
        // The report sender is one instance for the whole process, so the recording transport
        // would stay in place after this test if TearDown did not remove it.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        // Reports of one type are held back for a while; each test starts without any held back.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }
    // Undoes what SetUp changed in the process-wide instances, so that later tests do not report
    // into the transport of this one.
    void TearDown() override
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    // A link document on the first endpoint that names a file on the second one.
    std::string extrasLink(const std::string& name, const std::string& fileQuery, const std::string& checksum)
    {
        // The doubled braces become single ones in fmt. An empty checksum stays in the document as
        // an empty string, for an extra without a checksum document.
        const std::string document = fmt::format(R"({{"downlink": "{}", "checksum": "{}"}})",
                                                 cdn.endpoint(1).url("/download/" + name + fileQuery), checksum);
        // The document is captured by value because it is served long after this function has
        // returned.
        cdn.endpoint(0).on("/links/" + name,
                           [document](const RecordedRequest&) { return ScriptedResponse::json(200, document); });
        // Returns the address of the link document and not that of the file. The coordinator has
        // to read the document to learn where the file is.
        return cdn.endpoint(0).url("/links/" + name);
    }
    // The handler is registered without the query of the download link. The announced length goes
    // into the HEAD answer, while the size given with a partial answer is the real one.
    void serveExtrasFile(const std::string& name, const std::string& bytes, const std::string& announcedLength)
    {
        cdn.endpoint(1).on("/download/" + name, [bytes, announcedLength](const RecordedRequest& request) {
            return extrasFileAnswer(request, bytes, announcedLength);
        });
    }
    // Makes a new coordinator for each call and connects it before retrieve(), so the first update
    // is not missed. Updates are collected in the fixture, which outlives the coordinator and its
    // connections.
    ProductContents fetch(const std::vector<std::string>& links)
    {
        internals::ProductRetrievalCoordinator coordinator(abort, pause, sender, true);
        // A connection to a lambda without a receiver object is direct: the lambda runs in the
        // thread that emits the signal.
        QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::progressEvent,
                         [this](const ProgressUpdate& update) { progress.push_back(update); });
        QObject::connect(&coordinator, &internals::ProductRetrievalCoordinator::downloadSizesCalculationEvent,
                         [this](const std::uint64_t&, const std::uint64_t&, const std::uint64_t&) { ++sizesEvents; });
        return coordinator.retrieve(ProductId("1207"), extrasId, links, target.string());
    }

    // The sender is constructed from the CDN and therefore declared after it. Members are
    // destroyed in reverse, so the sender goes first.
    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    test_support::TemporaryDirectory target;
    // Metrics documents sent during a test arrive in this queue, where queuedMetricsDocuments
    // picks them up.
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metricsQueue{
        communication::MessageQueueId::Metrics};
    // Shared with the process-wide report sender while the test runs. The test keeps its own
    // pointer to read the recorded reports.
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    const client_base::ExtrasId extrasId{ProductId("1207"), "goody-5"};
    std::vector<ProgressUpdate> progress;
    int sizesEvents = 0;
};

// Downloads two extras in one run and covers how their files are named, how an announced size is
// read, and what happens when a checksum document contradicts itself.
TEST_F(RetrievalCoordinatorExtrasTest, DownloadsEachLinkAsOneFile)
{
    const std::string manual(1024, 'm');
    std::string soundtrack;
    // The letters repeat every 26 bytes, so most misplaced parts of the file would change the
    // comparison below. The manual is a single letter and shows its length alone.
    for (int index = 0; index < 300; ++index) {
        soundtrack += static_cast<char>('a' + index % 26);
    }
    // The size is announced with a thousands separator. It has to be read as 1024, or the file on
    // disk would not be complete.
    serveExtrasFile("manual", manual, "1,024");
    serveExtrasFile("soundtrack", soundtrack, "300");
    // The checksum document disagrees with itself about the size: reported, and the file is
    // still made of one chunk over its announced size.
    cdn.endpoint(0).on("/sums/soundtrack", [](const RecordedRequest&) {
        return ScriptedResponse::text(200, R"(<file name="soundtrack.zip" md5="00" chunks="1" total_size="301">)"
                                           R"(<chunk from="0" to="299">00</chunk></file>)");
    });
    service_library::LogCapture capture;
    // The first link has a path parameter, and the file takes the last part of it, decoded: "The
    // Manual.pdf". The second has none and takes the last part of its URL, "soundtrack", not the
    // name in the checksum document.
    const ProductContents contents = fetch({extrasLink("manual", "?path=%2Fgoodies%2F1207%2FThe%20Manual.pdf", ""),
                                            extrasLink("soundtrack", "", cdn.endpoint(0).url("/sums/soundtrack"))});

    ASSERT_EQ(contents.base().size(), 2U);
    EXPECT_EQ(retrievalFileBytes(target / "The Manual.pdf"), manual);
    EXPECT_EQ(retrievalFileBytes(target / "soundtrack"), soundtrack);
    EXPECT_EQ(sizesEvents, 0) << "extras sizes are not passed on";
    // Guards front() below, which is undefined on an empty vector.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0}));

    // The manual has no checksum document, so the one report belongs to the soundtrack. The fault
    // is reported, yet the download still succeeds.
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "Extras-Download-Corrupt-XML");
    EXPECT_TRUE(capture.contains("Could not parse hash list for extras 'goody-5'"));
    // Without a chunk list there is no digest to compare: the chunks pass with a warning.
    EXPECT_TRUE(capture.contains("No expected digest given for"));

    // One document stands for the whole run, not one for each link.
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0].getValue<std::string>("download_type"), "goodies");
    EXPECT_EQ(documents[0].getValue<std::string>("goodie_id"), "goody-5");
    EXPECT_EQ(metricsResult(documents[0]), "succeeded");
    // Both files came from the same endpoint, so its host is listed once.
    EXPECT_EQ(metricsCdnNames(documents[0]), std::vector<std::string>{"127.0.0.3"}) << "one item per host used";
}

// Makes the same kind of download through the facade and checks that it passes on the
// coordinator's progress, and that no download sizes are emitted for extras.
TEST_F(RetrievalCoordinatorExtrasTest, TheFacadePassesTheExtrasProgressOn)
{
    serveExtrasFile("manual", std::string(1024, 'm'), "1,024");
    ProductRetrieval facade;
    QObject::connect(&facade, &ProductRetrieval::progressEvent,
                     [this](const ProgressUpdate& update) { progress.push_back(update); });
    QObject::connect(&facade, &ProductRetrieval::downloadSizesCalculationEvent,
                     [this](const std::uint64_t&, const std::uint64_t&, const std::uint64_t&) { ++sizesEvents; });
    // The link has no path parameter, so the file is named "manual" after the last part of its
    // URL.
    const ProductContents contents = facade.fetchExtra(ProductId("1207"), extrasId, {extrasLink("manual", "", "")},
                                                       target.string(), abort, pause, sender);
    ASSERT_EQ(contents.base().size(), 1U);
    EXPECT_EQ(retrievalFileBytes(target / "manual"), std::string(1024, 'm'));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0}));
    EXPECT_EQ(sizesEvents, 0);
    EXPECT_EQ(queuedMetricsDocuments(metricsQueue).size(), 1U);
    // Takes the address of the file itself, not that of a link document, and reads the announced
    // "1,024" as 1024.
    EXPECT_EQ(facade.fetchEstimationExtraFileSize(cdn.endpoint(1).url("/download/manual"), ProductId("1207"), sender),
              1024U);
}

// A size of zero is treated as a fault of the server. The run ends with an exception, leaves the
// target folder empty, and still queues its metrics document.
TEST_F(RetrievalCoordinatorExtrasTest, AZeroSizeFailsTheRunAndItsMetrics)
{
    serveExtrasFile("empty", "", "0");
    try {
        (void)fetch({extrasLink("empty", "", "")});
        ADD_FAILURE() << "a zero size is refused";
    } catch (const ServerProblemError& error) {
        // The message names the address of the file and not that of the link document that led
        // there.
        EXPECT_EQ(error.message(),
                  "The size of the extra download is zero, URL: (" + cdn.endpoint(1).url("/download/empty") + ").");
    }
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "failed");
    // The document repeats the text of the exception, so the reason for the failure can be read
    // from the metrics too.
    EXPECT_EQ(documents[0].getObject("download_status")->getValue<std::string>("failure_reason"),
              "The size of the extra download is zero, URL: (" + cdn.endpoint(1).url("/download/empty") + ").");
}

// An abort this early surfaces as an exception, because without a link there is nothing to
// continue with. The installation of a build behaves differently: it returns empty contents, as
// AbortsBeforeTheStartAndDuringTheDownload shows.
TEST_F(RetrievalCoordinatorExtrasTest, AnAbortBeforeTheLinksFailsTheirFetch)
{
    serveExtrasFile("manual", std::string(10, 'm'), "10");
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_THROW((void)fetch({extrasLink("manual", "", "")}), ServerProblemError)
        << "an aborted link request gives no link";
    EXPECT_EQ(queuedMetricsDocuments(metricsQueue).size(), 1U) << "failed while the links were fetched";
    // The run stopped at the links, so the file was not asked for, not even for its size.
    EXPECT_EQ(cdn.endpoint(1).hits("/download/manual"), 0U);
}

// A generation-2 build of product 1207 (build 5117) with a DLC 1300, served as the content service
// and the CDNs serve it: its builds list, its manifests, and secure links to the first two CDNs.
class ProductRetrievalFacadeTest : public ::testing::Test {
protected:
    // Fills in the default build: three files of 5000, 700 and 2100 bytes, two of the game and one
    // of the DLC. The byte members are ready here, since members are initialized before the
    // constructor body runs. Tests may change the description before they build from it.
    ProductRetrievalFacadeTest()
    {
        description.baseProductId = "1207";
        description.products = {{"1207", "Tolvan Game", "", ""}, {"1300", "Tolvan Soundtrack", "", ""}};
        description.depots = {
            test_support::TestDepot{"1207", {"*"}, {{"game.dat", gameBytes, 1024}, {"data/level.pak", levelBytes}}, {}},
            test_support::TestDepot{"1300", {"en-US"}, {{"music.ogg", musicBytes, 1024}}, {}}};
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }
    ~ProductRetrievalFacadeTest() override
    {
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    // The builds list names only this build; secure links asked for with the patches root lead
    // below the patches' store.
    void serve(const test_support::TestBuild& build, std::uint64_t buildId = 5117)
    {
        const std::string item =
            fmt::format(R"({{"product_id": "1207", "build_id": {}, "generation": 2, "version_name": "v2", )"
                        R"("public": true, "tags": [], "urls": [{}]}})",
                        buildId, cdn.cdnEntryJson(0, build.path(), 1, 3));
        // The list is formed once and captured by value. A later call to serve() with another
        // build has to take the place of this one, which the patch test relies on.
        const std::string answer = test_support::TestBuildGeneration1::buildsListJson({item});
        cdn.contentService().on("/products/1207/os/osx/builds",
                                [answer](const RecordedRequest&) { return ScriptedResponse::json(200, answer); });
        // The loop variable is a std::string and not a char pointer, because the path below is put
        // together with +.
        for (const std::string product : {"1207", "1300"}) {
            // Each answer lists the first two endpoints, so a download can get its chunks from
            // either of them.
            const std::string urls = cdn.cdnEntryJson(0, test_support::testStoreRoot(product), 1, 50) + ", " +
                                     cdn.cdnEntryJson(1, test_support::testStoreRoot(product), 1, 50);
            const std::string patchUrls = cdn.cdnEntryJson(0, test_support::TestDiffPatch::patchesStoreRoot, 1, 50) +
                                          ", " +
                                          cdn.cdnEntryJson(1, test_support::TestDiffPatch::patchesStoreRoot, 1, 50);
            cdn.contentService().on(
                "/products/" + product + "/secure_link", [urls, patchUrls](const RecordedRequest& request) {
                    // The query is compared in its encoded form, where %2F stands for a slash.
                    // Both kinds of link are requested under the same path, and the root parameter
                    // alone tells them apart.
                    const bool forPatches = request.query.find("root=%2Fpatches%2Fstore") != std::string::npos;
                    return ScriptedResponse::json(200, "{\"urls\": [" + (forPatches ? patchUrls : urls) + "]}");
                });
        }
    }

    RetrievedContents install(const std::set<ProductId>& dlcs = {ProductId("1300")},
                              const fundamentals::language::Language& language = english)
    {
        // Passes an empty ProductContents because nothing is installed yet. The order of downloads
        // is random here, so tests that use this helper must not depend on which chunk comes
        // first.
        return facade.fetchProductForInstall(ProductId("1207"), language, dlcs, installation.string(), abort, pause,
                                             fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                             ProductContents(), sender, repository,
                                             preferences::DownloadOrderRandomization::On);
    }

    // The hosts of the CDNs that served any chunk of the build.
    std::vector<std::string> cdnHostsThatServedChunks()
    {
        // Works from the recorded requests and not from the metrics, which gives the metrics
        // something independent to be compared with. The hosts are listed in the order of the
        // endpoints.
        std::vector<std::string> names;
        for (std::size_t endpoint = 0; endpoint < cdn.endpointCount(); ++endpoint) {
            for (const auto& request : cdn.endpoint(endpoint).requests()) {
                // rfind with position 0 looks at the start of the path alone, so this is a test
                // for the prefix.
                if (request.path.rfind("/content-system/v2/store/", 0) == 0) {
                    names.push_back(cdn.endpointOptions(endpoint).address);
                    // One matching request is enough, so a host is listed once however many chunks
                    // it served.
                    break;
                }
            }
        }
        return names;
    }

    // Compares all three files byte for byte. It fits the default description only, so tests that
    // change the files need their own checks.
    void expectInstalledFiles()
    {
        EXPECT_EQ(retrievalFileBytes(installation / "game.dat"), gameBytes);
        EXPECT_EQ(retrievalFileBytes(installation / "data" / "level.pak"), levelBytes);
        EXPECT_EQ(retrievalFileBytes(installation / "music.ogg"), musicBytes);
    }

    // Static because the default argument of install() names it, and a default argument cannot use
    // a non-static member.
    static inline const fundamentals::language::Language english{"en-US"};
    // Each file has its own seed, so the three contents differ and a mix-up of files shows in the
    // comparison.
    const std::string gameBytes = retrievalBytes(5000, 1);
    const std::string levelBytes = retrievalBytes(700, 2);
    const std::string musicBytes = retrievalBytes(2100, 3);
    test_support::TestRepository description;
    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    test_support::TemporaryDirectory installation;
    // Starts empty and is handed to the install and update calls, which store the fetched manifest
    // in it.
    RepositoryManifest repository{ProductId("1207"), "", ""};
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metricsQueue{
        communication::MessageQueueId::Metrics};
    // Declared last and so destroyed first, while the CDN, the sender and the signals its calls
    // were given still exist.
    ProductRetrieval facade;
};

// Follows a complete installation through everything it leaves behind: files, contents, stored
// manifest, log, signals and metrics.
TEST_F(ProductRetrievalFacadeTest, InstallsAGeneration2BuildWithOneMetricsDocument)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    std::vector<ProgressUpdate> progress;
    std::vector<std::uint64_t> downloadSizes;
    QObject::connect(&facade, &ProductRetrieval::progressEvent,
                     [&progress](const ProgressUpdate& update) { progress.push_back(update); });
    QObject::connect(&facade, &ProductRetrieval::downloadSizesCalculationEvent,
                     [&downloadSizes](const std::uint64_t&, const std::uint64_t& size, const std::uint64_t&) {
                         downloadSizes.push_back(size);
                     });
    service_library::LogCapture capture;
    const RetrievedContents retrieved = install();

    expectInstalledFiles();
    EXPECT_EQ(retrieved.targetContents.buildId(), 5117U);
    // Two files of the game and one of the DLC. Nothing was installed before, so the files to
    // download are the same three.
    EXPECT_EQ(retrieved.targetContents.filesCount(), 3U);
    EXPECT_EQ(retrieved.downloadContents.filesCount(), 3U);
    EXPECT_EQ(repository.hash(), build.hash());
    EXPECT_TRUE(capture.contains("Skipping fetching diff patch information - disabled in config.json."));
    // The uncompressed size is 5000 + 700 + 2100 = 7800. The two figures agree because the whole
    // target has to be downloaded.
    EXPECT_TRUE(capture.contains("Initializing download for product 1207 (buildId 5117, language English, 1 DLCs), "
                                 "files to download 3 (uncompressed size 7800); target file count 3 (uncompressed "
                                 "size 7800); installed file count 0 (uncompressed size 0)."));
    EXPECT_TRUE(capture.contains("Installed dependencies: 'None'."));
    EXPECT_TRUE(capture.contains("Dependencies to be downloaded: 'None'."));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ProgressUpdate{scheduling::ProductOperationPhase::GettingFileList, 0, 0, 0}));
    ASSERT_FALSE(downloadSizes.empty()) << "the downloader's sizes reach the facade";
    // Compares the last size that was emitted with the compressed size of the files to download.
    // Earlier values are not checked.
    EXPECT_EQ(downloadSizes.back(), retrieved.downloadContents.compressedFilesSize());

    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0].getValue<std::string>("download_type"), "install");
    EXPECT_EQ(metricsResult(documents[0]), "succeeded");
    EXPECT_EQ(documents[0].getObject("target_build")->getValue<std::string>("build_id"), "5117");
    auto names = metricsCdnNames(documents[0]);
    // The document has no fixed order of hosts, so its names are sorted first. The other list
    // comes in the order of the endpoints.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, cdnHostsThatServedChunks()) << "one item per host used";
}

// Shows two things at once: a slow manifest does not hold up the others, and the answers are put
// back into the order of the depots whatever order they arrive in.
TEST_F(ProductRetrievalFacadeTest, DepotManifestsAreFetchedSideBySideAndReadInTheirOrder)
{
    // Seven depots of the game and one of the DLC: the first manifest is answered only once the
    // sixth has been asked for, which fetches one after the other would never reach.
    description.depots.clear();
    std::vector<std::string> expected;
    for (std::uint32_t index = 0; index < 7; ++index) {
        expected.push_back("part-" + std::to_string(index) + ".dat");
        // Sizes run from 300 to 306 and seeds from 10 to 16, so the seven files all differ. The
        // names are collected in the same order as the depots.
        description.depots.push_back(
            test_support::TestDepot{"1207", {"*"}, {{expected.back(), retrievalBytes(300 + index, 10 + index)}}, {}});
    }
    description.depots.push_back(test_support::TestDepot{"1300", {"en-US"}, {{"music.ogg", musicBytes, 1024}}, {}});
    const test_support::TestBuild build(cdn, description);
    serve(build);
    // The handlers below capture these locals by reference, so they have to be declared before and
    // must not be called once the test body has ended.
    std::mutex mutex;
    std::condition_variable asked;
    bool sixthAsked = false;
    bool firstWaited = false;
    const test_support::PublishedTestManifest first = build.depots().at(0).manifest;
    const test_support::PublishedTestManifest sixth = build.depots().at(5).manifest;
    // Both endpoints get the handlers, since either of them may be asked for a manifest.
    for (std::size_t endpoint = 0; endpoint < 2; ++endpoint) {
        cdn.endpoint(endpoint).on(sixth.path, [&](const RecordedRequest&) {
            {
                // The inner block releases the lock before the waiting handler is woken, so that
                // handler can take the mutex at once.
                const std::lock_guard lock(mutex);
                sixthAsked = true;
            }
            asked.notify_all();
            return ScriptedResponse::text(200, sixth.storedBytes);
        });
        cdn.endpoint(endpoint).on(first.path, [&](const RecordedRequest&) {
            std::unique_lock lock(mutex);
            // With a predicate, wait_for returns at once if the sixth was asked for earlier, and
            // false if 60 seconds pass without it. The manifest is answered either way, so
            // fetching one by one fails the expectation below instead of hanging.
            firstWaited = asked.wait_for(lock, std::chrono::seconds(60), [&] { return sixthAsked; });
            return ScriptedResponse::text(200, first.storedBytes);
        });
    }
    const RetrievedContents retrieved = install();

    EXPECT_TRUE(firstWaited) << "the first manifest was answered before the sixth was asked for";
    std::vector<std::string> paths;
    // The first manifest was held back until the sixth was requested, yet its file must still come
    // first.
    for (const auto& file : retrieved.targetContents.base()) {
        paths.push_back(file->installPathFileName());
    }
    EXPECT_EQ(paths, expected) << "the files in the order of their depots";
    // Seven files of the game and the music of the DLC.
    EXPECT_EQ(retrieved.targetContents.filesCount(), 8U);
    for (const std::string& path : expected) {
        EXPECT_TRUE(std::filesystem::exists(installation / path)) << path;
    }
    EXPECT_EQ(retrievalFileBytes(installation / "music.ogg"), musicBytes);
}

// All depot manifests have to pass their check before the download of chunks begins. One bad
// manifest therefore stops the files of the good depots too.
TEST_F(ProductRetrievalFacadeTest, ACorruptedDepotManifestAmongOthersFailsTheInstallBeforeAnyChunk)
{
    // Adds a third depot, so the corrupted one is neither the first nor the last.
    description.depots.push_back(test_support::TestDepot{"1207", {"*"}, {{"extra.dat", levelBytes}}, {}});
    const test_support::TestBuild build(cdn, description);
    serve(build);
    // The second depot's manifest comes back with other bytes than its name's hash on every CDN.
    const test_support::PublishedTestManifest second = build.depots().at(1).manifest;
    // One extra byte is enough to change the hash. The object is replaced for every CDN, so asking
    // another one gives the same bad bytes.
    cdn.putObject(second.path, second.storedBytes + "x");
    try {
        (void)install();
        ADD_FAILURE() << "an install over a corrupted depot manifest";
    } catch (const content_system_base::ManifestHashError& error) {
        // The message names the hash that was expected, which is the one the depot was published
        // with.
        EXPECT_NE(error.message().find("Expected: " + second.hash), std::string::npos) << error.message();
    }

    EXPECT_FALSE(std::filesystem::exists(installation / "game.dat"));
    EXPECT_FALSE(std::filesystem::exists(installation / "extra.dat"));
    for (const auto& depot : build.depots()) {
        for (const test_support::TestChunk& chunk : depot.chunks) {
            for (std::size_t endpoint = 0; endpoint < cdn.endpointCount(); ++endpoint) {
                // Counts requests and not successful answers, so a chunk that was asked for and
                // refused would be noticed as well.
                EXPECT_EQ(cdn.endpoint(endpoint).hits(chunk.path), 0U) << chunk.path;
            }
        }
    }
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "failed");
}

// An abort ends a run without an exception in both cases. How much it leaves behind depends on
// when it comes: nothing at all before the start, but contents and a metrics document once the
// download has begun.
TEST_F(ProductRetrievalFacadeTest, AbortsBeforeTheStartAndDuringTheDownload)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    bool progressed = false;
    QObject::connect(&facade, &ProductRetrieval::progressEvent,
                     [&progressed](const ProgressUpdate&) { progressed = true; });
    // Raised before the call, so the installation has to return before its first request and its
    // first progress update.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    const RetrievedContents early = install();
    EXPECT_TRUE(early.targetContents.empty());
    EXPECT_TRUE(early.downloadContents.empty());
    EXPECT_FALSE(progressed);
    EXPECT_TRUE(cdn.contentService().requests().empty()) << "nothing sent";
    EXPECT_TRUE(queuedMetricsDocuments(metricsQueue).empty()) << "nothing queued";

    // The first chunk request raises the abort while it is answered.
    abort.reset();
    const test_support::TestChunk first = build.depots().at(0).chunks.at(0);
    for (std::size_t endpoint = 0; endpoint < 2; ++endpoint) {
        // Registered on both endpoints, so the abort is raised whichever of them is asked for this
        // chunk. The 500 gives the download no usable data to go on with.
        cdn.endpoint(endpoint).on(first.path, [this](const RecordedRequest&) {
            abort.signal(fundamentals::AbortReason::ClientShutdown);
            return ScriptedResponse::text(500, "going away");
        });
    }
    const RetrievedContents aborted = install();
    // The build was already chosen when the abort came, so the target contents are filled in
    // although the download was not finished.
    EXPECT_EQ(aborted.targetContents.buildId(), 5117U);
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "aborted");
}

// The build exists and is found, but none of its depots fits the requested language. That is an
// error and not an empty installation.
TEST_F(ProductRetrievalFacadeTest, ALanguageWithoutDepotsFailsWithAFailedDocument)
{
    // Replaces both default depots, so the build has no neutral or English files left.
    description.depots = {test_support::TestDepot{"1207", {"de-DE"}, {{"spiel.dat", gameBytes, 1024}}, {}}};
    const test_support::TestBuild build(cdn, description);
    serve(build);
    const std::string message = "There are no depots available for the current Operating System/bitness/language.";
    try {
        (void)install({});
        ADD_FAILURE() << "an English installation of a German-only build";
    } catch (const content_system_base::NotSupported& error) {
        EXPECT_EQ(error.message(), message);
    }
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "failed");
    // The failed document has the same text as the exception.
    EXPECT_EQ(documents[0].getObject("download_status")->getValue<std::string>("failure_reason"), message);
    EXPECT_TRUE(std::filesystem::is_empty(installation.path()));
}

// Each chunk of the game arrives damaged at first. The run has to notice it, fetch the chunk again
// and still finish as a success.
TEST_F(ProductRetrievalFacadeTest, ACorruptedFirstAnswerIsFetchedAgain)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    for (const test_support::TestChunk& chunk : build.depots().at(0).chunks) {
        // Covers the whole compressed chunk. The last byte is the size less one: a chunk of 400
        // bytes is requested as "bytes=0-399".
        const std::string range = "bytes=0-" + std::to_string(chunk.compressedSize - 1);
        // The fault is set on both CDNs, so the first answer is damaged whichever of them is
        // asked. A flipped byte leaves the length unchanged, so the length cannot reveal it.
        cdn.scriptFault(0, chunk.path, range, 1, test_support::CdnFault::OneByteFlipped);
        cdn.scriptFault(1, chunk.path, range, 1, test_support::CdnFault::OneByteFlipped);
    }
    (void)install();
    expectInstalledFiles();
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(metricsResult(documents[0]), "succeeded");
}

// With patching switched off, an update fetches complete files and does not ask the service for
// patches, even though build 5 is given as installed.
TEST_F(ProductRetrievalFacadeTest, UpdateWithPatchingSwitchedOffDownloadsWholeFiles)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    // Names an installed build but lists no files, so all three files of the target count as
    // missing.
    ProductContents installed(ProductId("1207"), 2, std::uint64_t{5}, english, "v1");
    service_library::LogCapture capture;
    // The flag after the installed contents switches patching off. The tests below pass false
    // there, and the log line about skipped patches then stays away.
    const RetrievedContents retrieved = facade.fetchProductForUpdate(
        ProductId("1207"), english, {ProductId("1300")}, installation.string(), installation.string(), abort, pause,
        fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt, installed, true, sender, repository,
        preferences::DownloadOrderRandomization::Off);
    expectInstalledFiles();
    EXPECT_EQ(retrieved.downloadContents.filesCount(), 3U);
    EXPECT_TRUE(capture.contains("Skipping fetching diff patch information - disabled in config.json."));
    EXPECT_EQ(cdn.contentService().hits("/products/1207/patches"), 0U) << "no patch request";
    const auto documents = queuedMetricsDocuments(metricsQueue);
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0].getValue<std::string>("download_type"), "update");
    // The source build comes from the installed contents that were passed in, not from anything
    // found on disk.
    EXPECT_EQ(documents[0].getObject("source_build")->getValue<std::string>("build_id"), "5");
}

// A patch needs an installed build to start from and a folder that holds it. Without either of
// them the update does not ask for patches and downloads whole files.
TEST_F(ProductRetrievalFacadeTest, DiffPatchesOnlyOverAnInstalledBuildInPlace)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    // The service has no patch for these builds: changed files come whole.
    for (const auto& [installedBuild, withInstallation, wanted] :
         std::vector<std::tuple<std::uint64_t, bool, bool>>{{5, true, true}, {0, true, false}, {5, false, false}}) {
        // A new folder in each round, so the files have to be downloaded again and cannot be left
        // over from the round before.
        const test_support::TemporaryDirectory download;
        const ProductContents installed(ProductId("1207"), 2, installedBuild, english, "v1");
        service_library::LogCapture capture;
        // Hits add up over the rounds, so the count before the call is subtracted afterwards.
        const std::size_t patchRequests = cdn.contentService().hits("/products/1207/patches");
        (void)facade.fetchProductForUpdate(ProductId("1207"), english, {ProductId("1300")}, download.string(),
                                           withInstallation ? installation.string() : std::string(), abort, pause,
                                           fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                           installed, false, sender, repository,
                                           preferences::DownloadOrderRandomization::Off);
        // Build 5 with its folder leads to one request. Build 0, or an empty installation path,
        // leads to none.
        EXPECT_EQ(cdn.contentService().hits("/products/1207/patches") - patchRequests, wanted ? 1U : 0U)
            << installedBuild << " " << withInstallation;
        // That message belongs to patching being switched off. It is absent here even in the
        // rounds without a request.
        EXPECT_FALSE(capture.contains("Skipping fetching diff patch information"));
        EXPECT_EQ(retrievalFileBytes(download / "game.dat"), gameBytes);
    }
    // Each of the three updates queued its own document, whether it asked for patches or not.
    EXPECT_EQ(queuedMetricsDocuments(metricsQueue).size(), 3U);
}

// Installs build 5, then updates it in place to build 8 with patches for the two changed files.
// The requests show that the new files were made from patches and not downloaded whole.
TEST_F(ProductRetrievalFacadeTest, AnUpdateMakesChangedFilesFromTheirDiffPatches)
{
    // Build 5 is installed in place.
    const test_support::TestBuild installedBuild(cdn, description);
    // The build id is set by the builds list, so two builds from similar descriptions can be
    // served as 5 and 8.
    serve(installedBuild, 5);
    const ProductContents installed = install().targetContents;
    // The patches below start from build 5, so the rest of the test means nothing if another build
    // was installed.
    ASSERT_EQ(installed.buildId(), 5U);
    expectInstalledFiles();

    // Build 8 changes the game file and the DLC's music; the level stays as it was.
    const std::string newGame = gameBytes.substr(0, 3000) + "a changed middle part" + gameBytes.substr(3200);
    // Nine characters are put in front, which moves all the old bytes along: 2100 + 9 = 2109
    // bytes.
    const std::string newMusic = "an intro " + musicBytes;
    test_support::TestRepository changed = description;
    changed.depots = {
        test_support::TestDepot{"1207", {"*"}, {{"game.dat", newGame, 1024}, {"data/level.pak", levelBytes}}, {}},
        test_support::TestDepot{"1300", {"en-US"}, {{"music.ogg", newMusic, 1024}}, {}}};
    const test_support::TestBuild targetBuild(cdn, changed);
    // Replaces the builds list that named build 5, so the update finds build 8 as the one on
    // offer.
    serve(targetBuild, 8);
    test_support::TestPatchRepository patches;
    patches.baseProductId = "1207";
    // The two ids have to match the installed build and the one now served, or the patch would
    // describe another step.
    patches.fromBuildId = 5;
    patches.toBuildId = 8;
    // Each entry holds the old and the new name and content of a file. The level is not listed
    // because it does not change.
    patches.depots = {{"1207", {"*"}, {{"game.dat", gameBytes, "game.dat", newGame, 1024}}, {}},
                      {"1300", {"en-US"}, {{"music.ogg", musicBytes, "music.ogg", newMusic, 1024}}, {}}};
    const test_support::TestDiffPatch diffPatch(cdn, patches);
    const std::string answer = diffPatch.answerJson();
    cdn.contentService().on("/products/1207/patches",
                            [answer](const RecordedRequest&) { return ScriptedResponse::json(200, answer); });

    // Chunks that build 5 already had may have been served during the installation. They are
    // collected here so that the check below can leave them out.
    std::set<std::string> installedChunks;
    for (const auto& depot : installedBuild.depots()) {
        for (const test_support::TestChunk& chunk : depot.chunks) {
            installedChunks.insert(chunk.path);
        }
    }
    // Download and installation folder are the same, and patching is left on. The old files the
    // patches start from are therefore the ones being replaced.
    const RetrievedContents retrieved = facade.fetchProductForUpdate(
        ProductId("1207"), english, {ProductId("1300")}, installation.string(), installation.string(), abort, pause,
        fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt, installed, false, sender, repository,
        preferences::DownloadOrderRandomization::Off);

    EXPECT_EQ(retrieved.targetContents.buildId(), 8U);
    EXPECT_EQ(cdn.contentService().hits("/products/1207/patches"), 1U);
    const std::string gameOnDisk = retrievalFileBytes(installation / "game.dat");
    const std::string musicOnDisk = retrievalFileBytes(installation / "music.ogg");
    // The new game file has 3000 + 21 + 1800 = 4821 bytes: 200 old bytes gave way to 21 new ones.
    // Digests are compared in place of the contents.
    EXPECT_EQ(hashing::md5StringHasher(gameOnDisk), hashing::md5StringHasher(newGame));
    EXPECT_EQ(hashing::md5StringHasher(musicOnDisk), hashing::md5StringHasher(newMusic));
    EXPECT_EQ(retrievalFileBytes(installation / "data" / "level.pak"), levelBytes);
    // The new files came from their patches alone: no chunk of build 8 that build 5 lacks was fetched.
    for (const auto& depot : targetBuild.depots()) {
        for (const test_support::TestChunk& chunk : depot.chunks) {
            if (installedChunks.count(chunk.path) == 0) {
                EXPECT_EQ(cdn.servedAnywhere(chunk.path), 0) << chunk.path;
            }
        }
    }
    for (const auto& depot : diffPatch.depots()) {
        for (const test_support::TestChunk& chunk : depot.chunks) {
            // Together with the check above, this shows where the data came from: the patch chunks
            // were served, and the new chunks of build 8 were not.
            EXPECT_GT(cdn.servedAnywhere(chunk.path), 0) << "patch chunk " << chunk.path;
        }
    }
    const auto documents = queuedMetricsDocuments(metricsQueue);
    // The queue was not read after the installation, so its document comes first and that of the
    // update is at index 1.
    ASSERT_EQ(documents.size(), 2U) << "the installation's and the update's";
    EXPECT_EQ(metricsResult(documents[1]), "succeeded");
}

// These operations answer questions about a build without installing it. They leave the folder
// empty, the repository untouched and the metrics queue without a document.
TEST_F(ProductRetrievalFacadeTest, ReadOnlyOperations)
{
    const test_support::TestBuild build(cdn, description);
    serve(build);
    // The set of DLCs is empty, so the result holds the two files of the game and none of the DLC.
    // The listing below takes no such set.
    const ProductContents update =
        facade.productInfoForUpdate(ProductId("1207"), false, english, {}, fundamentals::nullOpt, fundamentals::nullOpt,
                                    fundamentals::nullOpt, abort, pause, sender);
    EXPECT_EQ(update.buildId(), 5117U);
    EXPECT_TRUE(update.dlcs().empty()) << "only the requested DLCs";
    EXPECT_EQ(update.baseFilesCount(), 2U);
    const ProductContents listing = ProductRetrieval::productListing(ProductId("1207"), abort, english, sender);
    EXPECT_EQ(listing.dlcs().size(), 1U) << "a listing keeps every DLC";
    EXPECT_EQ(facade.fetchBuildIdForScanAndImport(ProductId("1207"), fundamentals::nullOpt, fundamentals::nullOpt,
                                                  fundamentals::nullOpt, sender),
              5117U);
    // The fixture's repository is not passed to any of these calls, unlike the install and update
    // calls, which fill it.
    EXPECT_TRUE(repository.isEmpty()) << "none of them touches the caller's manifest";
    EXPECT_TRUE(std::filesystem::is_empty(installation.path()));
    EXPECT_TRUE(queuedMetricsDocuments(metricsQueue).empty());
}

}  // namespace
}  // namespace tolvan::content_system
