#include "browser/internals/CefClientHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/HeapBytes.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

using testing_support::typedAnswer;

// The events of the own stream: "N " and a filler that names N, so that a lost, repeated or
// corrupted event shows in the page; an "end" event closes it.
constexpr int exchangeStreamEvents = 30000;

std::string exchangeStream()
{
    std::string stream;
    stream.reserve(static_cast<std::size_t>(exchangeStreamEvents) * 500);
    for (int index = 0; index < exchangeStreamEvents; ++index) {
        stream +=
            "data: " + std::to_string(index) + " " + std::string(480, static_cast<char>('a' + index % 26)) + "\n\n";
    }
    return stream + "event: end\ndata: end\n\n";
}

// An answer of that many bytes, written as the client takes them.
test_support::StandInHandler generatedAnswer(std::uint64_t size)
{
    return [size](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse response;
        response.headers = {{"Content-Type", "application/octet-stream"}};
        response.generatedBodySize = size;
        return response;
    };
}

// A client page of the test (a file of the web folder) in a real browser of a client handler, with
// an own page of the service in its own frame; what a frame posts becomes the page's title. The
// stand-ins on 127.0.0.1 are two of the client's own services (two origins).
class ServiceExchangeEngineTest : public testing_support::EngineTest {
protected:
    ~ServiceExchangeEngineTest() override
    {
        if (m_browser) {
            m_browser->close();
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_own.stop();
        m_other.stop();
    }

    // The page's title is what its frames post to it.
    void load(const std::string& name, const std::string& body)
    {
        m_browser = testing_support::openClientPage(
            m_handler, name,
            "<html><head><title>loading</title></head><body><script>"
            "window.addEventListener('message', function (event) { document.title = String(event.data); });"
            "</script>" +
                body + "</body></html>");
        QObject::connect(m_browser->page(), &QWebEnginePage::titleChanged, m_browser->page(),
                         [this](const QString& title) { m_title = title.toStdString(); });
    }
    // A client page whose own frame shows the own page at the path.
    void loadOwnFrame(const std::string& name, const std::string& path)
    {
        load(name, "<iframe name='webContent' id='own' src='" + m_own.url(path) + "'></iframe>");
    }
    void ownPage(const std::string& path, const std::string& script)
    {
        m_own.on(path, [script](const test_support::RecordedRequest&) {
            return typedAnswer("text/html", "<html><body><script>" + script + "</script></body></html>");
        });
    }
    bool titleStartsWith(const std::string& prefix) const { return m_title.rfind(prefix, 0) == 0; }
    std::string origin(const test_support::HttpsStandIn& standIn) const { return standIn.url(""); }

    // The page's requests and the client's at once, each kept-alive connection on a thread of its own.
    static test_support::HttpsStandIn::Options standInOptions()
    {
        test_support::HttpsStandIn::Options options;
        options.maxThreads = 96;
        return options;
    }
    test_support::HttpsStandIn m_own{standInOptions()};
    test_support::HttpsStandIn m_other{standInOptions()};
    testing_support::OwnServiceHosts m_hosts{{{"users", m_own.host()}, {"catalog", m_other.host()}}};
    WindowInfoCreationQueue m_queue;
    testing_support::SignedInTestToken m_token{"exchange-access-token-0123456789"};
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token,
                               [] {
                                   return std::map<std::string, std::string>{{"X-Metrics", "1"}};
                               },
                               [] { return false; }, m_singleGameMode};
    std::shared_ptr<QtBrowser> m_browser;
    std::string m_title;
};

