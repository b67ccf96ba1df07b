#include "website_data/WebCacheDownloader.h"

#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/internals/ThreadedHttpClient.h"
#include "http/tests/HttpTestSupport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/CanonicalJson.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/WebCachePaths.h"
#include "website_data/internals/WebCacheRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::website_data {
namespace {

using test_support::HttpsStandIn;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using Status = WebCacheDownloaderRequestStatus;
namespace fs = std::filesystem;

// Kept recognisable because the first test searches recorded headers for this exact text.
const char downloaderTestToken[] = "user-token-never-for-strangers";

// The signed-in sender of the client: the user's bearer token on every authenticated request.
class BearerAddingSender : public test_support::PlainAuthenticatedSender {
public:
    // User id 41 has to match the id used in releaseFolder and userFolder, otherwise the tests
    // would look for files in another user's folder.
    explicit BearerAddingSender(http::RequestSender& sender)
        : PlainAuthenticatedSender(sender, SignedIn{41, downloaderTestToken})
    {
    }
    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        // The token follows from the request's own marking, not from its host. A request to a
        // foreign host stays without the token only if the downloader set NoAuthentication on it
        // before it got here.
        if (request.authenticationMethod != http::HttpRequest::AuthenticationMethod::NoAuthentication) {
            request.headers.emplace("Authorization", std::string("Bearer ") + downloaderTestToken);
        }
        PlainAuthenticatedSender::sendRequest(request, std::move(listener));
    }
};

// A copy of one resourceDownloaded emission. The thread id is kept so that a test can check that
// the signal was raised on the thread that polls the downloader.
struct ResourceSignal {
    fundamentals::GameReleaseKey key;
    Status status;
    std::vector<ResourceInfo> resources;
    std::thread::id thread;
};

struct UserSignal {
    UserData userData;
    Status status;
    std::thread::id thread;
};

class WebCacheDownloaderFixture : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, the client included, but before the test
    // body, so it is in place before a test queues its first request.
    void SetUp() override { http::testing_support::trustStandIn(); }

    std::unique_ptr<WebCacheDownloader> makeDownloader(http::AuthenticatedRequestSender& sender)
    {
        // Only ownHost is named as the service's own host, which makes cdn a stranger to the
        // downloader. The lambda holds the fixture pointer, so a downloader must not outlive the
        // fixture; the tests keep it in a local variable.
        auto downloader = std::make_unique<WebCacheDownloader>(
            clientService, root(), sender, [this] { return std::set<std::string>{ownHost.host()}; });
        // Connected without a context object, so Qt calls the lambda directly in the emitting
        // thread. That makes get_id() name the emitter, and it also means push_back runs there
        // without a lock: the vectors rely on signals coming from the polling thread.
        QObject::connect(
            downloader.get(), &WebCacheDownloader::resourceDownloaded,
            [this](const fundamentals::GameReleaseKey& key, Status status, const std::vector<ResourceInfo>& resources) {
                resourceSignals.push_back({key, status, resources, std::this_thread::get_id()});
            });
        QObject::connect(downloader.get(), &WebCacheDownloader::userDataDownloaded,
                         [this](const UserData& userData, Status status) {
                             userSignals.push_back({userData, status, std::this_thread::get_id()});
                         });
        return downloader;
    }

    // Polls the downloader as the main loop does until the count of signals is reached.
    void pumpUntil(WebCacheDownloader& downloader, std::size_t resources, std::size_t users)
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (resourceSignals.size() < resources || userSignals.size() < users || downloader.anyExecutorsRunning()) {
            // The time limit turns a lost signal into a failure instead of a hang. ASSERT_LT
            // leaves only this helper, so the test body goes on after a timeout, possibly with
            // fewer signals than it asked for.
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "no signal came";
            downloader.serviceCalls();
        }
        // One more poll picks up what an executor may have left between the last serviceCalls and
        // the moment it was seen to be finished.
        downloader.serviceCalls();
    }

    // The fixture never creates this folder itself, so its existence after a test shows that the
    // downloader or a writeFile call made it.
    std::string root() const { return (directory / "webcache").string(); }
    std::string releaseFolder() const { return webCachePathForProduct(root(), 41, releaseKey); }
    std::string userFolder(std::uint64_t userId = 41) const { return webCachePathForUserData(root(), userId); }

    // Creates missing parent folders first, since an ofstream does not, and replaces earlier
    // content. The temporary stream is closed at the end of the statement, so the bytes can be
    // read by others once the call returns.
    static void writeFile(const std::string& path, const std::string& content)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string. A non-empty result therefore
        // proves that the file exists too, while an empty one does not tell a missing file from an
        // empty one.
        std::ifstream stream(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // Declaration order matters here: the senders are built from the client and must follow it,
    // and destruction runs in reverse, so the senders go before the client and the client before
    // the hosts and the folder.
    test_support::TemporaryDirectory directory;
    service_message_interchange::ClientServiceInterface clientService;
    // Listens under an address of its own, so that a comparison of hosts can tell it from ownHost.
    HttpsStandIn cdn{HttpsStandIn::Options{"127.0.0.2", false}};
    HttpsStandIn ownHost;
    http::internals::ThreadedHttpClient client{fundamentals::stdChronoClock,
                                               std::string("TolvanTest/1.0"),
                                               0,
                                               fundamentals::nullOpt,
                                               fundamentals::PauseSignal::nonPauseable_,
                                               fundamentals::nullOpt,
                                               4};
    BearerAddingSender signedIn{client.selectSender(http::HttpRequest::Type::Normal)};
    // Has the same user id as signedIn, hence the same folders, but passes requests on without
    // adding the bearer token.
    test_support::PlainAuthenticatedSender signedOut{client.selectSender(http::HttpRequest::Type::Normal), 41};
    const fundamentals::GameReleaseKey releaseKey{"qov_1"};
    std::vector<ResourceSignal> resourceSignals;
    std::vector<UserSignal> userSignals;
};

