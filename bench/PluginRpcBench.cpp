/*
 * Drives a JsonRpcDispatcher over loopback TCP with three kinds of load and reports what it costs
 * beside a simpler run of similar traffic. The other end of the connection is either a thread
 * sending a prepared text or the test plug-in, started as a child process that plays a script
 * file. The dispatcher runs on the benchmark's thread: processData() is called in a loop until a
 * flag or counter set by a listener or callback shows that the work is complete. Connections are
 * set up before the clock starts, and a fresh dispatcher serves each measurement, so no state
 * carries over between them.
 */
#include "LoopbackParseBaseline.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. It is passed to posix_spawn so that the
// child gets this process's environment.
extern char** environ;

// The plug-in protocol's two heavy paths. One answer line of about 5 MB (10,000 owned games)
// through the transport and the dispatcher to its listener, beside Poco's parser on the same text
// plus a raw receive of the bytes (answer_ratio, goal at most 1.5). And 50,000 notifications from
// the test plug-in through transport and dispatcher to their handler, beside a raw line reader on
// a socket fed by the same plug-in (notification_ratio, goal at most 2). And 4,000 requests of
// the test plug-in answered by the dispatcher, once with a plug-in that reads its answers and once
// with one that reads none of them, so that the answers queue in the transport (unread_ratio, goal
// at most 1.5: a step costs what it sends, not what is queued).
namespace {

using namespace tolvan;
using plugin_platform::internals::JsonRpcDispatcher;

// Turns the outcome of one call into a flag that the measuring loop can watch. The flag is a plain
// bool because the loop reads it on the thread that calls processData(), and the sending thread
// does not touch it.
class PluginRpcBenchListener : public plugin_platform::internals::JsonRpcResponseListener {
public:
    // A success with a null result leaves the flag false, so the wait ends on a result that holds
    // an object.
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override { done = !result.isNull(); }
    void responseError(long long, const plugin_platform::internals::JsonRpcErrorInternalType&,
                       const plugin_platform::internals::JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        // An error answer ends the wait as well, whatever it contains.
        done = true;
    }
    bool done = false;
};

// Builds the whole answer as one line, closed by the newline. The descriptions alone make 230 *
// 10,000 = 2.3 million characters of it. The id is fixed at "0", so the benchmark relies on a new
// dispatcher giving that id to its first call.
std::string pluginRpcBenchAnswer()
{
    std::string games;
    for (int index = 0; index < 10000; ++index) {
        // Doubled braces are fmt's way of writing literal ones. The first argument is the
        // separator, empty for index 0 and a comma after that, so the array has no trailing comma.
        // Index 0 gets game_id 1000000 and index 9999 gets 1009999, so the ids all have seven
        // digits.
        games += fmt::format(R"({}{{"game_id":"{}","game_title":"A game with a rather long title number {}",)"
                             R"("license_info":{{"license_type":"SinglePurchase"}},"dlcs":[{{"dlc_id":"{}-d",)"
                             R"("dlc_title":"Its content","license_info":{{"license_type":"SinglePurchase"}}}}],)"
                             R"("tags":["one","two","three"],"description":"{}"}})",
                             index == 0 ? "" : ",", 1000000 + index, index, 1000000 + index, std::string(230, 'd'));
    }
    return R"({"id":"0","jsonrpc":"2.0","result":{"owned_games":[)" + games + "]}}\n";
}

void BM_PluginRpcLargeAnswer(benchmark::State& state)
{
    const std::string answer = pluginRpcBenchAnswer();
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    double dispatcherSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        {
            // Plays the plug-in's end of the connection; the accepted end goes to the transport.
            Poco::Net::StreamSocket far(Poco::Net::SocketAddress("127.0.0.1", server.address().port()));
            test_support::ManualSteadyClock clock;
            auto dispatcher = std::make_shared<JsonRpcDispatcher>(
                std::make_unique<plugin_platform::internals::PluginTransportSocket>(server.acceptConnection()), clock,
                8);
            auto listener = std::make_shared<PluginRpcBenchListener>();
            dispatcher->callMethod("import_owned_games", {}, listener, std::chrono::minutes(2), false);
            // A first step before the clock starts keeps its work for the outgoing call out of the
            // measured time.
            dispatcher->processData();
            const auto start = std::chrono::steady_clock::now();
            // The answer is far larger than socket buffers usually are, so sendBytes blocks until
            // the other end reads. Sent from this thread, it could wait for a reader that never
            // gets its turn.
            std::thread sender([&] { far.sendBytes(answer.data(), static_cast<int>(answer.size())); });
            while (!listener->done) {
                dispatcher->processData();
            }
            dispatcherSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The thread uses `far` by reference and a joinable std::thread must not be destroyed,
            // so it is joined before the block ends. The clock has already been read by then.
            sender.join();
        }
        // Handles the same text over the same listening socket, after the block has closed the
        // dispatcher's connection.
        rawSeconds += bench::loopbackReceiveAndParseSeconds(server, answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["dispatcher_ms"] = dispatcherSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["parse_and_recv_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["answer_ratio"] = dispatcherSeconds / rawSeconds;
}

constexpr int pluginRpcBenchNotifications = 50000;

// After fmt has halved the braces, the script is a single line beginning
// {"notifications":50000,"method":"friend_updated" and ending in three closing braces, for
// user_info, params and the whole object.
std::string pluginRpcBenchNotificationScript()
{
    return fmt::format(R"({{"notifications":{},"method":"friend_updated","params":{{"user_info":)"
                       R"({{"user_id":"1","user_name":"ann","presence_state":"online"}}}}}})",
                       pluginRpcBenchNotifications);
}

// The test plug-in playing the script once it has connected; reaped at the end.
class PluginRpcBenchPlugin {
public:
    // Writes the script and starts the child, without waiting for it to connect. The caller has to
    // accept the connection on the server that listens on `port`.
    PluginRpcBenchPlugin(unsigned short port, const std::vector<std::string>& script)
    {
        std::ofstream file(m_folder.string() + "/script.jsonl");
        for (const std::string& line : script) {
            file << line << '\n';
        }
        // Closing flushes the stream, so the child finds the complete script when it opens the
        // file.
        file.close();
        std::vector<std::string> arguments = {TOLVAN_TEST_PLUGIN_EXECUTABLE, std::to_string(port),
                                              m_folder.string() + "/script.jsonl"};
        // The pointers lead into `arguments`, which therefore outlives the posix_spawn call.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ);
    }
    ~PluginRpcBenchPlugin()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

private:
    // Members are destroyed after the destructor's body has run, so the script's folder is removed
    // once the child has been reaped.
    test_support::TemporaryDirectory m_folder;
    pid_t m_pid = -1;
};

void BM_PluginRpcNotifications(benchmark::State& state)
{
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    double dispatcherSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        {
            // Declared first and so destroyed last in the block: the dispatcher and the socket go
            // before the child is killed. The block ends before the second plug-in starts, which
            // keeps the two connections apart.
            PluginRpcBenchPlugin plugin(server.address().port(), {pluginRpcBenchNotificationScript()});
            Poco::Net::StreamSocket near = server.acceptConnection();
            test_support::ManualSteadyClock clock;
            auto dispatcher = std::make_shared<JsonRpcDispatcher>(
                std::make_unique<plugin_platform::internals::PluginTransportSocket>(near), clock, 8);
            int heard = 0;
            // Registered before the first processData(), so that no notification is handled
            // without being counted.
            dispatcher->registerOnNotificationCallback("friend_updated",
                                                       [&](const JsonRpcDispatcher::Params&) { ++heard; });
            // The clock starts once the connection is accepted, on both sides, which leaves the
            // launch of the plug-in out of both sums.
            const auto start = std::chrono::steady_clock::now();
            while (heard < pluginRpcBenchNotifications) {
                dispatcher->processData();
            }
            dispatcherSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        {
            PluginRpcBenchPlugin plugin(server.address().port(), {pluginRpcBenchNotificationScript()});
            Poco::Net::StreamSocket near = server.acceptConnection();
            const auto start = std::chrono::steady_clock::now();
            std::string buffer;
            std::vector<char> chunk(1 << 16);
            int lines = 0;
            while (lines < pluginRpcBenchNotifications) {
                const int got = near.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
                buffer.append(chunk.data(), static_cast<std::size_t>(got));
                std::size_t begin = 0;
                // Cuts the complete lines out of the buffer and keeps an unfinished one for the
                // next chunk. With "ab\ncd\ne" it takes "ab" and "cd", `begin` ends at 6, and
                // erasing six characters leaves "e". Erasing once per chunk moves the rest once
                // instead of once per line.
                for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', begin)) {
                    benchmark::DoNotOptimize(buffer.substr(begin, end - begin));
                    begin = end + 1;
                    ++lines;
                }
                buffer.erase(0, begin);
            }
            rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    // Lines of the whole run over its seconds: 50,000 * 3 iterations in 0.5 s would be 300,000
    // lines per second.
    state.counters["dispatcher_lines_per_s"] =
        pluginRpcBenchNotifications * static_cast<double>(state.iterations()) / dispatcherSeconds;
    state.counters["raw_lines_per_s"] =
        pluginRpcBenchNotifications * static_cast<double>(state.iterations()) / rawSeconds;
    state.counters["notification_ratio"] = dispatcherSeconds / rawSeconds;
}

// Bounded by the send queue: 4,000 answers of about 250 bytes make some 1,000,000 bytes, under the
// 1,048,576 of 1 MiB, while 4,200 would already exceed it.
constexpr int pluginRpcBenchRequests = 4000;

// The seconds until the dispatcher has answered every request of a plug-in that reads its answers
// or (`reading` false) stops reading after sending them. The answers, about 250 bytes each, stay
// below the send queue's 1 MiB, and a small kernel send buffer leaves most of them queued in the
// transport when nobody reads.
double pluginRpcBenchAnswerSeconds(Poco::Net::ServerSocket& server, bool reading)
{
    std::string requests;
    for (int index = 0; index < pluginRpcBenchRequests; ++index) {
        requests += fmt::format(R"({{"jsonrpc":"2.0","id":"{}","method":"echo","params":{{}}}})", index) + "\n";
    }
    // The requests travel as one JSON string. Stringifying escapes their newlines, so the 4,000
    // lines fit on a single line of the script file.
    Poco::JSON::Object::Ptr raw(new Poco::JSON::Object);
    raw->set("raw", requests);
    std::ostringstream rawLine;
    Poco::JSON::Stringifier::condense(raw, rawLine);
    std::vector<std::string> script{rawLine.str()};
    if (!reading) {
        script.emplace_back(R"({"hang":true})");
    }
    PluginRpcBenchPlugin plugin(server.address().port(), script);
    Poco::Net::StreamSocket near = server.acceptConnection();
    // Poco socket copies share one underlying socket, so the setting also holds for the copy given
    // to the transport below.
    near.setSendBufferSize(4096);
    test_support::ManualSteadyClock clock;
    auto dispatcher = std::make_shared<JsonRpcDispatcher>(
        std::make_unique<plugin_platform::internals::PluginTransportSocket>(near), clock, 8);
    // Counts answers handed to the responder, not answers sent. The loop can therefore finish
    // while answers still wait in the transport, which is what the run without a reader needs.
    int answered = 0;
    const std::string data(200, 'a');
    dispatcher->registerOnMethodCallCallback(
        "echo", [&](const JsonRpcDispatcher::Params&,
                    const std::shared_ptr<plugin_platform::internals::JsonRpcResponseListener>& responder) {
            Poco::SharedPtr<Poco::JSON::Object> result(new Poco::JSON::Object);
            result->set("data", data);
            responder->responseSuccess(result);
            ++answered;
        });
    const auto start = std::chrono::steady_clock::now();
    while (answered < pluginRpcBenchRequests) {
        dispatcher->processData();
    }
    // The value is computed before the locals are destroyed, so killing and reaping the plug-in is
    // not part of it.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PluginRpcUnreadAnswers(benchmark::State& state)
{
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    double readSeconds = 0;
    double unreadSeconds = 0;
    for (auto _ : state) {
        // Each call starts its own plug-in and has reaped it on return, so the two runs share
        // nothing but the listening socket.
        readSeconds += pluginRpcBenchAnswerSeconds(server, true);
        unreadSeconds += pluginRpcBenchAnswerSeconds(server, false);
    }
    state.counters["read_ms"] = readSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["unread_ms"] = unreadSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["unread_ratio"] = unreadSeconds / readSeconds;
}

}  // namespace

// Real time, because the other end of the connection works in another thread or process, whose
// share the CPU time of this thread would not show.
BENCHMARK(BM_PluginRpcLargeAnswer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PluginRpcNotifications)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PluginRpcUnreadAnswers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