TEST_F(ServiceExchangeEngineTest, AnOwnEventStreamReachesThePageWholeInOrderAndEnds)
{
    const std::string stream = exchangeStream();
    m_own.on("/events", [&stream](const test_support::RecordedRequest&) {
        return typedAnswer("text/event-stream", stream, {{"Cache-Control", "no-store"}});
    });
    // First a stream the page leaves after a hundred events (its exchange ends with the page's
    // request), then one it reads to the end.
    ownPage("/stream", R"(
function read(leaveAfter, done) {
  var next = 0, wrong = 0, first = '';
  var events = new EventSource('/events');
  events.onmessage = function (event) {
    var expected = next + ' ' + String.fromCharCode(97 + next % 26).repeat(480);
    if (event.data !== expected) { wrong++; if (!first) { first = next + ':' + event.data.slice(0, 12); } }
    next++;
    if (next === leaveAfter) { events.close(); done('left ' + next); }
  };
  events.addEventListener('end', function () { events.close(); done('stream ' + next + ' ' + wrong + ' ' + first); });
  events.onerror = function () {
    if (events.readyState !== EventSource.CLOSED) { events.close(); done('failed ' + next); }
  };
}
read(100, function (left) {
  parent.postMessage(left, '*');
  read(0, function (report) { parent.postMessage(report, '*'); });
});)");
    loadOwnFrame("stream.html", "/stream");
    ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("stream ") || titleStartsWith("failed "); })) << m_title;
    EXPECT_EQ(m_title, "stream 30000 0");
    ASSERT_EQ(m_own.hits("/events"), 2U);
    for (const test_support::RecordedRequest& request : m_own.requestsTo("/events")) {
        // The client sent them itself, with its headers.
        EXPECT_EQ(request.header("Authorization"), "Bearer " + m_token.accessToken());
    }
}

TEST_F(ServiceExchangeEngineTest, ABigAnswerStreamsThroughTheClientWithoutBeingHeld)
{
    constexpr std::uint64_t size = 200ULL * 1024 * 1024;
    m_own.on("/big", generatedAnswer(size));
    // Read as it comes, as a page that shows a download does; the title tells each 16 MiB.
    load("big.html", R"(<script>
window.start = function () {
  fetch(')" + m_own.url("/big") +
                         R"(').then(function (response) {
    var reader = response.body.getReader(), total = 0, told = 0;
    function next() {
      return reader.read().then(function (part) {
        if (part.done) { document.title = 'read ' + total; return; }
        total += part.value.length;
        if (total - told >= 16 * 1024 * 1024) { told = total; document.title = 'reading ' + total; }
        return next();
      });
    }
    return next();
  }).catch(function (error) { document.title = 'failed ' + error; });
};
document.title = 'ready';
</script>)");
    ASSERT_TRUE(pumpUntil([&] { return m_title == "ready"; })) << m_title;
    const std::size_t before = test_support::heapBytesInUse();
    std::size_t most = before;
    m_browser->page()->runJavaScript(QStringLiteral("start()"));
    // Each step of the page is a state of its own: the answer moves on as long as steps come.
    std::string seen = m_title;
    while (!titleStartsWith("read ") && !titleStartsWith("failed ")) {
        ASSERT_TRUE(pumpUntil([&] {
            most = std::max(most, test_support::heapBytesInUse());
            return m_title != seen;
        })) << seen;
        seen = m_title;
    }
    EXPECT_EQ(m_title, "read " + std::to_string(size));
    // Held whole it would be 200 MiB at least (twice that as before); streamed, a few MiB of the
    // client's buffers and the engine's own.
    EXPECT_LT(most - before, 64U * 1024 * 1024) << "the heap grew by " << (most - before) / 1024 << " KiB";
}