// The body names the path without the query: a request for /img/bg.png?v=1 yields "picture of
// /img/bg.png". A file's content thus tells which URL filled it.
ScriptedResponse downloaderPicture(const RecordedRequest& request)
{
    return ScriptedResponse::text(200, "picture of " + request.path);
}

TEST_F(WebCacheDownloaderFixture, HttpPictureOfAStrangerIsFetchedOverHttpsWithoutTheToken)
{
    cdn.onPrefix("/img/", downloaderPicture);
    ownHost.onPrefix("/img/", downloaderPicture);
    auto downloader = makeDownloader(signedIn);
    // Needed before requests: a downloader that was never enabled answers with Unchanged and
    // fetches nothing, as the test on disabling shows for a fresh one.
    downloader->setDownloadsEnabled(true);
    // A stray file goes; one that differs from a listed name only in case stays, as does the manifest.
    writeFile(releaseFolder() + "/stray.jpg", "old");
    writeFile(releaseFolder() + "/BG.PNG", "kept");
    writeFile(releaseFolder() + "/resources.json", "{}");

    // Three expectations follow from this one URL. The request keeps the query, /img/bg.png?v=1;
    // the reported URL has https in place of http; the file name drops the query and becomes
    // bg.png.
    const std::string cdnUrl = "http://" + cdn.host() + "/img/bg.png?v=1";
    downloader->requestProductResources(41, releaseKey, {{"background", cdnUrl}}, fundamentals::nullOpt);
    pumpUntil(*downloader, 1, 0);

    ASSERT_EQ(cdn.requests().size(), 1u);
    const RecordedRequest request = cdn.requests().front();
    EXPECT_EQ(request.target, "/img/bg.png?v=1");
    // Since signedIn adds the header to whatever is not marked NoAuthentication, its absence shows
    // that the downloader marked this request, not merely that no user was signed in.
    EXPECT_FALSE(request.header("Authorization").has_value());
    ASSERT_EQ(resourceSignals.size(), 1u);
    EXPECT_EQ(resourceSignals[0].key, releaseKey);
    EXPECT_EQ(resourceSignals[0].status, Status::Downloaded);
    EXPECT_EQ(resourceSignals[0].thread, std::this_thread::get_id());
    ASSERT_EQ(resourceSignals[0].resources.size(), 1u);
    EXPECT_EQ(resourceSignals[0].resources[0].filename, "bg.png");
    EXPECT_EQ(resourceSignals[0].resources[0].url, "https://" + cdn.host() + "/img/bg.png?v=1");
    EXPECT_EQ(readFile(releaseFolder() + "/bg.png"), "picture of /img/bg.png");
    EXPECT_FALSE(fs::exists(releaseFolder() + "/stray.jpg"));
    EXPECT_TRUE(fs::exists(releaseFolder() + "/BG.PNG"));
    EXPECT_TRUE(fs::exists(releaseFolder() + "/resources.json"));

    // The same picture on the service's own host carries the token; signed out it never does.
    struct Case {
        http::AuthenticatedRequestSender* sender;
        bool authorized;
    };
    for (const Case& item : {Case{&signedIn, true}, Case{&signedOut, false}}) {
        ownHost.clearRequests();
        resourceSignals.clear();
        // Takes away the picture of the previous round. With bg.png still in place the downloader
        // could find nothing to fetch, and the count of exactly one request below would not hold.
        fs::remove_all(releaseFolder());
        auto own = makeDownloader(*item.sender);
        own->setDownloadsEnabled(true);
        own->requestProductResources(41, releaseKey, {{"background", ownHost.url("/img/bg.png")}},
                                     fundamentals::nullOpt);
        pumpUntil(*own, 1, 0);
        ASSERT_EQ(ownHost.requests().size(), 1u);
        // value_or turns an absent header into an empty string, so the signed-out round can be
        // compared in the same line as the signed-in one.
        EXPECT_EQ(ownHost.requests().front().header("Authorization").value_or(""),
                  item.authorized ? std::string("Bearer ") + downloaderTestToken : std::string());
    }
    // The records of cdn were not cleared in the loop, so this looks at what it received over the
    // whole test, the two later rounds included.
    for (const RecordedRequest& seen : cdn.requests()) {
        EXPECT_EQ(seen.header("Authorization").value_or("").find(downloaderTestToken), std::string::npos);
    }
}

