#include "user_library/internals/GamePiecesPusher.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/PushGamePiecesTask.h"
#include "user_library/internals/TolvanLibraryApi.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// The release and image paths end in a slash because an id or an image name is appended to them;
// the group path is a complete route by itself.
constexpr const char* pusherTestReleasePath = "/users/31/platforms/qov/external_releases/";
constexpr const char* pusherTestGroupPath = "/users/31/external_releases";
constexpr const char* pusherTestGroupImagesPath = "/users/31/external_releases_images/";

// The top-level members of a JSON body, with the text of each value.
std::map<std::string, std::string> pusherTestMembers(const std::string& body)
{
    std::map<std::string, std::string> members;
    // An empty body gives an empty map and never reaches the JSON parser.
    if (body.empty()) {
        return members;
    }
    const auto object = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    for (const auto& [name, value] : *object) {
        // A JSON null is an empty Var in Poco and becomes the text null, so a string member
        // holding "null" would look the same. A nested object or array becomes its JSON text,
        // which the group test searches.
        members[name] = value.isEmpty() ? "null" : value.toString();
    }
    return members;
}

// Tells when the task it watches and, later, every sub-system of the controller have finished.
class PusherTestTaskWatcher {
public:
    // The handlers have the signature Poco::delegate expects and only set a flag, so they are
    // quick to run on whatever thread fires the event.
    void onTaskFinished(const void*, Poco::EventArgs&) { mark(m_taskFinished); }
    void onAllShutDown(const void*, Poco::EventArgs&) { mark(m_shutDown); }
    // False only when it did not happen within ten minutes, which only a hung client takes.
    bool waitForTask() { return waitFor(m_taskFinished); }
    bool waitForShutdown() { return waitFor(m_shutDown); }

private:
    // Both flags share one condition variable, so all waiters are woken and each checks its own
    // flag again.
    void mark(bool& flag)
    {
        const std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }
    bool waitFor(const bool& flag)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so an event that fired before the wait began
        // still counts. On a time-out the result is the flag's value at that moment.
        return m_changed.wait_for(lock, std::chrono::minutes(10), [&flag] { return flag; });
    }

    // Guards both flags. Neither is ever reset, so one watcher serves one task and one shutdown.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taskFinished = false;
    bool m_shutDown = false;
};

// Answers the library service's release writes on the stand-in for the releases qov_7, qov_8 and
// qov_9 (and their group routes), recording each request; a release may be made to fail.
class GamePiecesPusherTest : public testing::Test {
protected:
    // Registers 20 routes: for each of the three ids the release itself and four images (3 x 5 =
    // 15), then the group route and its four image routes.
    GamePiecesPusherTest()
    {
        for (const std::string id : {"7", "8", "9"}) {
            m_paths.push_back(pusherTestReleasePath + id);
            for (const std::string image : {"background", "vertical_cover", "square_icon", "logo"}) {
                m_paths.push_back(pusherTestReleasePath + id + "/" + image);
            }
        }
        m_paths.push_back(pusherTestGroupPath);
        for (const std::string image : {"background", "vertical_cover", "square_icon", "logo"}) {
            m_paths.push_back(pusherTestGroupImagesPath + image);
        }
        for (const std::string& path : m_paths) {
            standIn().on(path, [this](const RecordedRequest& request) {
                // The same mutex is taken by the readers below, because a request may be handled
                // on another thread than the one running the test.
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                // The failure lookup needs the exact path and ignores the method: failing ".../7"
                // leaves ".../7/background" answering 204.
                return ScriptedResponse::json(m_failing.count(request.path) != 0 ? 500 : 204, "");
            });
        }
        // All four signals write into one list, so a test can also check their order relative to
        // each other. The lambdas have no context object, so Qt calls them directly on the
        // emitting thread, which for m_pusher is the test's own; hence no lock here.
        QObject::connect(
            &m_pusher, &GamePiecesPusher::releasesDataUpdateSuccess,
            [this](const std::vector<GameReleaseKey>& keys) { m_signals.push_back("success " + keys_(keys)); });
        QObject::connect(
            &m_pusher, &GamePiecesPusher::releasesDataUpdateFailure,
            [this](const std::vector<GameReleaseKey>& keys) { m_signals.push_back("failure " + keys_(keys)); });
        QObject::connect(&m_pusher, &GamePiecesPusher::imagesUpdateSuccess,
                         [this](const std::vector<GameReleaseKey>& keys, const OverridableImage& image) {
                             // Gives lines such as "image success qov_7 Background", with the keys
                             // first and the image last.
                             m_signals.push_back(fmt::format("image success {} {}", keys_(keys), image));
                         });
        QObject::connect(&m_pusher, &GamePiecesPusher::imagesUpdateFailure,
                         [this](const std::vector<GameReleaseKey>& keys, const OverridableImage& image) {
                             m_signals.push_back(fmt::format("image failure {} {}", keys_(keys), image));
                         });
    }
    ~GamePiecesPusherTest() override
    {
        for (const std::string& path : m_paths) {
            standIn().off(path);
        }
    }

