// 1,000 round trips page → sendToClient → the client handler's page adapter → the window's
// dispatcher → a command handler's sender → "sendToJS" → the page's callback (the monitor
// registry's service step driven directly by the loop), beside 1,000 calls of a bare channel echo
// object in the same page and run, the two taking turns: p50, p99 and rate of each, and the ratio
// of the rates, over the whole run and as the median of ten rounds (goal: at least 0.5). Run by
// hand: bin/tolvan_browser_bench.

#include "../RoundsMedian.h"
#include "browser/MessagesToJsPublisher.h"
#include "browser/PageResource.h"
#include "browser/TCefIPC.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/CommandHandler.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/legacy/MessagesFromJSMonitor.h"
#include "http/RequestSender.h"
#include "security/CryptoLibraryLifetime.h"
#include "test_support/EventLoopTurns.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

class BenchEcho : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE QString echo(const QString& text) const { return text; }
};

std::vector<double> benchTimesOf(const std::string& json)
{
    std::vector<double> times;
    for (const QJsonValue& value : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        times.push_back(value.toDouble());
    }
    return times;
}

// Nobody is signed in: the page needs no token.
class BenchSignedOut : public tolvan::http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    std::string refreshToken() const override { return {}; }
    std::string accessToken() const override { return {}; }
    tolvan::http::TokenState accessTokenState() const override { return {}; }
};

// One window's controllers as the page controllers build them: the page's commands go to a
// dispatcher with one handler, whose answer goes back through the window's sender.
class BenchWindow : public tolvan::frontend_communication::legacy::MessagesFromJSMonitor,
                    public tolvan::frontend_communication::MessageSender,
                    public tolvan::frontend_communication::CommandHandler {
public:
    BenchWindow() : CommandHandler(static_cast<MessageSender&>(*this)) { m_dispatcher.registerPageHandler(*this); }
    ~BenchWindow() override { m_dispatcher.unregisterPageHandler(*this); }

    void setBrowser(tolvan::browser::internals::engine::BrowserPtr browser) { m_browser = std::move(browser); }
    void handleMessageFromJs(int id, const std::string& text) override
    {
        if (m_browser && id == m_browser->identifier()) {
            if (text.rfind("bridge ", 0) == 0) {
                bridgeTimes = text.substr(7);
            } else {
                m_dispatcher.dispatch(text);
            }
        }
    }
    void publishToJs(const std::string& text) override
    {
        tolvan::browser::MessagesToJsPublisher().publishSendToJs(m_browser, text);
    }
    void
    registerMessageFromBrowserCallbacks(tolvan::frontend_communication::MessageFromBrowserCallbacks& callbacks) override
    {
        callbacks[tolvan::frontend_communication::BrowserMessageFilter::ForCommand("Ping")] =
            [this](Poco::SharedPtr<Poco::JSON::Object>) { publishToJs(R"({"Command":"Pong","Arguments":{}})"); };
    }

    std::string bridgeTimes;

private:
    tolvan::browser::internals::engine::BrowserPtr m_browser;
    tolvan::frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
};

double benchRate(const std::vector<double>& times)
{
    const double total = std::accumulate(times.begin(), times.end(), 0.0);
    return total > 0 ? 1000.0 * static_cast<double>(times.size()) / total : 0.0;
}

void benchReport(const char* name, std::vector<double> times)
{
    if (times.empty()) {
        std::printf("%s: no trips\n", name);
        return;
    }
    const double total = std::accumulate(times.begin(), times.end(), 0.0);
    std::sort(times.begin(), times.end());
    std::printf("%-7s trips=%zu p50=%.3f ms p99=%.3f ms rate=%.0f/s\n", name, times.size(), times[times.size() / 2],
                times[times.size() * 99 / 100], 1000.0 * static_cast<double>(times.size()) / total);
}

// The two sides take turns trip by trip, so a busy machine slows both alike; each side times only
// its own trip (the hand-over between the page's world and the client's isolated world, by events
// on the document, is outside both). The first trips of each side warm up and are not counted.
constexpr const char* benchPage = R"(<html><body><script>
var warmUp = 50, trips = 1000, times = [], done = 0, start = 0;
var ping = '{"Command":"Ping","Arguments":{}}';
function bridgeTrip() { start = performance.now(); sendToClient(ping); }
registerCallbackWithNative(function () {
    var took = performance.now() - start;
    if (done++ >= warmUp) { times.push(took); }
    document.dispatchEvent(new CustomEvent('bench-bare-go'));
});
document.addEventListener('bench-bare-done', function () {
    if (done < warmUp + trips) { bridgeTrip(); } else { sendToClient('bridge ' + JSON.stringify(times)); }
});
document.addEventListener('bench-bare-ready', bridgeTrip);
</script></body></html>)";

constexpr const char* bareEchoScript = R"((function begin() {
    // The channel comes up a moment after the load.
    if (!window.tolvanPageChannel) { setTimeout(begin, 5); return; }
    var channel = window.tolvanPageChannel, echo = channel.objects.benchEcho, host = channel.objects.tolvanHost;
    var warmUp = 50, trips = 1000, times = [], done = 0;
    document.addEventListener('bench-bare-go', function () {
        var start = performance.now();
        echo.echo('{"Command":"Pong","Arguments":{}}', function () {
            var took = performance.now() - start;
            if (done++ >= warmUp) { times.push(took); }
            if (done === warmUp + trips) { host.post('messageClient', 'bare ' + JSON.stringify(times), ''); }
            document.dispatchEvent(new CustomEvent('bench-bare-done'));
        });
    });
    document.dispatchEvent(new CustomEvent('bench-bare-ready'));
})();)";