// Notes every thread that sends a request through it.
class ThreadNotingSender : public test_support::PlainAuthenticatedSender {
public:
    using PlainAuthenticatedSender::PlainAuthenticatedSender;
    // May be entered by several download threads at once, so the set is guarded. The inner block
    // releases the mutex before the request is passed on; holding it longer would make the threads
    // wait for one another and distort what is measured.
    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
        }
        PlainAuthenticatedSender::sendRequest(request, std::move(listener));
    }
    std::size_t threadCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

private:
    mutable std::mutex m_mutex;
    // A set, so a thread that sends several pictures counts once.
    std::set<std::thread::id> m_threads;
};

TEST_F(WebCacheDownloaderFixture, ManyResourcesOfOneRequestAreFetchedByAFewThreads)
{
    cdn.onPrefix("/many/", downloaderPicture);
    ThreadNotingSender sender(client.selectSender(http::HttpRequest::Type::Normal), 41);
    auto downloader = makeDownloader(sender);
    downloader->setDownloadsEnabled(true);
    std::map<std::string, std::string> resources;
    // The names run from p0.png to p23.png, so 24 requests make 24 separate files, and p23.png,
    // read below, is the last one queued.
    const std::size_t count = 24;
    for (std::size_t index = 0; index < count; ++index) {
        resources.emplace("r" + std::to_string(index), cdn.url("/many/p" + std::to_string(index) + ".png"));
    }
    downloader->requestProductResources(41, releaseKey, resources, fundamentals::nullOpt);
    pumpUntil(*downloader, 1, 0);

    ASSERT_EQ(resourceSignals.size(), 1u);
    EXPECT_EQ(resourceSignals[0].status, Status::Downloaded);
    EXPECT_EQ(resourceSignals[0].resources.size(), count);
    EXPECT_EQ(cdn.requests().size(), count);
    EXPECT_EQ(readFile(releaseFolder() + "/p23.png"), "picture of /many/p23.png");
    EXPECT_GE(sender.threadCount(), 1u);
    // Only an upper bound is checked. How many threads really take part depends on scheduling: one
    // quick thread could fetch several pictures before another starts, so an exact number would
    // make the test unstable.
    EXPECT_LE(sender.threadCount(), internals::webCacheDownloadThreads);
}

