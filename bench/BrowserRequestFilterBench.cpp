#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "json/Object.h"

#include <Poco/String.h>
#include <Poco/URI.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Every request of a page passes the request filter synchronously: 10,000 synthetic requests (own
// services over https and http, outside scripts and images, sub-frame documents, game claims)
// through the decision and header steps, p50 and p99 per request, beside the least such a check
// does, one Poco::URI parse with a prefix and a suffix test of the same addresses, in the same run,
// the two taking turns request by request; five rounds, each figure the median of the rounds
// (filter_p99_ratio, the p99 of the filter over the anchor's in each round; goal p99 below 20 µs and
// at most 3 times the anchor).
namespace {

using namespace tolvan::browser::internals;
using RequestBenchClock = std::chrono::steady_clock;

constexpr int requestBenchCount = 10'000;
constexpr int requestBenchRounds = 5;

class RequestBenchToken : public tolvan::http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "abcdefghijklmnopqrstuvwxyz0123456789"; }
    tolvan::http::TokenState accessTokenState() const override { return {}; }
};

class RequestBenchBrowser : public engine::BrowserHandle {
public:
    int identifier() const override { return 3; }
    std::string mainFrameUrl() const override { return "file:///web/main.html"; }
    void reload() override {}
    void loadUrl(const std::string&) override {}
    void loadHtml(const std::string&, const std::string&) override {}
    void close() override {}
    bool sendProcessMessage(engine::ProcessId, const engine::ProcessMessage&) override { return true; }
};

std::vector<engine::ResourceRequest> requestBenchRequests()
{
    const std::vector<std::pair<std::string, engine::ResourceType>> shapes = {
        {"https://127.0.0.1:8443/v1/users/42/games?page=", engine::ResourceType::Other},
        {"http://127.0.0.1:8443/assets/image-", engine::ResourceType::Other},
        {"https://cdn.outside.example/script-", engine::ResourceType::Other},
        {"https://www.videos.invalid/embed/video-", engine::ResourceType::SubFrame},
        {"https://library.host.invalid/users/42/releases/qov_1207/claims?n=", engine::ResourceType::Other},
    };
    std::vector<engine::ResourceRequest> requests;
    for (int index = 0; index < requestBenchCount; ++index) {
        const auto& [prefix, type] = shapes[static_cast<std::size_t>(index) % shapes.size()];
        engine::ResourceRequest request;
        request.url = prefix + std::to_string(index);
        request.type = type;
        request.method = index % 10 == 4 ? "POST" : "GET";
        request.headers.emplace("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36");
        request.headers.emplace("Cookie", "a=1; b=2");
        requests.push_back(std::move(request));
    }
    return requests;
}

double requestBenchPercentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_RequestFilterAgainstUriParse(benchmark::State& state)
{
    tolvan::preferences::ConfigurationProvider::initialize(
        tolvan::json::Object::parse(R"({"end_points": {"tolvan-library": "library.host.invalid",)"
                                    R"( "users": "127.0.0.1:8443"}})"),
        tolvan::preferences::EndpointOverrides::Enabled);
    WindowInfoCreationQueue queue;
    RequestBenchToken token;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    CefClientHandler handler(
        queue, token,
        [] {
            return std::map<std::string, std::string>{{"X-Metrics", "1"}};
        },
        [] { return false; }, singleGameMode);
    const engine::BrowserPtr browser = std::make_shared<RequestBenchBrowser>();
    const std::optional<engine::FrameInfo> frame = engine::FrameInfo{1, "webContent", "file:///web/main.html", true};
    const std::vector<engine::ResourceRequest> requests = requestBenchRequests();
    std::vector<double> filterP50s;
    std::vector<double> filterP99s;
    std::vector<double> anchorP50s;
    std::vector<double> anchorP99s;
    std::vector<double> ratios;
    std::vector<double> filter;
    std::vector<double> anchor;
    filter.reserve(requests.size());
    anchor.reserve(requests.size());
    for (auto _ : state) {
        for (int round = 0; round < requestBenchRounds; ++round) {
            filter.clear();
            anchor.clear();
            // Request by request, the filter and the anchor take turns: a spell of load on the
            // machine falls on both alike.
            for (const engine::ResourceRequest& original : requests) {
                engine::ResourceRequest request = original;
                auto start = RequestBenchClock::now();
                benchmark::DoNotOptimize(handler.OnBeforeResourceLoad(browser, frame, request));
                filter.push_back(std::chrono::duration<double, std::micro>(RequestBenchClock::now() - start).count());

                start = RequestBenchClock::now();
                const Poco::URI uri(original.url);
                const std::string text = uri.toString();
                const bool prefix = Poco::icompare(text.substr(0, 8), std::string("https://")) == 0;
                const std::string host = Poco::toLower(uri.getHost());
                const bool suffix = host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0;
                benchmark::DoNotOptimize(prefix);
                benchmark::DoNotOptimize(suffix);
                anchor.push_back(std::chrono::duration<double, std::micro>(RequestBenchClock::now() - start).count());
            }
            filterP50s.push_back(requestBenchPercentile(filter, 0.5));
            filterP99s.push_back(requestBenchPercentile(filter, 0.99));
            anchorP50s.push_back(requestBenchPercentile(anchor, 0.5));
            anchorP99s.push_back(requestBenchPercentile(anchor, 0.99));
            ratios.push_back(filterP99s.back() / anchorP99s.back());
        }
    }
    // The median of the rounds.
    state.counters["filter_p50_us"] = requestBenchPercentile(filterP50s, 0.5);
    state.counters["filter_p99_us"] = requestBenchPercentile(filterP99s, 0.5);
    state.counters["anchor_p50_us"] = requestBenchPercentile(anchorP50s, 0.5);
    state.counters["anchor_p99_us"] = requestBenchPercentile(anchorP99s, 0.5);
    state.counters["filter_p99_ratio"] = requestBenchPercentile(ratios, 0.5);
    state.SetLabel("goal: filter_p99_us < 20 and filter_p99_ratio <= 3");
}
BENCHMARK(BM_RequestFilterAgainstUriParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
