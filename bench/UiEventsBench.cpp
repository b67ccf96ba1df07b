/*
 * Measures four paths that end in the pages or in monitors, each beside a plain baseline timed in
 * the same iteration: event delivery, product details, a batch of notifications and the downloads
 * list. Input is built before the loops, and the message paths write into a sink that notes only a
 * length. Both times are overwritten in every iteration, so the counters show the last one. A
 * ratio above 1 means that the program's own path was slower than its baseline.
 */
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/Optional.h"
#include "hashing/Hashing.h"
#include "localization/LocalizedMessage.h"
#include "scheduling/JobActions.h"
#include "test_support/ManualClock.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/JobQueueHandler.h"
#include "ui/internals/ProductDetailsSender.h"
#include "ui/internals/UINotificationsDisplayer.h"
#include "ui/internals/UiEventsPublisher.h"
#include "ui/internals/UiNotifications.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The pages' road to the core: queued UI events delivered to every registered monitor, against the
// same number of plain std::function calls per monitor in the same run; and the product details
// sender's change test against bare MD5 and rendering of the same descriptions.
namespace {

using UiBenchClock = std::chrono::steady_clock;

// With 50 monitors, 10,000 events make 500,000 handler calls on the baseline side, so a change to
// either number changes the work as a product.
constexpr int uiBenchEvents = 10'000;
constexpr int uiBenchMonitors = 50;
constexpr int uiBenchDescriptionCount = 3'000;

double uiBenchMilliseconds(UiBenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The smallest monitor that still has a visible effect: it adds up the counts, which gives the
// calls a result that cannot be dropped as unused.
class UiBenchMonitor : public tolvan::ui::UiEventsMonitor {
public:
    void handleInstallationScreenRequest(const tolvan::fundamentals::ProductId&,
                                         tolvan::frontend_communication::LoginTypes) override
    {
    }
    void handleUpdateNotifications(unsigned count) override { total += count; }
    unsigned long long total = 0;
};

void BM_UiEventsDeliveryAgainstFunctionCalls(benchmark::State& state)
{
    std::vector<std::unique_ptr<UiBenchMonitor>> monitors;
    for (int index = 0; index < uiBenchMonitors; ++index) {
        monitors.push_back(std::make_unique<UiBenchMonitor>());
    }
    tolvan::ui::internals::UiEventsPublisher publisher;
    double eventsMs = 0;
    double functionsMs = 0;
    for (auto _ : state) {
        auto start = UiBenchClock::now();
        for (int event = 0; event < uiBenchEvents; ++event) {
            publisher.publishUpdateNotifications(1);
        }
        // Publishing and servicing are timed together, since the baseline too pays for both
        // storing its calls and making them.
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        eventsMs = uiBenchMilliseconds(UiBenchClock::now() - start);

        std::vector<std::function<void(UiBenchMonitor&)>> calls;
        // Space is reserved before the clock starts, so growing the vector does not burden the
        // baseline.
        calls.reserve(uiBenchEvents);
        start = UiBenchClock::now();
        for (int event = 0; event < uiBenchEvents; ++event) {
            calls.emplace_back([](UiBenchMonitor& monitor) { monitor.handleUpdateNotifications(1); });
        }
        // Events are the outer loop, so one event reaches all the monitors before the next event
        // begins.
        for (const auto& call : calls) {
            for (auto& monitor : monitors) {
                call(*monitor);
            }
        }
        functionsMs = uiBenchMilliseconds(UiBenchClock::now() - start);
        benchmark::DoNotOptimize(monitors.front()->total);
    }
    state.counters["events_ms"] = eventsMs;
    state.counters["std_function_ms"] = functionsMs;
    state.counters["events_per_function_ratio"] = functionsMs > 0 ? eventsMs / functionsMs : 0;
}
BENCHMARK(BM_UiEventsDeliveryAgainstFunctionCalls)->Iterations(3)->Unit(benchmark::kMillisecond);

// Takes the place of the page. It keeps the length of the latest message only, so message_bytes is
// the size of one message and not a sum.
class UiBenchSender : public tolvan::frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& message) override { bytes = message.size(); }
    std::size_t bytes = 0;
};