TEST_F(WebCacheDownloaderFixture, UrlsThatCannotNameAFileInTheFolderAreSkipped)
{
    // Answers whatever path is asked for. A skipped URL therefore cannot hide behind an error from
    // the host; the single recorded request shows that the other four were never sent.
    cdn.onPrefix("/", downloaderPicture);
    service_library::LogCapture log;
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);
    // Entry a ends in "..", b gives the same name once percent-decoded, c is not a web URL and d
    // has nothing after its last slash. Entry e lacks only the scheme, which the downloader
    // supplies, so it alone yields a file, ok.png.
    const std::map<std::string, std::string> resources = {
        {"a", cdn.url("/img/..")},
        {"b", cdn.url("/img/%2E%2E")},
        {"c", "file:///etc/passwd"},
        {"d", cdn.url("/img/")},
        {"e", "//" + cdn.host() + "/img/ok.png"},
    };
    downloader->requestProductResources(41, releaseKey, resources, std::string("tile"));
    pumpUntil(*downloader, 1, 0);

    ASSERT_EQ(resourceSignals.size(), 1u);
    // Skipped URLs do not turn the request into a failure: one usable picture out of five is
    // enough for Downloaded.
    EXPECT_EQ(resourceSignals[0].status, Status::Downloaded);
    ASSERT_EQ(resourceSignals[0].resources.size(), 1u);
    EXPECT_EQ(resourceSignals[0].resources[0].filename, "ok.png");
    EXPECT_EQ(cdn.requests().size(), 1u);
    EXPECT_TRUE(log.contains("Invalid URI syntax received by WebCacheDownloader"));
    // Nothing but the one picture was written anywhere below the web cache.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory.path())) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    // Comparing the whole list also shows that a product request leaves no resources.json in the
    // release folder, unlike an avatar request in the user folder.
    EXPECT_EQ(files, std::vector<std::string>{releaseFolder() + "/ok.png"});
}

