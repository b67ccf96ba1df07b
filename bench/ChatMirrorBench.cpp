#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/chat/ChatBackend.h"
#include "external_platforms/internals/chat/ChatRequests.h"
#include "file_system/Path.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "json/Object.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// 1,000 messages of one room posted by the chat mirror strictly one at a time to the stand-in,
// which answers 201 at once, beside 1,000 sequential POSTs of the same bodies through the same
// HTTP client, in this run (mirror_rate_ratio, goal at least 0.7).
namespace {

using namespace tolvan;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::RoomId;
using external_platforms_fundamentals::UserInfo;

constexpr int chatMirrorBenchMessages = 1000;

void chatMirrorBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps using argc and argv after its constructor returns, so the count,
        // the name and the array are static and live as long as it does.
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// Serves one request of the raw loop, which spins on done and then reads failed. Both flags are
// atomic because the answer may arrive on another thread.
class ChatMirrorBenchListener : public http::ResponseListener {
public:
    void onResponse(const http::HttpRequest&, const http::HttpResponse&) override { done = true; }
    void onError(const http::HttpRequest&, const ErrorType&, const fundamentals::Optional<http::HttpResponse>&) override
    {
        // The order matters: the waiting loop reads failed as soon as it sees done, so setting
        // done first could let a failed post pass as sent.
        failed = true;
        done = true;
    }
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
};

void BM_ChatMirrorOneRoomThousandMessages(benchmark::State& state)
{
    chatMirrorBenchApplication();
    http::registerQtMetaTypes();
    http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    test_support::HttpsStandIn standIn;
    std::atomic<int> posts{0};
    standIn.on("/users/31/rooms", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(
            201, R"({"id":"b9","participants":[{"platform":"qov","id":"31"},{"platform":"steam","id":"9"}]})");
    });
    // Reached with the room id that the answer above hands out. Mirror and raw posts both raise
    // the count, so the mirror's share is checked before the raw loop starts.
    standIn.on("/users/31/rooms/b9/messages", [&posts](const test_support::RecordedRequest&) {
        ++posts;
        return test_support::ScriptedResponse::json(201, "{}");
    });
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"chat": ")" + standIn.host() + R"("}})"),
        preferences::EndpointOverrides::Disabled);
    fundamentals::PauseSignal pause;
    http::internals::ThreadedHttpClient client(fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1,
                                               fundamentals::nullOpt, pause, fundamentals::nullOpt, 1);
    test_support::PlainAuthenticatedSender sender(client.selectSender(http::HttpRequest::Type::Normal), 31);
    const fundamentals::SupportedPlatform steam("steam");
    const ExternalUserId own(steam, "12345");
    const ExternalUserId other(steam, "9");

    double mirrorSeconds = 0;
    double rawSeconds = 0;
    bool whole = true;
    // Lives outside the iterations so that the mirror's message times keep rising and never
    // repeat: the first opening message gets second 1, its thousand messages 2 to 1001, and the
    // next opening message 1002.
    int second = 0;
    for (auto _ : state) {
        {
            external_platforms::chat::ChatBackend backend(
                sender, [] { return true; }, fundamentals::stdChronoClock);
            backend.visit(external_platforms::NewChatMessageAction(
                own, RoomId(steam, "9"), other,
                external_platforms::chat::Message::TimePoint(std::chrono::seconds(++second)), "opening"));
            backend.visit(external_platforms::ExternalUsersDetailsRetrievedAction(
                steam, {UserInfo{other, true, "n", {}, {}, {}}}));
            // Opening the room stays out of the measurement: the clock starts only when the room
            // is available and none of its messages is waiting.
            while (!backend.isRoomAvailable(RoomId(steam, "9")) ||
                   backend.messageWaitingStatusForRoom(RoomId(steam, "9"))) {
                backend.processData();
                std::this_thread::yield();
            }
            // Drops any post made while the room was being opened, which would upset the exact
            // comparison with 1,000 below.
            posts = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int index = 0; index < chatMirrorBenchMessages; ++index) {
                backend.visit(external_platforms::NewChatMessageAction(
                    own, RoomId(steam, "9"), other,
                    external_platforms::chat::Message::TimePoint(std::chrono::seconds(++second)),
                    "A message of an ordinary length, number " + std::to_string(index)));
            }
            // Both conditions have to clear before the clock stops, so a message that has left the
            // queue but is still waiting counts towards the mirror's time.
            while (!backend.queuedMessages(RoomId(steam, "9")).empty() ||
                   backend.messageWaitingStatusForRoom(RoomId(steam, "9"))) {
                backend.processData();
                std::this_thread::yield();
            }
            mirrorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Equality catches surplus posts as well as lost ones, and one bad iteration keeps the
            // flag false for the rest of the run.
            whole = whole && posts == chatMirrorBenchMessages;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < chatMirrorBenchMessages; ++index) {
            auto request = external_platforms::internals::chat::sendMessageRequest(
                31, "b9",
                external_platforms::chat::Message{
                    other, external_platforms::chat::Message::TimePoint(std::chrono::seconds(index)),
                    "A message of an ordinary length, number " + std::to_string(index)});
            // Each request needs a listener of its own, because done never returns to false.
            auto listener = std::make_shared<ChatMirrorBenchListener>();
            sender.sendRequest(request, listener);
            while (!listener->done) {
                std::this_thread::yield();
            }
            whole = whole && !listener->failed;
        }
        rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!whole) {
        state.SkipWithError("not every message was posted");
        return;
    }
    // The times are averages per iteration: 6 s in total over 3 iterations gives 2000 ms. The
    // ratio needs no such division, as both totals cover the same iterations: 2.1 s raw against 3
    // s mirrored gives 0.7.
    const double iterations = static_cast<double>(state.iterations());
    state.counters["mirror_ms"] = mirrorSeconds / iterations * 1e3;
    state.counters["raw_posts_ms"] = rawSeconds / iterations * 1e3;
    // The mirror's rate of posts against the raw client's: raw time over mirror time.
    state.counters["mirror_rate_ratio"] = rawSeconds / mirrorSeconds;
}

}  // namespace

BENCHMARK(BM_ChatMirrorOneRoomThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
