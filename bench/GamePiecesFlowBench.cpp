#include "communication/ClientMonitorRegistry.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "test_support/HeapBytes.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/DataPiecesSender.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/GamesPiecesRequestScheduler.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesPublisher.h"
#include "user_library/tests/PullerEnvironmentFakes.h"

#include <Poco/Delegate.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The road of a library page's first request: 3,000 releases of 20 piece types each through the real
// games pieces scheduler, its pullers, cacher and sink, to the page's "GamesPiecesData" messages,
// offline (the backend pullers answer unfilled, and a request that is sent all the same fails at
// once with a connection problem, as it does without a connection): the time
// to the first and to the last message and the bytes sent, against the sender building the messages
// of the same 60,000 pieces in one batch. Then 60,000 additions to the sink from 8 threads while the
// main thread's process() runs, with the time the sink's calls took (its lock's hold, and under
// contention also the wait) against the same additions to a collection behind a bare mutex; and
// the heap that the sender's last sent data ids keep after 60,000 ids.
namespace {

using namespace tolvan;
using user_library::internals::GamePiece;
using user_library::internals::GamePiecesCollection;
using FlowBenchClock = std::chrono::steady_clock;

constexpr int flowBenchReleases = 3000;
constexpr int flowBenchSinkThreads = 8;
constexpr int flowBenchSinkAdditions = 60000;
constexpr std::size_t flowBenchPieces = 60000;
constexpr std::chrono::milliseconds flowBenchServiceStep{1};

// Twenty types of a library tile, of the cached, local and backend pullers.
const std::set<std::string>& flowBenchTypes()
{
    static const std::set<std::string> types = {
        "availableOperations", "dlcs",         "images",        "isDlc",      "isVisibleInLibrary",
        "localState",          "meta",         "media",         "myIsHidden", "myLastPlayedDate",
        "myPlayTime",          "myTags",       "originalTitle", "platform",   "price",
        "reviewScore",         "sortingTitle", "storeTags",     "summary",    "title"};
    return types;
}

double flowBenchMilliseconds(FlowBenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void flowBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// The page: counts the messages and their bytes, and when the first and the last came.
class FlowBenchPage : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& message) override
    {
        const auto now = FlowBenchClock::now();
        if (messages == 0) {
            first = now;
        }
        last = now;
        ++messages;
        bytes += message.size();
    }

    std::size_t messages = 0;
    std::size_t bytes = 0;
    FlowBenchClock::time_point first;
    FlowBenchClock::time_point last;
};

// Counts the distinct pieces the page was sent, to know when every one arrived.
class FlowBenchArrivals : public user_library::internals::GamePiecesSenderMonitor {
public:
    void sendGamePiecesToFrontend(const GamePiecesCollection& collection) override
    {
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                [this](const std::unique_ptr<GamePiece>& piece) {
                                    arrived.insert(piece->identifier() + "/" + piece->key().str());
                                });
    }

    std::set<std::string> arrived;
};

// The backend as an offline client meets it: every request fails at once with a connection
// problem, answered on a thread of its own as the HTTP layer answers.
class FlowBenchOfflineSender : public test_support::UnusedRequestSender {
public:
    FlowBenchOfflineSender() : m_thread([this] { answer(); }) {}
    ~FlowBenchOfflineSender() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }
    FlowBenchOfflineSender(const FlowBenchOfflineSender&) = delete;
    FlowBenchOfflineSender& operator=(const FlowBenchOfflineSender&) = delete;

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        UnusedRequestSender::sendRequest(request, listener);
        {
            const std::lock_guard lock(m_mutex);
            m_failing.emplace_back(request, std::move(listener));
        }
        m_condition.notify_all();
    }

