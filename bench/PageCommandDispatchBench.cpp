/*
 * Times a dispatcher with 200 registered commands against a plain Poco parse and multimap lookup
 * of the same text. Three small benchmarks choose the message size and an optional secret member,
 * then share one routine that builds the message, alternates both sides in each iteration and adds
 * up their times. The quotient of the two totals is the result, given as a counter and as a
 * printed line.
 */
#include "frontend_communication/CommandHandler.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

// Every page button goes through one window's dispatcher: parse, lookup and call of one message
// among 200 registered commands, for messages of 1 KB and 64 KB, beside a bare parse of the same
// text plus one lookup in a multimap of the same size. A message that names a secret is masked
// before its receive line is written; that path is timed apart.
namespace {

using namespace tolvan;

constexpr int dispatchFilterCount = 200;
constexpr int dispatchMessagesPerRound = 200;

class DispatchBenchPage : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string&) override {}
};

class DispatchBenchHandler : public frontend_communication::CommandHandler {
public:
    DispatchBenchHandler(frontend_communication::MessageSender& sender, long long& calls)
        : CommandHandler(sender), m_calls(calls)
    {
    }
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override
    {
        for (int index = 0; index < dispatchFilterCount; ++index) {
            // Each callback captures this handler, so the handler has to outlive the dispatcher
            // that calls it; the routine below declares it first for that reason. Counting the
            // call gives the callback a visible effect.
            callbacks[frontend_communication::BrowserMessageFilter::ForCommand("Command" + std::to_string(index))] =
                [this](Poco::SharedPtr<Poco::JSON::Object> arguments) { m_calls += arguments.isNull() ? 0 : 1; };
        }
    }

private:
    long long& m_calls;
};

// Builds a message of exactly the given size by filling the padding. For 1024 and no secret
// member, the opening text takes 48 characters and the end 3, leaving 973 of padding. The size
// must cover those fixed parts, since the unsigned subtraction would wrap. A secret member must
// bring its own trailing comma to keep the JSON valid.
std::string dispatchBenchMessage(std::size_t size, const std::string& secretMember)
{
    std::string text = R"({"Command":"Command123","Arguments":{)" + secretMember + R"("padding":")";
    const std::string end = R"("}})";
    text += std::string(size - text.size() - end.size(), 'x');
    return text + end;
}

void dispatchMessagesOfSize(benchmark::State& state, std::size_t size, const std::string& secretMember,
                            const char* name)
{
    using Clock = std::chrono::steady_clock;
    DispatchBenchPage page;
    long long calls = 0;
    DispatchBenchHandler handler(page, calls);
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    dispatcher.registerPageHandler(handler);
    std::multimap<std::string, int> raw;
    for (int index = 0; index < dispatchFilterCount; ++index) {
        raw.emplace("Command" + std::to_string(index), index);
    }
    const std::string text = dispatchBenchMessage(size, secretMember);
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> rawTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        // One clock reading spans 200 messages, which keeps the cost of reading the clock out of
        // the per-message figure.
        for (int round = 0; round < dispatchMessagesPerRound; ++round) {
            dispatcher.dispatch(text);
        }
        oursTime += Clock::now() - start;
        start = Clock::now();
        for (int round = 0; round < dispatchMessagesPerRound; ++round) {
            Poco::JSON::Parser parser;
            const auto object = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
            benchmark::DoNotOptimize(raw.equal_range(object->getValue<std::string>("Command")));
        }
        rawTime += Clock::now() - start;
    }
    benchmark::DoNotOptimize(calls);
    // Twenty iterations of 200 rounds make 4000 messages; the total seconds times 1e6 over that
    // count is microseconds per message.
    const double messages = static_cast<double>(state.iterations()) * dispatchMessagesPerRound;
    const double ratio = oursTime.count() / rawTime.count();
    state.counters["ours_us"] = oursTime.count() * 1e6 / messages;
    state.counters["raw_us"] = rawTime.count() * 1e6 / messages;
    state.counters["ours/raw"] = ratio;
    std::printf("ratio dispatch / parse and lookup (%s): %.2f (goal: at most 1.3)\n", name, ratio);
}

void pageCommandDispatchOneKilobyte(benchmark::State& state)
{
    dispatchMessagesOfSize(state, 1024, "", "1 KB");
}
void pageCommandDispatchSixtyFourKilobytes(benchmark::State& state)
{
    dispatchMessagesOfSize(state, 65536, "", "64 KB");
}
void pageCommandDispatchMaskedOneKilobyte(benchmark::State& state)
{
    dispatchMessagesOfSize(state, 1024, R"("branchPassword":"s3cret",)", "1 KB naming a secret");
}
BENCHMARK(pageCommandDispatchOneKilobyte)->Iterations(20)->Unit(benchmark::kMillisecond);
// Five iterations still dispatch 1000 messages, each 64 times as long as in the 1 KB runs.
BENCHMARK(pageCommandDispatchSixtyFourKilobytes)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(pageCommandDispatchMaskedOneKilobyte)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
