/*
 * Plays the plugin's end of a loopback connection and times how long a prepared answer takes to
 * travel from the socket to parsed chat messages. Each iteration connects a fresh socket pair,
 * registers one call with a new dispatcher, sends the answer from a second thread and pumps the
 * dispatcher until the listener reports completion. The same bytes then go through the baseline on
 * the same server socket. The sums of both times give the ratio, which is reported only if the
 * expected number of messages was parsed.
 */
#include "LoopbackParseBaseline.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/ChatProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A room history of 5,000 messages answered to "import_room_history_from_timestamp": through the
// transport, the dispatcher and the chat proxy's message parser, beside a raw receive of the same
// bytes and Poco's parser on them, both in this run (history_ratio, goal at most 1.5).
namespace {

using namespace tolvan;
using plugin_platform::internals::JsonRpcDispatcher;

constexpr int chatHistoryBenchMessages = 5000;

// Parses the result inside the callback, so the message parser's work falls within the timed span.
// The done flag is a plain bool polled between processData calls, which relies on the callbacks
// arriving on that same thread.
class ChatHistoryBenchListener : public plugin_platform::internals::JsonRpcResponseListener {
public:
    explicit ChatHistoryBenchListener(const fundamentals::SupportedPlatform& platform) : m_platform(platform) {}
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        messages = plugin_platform::internals::parseMessages(result, m_platform).messages.size();
        done = true;
    }
    void responseError(long long, const plugin_platform::internals::JsonRpcErrorInternalType&,
                       const plugin_platform::internals::JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        // An error ends the wait as well. The message count then stays 0, and the check after the
        // loop turns that into a failed benchmark instead of an endless one.
        done = true;
    }
    bool done = false;
    std::size_t messages = 0;

private:
    fundamentals::SupportedPlatform m_platform;
};

std::string chatHistoryBenchAnswer()
{
    // Doubled braces are fmt's escape for literal ones. Senders cycle through 40 ids, 7600000 to
    // 7600039, and each message is one second later than the one before.
    std::string messages;
    for (int index = 0; index < chatHistoryBenchMessages; ++index) {
        messages += fmt::format(R"({}{{"message_id":"m{}","sender_id":"{}","sent_time":{},)"
                                R"("message_text":"A message of an ordinary length, number {} of the history"}})",
                                index == 0 ? "" : ",", index, 7600000 + index % 40, 1700000000 + index, index);
    }
    // The call id is fixed in the text, which works because every iteration makes a new dispatcher
    // and places a single call on it. The closing newline ends the message on the wire.
    return R"({"id":"0","jsonrpc":"2.0","result":{"messages":[)" + messages + "]}}\n";
}

void BM_ChatHistoryFromTimestamp(benchmark::State& state)
{
    const std::string answer = chatHistoryBenchAnswer();
    const fundamentals::SupportedPlatform steam("steam");
    // Port 0 lets the system choose a free port, which the connecting side then reads back.
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    double dispatcherSeconds = 0;
    double rawSeconds = 0;
    std::size_t parsed = 0;
    for (auto _ : state) {
        {
            // Connecting before accepting works on one thread, because the system completes the
            // connection in the listening socket's backlog. The enclosing block closes this pair
            // before the baseline uses the server.
            Poco::Net::StreamSocket far(Poco::Net::SocketAddress("127.0.0.1", server.address().port()));
            // Nothing here advances this clock, so a slow run does not move it towards the
            // two-minute limit of the call.
            test_support::ManualSteadyClock clock;
            auto dispatcher = std::make_shared<JsonRpcDispatcher>(
                std::make_unique<plugin_platform::internals::PluginTransportSocket>(server.acceptConnection()), clock,
                8);
            auto listener = std::make_shared<ChatHistoryBenchListener>(steam);
            const plugin_platform::internals::ImportRoomHistoryFromTimestampParams params{
                external_platforms_fundamentals::RoomId(steam, "r"),
                plugin_platform::internals::ChatTimePoint(std::chrono::seconds(1700000000))};
            dispatcher->callMethod("import_room_history_from_timestamp",
                                   plugin_platform::internals::importRoomHistoryFromTimestampParamsToJson(params),
                                   listener, std::chrono::minutes(2), false);
            // Runs once before the timer starts, so the first pass over the newly placed call is
            // not charged to the answer.
            dispatcher->processData();
            const auto start = std::chrono::steady_clock::now();
            // The answer is over half a megabyte, more than socket buffers can be relied on to
            // hold, so sending it from the reading thread could block with nobody left to read.
            std::thread sender([&] { far.sendBytes(answer.data(), static_cast<int>(answer.size())); });
            while (!listener->done) {
                dispatcher->processData();
            }
            dispatcherSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            parsed = listener->messages;
            // The thread uses the socket by reference, so it is joined before the block closes
            // that socket.
            sender.join();
        }
        rawSeconds += bench::loopbackReceiveAndParseSeconds(server, answer);
    }
    // A short or failed history would look fast, so the run is marked as an error and no figures
    // are given.
    if (parsed != static_cast<std::size_t>(chatHistoryBenchMessages)) {
        state.SkipWithError("the history did not arrive whole");
        return;
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["history_ms"] = dispatcherSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["poco_parse_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
    // A quotient of the two sums, so longer iterations weigh more than in a mean of single ratios:
    // 30 ms against 20 ms gives 1.5.
    state.counters["history_ratio"] = dispatcherSeconds / rawSeconds;
}

}  // namespace

// The library picks the number of iterations, and its own time per iteration covers set-up and
// both paths. The counters carry the separate figures.
BENCHMARK(BM_ChatHistoryFromTimestamp)->Unit(benchmark::kMillisecond);