TEST_F(WebCacheDownloaderFixture, AvatarPicturesFillTheUserFolderAndItsManifest)
{
    cdn.onPrefix("/u/", downloaderPicture);
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);

    // Only the image id: nothing to fetch, the folder is there and no manifest is written.
    downloader->requestUserDataResources(UserData{41, "ann", R"({"qov_image_id":"9"})"});
    pumpUntil(*downloader, 0, 1);
    ASSERT_EQ(userSignals.size(), 1u);
    EXPECT_EQ(userSignals[0].status, Status::Failed);
    EXPECT_TRUE(fs::is_directory(userFolder()));
    EXPECT_FALSE(fs::exists(userFolder() + "/resources.json"));

    // Both present and non-empty: nothing is fetched and the manifest is rewritten; one present
    // but empty file is fetched again.
    const std::string avatar = R"({"qov_image_id":"9","menu_big_2":")" + cdn.url("/u/big.png") + R"(","small":")" +
                               cdn.url("/u/small.png") + R"("})";
    // The last field is the number of pictures cdn must be asked for. The content "missing" is a
    // marker for removing small.png, not text to be written.
    struct Case {
        std::string smallContent;
        Status status;
        std::size_t requests;
    };
    // A file not fetched yet is fetched as well, and its absence is nothing to warn of.
    for (const Case& item : {Case{"s", Status::Unchanged, 0}, Case{"", Status::Supplemented, 1},
                             Case{"missing", Status::Supplemented, 1}}) {
        cdn.clearRequests();
        userSignals.clear();
        writeFile(userFolder() + "/big.png", "b");
        if (item.smallContent == "missing") {
            fs::remove(userFolder() + "/small.png");
        } else {
            writeFile(userFolder() + "/small.png", item.smallContent);
        }
        const service_library::LogCapture warnings;
        // Removed in each round so that the manifest read below must have been written by this
        // request, even when the status is Unchanged.
        fs::remove(userFolder() + "/resources.json");
        downloader->requestUserDataResources(UserData{41, "ann", avatar});
        pumpUntil(*downloader, 0, 1);
        ASSERT_EQ(userSignals.size(), 1u);
        EXPECT_EQ(userSignals[0].status, item.status);
        EXPECT_EQ(userSignals[0].userData.username, "ann");
        EXPECT_EQ(cdn.requests().size(), item.requests);
        // The manifest names both pictures, fetched in this round or not, under "avatar/" plus
        // their key in the JSON. The image id has no URL and gets no entry.
        EXPECT_EQ(test_support::canonicalJson(readFile(userFolder() + "/resources.json")),
                  test_support::canonicalJson(R"({"avatar/menu_big_2":"big.png","avatar/small":"small.png"})"));
        EXPECT_FALSE(readFile(userFolder() + "/small.png").empty());
        EXPECT_FALSE(warnings.contains("Failed getting file")) << item.smallContent;
    }

    // Avatars are fetched over https only.
    service_library::LogCapture log;
    userSignals.clear();
    // User 42 has a separate folder, so the pictures left from the rounds above cannot affect the
    // result.
    downloader->requestUserDataResources(UserData{42, "bo", R"({"x":"ftp://127.0.0.2/u/x.png"})"});
    pumpUntil(*downloader, 0, 1);
    EXPECT_EQ(userSignals[0].status, Status::Failed);
    EXPECT_TRUE(log.contains("Invalid URI syntax received by WebCacheDownloader: ftp://127.0.0.2/u/x.png."));
}

TEST_F(WebCacheDownloaderFixture, TwoRequestsOfOneFolderDoNotOverlap)
{
    // Atomic because the host's handler sets it while answering a request, apart from the test's
    // own thread, which reads it later.
    std::atomic<bool> manifestBeforeSecond{false};
    // The first picture is slow, so a second request that did not wait would fetch first.
    cdn.on("/u/one.png", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(200, "one");
        // The delay widens the window for an overlap: without waiting, the second request would
        // reach the host within these 300 ms, before the first could finish and write its
        // manifest.
        response.delay = std::chrono::milliseconds(300);
        return response;
    });
    cdn.on("/u/two.png", [this, &manifestBeforeSecond](const RecordedRequest&) {
        // The folder starts out empty, so a manifest seen at this moment can only come from the
        // first request. It shows that the first had run to its end, not just that its picture had
        // arrived.
        manifestBeforeSecond = fs::exists(userFolder() + "/resources.json");
        return ScriptedResponse::text(200, "two");
    });
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);
    downloader->requestUserDataResources(UserData{41, "ann", R"({"a":")" + cdn.url("/u/one.png") + R"("})"});
    downloader->requestUserDataResources(UserData{41, "ann", R"({"a":")" + cdn.url("/u/two.png") + R"("})"});
    pumpUntil(*downloader, 0, 2);
    ASSERT_EQ(userSignals.size(), 2u);
    EXPECT_TRUE(manifestBeforeSecond);
    EXPECT_EQ(test_support::canonicalJson(readFile(userFolder() + "/resources.json")),
              test_support::canonicalJson(R"({"avatar/a":"two.png"})"));
    // The later request replaces the earlier one's result: one.png is no longer listed, so it is
    // removed along with its manifest entry.
    EXPECT_FALSE(fs::exists(userFolder() + "/one.png"));
}