private:
    void answer()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_condition.wait(lock, [this] { return m_stopping || !m_failing.empty(); });
            if (m_failing.empty()) {
                return;
            }
            auto [request, listener] = std::move(m_failing.front());
            m_failing.pop_front();
            lock.unlock();
            listener->onError(request, http::ResponseListener::ErrorType::ConnectionProblemError,
                              fundamentals::nullOpt);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::pair<http::HttpRequest, std::shared_ptr<http::ResponseListener>>> m_failing;
    bool m_stopping = false;
    std::thread m_thread;
};

struct FlowBenchRoad {
    double firstMs = 0;
    double lastMs = 0;
    std::size_t messages = 0;
    std::size_t bytes = 0;
    std::size_t pieces = 0;
};

// The scheduler and its services as the client core makes them, offline.
class FlowBenchScheduler {
public:
    FlowBenchScheduler()
    {
        m_controller.allSubSystemsShutDown += Poco::delegate(this, &FlowBenchScheduler::onAllShutDown);
        m_onlineState.offline = true;
        m_scheduler = std::make_unique<user_library::GamesPiecesRequestScheduler>(
            m_sender, m_controller, fundamentals::nullOpt,
            [] { return std::vector<product_management::InstalledProduct>(); }, [] { return true; }, m_tracker,
            m_downloader, m_executor, m_cloudSaves, m_sink, m_onlineState, [] { return 3ULL; }, m_jobs,
            [] { return fundamentals::language::Language("en-US"); },
            [] { return fundamentals::Optional<website_data::StoreLocale>(); });
    }
    ~FlowBenchScheduler()
    {
        m_scheduler.reset();
        m_controller.requestShutdown();
        std::unique_lock lock(m_mutex);
        m_shutDownCondition.wait_for(lock, std::chrono::minutes(1), [this] { return m_shutDown; });
        lock.unlock();
        m_controller.allSubSystemsShutDown -= Poco::delegate(this, &FlowBenchScheduler::onAllShutDown);
    }
    FlowBenchScheduler(const FlowBenchScheduler&) = delete;
    FlowBenchScheduler& operator=(const FlowBenchScheduler&) = delete;

    // One page request, then the main thread's service step (the sink's process() and the
    // registry's deliveries) until every piece reached the page. The step is paced as the
    // application's service timer paces it, only finer (1 ms, not 100 ms), so that the figures show
    // the road and not the timer; the end is the state reached, every piece at the page.
    FlowBenchRoad run(const user_library::internals::GamesPiecesPullRequest& request)
    {
        FlowBenchPage page;
        user_library::DataPiecesSender sender(page);
        FlowBenchArrivals arrivals;
        const std::size_t expected = request.gameReleaseKeys.size() * request.pieceIds.size();
        const auto started = FlowBenchClock::now();
        m_scheduler->handleAction(user_library::FillGamePiecesAction(request));
        const auto giveUp = started + std::chrono::minutes(1);
        while (arrivals.arrived.size() < expected && FlowBenchClock::now() < giveUp) {
            m_sink.process();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            std::this_thread::sleep_for(flowBenchServiceStep);
        }
        FlowBenchRoad road;
        road.firstMs = page.messages == 0 ? 0 : flowBenchMilliseconds(page.first - started);
        road.lastMs = page.messages == 0 ? 0 : flowBenchMilliseconds(page.last - started);
        road.messages = page.messages;
        road.bytes = page.bytes;
        road.pieces = arrivals.arrived.size();
        return road;
    }

private:
    void onAllShutDown(const void*, Poco::EventArgs&)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_shutDown = true;
        }
        m_shutDownCondition.notify_all();
    }

    test_support::MainDatabaseFolder m_database;
    FlowBenchOfflineSender m_sender;
    fundamentals::PauseSignal m_pauseSignal;
    scheduling::SubSystemController m_controller{m_pauseSignal};
    user_library::environment_test::FakeGameTracker m_tracker;
    user_library::environment_test::FakeWebCacheDownloader m_downloader{m_database.folder.string() + "/webcache"};
    scheduling::OperationExecutor m_executor{"flow bench", 1};
    user_library::environment_test::FakeCloudSavesSynchronizer m_cloudSaves;
    user_library::environment_test::FakeOnlineState m_onlineState;
    user_library::environment_test::FakeJobStateMonitor m_jobs;
    user_library::GamePiecesSink m_sink{fundamentals::stdChronoClock,
                                        user_library::GamePiecesSink::defaultPrioritySettings_};
    std::unique_ptr<user_library::GamesPiecesRequestScheduler> m_scheduler;
    std::mutex m_mutex;
    std::condition_variable m_shutDownCondition;
    bool m_shutDown = false;
};