    static test_support::HttpsStandIn& standIn() { return test_support::backendStandIn(); }

    static std::string keys_(const std::vector<GameReleaseKey>& keys)
    {
        std::string text;
        for (const auto& key : keys) {
            // The comma goes in only once there is text, so three keys give "qov_7,qov_8,qov_9"
            // and an empty list gives an empty string.
            text += (text.empty() ? "" : ",") + key.str();
        }
        return text;
    }

    // "METHOD path" of every request, in arrival order.
    std::vector<std::string> requestLines() const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> lines;
        for (const auto& request : m_requests) {
            lines.push_back(request.method + " " + request.path);
        }
        return lines;
    }
    // Returns a copy made under the lock, so callers can look through it without holding the
    // mutex.
    std::vector<RecordedRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Makes the path answer 500 from now on. Nothing removes it again before the fixture ends, so
    // call it right before the push that should fail.
    void fail(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_failing.insert(path);
    }

    // Each tuple is release key, piece id, JSON text; the factory takes the piece id before the
    // key, so the first two swap places in the call.
    GamePiecesCollection pieces(const std::vector<std::tuple<std::string, std::string, std::string>>& values)
    {
        GamePiecesCollection collection;
        for (const auto& [key, identifier, text] : values) {
            collection.add(m_factory.createFilled(identifier, GameReleaseKey(key), text));
        }
        return collection;
    }

    // Takes the values to clear before the group, as most tests need no group, whereas the pusher
    // takes the group first. An empty group means that each release is updated on its own route.
    void push(GamePiecesCollection collection, const GamePiecesPushRequest::ValuesToClear& clear = {},
              const std::vector<GameReleaseKey>& group = {})
    {
        m_pusher.push(collection, group, clear);
    }

    // The order of these members matters: m_pusher is built from m_client's sender and m_abort, so
    // both must be declared before it.
    test_support::StandInClient m_client{test_support::BackendRoutes::userId};
    fundamentals::AbortSignal m_abort;
    GamePiecesPusher m_pusher{m_client.sender(), m_abort};
    GamePieceFactory m_factory;
    std::vector<std::string> m_signals;

private:
    // Remembers what the constructor registered so that the destructor removes exactly those
    // routes.
    std::vector<std::string> m_paths;
    // Guards m_requests and m_failing; mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::set<std::string> m_failing;
};

TEST_F(GamePiecesPusherTest, SettingSeveralPiecesOfOneReleaseSendsOneUpdateWithEachOfThem)
{
    push(pieces({{"qov_7", "title", R"({"title":"Mine"})"}, {"qov_7", "myTags", R"({"tags":["a","b"]})"}}));
    // An ASSERT, because the next line takes the first request and must not run on an empty list.
    ASSERT_THAT(requestLines(), testing::ElementsAre("PUT /users/31/platforms/qov/external_releases/7"));
    const auto members = pusherTestMembers(requests().front().body);
    EXPECT_THAT(members, testing::SizeIs(2));
    EXPECT_EQ(members.count("title"), 1u);
    // MatchesRegex has to match the whole text, hence the leading and trailing wildcards. The
    // piece myTags travels as the member "tags", and its values keep their order.
    EXPECT_THAT(members.at("tags"), testing::MatchesRegex(R"(.*"a".*"b".*)"));
    EXPECT_THAT(m_signals, testing::ElementsAre("success qov_7"));
}