std::deque<tolvan::website_data_legacy::ProductDetails> uiBenchDescriptions()
{
    std::deque<tolvan::website_data_legacy::ProductDetails> descriptions;
    // One description is 5,002 characters with its quotes, so 3,000 of them come to about 15 MB of
    // text to render and hash. The quotes also make the JSON writer escape something.
    const std::string text(5000, 'd');
    for (int index = 0; index < uiBenchDescriptionCount; ++index) {
        tolvan::website_data_legacy::ProductDetails details(tolvan::fundamentals::ProductId(1000 + index),
                                                            tolvan::fundamentals::language::Language("en-US"),
                                                            std::chrono::system_clock::time_point{});
        details.title = "Game " + std::to_string(index);
        details.description = "\"" + text + "\"";
        descriptions.push_back(std::move(details));
    }
    return descriptions;
}

void BM_ProductDetailsSenderAgainstRawHashing(benchmark::State& state)
{
    const auto descriptions = uiBenchDescriptions();
    UiBenchSender sink;
    tolvan::ui::internals::ProductDetailsSender sender(sink);
    double senderMs = 0;
    double rawMs = 0;
    for (auto _ : state) {
        // Done before the clock starts, so that an iteration does not meet the descriptions sent
        // by the one before and the clearing itself is not timed.
        sender.clearSentHistory();
        auto start = UiBenchClock::now();
        sender.send(descriptions, false);
        senderMs = uiBenchMilliseconds(UiBenchClock::now() - start);

        start = UiBenchClock::now();
        std::size_t digests = 0;
        // The least work that a change test by digest needs: render the details as JSON and hash
        // the text. Summing the digest sizes gives the loop a result that is used.
        for (const auto& details : descriptions) {
            std::ostringstream text;
            details.asJson()->stringify(text);
            digests += tolvan::hashing::md5StringHasher(text.str()).size();
        }
        rawMs = uiBenchMilliseconds(UiBenchClock::now() - start);
        benchmark::DoNotOptimize(digests);
    }
    state.counters["sender_ms"] = senderMs;
    state.counters["raw_md5_stringify_ms"] = rawMs;
    state.counters["sender_per_raw_ratio"] = rawMs > 0 ? senderMs / rawMs : 0;
    state.counters["message_bytes"] = static_cast<double>(sink.bytes);
}
BENCHMARK(BM_ProductDetailsSenderAgainstRawHashing)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int uiBenchNotificationCount = 1'000;