user_library::internals::GamesPiecesPullRequest flowBenchRequest()
{
    user_library::internals::GamesPiecesPullRequest request;
    for (int index = 0; index < flowBenchReleases; ++index) {
        request.gameReleaseKeys.insert(fundamentals::GameReleaseKey("qov_" + std::to_string(2000000 + index)));
    }
    request.pieceIds = flowBenchTypes();
    request.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
    return request;
}

// The sender alone building the messages of the same pieces, all unfilled, in one batch.
double flowBenchSenderAlone(const user_library::internals::GamesPiecesPullRequest& request, std::size_t& bytes)
{
    user_library::internals::GamePieceFactory factory;
    const GamePiecesCollection collection = factory.createEmpty(request);
    FlowBenchPage page;
    user_library::DataPiecesSender sender(page);
    const auto started = FlowBenchClock::now();
    sender.sendGamePiecesToFrontend(collection);
    const double milliseconds = flowBenchMilliseconds(FlowBenchClock::now() - started);
    bytes = page.bytes;
    return milliseconds;
}

// The heap the sender keeps after its first batch of 60,000 new ids (its messages are gone then),
// and what a bare map of the same ids keeps.
std::pair<std::size_t, std::size_t>
flowBenchSenderIdsBytes(const user_library::internals::GamesPiecesPullRequest& request)
{
    user_library::internals::GamePieceFactory factory;
    const GamePiecesCollection collection = factory.createEmpty(request);
    FlowBenchPage page;
    auto sender = std::make_unique<user_library::DataPiecesSender>(page);
    const std::size_t before = test_support::heapBytesInUse();
    sender->sendGamePiecesToFrontend(collection);
    const std::size_t kept = test_support::heapBytesInUse() - before;

    const std::size_t bareBefore = test_support::heapBytesInUse();
    auto bare = std::make_unique<std::unordered_map<user_library::internals::GamePieceFullId, std::uint64_t>>();
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&bare](const std::unique_ptr<GamePiece>& piece) {
        bare->emplace(piece->fullId(), piece->serialNumber());
    });
    const std::size_t bareKept = test_support::heapBytesInUse() - bareBefore;
    benchmark::DoNotOptimize(bare->size());
    return {kept, bareKept};
}

// The time spent in each kind of call: the longest one and all of them together.
struct FlowBenchCallTimes {
    FlowBenchClock::duration longest{};
    FlowBenchClock::duration total{};

    void add(FlowBenchClock::duration taken)
    {
        longest = std::max(longest, taken);
        total += taken;
    }
    void merge(const FlowBenchCallTimes& other)
    {
        longest = std::max(longest, other.longest);
        total += other.total;
    }
};

struct FlowBenchSinkRun {
    FlowBenchCallTimes additions;
    FlowBenchCallTimes processing;
    double wallMs = 0;
    std::size_t delivered = 0;
};

// One collection of one piece per addition, each of its own release and type, made beforehand.
std::vector<GamePiecesCollection> flowBenchSinkPieces()
{
    user_library::internals::GamePieceFactory factory;
    std::vector<GamePiecesCollection> pieces(flowBenchSinkAdditions);
    const std::vector<std::string> types(flowBenchTypes().begin(), flowBenchTypes().end());
    for (int index = 0; index < flowBenchSinkAdditions; ++index) {
        pieces[static_cast<std::size_t>(index)].add(
            factory.createEmpty(types[static_cast<std::size_t>(index) % types.size()],
                                fundamentals::GameReleaseKey("qov_" + std::to_string(3000000 + index / 20))));
    }
    return pieces;
}