// A page's request that goes while the client sends it a big own answer (the page closed, reloaded,
// or the request cancelled) ends the service's reply with it: the service stops writing at once,
// not when the transfer times out.
TEST_F(ServiceExchangeEngineTest, ARequestThatGoesInTheMiddleOfAnOwnAnswerEndsTheServicesReply)
{
    const test_support::StandInHandler held = generatedAnswer(48ULL * 1024 * 1024);
    // The page reads the first part and then stops reading, as a page that is about to go.
    const std::string page = R"(<script>
window.stop = new AbortController();
fetch(')" + m_own.url("/held") +
                             R"(', {signal: window.stop.signal}).then(function (response) {
  return response.body.getReader().read().then(function () { document.title = 'reading'; });
}).catch(function (error) { document.title = 'failed ' + error; });
</script>)";
    for (const std::string way : {"close", "reload", "cancel"}) {
        SCOPED_TRACE(way);
        m_own.on("/held", held);
        m_title.clear();
        load("held-" + way + ".html", page);
        ASSERT_TRUE(pumpUntil([&] { return m_title == "reading" || titleStartsWith("failed "); })) << m_title;
        ASSERT_EQ(m_title, "reading");
        ASSERT_EQ(m_own.generatedBodiesBeingWritten(), 1U);
        if (way == "close") {
            m_browser->close();
            m_browser.reset();
        } else if (way == "reload") {
            m_own.on("/held", [](const test_support::RecordedRequest&) { return typedAnswer("text/plain", "again"); });
            m_browser->page()->runJavaScript(QStringLiteral("location.reload();"));
        } else {
            m_browser->page()->runJavaScript(QStringLiteral("window.stop.abort();"));
        }
        ASSERT_TRUE(pumpUntil([&] { return m_own.generatedBodiesBeingWritten() == 0; }));
        if (m_browser) {
            m_browser->close();
            m_browser.reset();
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
}

// Pages that go at spread moments of a long own answer (at its headers, then every 1.5 MiB of the
// first half of its 48 MiB, the page's reading paused by a full buffer or not): each leaves no
// connection behind, its service's writer stops once the page went, before the stand-in would give
// up on it. A page that pauses its reading for two seconds and goes on reads the whole answer.
TEST_F(ServiceExchangeEngineTest, APageThatGoesAtAnyMomentOfALongOwnAnswerEndsItsConnection)
{
    constexpr std::uint64_t size = 48ULL * 1024 * 1024;
    m_own.on("/long", generatedAnswer(size));
    // Reads until `stopAt` bytes came and then takes nothing more (the page is about to go); with a
    // pause, it waits `pause` ms there and reads on to the end.
    const auto page = [this](std::uint64_t stopAt, int pause) {
        return "<script>fetch('" + m_own.url("/long") +
               "').then(function (response) {\n"
               "  var reader = response.body.getReader(), total = 0, told = false;\n"
               "  function next() {\n"
               "    if (!told && total >= " +
               std::to_string(stopAt) +
               ") {\n"
               "      told = true; document.title = 'at ' + total;\n"
               "      if (" +
               std::to_string(pause) + " === 0) { return; }\n" +
               "      return new Promise(function (go) { setTimeout(go, " + std::to_string(pause) +
               "); }).then(next);\n"
               "    }\n"
               "    return reader.read().then(function (part) {\n"
               "      if (part.done) { document.title = 'read ' + total; return; }\n"
               "      total += part.value.length; return next();\n"
               "    });\n"
               "  }\n"
               "  return next();\n"
               "}).catch(function (error) { document.title = 'failed ' + error; });</script>";
    };
    for (std::uint64_t moment = 0; moment < 16; ++moment) {
        // Far enough from the end that the service still writes when the page goes, whatever the
        // buffers on the way hold.
        const std::uint64_t stopAt = moment * 3 * 512 * 1024;
        SCOPED_TRACE(stopAt);
        m_title.clear();
        load("long-" + std::to_string(moment) + ".html", page(stopAt, 0));
        ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("at ") || titleStartsWith("failed "); })) << m_title;
        ASSERT_TRUE(titleStartsWith("at ")) << m_title;
        // The page's answer is its service's one connection (the page itself is a file).
        ASSERT_EQ(m_own.connectionsOpen(), 1U);
        ASSERT_EQ(m_own.generatedBodiesBeingWritten(), 1U);
        m_browser->close();
        m_browser.reset();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        const auto gone = std::chrono::steady_clock::now();
        ASSERT_TRUE(pumpUntil([&] { return m_own.connectionsOpen() == 0; }));
        // Closed by the client, not by the stand-in's own 30-second time-out of a write nobody takes:
        // half of that tells the two apart on the busiest machine.
        EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(15));
        EXPECT_EQ(m_own.generatedBodiesBeingWritten(), 0U);
    }
    m_title.clear();
    load("long-paused.html", page(size / 4, 2000));
    ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("read ") || titleStartsWith("failed "); })) << m_title;
    EXPECT_EQ(m_title, "read " + std::to_string(size));
}

