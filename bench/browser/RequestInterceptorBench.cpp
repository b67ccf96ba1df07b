// A page of 2,000 images from a local HTTPS server loaded with the client's request filter (the
// client handler behind each page's interceptor) and without it (no client: the interceptor hands
// every request on untouched), alternately three times each with fresh profiles: the median load
// times and their ratio (goal: at most 1.2). Run by hand: bin/tolvan_browser_requests_bench.

#include "../RoundsMedian.h"
#include "browser/PageResource.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "communication/ClientMonitorRegistry.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "security/CryptoLibraryLifetime.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/TestCertificates.h"
#include "json/Object.h"

#include <QApplication>
#include <QWebEnginePage>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets both the number of img tags on the page and the count a run waits for, so the page and the
// wait have to go on sharing it.
constexpr int interceptorBenchImages = 2'000;

// Answers as a signed-in user whose access token is valid and stays the same for the whole bench,
// so the filtered runs need no real sign-in.
class InterceptorBenchToken : public tolvan::http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "interceptor-bench-access-token-0123456789"; }
    tolvan::http::TokenState accessTokenState() const override { return {}; }
};

// Puts the run number into each address, for example /img/7?run=3, so no two runs ask for the same
// URL. The path still begins with /img/, the prefix the server answers.
std::string interceptorBenchPage(const std::string& base, int run)
{
    // The counter is set before the first img tag: incrementing an undefined value would give NaN,
    // and the count could then never reach the goal.
    std::string html = "<html><body><script>window.loaded = 0;</script>";
    for (int image = 0; image < interceptorBenchImages; ++image) {
        // A failed image counts like a loaded one, so the wait ends once every request has had an
        // outcome. That also means a refused image does not show in this count; the server's own
        // count in main shows it.
        html += "<img src=\"" + base + "/img/" + std::to_string(image) + "?run=" + std::to_string(run) +
                "\" onload=\"++window.loaded\" onerror=\"++window.loaded\">";
    }
    return html + "</body></html>";
}

// Milliseconds from the page's text to its last image; negative when it did not finish.
double interceptorBenchLoad(tolvan::browser::internals::engine::Client* client, const std::string& base, int run)
{
    using namespace tolvan::browser::internals;
    // A profile of its own for each call. It is declared before the browser, so it is destroyed
    // after the browser that uses it.
    qtwebengine::QtProfile profile(engine::ProfileOptions{});
    qtwebengine::QtBrowser::Options options;
    options.bridgePages = std::vector<std::string>{};
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    const auto browser = qtwebengine::QtBrowser::create(profile, options, client);
    // The script's answer arrives later through a callback. The callback holds shared pointers by
    // value, so the two variables stay alive even if it runs after this function has returned.
    const auto loaded = std::make_shared<int>(0);
    const auto asking = std::make_shared<bool>(false);
    // One of the client's own pages: a file of its web folder.
    const std::string page =
        tolvan::browser::page_resource::pathToWebResDirectory() + "/images-" + std::to_string(run) + ".html";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the browser is told to load it.
    std::ofstream(page, std::ios::trunc) << interceptorBenchPage(base, run);
    // Started only now, so creating the profile and the browser and writing the page are not part
    // of the measured time.
    const auto start = std::chrono::steady_clock::now();
    browser->load("file://" + page);
    // The condition does work as well as testing: each call services the registry, sends at most
    // one question to the page and compares the last count received.
    const bool finished = tolvan::test_support::processEventsUntil([&] {
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        // One question at a time: without this flag each turn of the event loop would queue
        // another script call, and the polling itself would weigh on the result.
        if (!*asking) {
            *asking = true;
            // Until the page's script has run, window.loaded is undefined; the "|| 0" turns that
            // into a number.
            browser->page()->runJavaScript(QStringLiteral("window.loaded || 0"),
                                           [loaded, asking](const QVariant& value) {
                                               *loaded = value.toInt();
                                               *asking = false;
                                           });
        }
        return *loaded >= interceptorBenchImages;
    });
    // Taken before the browser is closed, so closing it does not count.
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    browser->close();
    // Lets a question still under way get its answer, so that no callback of this run is left to
    // arrive during the next one.
    tolvan::test_support::processEventsUntil([&] { return !*asking; });
    if (!finished) {
        std::fprintf(stderr, "loaded %d of %d images\n", *loaded, interceptorBenchImages);
    }
    return finished ? milliseconds : -1.0;
}

}  // namespace