// The additions from `threads` threads, each timed, while the calling thread runs `process` in a
// loop, also timed, until every piece was delivered. With one thread the additions and process()
// take turns on the calling thread, so no call waits: each call's time is its lock's hold.
template <typename Add, typename Process>
FlowBenchSinkRun flowBenchSinkRun(int threads, std::vector<GamePiecesCollection> pieces, Add add, Process process,
                                  const std::atomic<std::size_t>& delivered)
{
    FlowBenchSinkRun run;
    const auto started = FlowBenchClock::now();
    if (threads == 1) {
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            const auto before = FlowBenchClock::now();
            add(pieces[index]);
            run.additions.add(FlowBenchClock::now() - before);
            if (index % 64 == 0) {
                const auto processBefore = FlowBenchClock::now();
                process();
                run.processing.add(FlowBenchClock::now() - processBefore);
            }
        }
    } else {
        std::vector<FlowBenchCallTimes> times(static_cast<std::size_t>(threads));
        std::vector<std::thread> adders;
        const std::size_t share = pieces.size() / static_cast<std::size_t>(threads);
        for (int thread = 0; thread < threads; ++thread) {
            adders.emplace_back([&, thread] {
                const std::size_t first = share * static_cast<std::size_t>(thread);
                for (std::size_t index = first; index < first + share; ++index) {
                    const auto before = FlowBenchClock::now();
                    add(pieces[index]);
                    times[static_cast<std::size_t>(thread)].add(FlowBenchClock::now() - before);
                }
            });
        }
        while (delivered.load() < pieces.size() && FlowBenchClock::now() - started < std::chrono::minutes(1)) {
            const auto processBefore = FlowBenchClock::now();
            process();
            run.processing.add(FlowBenchClock::now() - processBefore);
            std::this_thread::yield();
        }
        for (auto& adder : adders) {
            adder.join();
        }
        for (const auto& time : times) {
            run.additions.merge(time);
        }
    }
    while (delivered.load() < pieces.size() && FlowBenchClock::now() - started < std::chrono::minutes(1)) {
        const auto processBefore = FlowBenchClock::now();
        process();
        run.processing.add(FlowBenchClock::now() - processBefore);
        std::this_thread::yield();
    }
    run.wallMs = flowBenchMilliseconds(FlowBenchClock::now() - started);
    run.delivered = delivered.load();
    return run;
}

// The sink with the default settings on the real clock; its batches are kept to be freed after the
// run, as the default publication hands them on without freeing them under the lock.
FlowBenchSinkRun flowBenchSink(int threads)
{
    std::atomic<std::size_t> delivered{0};
    std::vector<GamePiecesCollection> batches;
    user_library::GamePiecesSink sink(
        fundamentals::stdChronoClock,
        [&delivered, &batches](GamePiecesCollection batch) {
            delivered += batch.size();
            batches.push_back(std::move(batch));
        },
        user_library::GamePiecesSink::defaultPrioritySettings_);
    return flowBenchSinkRun(
        threads, flowBenchSinkPieces(), [&sink](GamePiecesCollection& piece) { sink.addToSink(piece); },
        [&sink] { sink.process(); }, delivered);
}

// The same additions into one collection behind a bare mutex, which process() hands on whole.
FlowBenchSinkRun flowBenchBareMutex(int threads)
{
    std::atomic<std::size_t> delivered{0};
    std::vector<GamePiecesCollection> batches;
    std::mutex mutex;
    GamePiecesCollection pending;
    return flowBenchSinkRun(
        threads, flowBenchSinkPieces(),
        [&mutex, &pending](GamePiecesCollection& piece) {
            const std::lock_guard lock(mutex);
            pending.mergeIntoSelf(std::move(piece));
            piece = GamePiecesCollection();
        },
        [&] {
            const std::lock_guard lock(mutex);
            if (!pending.empty()) {
                delivered += pending.size();
                batches.push_back(std::move(pending));
                pending = GamePiecesCollection();
            }
        },
        delivered);
}