constexpr std::size_t benchRounds = 10;

// The loop of both sides: each turn handles what has arrived, waiting for it when nothing has, and
// then runs the registry's service step, as the client's loop does, with no pause between turns
// (a pause in the middle of the bridge's trip would count against it alone). False after a generous
// limit that only a broken page reaches.
bool benchServeUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Wakes a waiting turn now and then, so that the limit is seen.
    QTimer wakeUp;
    wakeUp.start(100);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The ratio of the rates in each of the rounds of consecutive trips (both sides' trips of the same
// span of time), and their median: a spell of load in one round moves one value, not the figure.
double benchMedianRoundRatio(const std::vector<double>& bridge, const std::vector<double>& bare)
{
    const std::size_t perRound = std::min(bridge.size(), bare.size()) / benchRounds;
    if (perRound == 0) {
        return 0.0;
    }
    std::vector<double> ratios;
    for (std::size_t round = 0; round < benchRounds; ++round) {
        const auto from = static_cast<std::ptrdiff_t>(round * perRound);
        const auto to = from + static_cast<std::ptrdiff_t>(perRound);
        const double bridgeRate = benchRate(std::vector<double>(bridge.begin() + from, bridge.begin() + to));
        const double bareRate = benchRate(std::vector<double>(bare.begin() + from, bare.begin() + to));
        ratios.push_back(bareRate > 0 ? bridgeRate / bareRate : 0.0);
    }
    return tolvan::bench::roundsMedian(std::move(ratios));
}

}  // namespace

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    using namespace tolvan::browser;
    using namespace tolvan::browser::internals;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    engine::CommandLine switches;
    switches.appendSwitch("disable-gpu");
    qtwebengine::QtEngine::initialize(engine::EngineSettings{}, switches);
    QApplication application(argc, argv);
    if (!qtwebengine::QtEngine::engineProcessAvailable()) {
        std::fprintf(stderr, "%s\n", qtwebengine::QtEngine::missingEngineMessage);
        return 1;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        std::fprintf(stderr, "HOME is not set\n");
        return 1;
    }
    const std::string web = std::string(home) + "/bench-web";
    std::filesystem::create_directories(web);
    for (const char* own : {"login.html", "main.html", "notifications.html", "overlay.html"}) {
        std::ofstream(web + "/" + own) << "<html><body></body></html>";
    }
    page_resource::setWebResDirectoryForTesting(web);
    std::string bridgeTimes;
    std::string bareTimes;
    {
        BenchSignedOut token;
        tolvan::fundamentals::SingleGameMode singleGameMode;
        WindowInfoCreationQueue queue;
        CefClientHandler handler(
            queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
        BenchWindow window;
        qtwebengine::QtProfile profile(engine::ProfileOptions{});
        qtwebengine::QtBrowser::Options options;
        options.bridgeForEveryPage = true;
        const std::shared_ptr<qtwebengine::QtBrowser> browser =
            qtwebengine::QtBrowser::create(profile, std::move(options), &handler);
        window.setBrowser(browser);
        BenchEcho echo;
        browser->webChannel()->registerObject(QStringLiteral("benchEcho"), &echo);
        browser->setMessageHandler([&](const engine::BrowserMessage& message) {
            const std::string text = message.message.getString(2);
            if (text.rfind("bare ", 0) == 0) {
                bareTimes = text.substr(5);
            }
        });
        bool bareStarted = false;
        bool loaded = false;
        QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        // One of the client's own pages: a file of its web folder (the request filter refuses others).
        const std::string page = tolvan::browser::page_resource::pathToWebResDirectory() + "/bridge.html";
        std::ofstream(page, std::ios::trunc) << benchPage;
        browser->load("file://" + page);
        if (!benchServeUntil([&] {
                tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
                if (loaded && !bareStarted) {
                    bareStarted = true;
                    browser->page()->runJavaScript(QString::fromUtf8(bareEchoScript),
                                                   QWebEngineScript::ApplicationWorld);
                }
                return !bareTimes.empty() && !window.bridgeTimes.empty();
            })) {
            std::fprintf(stderr, "the page did not finish its trips (loaded %d, bridge %zu, bare %zu)\n",
                         loaded ? 1 : 0, window.bridgeTimes.size(), bareTimes.size());
            return 1;
        }
        bridgeTimes = window.bridgeTimes;
    }
    benchReport("bridge", benchTimesOf(bridgeTimes));
    benchReport("bare", benchTimesOf(bareTimes));
    const std::vector<double> bridge = benchTimesOf(bridgeTimes);
    const std::vector<double> bare = benchTimesOf(bareTimes);
    const double bareRate = benchRate(bare);
    std::printf("ratio bridge / bare rate, whole run: %.2f\n", bareRate > 0 ? benchRate(bridge) / bareRate : 0.0);
    std::printf("ratio bridge / bare rate, median of %zu rounds: %.2f (goal: at least 0.5)\n", benchRounds,
                benchMedianRoundRatio(bridge, bare));
    return 0;
}

#include "PageBridgeBench.moc"