// The order of the setup matters: the environment variables and the engine's initialization come
// before QApplication, which picks its platform plug-in when constructed, and the web folder and
// the endpoint configuration come before the first run.
int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    using namespace tolvan::browser::internals;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    engine::EngineSettings settings;
    settings.trustedRootCertificateFile = tolvan::test_support::TestCertificates::trusted().caCertificateFile();
    settings.logSeverity = engine::LogSeverity::Disable;
    engine::CommandLine switches;
    switches.appendSwitch("disable-gpu");
    qtwebengine::QtEngine::initialize(settings, switches);
    QApplication application(argc, argv);
    if (!qtwebengine::QtEngine::engineProcessAvailable()) {
        std::fprintf(stderr, "%s\n", qtwebengine::QtEngine::missingEngineMessage);
        return 1;
    }
    const std::string web = std::string(std::getenv("HOME")) + "/bench-web";
    std::filesystem::create_directories(web);
    for (const char* own : {"login.html", "main.html", "notifications.html", "overlay.html"}) {
        std::ofstream(web + "/" + own) << "<html><body></body></html>";
    }
    // interceptorBenchLoad asks for this directory to place its page, so the redirection has to
    // come before the first run.
    tolvan::browser::page_resource::setWebResDirectoryForTesting(web);
    tolvan::test_support::HttpsStandIn::Options serverOptions;
    serverOptions.maxThreads = 64;
    tolvan::test_support::HttpsStandIn server(serverOptions);
    // Atomic because the server may answer on several threads at once. Six runs of 2,000 images
    // bring it to 12,000.
    std::atomic<int> served{0};
    server.onPrefix("/img/", [&served](const tolvan::test_support::RecordedRequest&) {
        ++served;
        auto response = tolvan::test_support::ScriptedResponse::text(200, "GIF89a");
        response.headers = {{"Content-Type", "image/gif"}};
        return response;
    });
    // The server is one of the client's own services: the filter takes its longest road.
    tolvan::preferences::ConfigurationProvider::initialize(
        tolvan::json::Object::parse(R"({"end_points": {"users": ")" + server.host() + R"("}})"),
        tolvan::preferences::EndpointOverrides::Enabled);
    InterceptorBenchToken token;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    WindowInfoCreationQueue queue;
    // The queue, the token and the game mode are declared before the handler and so outlive it.
    // One handler serves all the filtered runs.
    CefClientHandler handler(
        queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
    std::vector<double> filtered;
    std::vector<double> plain;
    // Runs 0, 2 and 4 are filtered, runs 1, 3 and 5 are plain. Alternating spreads a slow drift,
    // such as caches warming up, over both groups.
    for (int run = 0; run < 6; ++run) {
        const double milliseconds = interceptorBenchLoad(run % 2 == 0 ? &handler : nullptr, server.url(), run);
        // One unfinished run ends the bench, since a negative time among the results would falsify
        // the median.
        if (milliseconds < 0) {
            std::fprintf(stderr, "the page did not load its images\n");
            return 1;
        }
        (run % 2 == 0 ? filtered : plain).push_back(milliseconds);
    }
    const double withFilter = tolvan::bench::roundsMedian(filtered);
    const double without = tolvan::bench::roundsMedian(plain);
    // Every image of every run was served: none was refused on the way.
    std::printf("images=%d served=%d with_filter=%.1f ms without=%.1f ms ratio=%.2f (goal: at most 1.2)\n",
                interceptorBenchImages, served.load(), withFilter, without, withFilter / without);
    // The exit code tells only that all runs finished. The ratio is left to the reader: 1100 ms
    // with the filter and 1000 ms without print as 1.10, within the goal.
    return 0;
}