void flowBenchSinkLine(const char* what, const FlowBenchSinkRun& run, const FlowBenchSinkRun& bare)
{
    std::printf("sink, 60,000 addToSink %s: wall %.0f ms, delivered %zu; addToSink longest %.3f ms, total %.1f ms; "
                "process() longest %.3f ms, total %.1f ms; bare mutex: addition longest %.3f ms, total %.1f ms; "
                "ratio of the totals (additions and process) %.2f\n",
                what, run.wallMs, run.delivered, flowBenchMilliseconds(run.additions.longest),
                flowBenchMilliseconds(run.additions.total), flowBenchMilliseconds(run.processing.longest),
                flowBenchMilliseconds(run.processing.total), flowBenchMilliseconds(bare.additions.longest),
                flowBenchMilliseconds(bare.additions.total),
                flowBenchMilliseconds(run.additions.total + run.processing.total) /
                    flowBenchMilliseconds(bare.additions.total + bare.processing.total));
}

void gamePiecesRoadToThePage(benchmark::State& state)
{
    flowBenchApplication();
    const auto request = flowBenchRequest();
    for (auto _ : state) {
        FlowBenchRoad road;
        {
            FlowBenchScheduler scheduler;
            road = scheduler.run(request);
        }
        std::size_t aloneBytes = 0;
        const double alone = flowBenchSenderAlone(request, aloneBytes);
        std::printf("scheduler, 3,000 releases x 20 pieces, backend pullers offline, to \"GamesPiecesData\": first "
                    "message %.0f ms, last %.0f ms, %zu messages, %zu bytes, %zu of %zu pieces; the sender alone "
                    "over the same pieces in one batch %.0f ms (%zu bytes): ratio of the last message %.1f\n",
                    road.firstMs, road.lastMs, road.messages, road.bytes, road.pieces, flowBenchPieces, alone,
                    aloneBytes, road.lastMs / alone);
        state.counters["first_ms"] = road.firstMs;
        state.counters["last_ms"] = road.lastMs;
        state.counters["bytes"] = static_cast<double>(road.bytes);
        if (road.pieces != flowBenchPieces) {
            state.SkipWithError("not every piece reached the page");
        }

        const FlowBenchSinkRun contended = flowBenchSink(flowBenchSinkThreads);
        const FlowBenchSinkRun bareContended = flowBenchBareMutex(flowBenchSinkThreads);
        const FlowBenchSinkRun alone1 = flowBenchSink(1);
        const FlowBenchSinkRun bareAlone = flowBenchBareMutex(1);
        flowBenchSinkLine("from 8 threads while process() runs (lock wait included)", contended, bareContended);
        flowBenchSinkLine("from one thread, process() every 64 (lock hold only)", alone1, bareAlone);
        state.counters["sink_hold_longest_ms"] =
            flowBenchMilliseconds(std::max(alone1.additions.longest, alone1.processing.longest));
        state.counters["sink_hold_total_ms"] = flowBenchMilliseconds(alone1.additions.total + alone1.processing.total);
        if (contended.delivered != flowBenchPieces || alone1.delivered != flowBenchPieces) {
            state.SkipWithError("the sink did not deliver every piece");
        }

        const auto [senderIds, bareIds] = flowBenchSenderIdsBytes(request);
        std::printf("sender's last sent data ids after 60,000 ids: %zu bytes (%.0f per id); a bare map of the same "
                    "ids %zu bytes, ratio %.2f\n",
                    senderIds, static_cast<double>(senderIds) / flowBenchPieces, bareIds,
                    static_cast<double>(senderIds) / static_cast<double>(bareIds));
        state.counters["sender_ids_bytes"] = static_cast<double>(senderIds);
    }
}
BENCHMARK(gamePiecesRoadToThePage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
