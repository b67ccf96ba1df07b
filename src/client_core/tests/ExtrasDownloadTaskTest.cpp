/*
 * Runs extras downloads against scripted CDN endpoints and compares the posted result with what
 * lies on disk. For each served file the fixture puts a link document on endpoint 0 that points at
 * the bytes on endpoint 1. The details handed to a task name those link documents, so a run goes
 * from details to link to size query to file. The recorder is subscribed before the run and read
 * after it. The two handlers of a file share a fetch counter, through which a test makes the first
 * size queries fail.
 */
#include "client_core/tasks/ExtrasDownloadTask.h"

#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"

#include "TasksTestSupport.h"

#include <Poco/Delegate.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;

// The results an extras task posted.
class ExtrasResults {
public:
    // Both vectors grow under one lock, so entry i of each belongs to the same post. The tests
    // read them without the lock, and only after runTask has returned.
    void onResult(const void*, const JobResult<std::string>& result)
    {
        std::lock_guard lock(m_mutex);
        results.push_back(result.result());
        subjects.push_back(result.subject());
    }
    std::vector<ProductOperationResult> results;
    std::vector<std::string> subjects;

private:
    std::mutex m_mutex;
};

TEST(ExtrasRetryDelayTest, GrowsFourfoldFrom250MillisecondsUpTo30Seconds)
{
    // Each delay is 250 ms times 4 to the power of the attempt: attempt 3 gives 250 * 64 = 16000.
    // Attempt 4 would give 64000 and is cut to 30000; the two further entries check that the delay
    // stays there.
    const std::vector<long long> expected{250, 1000, 4000, 16000, 30000, 30000, 30000};
    for (unsigned attempt = 0; attempt < expected.size(); ++attempt) {
        EXPECT_EQ(extrasRetryDelay(attempt).count(), expected[attempt]) << attempt;
    }
}

// Extra "g1" of 1207 with three files in its details; the link documents lie on the first CDN,
// the files on the second, as the extras service serves them.
class ExtrasDownloadTaskTest : public ProductTaskTest {
protected:
    ExtrasDownloadTaskTest()
    {
        cdn.contentService().on("/redists/repository", [](const RecordedRequest&) {
            return ScriptedResponse::json(200, R"({"version": 1, "depots": []})");
        });
        // These calls stand in the constructor's body, when the byte strings declared below are
        // already initialised. The file "other" of the details gets no handler, as no test chooses
        // it.
        serveFile("manual", manualBytes);
        serveFile("soundtrack", soundtrackBytes);
    }

    // Until the link document was asked for `healthyFrom` times, the size queries of the file lose
    // their connection.
    void serveFile(const std::string& name, const std::string& bytes, int healthyFrom = 0)
    {
        // Both handlers outlive this call, so they own the counter together. Serving a name again
        // makes a new counter that starts at 0.
        auto linkFetches = std::make_shared<std::atomic<int>>(0);
        cdn.endpoint(1).on("/download/" + name, [bytes, linkFetches, healthyFrom](const RecordedRequest& request) {
            // With healthyFrom 2, the size query after the first link fetch sees 1 < 2 and is
            // reset; after the second it sees 2 and is answered. With the default 0 no query is
            // dropped. Requests with another method get the bytes whatever the count is.
            if (request.method == "HEAD" && linkFetches->load() < healthyFrom) {
                ScriptedResponse reset;
                reset.fault = tolvan::test_support::TransportFault::ConnectionReset;
                return reset;
            }
            if (request.method == "HEAD") {
                ScriptedResponse head;
                // An answer to HEAD has no body, so the size can only be told by this header.
                head.headers = {{"Content-Length", std::to_string(bytes.size())}};
                return head;
            }
            return ScriptedResponse::text(200, bytes);
        });
        // The doubled braces are fmt's escapes and come out as single ones.
        const std::string document =
            fmt::format(R"({{"downlink": "{}", "checksum": ""}})", cdn.endpoint(1).url("/download/" + name));
        cdn.endpoint(0).on("/links/" + name, [document, linkFetches](const RecordedRequest&) {
            // Counted before the document goes out, so that the size query which follows already
            // sees this fetch.
            ++*linkFetches;
            return ScriptedResponse::json(200, document);
        });
    }

    std::string link(const std::string& name) { return cdn.endpoint(0).url("/links/" + name); }

    tolvan::website_data_legacy::ProductDetails details()
    {
        tolvan::website_data_legacy::ProductDetails value(ProductId("1207"), english,
                                                          std::chrono::system_clock::time_point());
        // The array order (soundtrack, other, manual) differs from the order in which the tests
        // choose the files, and a null entry lies among them, so a reader must pass over elements
        // that are no objects.
        value.downloads = fmt::format(
            R"({{"bonus_content": [{{"id": "g1", "files": [{{"id": "soundtrack", "size": 300, "downlink": "{}"}}, )"
            R"({{"id": "other", "size": 5, "downlink": "{}"}}, null, )"
            R"({{"id": "manual", "size": 1024, "downlink": "{}"}}]}}]}})",
            link("soundtrack"), link("other"), link("manual"));
        return value;
    }

    Poco::AutoPtr<ExtrasDownloadTask> makeTask(std::vector<std::string> files)
    {
        // The AutoPtr takes over the reference that `new` made, so nothing else has to release the
        // task.
        return Poco::AutoPtr<ExtrasDownloadTask>(
            new ExtrasDownloadTask(ProductId("1207"), ProductId("1207"), extrasId, std::move(files), details(), sender,
                                   controller.paused(), target.string(), download.string()));
    }

