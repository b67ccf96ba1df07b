// 1,000 round trips page → sendToClient → client → "sendToJS" → the page's callback through the
// page bridge, beside 1,000 calls of a bare channel echo object in the same page and run: p50, p99
// and rate of each. Run by hand: bin/tolvan_browser_bench.

#include "browser/TCefIPC.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "test_support/EventLoopTurns.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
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

constexpr const char* benchPage = R"(<html><body><script>
var trips = 1000, times = [], done = 0, start = 0;
registerCallbackWithNative(function () {
    times.push(performance.now() - start);
    if (++done < trips) { start = performance.now(); sendToClient('ping'); }
    else { sendToClient('bridge ' + JSON.stringify(times)); }
});
start = performance.now();
sendToClient('ping');
</script></body></html>)";

constexpr const char* bareEchoScript = R"((function () {
    var channel = window.tolvanPageChannel, echo = channel.objects.benchEcho, host = channel.objects.tolvanHost;
    var trips = 1000, times = [], done = 0, start = 0;
    function next() {
        start = performance.now();
        echo.echo('{"Command":"Pong","Arguments":{}}', function () {
            times.push(performance.now() - start);
            if (++done < trips) { next(); } else { host.post('messageClient', 'bare ' + JSON.stringify(times), ''); }
        });
    }
    next();
})();)";

}  // namespace

int main(int argc, char** argv)
{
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
    std::string bridgeTimes;
    std::string bareTimes;
    {
        qtwebengine::QtProfile profile(engine::ProfileOptions{});
        const std::shared_ptr<qtwebengine::QtBrowser> browser = qtwebengine::QtBrowser::create(
            profile, qtwebengine::QtBrowser::Options{{}, false, [](const std::string&) { return true; }});
        BenchEcho echo;
        browser->webChannel()->registerObject(QStringLiteral("benchEcho"), &echo);
        TCefIPCBrowser ipc;
        browser->setMessageHandler([&](const engine::BrowserMessage& message) {
            const std::string text = message.message.getString(2);
            if (text == "ping") {
                ipc.dispatchSendToRenderer(*message.browser, R"({"Command":"Pong","Arguments":{}})");
            } else if (text.rfind("bridge ", 0) == 0) {
                bridgeTimes = text.substr(7);
                browser->page()->runJavaScript(QString::fromUtf8(bareEchoScript), QWebEngineScript::ApplicationWorld);
            } else if (text.rfind("bare ", 0) == 0) {
                bareTimes = text.substr(5);
            }
        });
        browser->page()->setHtml(QString::fromUtf8(benchPage), QUrl(QStringLiteral("file:///bench/bridge.html")));
        if (!tolvan::test_support::processEventsUntil([&] { return !bareTimes.empty(); })) {
            std::fprintf(stderr, "the page did not finish its trips\n");
            return 1;
        }
    }
    benchReport("bridge", benchTimesOf(bridgeTimes));
    benchReport("bare", benchTimesOf(bareTimes));
    return 0;
}

#include "PageBridgeBench.moc"