TEST_F(ServiceExchangeEngineTest, ACookieAnOwnAnswerSetsIsThePagesAndTheNextRequestsOwn)
{
    QWebEngineCookieStore* store = testing_support::engineTestProfile().qtProfile()->cookieStore();
    std::vector<std::string> stored;
    QObject context;
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &context,
                     [&stored](const QNetworkCookie& cookie) { stored.push_back(cookie.name().toStdString()); });
    const auto storeHas = [&stored](const std::string& name) {
        return std::find(stored.begin(), stored.end(), name) != stored.end();
    };
    // The own document is a frame of a client page (another site): a cookie it is to see says so.
    m_own.on("/api/sign-in", [](const test_support::RecordedRequest&) {
        return typedAnswer("text/plain", "signed in",
                           {{"Set-Cookie", "exchange_visible=v1; Path=/; Secure; SameSite=None"},
                            {"Set-Cookie", "exchange_hidden=h1; Path=/; Secure; HttpOnly; SameSite=None"}});
    });
    m_own.on("/api/after", [](const test_support::RecordedRequest&) { return typedAnswer("text/plain", "after"); });
    // The own page signs in with a request the client sends; asked, it tells what `document.cookie`
    // holds.
    ownPage("/cookie-page", R"(
fetch('/api/sign-in').then(function (response) { return response.text(); })
  .then(function (text) { parent.postMessage('answered ' + text, '*'); },
        function (error) { parent.postMessage('failed ' + error, '*'); });
window.addEventListener('message', function () { parent.postMessage('cookies ' + document.cookie, '*'); });)");
    ownPage("/next", "fetch('/api/after').then(function () { parent.postMessage('after', '*'); });");
    loadOwnFrame("cookies.html", "/cookie-page");
    ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("answered ") || titleStartsWith("failed "); })) << m_title;
    EXPECT_EQ(m_title, "answered signed in");
    // Both went into the profile's store.
    ASSERT_TRUE(pumpUntil([&] { return storeHas("exchange_visible") && storeHas("exchange_hidden"); }));
    m_browser->page()->runJavaScript(QStringLiteral("frames[0].postMessage('look', '*');"));
    ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("cookies "); })) << m_title;
    EXPECT_THAT(m_title, ::testing::HasSubstr("exchange_visible=v1"));
    EXPECT_THAT(m_title, ::testing::Not(::testing::HasSubstr("exchange_hidden")));

    // The next own document (the engine's request) and its request the client sends carry both.
    m_browser->page()->runJavaScript(
        QString::fromStdString("document.getElementById('own').src = '" + m_own.url("/next") + "';"));
    ASSERT_TRUE(pumpUntil([&] { return m_title == "after"; })) << m_title;
    for (const char* path : {"/next", "/api/after"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(m_own.hits(path), 1U);
        const std::string cookies = m_own.requestsTo(path).front().header("Cookie").value_or("");
        EXPECT_THAT(cookies, ::testing::HasSubstr("exchange_visible=v1"));
        EXPECT_THAT(cookies, ::testing::HasSubstr("exchange_hidden=h1"));
    }
    // The client's own pair goes with the store's cookies, once.
    const std::string after = m_own.requestsTo("/api/after").front().header("Cookie").value_or("");
    EXPECT_THAT(after, ::testing::HasSubstr("qov_language="));
    EXPECT_EQ(after.find("qov_language="), after.rfind("qov_language="));
    // The sign-in itself went without them, as the store had none yet.
    EXPECT_THAT(m_own.requestsTo("/api/sign-in").front().header("Cookie").value_or(""),
                ::testing::Not(::testing::HasSubstr("exchange_")));
    const QUrl own(QString::fromStdString(m_own.url("/")));
    store->deleteCookie(QNetworkCookie("exchange_visible"), own);
    store->deleteCookie(QNetworkCookie("exchange_hidden"), own);
}