void BM_UiNotificationsBatchAgainstStringifier(benchmark::State& state)
{
    UiBenchSender sink;
    tolvan::test_support::ManualSteadyClock clock;
    // Built once and shared by the iterations, with a different game title in each, so that no two
    // notifications carry the same text.
    std::vector<std::shared_ptr<tolvan::ui::ClientUiNotification>> notifications;
    for (int index = 0; index < uiBenchNotificationCount; ++index) {
        notifications.push_back(std::make_shared<tolvan::ui::internals::SimpleUiNotification>(
            tolvan::ui::internals::UiNotificationTypes::LoadPageError,
            tolvan::localization::LocalizedMessage("notifications__game_import__added_externally")
                .withArgument("gameTitle", "Game " + std::to_string(index))));
    }
    double batchMs = 0;
    double stringifierMs = 0;
    for (auto _ : state) {
        // A new displayer in each iteration starts without notifications from the previous one.
        tolvan::ui::internals::UINotificationsDisplayer displayer(sink, clock);
        for (const auto& notification : notifications) {
            displayer.pushUINotification(notification);
        }
        // The displayer is given this manual clock, so three seconds go by for it without the
        // benchmark sleeping. The pushes and this step come before the timed part, which is the
        // dispatch alone.
        clock.advance(std::chrono::seconds(3));
        auto start = UiBenchClock::now();
        displayer.dispatchNotifications();
        batchMs = uiBenchMilliseconds(UiBenchClock::now() - start);

        // The JSON objects are made outside the timed part, so the baseline is the cost of turning
        // finished objects into text and leaves out building them.
        std::vector<Poco::SharedPtr<Poco::JSON::Object>> objects;
        for (const auto& notification : notifications) {
            objects.push_back(notification->toJson());
        }
        start = UiBenchClock::now();
        std::size_t bytes = 0;
        for (const auto& object : objects) {
            std::ostringstream text;
            Poco::JSON::Stringifier::stringify(object, text);
            bytes += text.str().size();
        }
        stringifierMs = uiBenchMilliseconds(UiBenchClock::now() - start);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["batch_ms"] = batchMs;
    state.counters["stringifier_ms"] = stringifierMs;
    state.counters["batch_per_stringifier_ratio"] = stringifierMs > 0 ? batchMs / stringifierMs : 0;
}
BENCHMARK(BM_UiNotificationsBatchAgainstStringifier)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int uiBenchJobCount = 300;

void BM_DownloadsListUpdateAgainstStringifier(benchmark::State& state)
{
    using tolvan::scheduling::JobPresentationData;
    tolvan::scheduling::JobPresentationList jobs;
    for (int index = 0; index < uiBenchJobCount; ++index) {
        auto job = std::make_shared<JobPresentationData>(JobPresentationData{
            static_cast<std::uint32_t>(index + 1),
            tolvan::scheduling::JobClassification(tolvan::scheduling::JobType::ProductInstall,
                                                  tolvan::fundamentals::ProductId(std::to_string(1000 + index))),
            tolvan::scheduling::JobState::Running,
            tolvan::localization::LocalizedMessage("job__install").withArgument("gameName", "Game"),
            "/games/game",
            {}});
        // The job stands half way through its download: 1,000,000 in size at a phase progress of
        // 0.5. The baseline writes the matching remainder, 500,000. These fields are set before
        // the push, because the move leaves the local pointer empty.
        job->progress.downloadSize = 1'000'000;
        job->progress.progress.phaseProgress = 0.5F;
        job->progress.phase = tolvan::scheduling::ProductOperationPhase::DownloadingFiles;
        jobs.push_back(std::move(job));
    }
    UiBenchSender sink;
    tolvan::ui::internals::JobQueueHandler handler(sink, {});
    // Hands the jobs to the handler once, before the loop, so that the timed part is sendUpdate
    // alone.
    handler.handleAction(tolvan::scheduling::JobQueueStateChanged(jobs));
    double updateMs = 0;
    double stringifierMs = 0;
    for (auto _ : state) {
        auto start = UiBenchClock::now();
        handler.sendUpdate("bench");
        updateMs = uiBenchMilliseconds(UiBenchClock::now() - start);

        // Builds by hand eight fields per job from the same list, again outside the clock. The
        // first job gets JobId 1 and GameReleaseKey "qov_1000". A field added here makes the
        // baseline heavier and the ratio smaller.
        std::vector<Poco::JSON::Object::Ptr> objects;
        for (const auto& job : jobs) {
            Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
            object->set("JobId", job->jobId);
            object->set("Name", job->statusMessage.toJson());
            object->set("DownloadSize", job->progress.downloadSize);
            object->set("RemainingDownloadSize", job->progress.downloadSize / 2);
            object->set("State", "Running");
            object->set("Phase", "DownloadingFiles");
            object->set("Type", "ProductInstall");
            object->set("GameReleaseKey", "qov_" + job->classification.productId().str());
            objects.push_back(object);
        }
        start = UiBenchClock::now();
        // One stream takes the objects of all 300 jobs, unlike the notifications' baseline, which
        // opens a stream for each object. Nothing is put between them, since only the cost of
        // writing matters.
        std::ostringstream text;
        for (const auto& object : objects) {
            Poco::JSON::Stringifier::stringify(object, text);
        }
        stringifierMs = uiBenchMilliseconds(UiBenchClock::now() - start);
        // The text is copied out after the time has been taken, so the copy is not counted.
        benchmark::DoNotOptimize(text.str().size());
    }
    state.counters["update_ms"] = updateMs;
    state.counters["stringifier_ms"] = stringifierMs;
    state.counters["update_per_stringifier_ratio"] = stringifierMs > 0 ? updateMs / stringifierMs : 0;
    state.counters["message_bytes"] = static_cast<double>(sink.bytes);
}
BENCHMARK(BM_DownloadsListUpdateAgainstStringifier)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