TEST_F(WebCacheDownloaderFixture, DisablingMidRequestLeavesItUnchangedAndStillSignals)
{
    cdn.on("/img/slow.png", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);
    downloader->requestProductResources(41, releaseKey, {{"a", cdn.url("/img/slow.png")}}, fundamentals::nullOpt);
    // Waits until the host has seen the request, so that disabling hits a transfer under way and
    // not one that is still queued.
    while (cdn.hits("/img/slow.png") == 0) {
        downloader->serviceCalls();
    }
    downloader->setDownloadsEnabled(false);
    pumpUntil(*downloader, 1, 0);
    ASSERT_EQ(resourceSignals.size(), 1u);
    // An interrupted request counts as Unchanged, not Failed, and reports no resources, so a
    // listener can tell being switched off from a download that went wrong.
    EXPECT_EQ(resourceSignals[0].status, Status::Unchanged);
    EXPECT_EQ(resourceSignals[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(resourceSignals[0].resources.empty());

    // Off from the start: nothing is fetched, the signal still comes.
    cdn.clearRequests();
    resourceSignals.clear();
    auto off = makeDownloader(signedIn);
    off->requestProductResources(41, releaseKey, {{"a", cdn.url("/img/slow.png")}}, fundamentals::nullOpt);
    // A request without resources raises no signal of its own. Together with the line before it,
    // two calls must give exactly one signal, which the size check below confirms.
    off->requestProductResources(41, releaseKey, {}, fundamentals::nullOpt);
    pumpUntil(*off, 1, 0);
    EXPECT_EQ(resourceSignals.size(), 1u);
    EXPECT_EQ(resourceSignals[0].status, Status::Unchanged);
    EXPECT_TRUE(cdn.requests().empty());
}

TEST_F(WebCacheDownloaderFixture, DestructionWithDownloadsRunningReturnsCleanly)
{
    cdn.onPrefix("/img/", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    // Created before the downloader is destroyed and still alive afterwards, so it catches the
    // message written during destruction.
    service_library::LogCapture log;
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);
    downloader->requestProductResources(41, releaseKey, {{"a", cdn.url("/img/a.png")}, {"b", cdn.url("/img/b.png")}},
                                        fundamentals::nullOpt);
    // Both stalled pictures must have reached the host first; only then does reset() meet running
    // downloads rather than queued ones.
    while (cdn.requests().size() < 2) {
        downloader->serviceCalls();
    }
    downloader.reset();
    EXPECT_TRUE(log.contains("WebCacheDownloader shutting down."));
    // Destruction ends the request without a signal, in contrast to disabling, after which the
    // signal still comes.
    EXPECT_TRUE(resourceSignals.empty());
    EXPECT_TRUE(fs::is_directory(root()));
}

TEST_F(WebCacheDownloaderFixture, LinksInTheFolderNeverCarryAWriteOrADeletionOutOfIt)
{
    cdn.onPrefix("/img/", downloaderPicture);
    const std::string outside = (directory / "outside").string();
    writeFile(outside + "/empty.png", "");
    writeFile(outside + "/precious.txt", "keep me");
    fs::create_directories(releaseFolder());
    // An empty picture that is a link elsewhere, and a stray link to a file elsewhere.
    fs::create_symlink(outside + "/empty.png", releaseFolder() + "/bg.png");
    fs::create_symlink(outside + "/precious.txt", releaseFolder() + "/stray.txt");
    auto downloader = makeDownloader(signedIn);
    downloader->setDownloadsEnabled(true);
    downloader->requestProductResources(41, releaseKey, {{"background", cdn.url("/img/bg.png")}},
                                        fundamentals::nullOpt);
    pumpUntil(*downloader, 1, 0);

    ASSERT_EQ(resourceSignals.size(), 1u);
    EXPECT_EQ(resourceSignals[0].status, Status::Failed);
    EXPECT_EQ(readFile(outside + "/empty.png"), "");
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep me");
    // symlink_status looks at the link itself. A plain fs::exists(path) would follow it and report
    // on the target instead, so it could not tell a removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(releaseFolder() + "/stray.txt")));
}

}  // namespace
}  // namespace tolvan::website_data