    void runTask(Poco::AutoPtr<ExtrasDownloadTask> task)
    {
        // Subscribed before the run, or the result would be missed. The delegate keeps a plain
        // pointer to the fixture's recorder, which outlives the tasks made in the test bodies.
        task->resultEvent += Poco::delegate(&results, &ExtrasResults::onResult);
        // The converted pointer shares ownership, so the caller's own pointer stays valid after
        // the run.
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    }

    const tolvan::client_base::ExtrasId extrasId{ProductId("1207"), "g1"};
    const std::string manualBytes = taskTestBytes(1024, 4);
    const std::string soundtrackBytes = taskTestBytes(300, 5);
    const fs::path target = m_folder / "Extras" / "tolvan_game";
    const fs::path download = m_folder / "Temp" / "1207" / "tolvan_game";
    ExtrasResults results;
};

TEST_F(ExtrasDownloadTaskTest, TheChosenFilesLinksAreTakenInArrayOrder)
{
    auto task = makeTask({"manual", "soundtrack"});
    tolvan::service_library::LogCapture capture;
    // The two reading steps are called directly, without running the task, so that the links can
    // be looked at before anything is downloaded.
    const auto object = task->readProductObjectForExtras(extrasId);
    ASSERT_FALSE(object.isNull());
    std::vector<std::string> links;
    EXPECT_EQ(task->readProductFilesFromObject(object, links), 0);
    // Chosen as manual, soundtrack, but taken as the details list them: soundtrack first.
    EXPECT_EQ(links, (std::vector<std::string>{link("soundtrack"), link("manual")}));
    EXPECT_TRUE(capture.contains("Initialized the extra download links, found 2 links."));
}

TEST_F(ExtrasDownloadTaskTest, DownloadsTheChosenFilesIntoTheTargetFolder)
{
    auto task = makeTask({"manual", "soundtrack"});
    runTask(task);

    ASSERT_EQ(results.results.size(), 1U);
    EXPECT_EQ(results.results[0], ProductOperationResult::Success);
    EXPECT_EQ(results.subjects[0], target.string());
    EXPECT_EQ(tolvan::test_support::readFileContents(target / "manual"), manualBytes);
    EXPECT_EQ(tolvan::test_support::readFileContents(target / "soundtrack"), soundtrackBytes);
    EXPECT_FALSE(fs::exists(target / "other"));
    EXPECT_FALSE(fs::exists(download)) << "the emptied download folder goes";
}

TEST_F(ExtrasDownloadTaskTest, NothingDownloadedIsAServerProblem)
{
    // No file in the details has this id, so no link is chosen; the task must still post one
    // result, and not a success.
    auto task = makeTask({"absent"});
    tolvan::service_library::LogCapture capture;
    runTask(task);

    ASSERT_EQ(results.results.size(), 1U);
    EXPECT_EQ(results.results[0], ProductOperationResult::ServerProblem);
    EXPECT_TRUE(capture.contains("Failed to download extra any files under '1207-g1 (1207)'."));
}

TEST_F(ExtrasDownloadTaskTest, ADeletedJobTakesItsDownloadFolderAlongAStoppedOneKeepsIt)
{
    struct Row {
        tolvan::fundamentals::AbortReason reason;
        bool kept;
    };
    for (const Row& row : {Row{tolvan::fundamentals::AbortReason::UserRequestedDelete, false},
                           Row{tolvan::fundamentals::AbortReason::UserRequestedSuspend, true}}) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        // One recorder serves both rows, and each row expects exactly one result.
        results.results.clear();
        // Written again for each row, because the row that deletes takes the partial file away.
        tolvan::test_support::writeFileContents(download / "manual", "part");
        auto task = makeTask({"manual"});
        // Aborted before it runs, so the task must end without asking for a link. The hit count
        // checked below adds up over both rows, so 0 after the second covers both.
        task->abort(row.reason);
        runTask(task);

        ASSERT_EQ(results.results.size(), 1U);
        EXPECT_EQ(results.results[0], ProductOperationResult::AbortOnUserRequest);
        EXPECT_EQ(fs::exists(download / "manual"), row.kept);
        EXPECT_EQ(cdn.endpoint(0).hits("/links/manual"), 0U);
    }
}

TEST_F(ExtrasDownloadTaskTest, ADroppedConnectionFetchesAgainAfterTheDelayWithoutAResultBetween)
{
    // Takes the place of the handlers made in the constructor: the first fetch loses its
    // connection at the size query, the second gets through.
    serveFile("manual", manualBytes, 2);
    auto task = makeTask({"manual"});
    tolvan::service_library::LogCapture capture;
    runTask(task);

    ASSERT_EQ(results.results.size(), 1U) << "one result, after the second fetch";
    EXPECT_EQ(results.results[0], ProductOperationResult::Success);
    EXPECT_EQ(tolvan::test_support::readFileContents(target / "manual"), manualBytes);
    EXPECT_EQ(capture.count("The connection dropped, will pause and resume later."), 1U);
    EXPECT_GE(cdn.endpoint(0).hits("/links/manual"), 2U) << "the fetch started again";
}

}  // namespace
}  // namespace TolvanClient::tasks_test