// An own document of one service asks another service of the client's (another origin), and its
// own: what it may read is what the service allows; whatever fails, fails as a network error.
TEST_F(ServiceExchangeEngineTest, AnOwnDocumentReadsAnotherOriginsAnswerOnlyAsItsServiceAllows)
{
    service_library::LogCapture log(8);
    const std::string ownOrigin = origin(m_own);
    m_own.on("/cors/same", [](const test_support::RecordedRequest&) { return typedAnswer("text/plain", "same"); });
    m_own.on("/cors/hop", [this](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(302, "");
        response.headers = {{"Location", m_other.url("/cors/echo?hop")}};
        return response;
    });
    m_own.on("/cors/short", [](const test_support::RecordedRequest&) {
        auto response = typedAnswer("text/plain", std::string(64 * 1024, 's'));
        response.fault = test_support::TransportFault::OneByteShort;
        return response;
    });
    // A connection closed before any answer: the request goes once more, and no more.
    m_own.on("/cors/reset-once", [this](const test_support::RecordedRequest&) {
        auto response = typedAnswer("text/plain", "again");
        if (m_own.hits("/cors/reset-once") == 1) {
            response.fault = test_support::TransportFault::ConnectionReset;
        }
        return response;
    });
    m_own.on("/cors/reset", [](const test_support::RecordedRequest&) {
        auto response = typedAnswer("text/plain", "never");
        response.fault = test_support::TransportFault::ConnectionReset;
        return response;
    });
    m_other.on("/cors/none", [](const test_support::RecordedRequest&) { return typedAnswer("text/plain", "none"); });
    m_other.on("/cors/any", [](const test_support::RecordedRequest&) {
        return typedAnswer("text/plain", "any", {{"Access-Control-Allow-Origin", "*"}});
    });
    m_other.on("/cors/echo", [](const test_support::RecordedRequest& request) {
        return typedAnswer("text/plain", "echo",
                           {{"Access-Control-Allow-Origin", request.header("Origin").value_or("")},
                            {"Access-Control-Allow-Credentials", "true"}});
    });
    // The origin allowed, credentials not: the request carried the client's token and cookies.
    m_other.on("/cors/bare", [](const test_support::RecordedRequest& request) {
        return typedAnswer("text/plain", "bare",
                           {{"Access-Control-Allow-Origin", request.header("Origin").value_or("")}});
    });
    m_other.on("/cors/third", [](const test_support::RecordedRequest&) {
        return typedAnswer("text/plain", "third", {{"Access-Control-Allow-Origin", "https://127.0.0.2"}});
    });
    m_other.on("/cors/image", [](const test_support::RecordedRequest&) {
        // The smallest GIF: an image is used, not read, and needs no allowance.
        static const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00"
                                     "\x00\x00\x01\x00\x01\x00\x00\x02\x01\x44\x00\x3b",
                                     35);
        return typedAnswer("image/gif", gif);
    });
    struct Row {
        std::string name;
        std::string kind;
        std::string url;
        std::string outcome;
    };
    const std::vector<Row> rows = {
        {"same", "fetch", m_own.url("/cors/same"), "read same"},
        {"none", "fetch", m_other.url("/cors/none"), "failed"},
        // "*" allows only a request without credentials, and the client's carry the token.
        {"any", "fetch", m_other.url("/cors/any"), "failed"},
        {"echo", "fetch", m_other.url("/cors/echo"), "read echo"},
        {"bare", "fetch", m_other.url("/cors/bare"), "failed"},
        {"third", "fetch", m_other.url("/cors/third"), "failed"},
        {"hop", "fetch", m_own.url("/cors/hop"), "read echo"},
        {"missing", "fetch", m_own.url("/cors/missing"), "failed"},
        {"short", "fetch", m_own.url("/cors/short"), "failed"},
        {"reset-once", "fetch", m_own.url("/cors/reset-once"), "read again"},
        {"reset", "fetch", m_own.url("/cors/reset"), "failed"},
        {"xhr-none", "xhr", m_other.url("/cors/none?xhr"), "failed"},
        {"xhr-any", "xhr", m_other.url("/cors/any?xhr"), "failed"},
        {"xhr-echo", "xhr", m_other.url("/cors/echo?xhr"), "read echo"},
        {"xhr-missing", "xhr", m_own.url("/cors/missing?xhr"), "failed"},
        {"image", "image", m_other.url("/cors/image"), "read"},
        {"image-missing", "image", m_other.url("/cors/missing.png"), "failed"},
    };
    std::string script = "var results = {}, left = " + std::to_string(rows.size()) +
                         ";\nfunction done(name, outcome) { results[name] = outcome; if (--left === 0) {"
                         " parent.postMessage('cors ' + JSON.stringify(results), '*'); } }\n";
    for (const Row& row : rows) {
        const std::string name = "'" + row.name + "'";
        if (row.kind == "xhr") {
            script += "(function () { var request = new XMLHttpRequest(); request.open('GET', '" + row.url +
                      "'); request.onload = function () { done(" + name +
                      ", 'read ' + request.responseText); }; request.onerror = function () { done(" + name +
                      ", 'failed'); }; request.send(); })();\n";
        } else if (row.kind == "image") {
            script += "(function () { var image = new Image(); image.onload = function () { done(" + name +
                      ", 'read'); }; image.onerror = function () { done(" + name + ", 'failed'); }; image.src = '" +
                      row.url + "'; })();\n";
        } else {
            script += "fetch('" + row.url +
                      "').then(function (response) { return response.text(); }).then("
                      "function (text) { done(" +
                      name + ", 'read ' + text); }, function () { done(" + name + ", 'failed'); });\n";
        }
    }
    ownPage("/cors-page", script);
    loadOwnFrame("cors.html", "/cors-page");
    ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("cors "); })) << m_title;
    const fundamentals::Optional<json::Object> results = json::Object::parse(m_title.substr(5));
    ASSERT_TRUE(results) << m_title;
    for (const Row& row : rows) {
        EXPECT_EQ(results->get<std::string>(row.name, "results"), row.outcome) << row.name;
    }
    // Every one of them reached its service; those that read another origin's answer with the
    // client's headers, naming the asking document's origin, as a browser does. The image of another
    // origin is the engine's own request, without them: its answer is the page's only opaque.
    for (const char* path : {"/cors/none", "/cors/any", "/cors/echo", "/cors/bare", "/cors/third", "/cors/image"}) {
        SCOPED_TRACE(path);
        const bool image = std::string(path) == "/cors/image";
        ASSERT_GE(m_other.hits(path), 1U);
        const test_support::RecordedRequest request = m_other.requestsTo(path).front();
        if (image) {
            EXPECT_FALSE(request.header("Authorization").has_value());
        } else {
            EXPECT_EQ(request.header("Authorization"), "Bearer " + m_token.accessToken());
        }
        EXPECT_EQ(request.header("Origin").value_or(""), image ? "" : ownOrigin);
    }
    const auto hop = m_other.requestsTo("/cors/echo");
    EXPECT_TRUE(std::any_of(hop.begin(), hop.end(), [&](const test_support::RecordedRequest& request) {
        return request.query == "hop" && request.header("Origin") == ownOrigin;
    }));
    // Sent twice by the client at most, each of which Qt Network may send once more itself.
    EXPECT_EQ(m_own.hits("/cors/reset-once"), 2U);
    EXPECT_GE(m_own.hits("/cors/reset"), 2U);
    EXPECT_LE(m_own.hits("/cors/reset"), 4U);
    ASSERT_GE(m_own.hits("/cors/same"), 1U);
    EXPECT_EQ(m_own.requestsTo("/cors/same").front().header("Origin"), std::nullopt);
    // The refused ones say why.
    for (const std::string& url : {m_other.url("/cors/none"), m_other.url("/cors/third"), m_other.url("/cors/none?xhr"),
                                   m_other.url("/cors/any"), m_other.url("/cors/bare")}) {
        EXPECT_TRUE(log.contains("Request to URL '" + maskedUrl(url) +
                                 "' failed: its service does not let the origin '" + ownOrigin + "' read the answer."))
            << url << ::testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