TEST_F(GamePiecesPusherTest, EachKindOfClearingSendsWhatItNames)
{
    using Clear = GamePiecesPushRequest::ValuesToClear;
    // Each row clears values without setting any. Names may change on the way: releaseDate is sent
    // as release_dates and myRating as my_rating. Some produce nothing: the meta field "rating"
    // adds no member, the "logo" image no DELETE and myPlayTime no request at all.
    const struct {
        const char* name;
        Clear clear;
        std::vector<std::string> requests;
        std::set<std::string> nulledMembers;
        std::vector<std::string> emitted;
    } rows[] = {
        {"two meta fields and the title",
         Clear{{GameReleaseKey("qov_7"), {{"meta", {"genres", "releaseDate", "rating"}}, {"title", {}}}}},
         {"PUT /users/31/platforms/qov/external_releases/7"},
         {"genres", "release_dates", "title"},
         {"success qov_7"}},
        {"background and logo images",
         Clear{{GameReleaseKey("qov_7"), {{"images", {"background", "logo"}}}}},
         {"DELETE /users/31/platforms/qov/external_releases/7/background"},
         {},
         {"image success qov_7 Background"}},
        {"a piece without a clear handler", Clear{{GameReleaseKey("qov_7"), {{"myPlayTime", {}}}}}, {}, {}, {}},
        {"hidden flag and rating",
         Clear{{GameReleaseKey("qov_8"), {{"myIsHidden", {}}, {"myRating", {}}}}},
         {"PUT /users/31/platforms/qov/external_releases/8"},
         {"hidden", "my_rating"},
         {"success qov_8"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests pile up in the fixture over all rows, so a row compares only those after this
        // count; the signals are simply cleared.
        const std::size_t before = requests().size();
        m_signals.clear();
        push(GamePiecesCollection(), row.clear);
        const auto lines = requestLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  row.requests);
        // Rows without nulled members sent a DELETE or nothing. For the latter, the last recorded
        // request would belong to an earlier row.
        if (!row.nulledMembers.empty()) {
            std::set<std::string> nulled;
            for (const auto& [name, value] : pusherTestMembers(requests().back().body)) {
                if (value == "null") {
                    nulled.insert(name);
                }
            }
            EXPECT_EQ(nulled, row.nulledMembers);
            // The equal size shows that the body holds the nulled members and nothing else.
            EXPECT_THAT(pusherTestMembers(requests().back().body), testing::SizeIs(row.nulledMembers.size()));
        }
        EXPECT_EQ(m_signals, row.emitted);
    }
}

TEST_F(GamePiecesPusherTest, AnUnknownPieceToClearIsOnlyAWarning)
{
    // Must exist before the push, since it counts what is logged during its lifetime.
    const service_library::LogCapture capture(service_library::Logger::PriorityWarning);
    push(GamePiecesCollection(), {{GameReleaseKey("qov_7"), {{"myPlayTime", {}}}}});
    EXPECT_EQ(capture.count("Unknown piece id for unsetting overrides: myPlayTime."), 1u);
    EXPECT_TRUE(requestLines().empty());
}

TEST_F(GamePiecesPusherTest, AFailedUpdateOfOneReleaseIsLoggedAndTheNextIsStillPushed)
{
    const service_library::LogCapture capture(service_library::Logger::PriorityError);
    // The release and its background are separate routes, so each has to be made to fail by
    // itself; the square icon of the same release still succeeds.
    fail(std::string(pusherTestReleasePath) + "7");
    fail(std::string(pusherTestReleasePath) + "7/background");
    push(pieces({{"qov_7", "title", R"({"title":"Seven"})"}, {"qov_8", "title", R"({"title":"Eight"})"}}),
         {{GameReleaseKey("qov_7"), {{"images", {"background", "squareIcon"}}}}});
    // Both releases are updated before any image is deleted, and the failed PUT for qov_7 stops
    // neither the PUT for qov_8 nor the deletions for qov_7.
    EXPECT_THAT(requestLines(), testing::ElementsAre("PUT /users/31/platforms/qov/external_releases/7",
                                                     "PUT /users/31/platforms/qov/external_releases/8",
                                                     "DELETE /users/31/platforms/qov/external_releases/7/background",
                                                     "DELETE /users/31/platforms/qov/external_releases/7/square_icon"));
    EXPECT_THAT(m_signals, testing::ElementsAre("failure qov_7", "success qov_8", "image failure qov_7 Background",
                                                "image success qov_7 SquareIcon"));
    // The searched text may be a part of the message: this one ends in the middle of the error
    // code.
    EXPECT_EQ(capture.count("Pushing game pieces for 'qov_7' failed: Failed updating 1 release(s) ('qov_7') in Tolvan "
                            "Library with error code '500"),
              1u);
    EXPECT_EQ(capture.count("Deleting image 'Background' for 'qov_7' failed: "), 1u);
}

TEST_F(GamePiecesPusherTest, AGroupGetsOneUpdateAndEachClearedImageOnceForAllItsReleases)
{
    const std::vector<GameReleaseKey> group{GameReleaseKey("qov_7"), GameReleaseKey("qov_8"), GameReleaseKey("qov_9")};
    // The pieces are filed under qov_7 alone, yet apply to the whole group. The value to set and
    // the value to clear travel in the same PUT, the cleared one as null.
    push(pieces({{"qov_7", "myIsHidden", R"({"isHidden":true})"}}),
         {{GameReleaseKey("qov_7"), {{"images", {"background"}}, {"summary", {}}}}}, group);
    ASSERT_THAT(requestLines(), testing::ElementsAre("PUT /users/31/external_releases",
                                                     "DELETE /users/31/external_releases_images/background"));
    const auto members = pusherTestMembers(requests().front().body);
    EXPECT_EQ(members.count("release_per_platform_ids"), 1u);
    // The changes sit in the nested "data" object, compared here as Poco writes it out, with a
    // space after the colon.
    EXPECT_THAT(members.at("data"), testing::HasSubstr("\"hidden\": true"));
    EXPECT_THAT(members.at("data"), testing::HasSubstr("\"summary\": null"));
    EXPECT_THAT(m_signals,
                testing::ElementsAre("success qov_7,qov_8,qov_9", "image success qov_7,qov_8,qov_9 Background"));

    // Created after the successful push, so it sees only the failing one that follows.
    const service_library::LogCapture capture(service_library::Logger::PriorityError);
    fail(pusherTestGroupPath);
    m_signals.clear();
    push(pieces({{"qov_7", "title", R"({"title":"All"})"}}), {}, group);
    EXPECT_THAT(m_signals, testing::ElementsAre("failure qov_7,qov_8,qov_9"));
    EXPECT_EQ(capture.count("Releases ('qov_7', 'qov_8', 'qov_9') data uploading failed. Error: "), 1u);
    // A failed group update must not leave the library's writer lock held.
    EXPECT_EQ(TolvanLibraryApi::lockState().writer, false);
}

TEST_F(GamePiecesPusherTest, ATaskRunsOnePushAndAnAbortedOneSendsNothing)
{
    const service_library::LogCapture capture(service_library::Logger::PriorityInformation);
    // Two pieces of one release: the log line below counts pieces (2), while the requests count
    // releases (one PUT for qov_8).
    GamePiecesPushRequest::ValuesToClear clear{{GameReleaseKey("qov_8"), {{"title", {}}, {"myTags", {}}}}};
    Poco::AutoPtr<PushGamePiecesTask> task(
        new PushGamePiecesTask(m_client.sender(), pieces({{"qov_7", "title", R"({"title":"Seven"})"}}), {}, clear));
    // Called directly, so the whole push is over when doWork returns and no waiting is needed.
    EXPECT_TRUE(task->doWork());
    EXPECT_THAT(requestLines(), testing::ElementsAre("PUT /users/31/platforms/qov/external_releases/7",
                                                     "PUT /users/31/platforms/qov/external_releases/8"));
    EXPECT_EQ(capture.count("Setting overrides for 1 game piece(s) and unsetting overrides for 2 game piece(s)."), 1u);
    EXPECT_EQ(capture.count("Setting and unsetting overrides finished."), 1u);

    Poco::AutoPtr<PushGamePiecesTask> aborted(
        new PushGamePiecesTask(m_client.sender(), pieces({{"qov_9", "title", R"({"title":"Nine"})"}}), {}, clear));
    // Losing the authorisation before the work starts makes doWork send nothing, though it still
    // returns true. The count below therefore stays at the two requests of the first task.
    aborted->onAuthLost();
    EXPECT_TRUE(aborted->doWork());
    EXPECT_EQ(requestLines().size(), 2u);
}

TEST_F(GamePiecesPusherTest, TheGamePiecesSubSystemRunsAQueuedTaskToItsEnd)
{
    fundamentals::PauseSignal pauseSignal;
    scheduling::SubSystemController controller(pauseSignal);
    PusherTestTaskWatcher watcher;
    // Both delegates are attached before the task is queued, so that neither event can fire
    // unnoticed.
    controller.allSubSystemsShutDown += Poco::delegate(&watcher, &PusherTestTaskWatcher::onAllShutDown);
    Poco::AutoPtr<PushGamePiecesTask> task(
        new PushGamePiecesTask(m_client.sender(), pieces({{"qov_9", "summary", R"({"summary":"Nine"})"}}), {}, {}));
    task->taskFinished += Poco::delegate(&watcher, &PusherTestTaskWatcher::onTaskFinished);
    // The second argument makes the new AutoPtr take its own reference. The test keeps its
    // reference, so the task is still there for the delegate to be removed after it finished.
    EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task.get(), true)),
              scheduling::ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(watcher.waitForTask());
    EXPECT_THAT(requestLines(), testing::ElementsAre("PUT /users/31/platforms/qov/external_releases/9"));
    task->taskFinished -= Poco::delegate(&watcher, &PusherTestTaskWatcher::onTaskFinished);
    // Asked for only after the task is done, then waited for, so the controller is not destroyed
    // while its sub-systems are still stopping.
    controller.requestShutdown();
    EXPECT_TRUE(watcher.waitForShutdown());
    // The watcher is declared after the controller and so is destroyed first; the event must no
    // longer point to it by then.
    controller.allSubSystemsShutDown -= Poco::delegate(&watcher, &PusherTestTaskWatcher::onAllShutDown);
}

}  // namespace
}  // namespace tolvan::user_library::internals
