#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QByteArray>
#include <QIcon>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

using testing_support::typedAnswer;

// What a page of the test keeps of its results: `tell(kind, value)` once per kind, and `window.told`
// reads them back as "kind=value" lines in the order of `kinds`. `mirror(path)` is the address of
// the client's scheme that mirrors the path relative to the page.
constexpr const char* parityScript = R"(
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join(' '); }
function mirror(path) { return 'tolvan-' + new URL(path, location.href).href; }
document.addEventListener('securitypolicyviolation', function (e) { tell('v-' + e.effectiveDirective, 'blocked'); });
function script(kind, src) {
  var s = document.createElement('script'); s.src = src; s.nonce = kind.indexOf('nonce') === 0 ? 'n1' : '';
  s.onload = function () { tell(kind, 'ran'); }; s.onerror = function () { tell(kind, 'refused'); };
  document.head.appendChild(s);
}
function sheet(kind, href, then) {
  var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = href;
  l.onload = function () { tell(kind, 'loaded'); if (then) { then(); } }; l.onerror = function () { tell(kind, 'refused'); };
  document.head.appendChild(l);
}
function image(kind, src) {
  var i = new Image(); i.onload = function () { tell(kind, 'loaded'); }; i.onerror = function () { tell(kind, 'refused'); };
  i.src = src;
}
function font(kind, src) {
  new FontFace(kind, 'url(' + src + ')').load().then(function () { tell(kind, 'loaded'); },
                                                     function () { tell(kind, 'refused'); });
}
)";

// A GIF of one pixel.
const std::string parityPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                              "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                              43);

// The same pages and answers at an outside origin (127.0.0.2, where the engine alone decides) and
// at the client's own service (127.0.0.1, whose requests the client sends for its own documents):
// each case loads a page from both, in a window's main frame, and compares what each page saw and
// what each service was asked.
class PageParityEngineTest : public PageViewEngineTest {
protected:
    using Answer = std::function<test_support::ScriptedResponse(const test_support::RecordedRequest&)>;

    PageParityEngineTest()
    {
        for (test_support::HttpsStandIn* host : {&m_outside, &m_own, &m_outsideOther, &m_ownOther}) {
            host->onPrefix("/q/", [this](const test_support::RecordedRequest& request) { return m_answer(request); });
        }
    }

    // What the page's `told(kinds)` gives now.
    std::string told(const std::string& kinds)
    {
        std::optional<std::string> value;
        m_browser->page()->runJavaScript(
            QString::fromStdString("typeof told === 'function' ? told(" + kinds + ") : ''"),
            [&value](const QVariant& result) { value = result.toString().toStdString(); });
        pumpUntil([&] { return value.has_value(); });
        return value.value_or("");
    }

    // Loads the page at the path of the host in a window of its own and waits until every kind was
    // told, or `givenUp` holds; gives what the page told.
    std::string run(
        test_support::HttpsStandIn& host, const std::string& path, const std::vector<std::string>& kinds,
        const std::function<bool()>& givenUp = [] { return false; })
    {
        closeBrowser();
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.popup = true;
        options.popupUrl = host.url(path);
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        m_browser->load(host.url(path));
        std::string list = "[";
        for (const std::string& kind : kinds) {
            list += "'" + kind + "',";
        }
        list += "]";
        std::string result;
        pumpUntil([&] {
            result = told(list);
            return (!result.empty() && result.find("=?") == std::string::npos) || givenUp();
        });
        return result;
    }

    // Set before a page loads; the stand-ins' threads call it.
    Answer m_answer = [](const test_support::RecordedRequest&) { return typedAnswer("text/plain", ""); };
};

// An own page's policy holds at the client's own scheme as at its original address: a script
// without the page's nonce, a sheet, an image and a font the policy refuses, and the references of
// an allowed sheet to what it refuses, are refused at both addresses, as at an outside origin, and
// the service is never asked for them.
TEST_F(PageParityEngineTest, AnOwnPagesPolicyRefusesAtTheClientsSchemeAsAtItsOriginal)
{
    struct Row {
        std::string policy;
        std::string calls;
        std::vector<std::string> kinds;
        std::string seen;
        // The resources nobody may ask for.
        std::vector<std::string> refused;
    };
    const std::vector<Row> rows = {
        {"script-src 'nonce-n1'",
         "script('m', mirror('x.js')); script('o', 'x.js'); script('nonce', 'y.js');",
         {"m", "o", "nonce", "v-script-src-elem"},
         "m=refused o=refused nonce=ran v-script-src-elem=blocked",
         {"x.js"}},
        {"script-src 'nonce-n1'; style-src 'none'",
         "sheet('m', mirror('s.css')); sheet('o', 's.css');",
         {"m", "o", "v-style-src-elem"},
         "m=refused o=refused v-style-src-elem=blocked",
         {"s.css"}},
        {"script-src 'nonce-n1'; img-src 'none'; font-src 'none'",
         "image('m', mirror('i.png')); image('o', 'i.png'); font('fm', mirror('f.woff')); font('fo', 'f.woff');",
         {"m", "o", "fm", "fo", "v-img-src", "v-font-src"},
         "m=refused o=refused fm=refused fo=refused v-img-src=blocked v-font-src=blocked",
         {"i.png", "f.woff"}},
        // An allowed sheet's references are decided by the page's policy as the engine's own are.
        {"script-src 'nonce-n1'; style-src 'self'; img-src 'none'; font-src 'none'",
         "sheet('o', 'refs.css', function () { document.fonts.load('1em Refs'); });",
         {"o", "v-img-src", "v-font-src"},
         "o=loaded v-img-src=blocked v-font-src=blocked",
         {"back.png", "face.woff"}},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.policy);
        const std::string base = "/q/policy-" + std::to_string(index) + "/";
        m_answer = [row](const test_support::RecordedRequest& request) {
            const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
            if (leaf == "page.html") {
                return typedAnswer("text/html",
                                   std::string("<html><head></head><body><div class='back'>text</div>"
                                               "<script nonce='n1'>") +
                                       parityScript + row.calls + "</script></body></html>",
                                   {{"Content-Security-Policy", row.policy}});
            }
            if (leaf == "refs.css") {
                return typedAnswer("text/css", ".back { background: url(back.png); } "
                                               "@font-face { font-family: Refs; src: url(face.woff); }");
            }
            if (leaf == "s.css") {
                return typedAnswer("text/css", "body { margin: 1px; }");
            }
            if (leaf == "i.png" || leaf == "back.png") {
                return typedAnswer("image/gif", parityPixel);
            }
            return typedAnswer(leaf.ends_with(".js") ? "text/javascript" : "font/woff", "");
        };
        std::map<std::string, std::string> seen;
        for (test_support::HttpsStandIn* host : {&m_outside, &m_own}) {
            const std::string name = host == &m_own ? "own" : "outside";
            SCOPED_TRACE(name);
            const auto asked = [&] {
                for (const std::string& leaf : row.refused) {
                    if (host->hits(base + leaf) > 0) {
                        return true;
                    }
                }
                return false;
            };
            seen[name] = run(*host, base + "page.html", row.kinds, asked);
            EXPECT_EQ(seen[name], row.seen);
            EXPECT_FALSE(asked());
        }
        EXPECT_EQ(seen["own"], seen["outside"]);
        for (const test_support::RecordedRequest& request : m_own.requests()) {
            if (request.path.rfind(base, 0) == 0 && request.path != base + "page.html") {
                // A script, a sheet, an image and a font are of the kinds a sheet or an answer names:
                // the engine's own.
                EXPECT_FALSE(request.header("Authorization").has_value()) << request.path;
            }
        }
    }
}

// What a service hears of a page's request of each kind, from its own origin and from a host of
// another site (of the same kind: own or outside): the fetch metadata the client writes are the
// engine's. The engine gives the client no referrer of a handed-over request (nor the document's
// referrer policy), so an own service hears none.
TEST_F(PageParityEngineTest, AHandedOverRequestCarriesTheEnginesFetchMetadata)
{
    m_answer = [](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        const std::vector<std::pair<std::string, std::string>> allow = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")}};
        if (leaf == "page.html") {
            return typedAnswer("text/html", std::string("<html><head></head><body><script>") + parityScript +
                                                "var other = decodeURIComponent(location.search.substr(1));"
                                                "function got(kind) { return function () { tell(kind, 'done'); }; }"
                                                "fetch('r-fetch').then(got('fetch'), got('fetch'));"
                                                "var x = new XMLHttpRequest(); x.open('GET', 'r-xhr');"
                                                "x.onloadend = got('xhr'); x.send();"
                                                "fetch(other + 'r-cross').then(got('cross'), got('cross'));"
                                                "image('image', 'r-image.png'); script('script', 'r-script.js');"
                                                "sheet('sheet', 'r-sheet.css'); font('font', 'r-font.woff');"
                                                "</script></body></html>");
        }
        if (leaf == "r-image.png") {
            return typedAnswer("image/gif", parityPixel, allow);
        }
        return typedAnswer(leaf.ends_with(".js")    ? "text/javascript"
                           : leaf.ends_with(".css") ? "text/css"
                                                    : "text/plain",
                           "", allow);
    };
    const std::vector<std::string> kinds = {"fetch", "xhr", "cross", "image", "script", "sheet", "font"};
    const std::vector<std::string> leaves = {"r-fetch",     "r-xhr",       "r-image.png",
                                             "r-script.js", "r-sheet.css", "r-font.woff"};
    std::map<std::string, std::string> heard;
    for (const bool own : {false, true}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        test_support::HttpsStandIn& other = own ? m_ownOther : m_outsideOther;
        run(host, "/q/metadata/page.html?" + other.url("/q/metadata/"), kinds);
        std::string text;
        const auto hear = [&text](test_support::HttpsStandIn& at, const std::string& leaf) {
            for (const test_support::RecordedRequest& request : at.requestsTo("/q/metadata/" + leaf)) {
                text += leaf + ":";
                for (const char* name : {"Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest"}) {
                    text += std::string(" ") + request.header(name).value_or("-");
                }
                text += "\n";
            }
        };
        for (const std::string& leaf : leaves) {
            hear(host, leaf);
        }
        hear(other, "r-cross");
        heard[own ? "own" : "outside"] = text;
        if (own) {
            for (const test_support::RecordedRequest& request : m_own.requests()) {
                // The favicon is the engine's own request, made whenever the window asks for it, and so
                // are an image, a script, a sheet and a font (of the kinds a sheet or an answer names),
                // with the engine's referrer.
                const bool engines = request.path.ends_with(".png") || request.path.ends_with(".js") ||
                                     request.path.ends_with(".css") || request.path.ends_with(".woff");
                if (request.path != "/q/metadata/page.html" && request.path != "/favicon.ico") {
                    EXPECT_EQ(request.header("Authorization").has_value(), !engines) << request.path;
                    EXPECT_EQ(request.header("Referer").has_value(), engines) << request.path;
                }
            }
        }
    }
    EXPECT_EQ(heard["outside"], "r-fetch: same-origin cors empty\nr-xhr: same-origin cors empty\n"
                                "r-image.png: same-origin no-cors image\nr-script.js: same-origin no-cors script\n"
                                "r-sheet.css: same-origin no-cors style\nr-font.woff: same-origin cors font\n"
                                "r-cross: cross-site cors empty\n");
    EXPECT_EQ(heard["own"], heard["outside"]);
}

// What a page learns of an answer: what the client keeps is as the engine's (a script or a sheet of
// another type refused under `nosniff`, the length of the body for progress, a favicon of a page whose
// policy allows its own host loaded without a refusal); what the engine's scheme cannot carry (the
// answer's own headers, a resource-timing entry) reads as the table says.
TEST_F(PageParityEngineTest, AHandedOverAnswerTellsThePageWhatTheEnginesWould)
{
    m_answer = [](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        if (leaf == "page.html") {
            return typedAnswer(
                "text/html",
                std::string("<html><head><link rel='icon' href='fav.png'></head><body>"
                            "<svg width='10' height='10'><use id='use' href='sprite.svg#b'/></svg><script>") +
                    parityScript +
                    "var uses = setInterval(function () { var box = document.getElementById('use').getBBox();"
                    "  if (box.width > 0) { clearInterval(uses); tell('use', box.width + 'x' + box.height); } }, 20);"
                    "script('script', 'nosniff.js'); sheet('sheet', 'nosniff.css');"
                    "var x = new XMLHttpRequest(); x.open('GET', 'long'); var computable = 'none';"
                    "x.onprogress = function (e) { computable = e.lengthComputable + ':' + e.total; };"
                    "x.onloadend = function () { tell('progress', computable); }; x.send();"
                    "fetch('headers').then(function (r) { tell('headers', r.headers.get('Content-Language') + ',' +"
                    "  r.headers.get('X-Custom')); return r.text(); }).then(function () {"
                    "  tell('timing', performance.getEntriesByName(new URL('headers', location.href).href).length);"
                    "}, function () { tell('headers', 'error'); });"
                    "</script></body></html>",
                {{"Content-Security-Policy", "img-src 'self'"}});
        }
        if (leaf == "nosniff.js") {
            return typedAnswer("text/plain", "tell('ran', 'yes');", {{"X-Content-Type-Options", "nosniff"}});
        }
        if (leaf == "nosniff.css") {
            return typedAnswer("text/plain", "body { margin: 3px; }", {{"X-Content-Type-Options", "nosniff"}});
        }
        if (leaf == "long") {
            return typedAnswer("text/plain", std::string(100000, 'x'));
        }
        if (leaf == "fav.png") {
            return typedAnswer("image/gif", parityPixel);
        }
        if (leaf == "sprite.svg") {
            return typedAnswer("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'><rect id='a' width='3' "
                                                "height='3'/><rect id='b' width='7' height='7'/></svg>");
        }
        return typedAnswer("text/plain", "answer", {{"Content-Language", "de"}, {"X-Custom", "1"}});
    };
    const std::vector<std::string> kinds = {"script", "sheet", "progress", "headers", "timing", "use"};
    std::map<std::string, std::string> seen;
    for (const bool own : {false, true}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        const std::string path = "/q/answer-" + std::string(own ? "own" : "outside") + "/";
        std::string told = run(host, path + "page.html", kinds);
        // The favicon is asked once the page loaded; a refusal of it is told before the window has
        // its icon, or instead of it.
        const auto faviconDone = [&] {
            told = this->told("['script', 'sheet', 'progress', 'headers', 'timing', 'use', 'ran', 'v-img-src']");
            return !m_browser->page()->icon().isNull() || told.find("v-img-src=blocked") != std::string::npos;
        };
        ASSERT_TRUE(pumpUntil(faviconDone)) << told;
        faviconDone();
        EXPECT_GT(host.hits(path + "fav.png"), 0U);
        // An SVG's outside document of a `<use>` is asked in a mode that refuses the hand-over's
        // redirect: the engine's own request, without the client's headers.
        ASSERT_EQ(host.hits(path + "sprite.svg"), 1U);
        EXPECT_FALSE(host.requestsTo(path + "sprite.svg").front().header("Authorization").has_value());
        seen[own ? "own" : "outside"] = told;
    }
    EXPECT_EQ(seen["outside"],
              "script=refused sheet=refused progress=true:100000 headers=de,1 timing=1 use=7x7 ran=? v-img-src=?");
    // Not kept: the answer's own headers and its timing entry (the engine's scheme interface carries
    // neither).
    EXPECT_EQ(seen["own"],
              "script=refused sheet=refused progress=true:100000 headers=null,null timing=0 use=7x7 ran=? v-img-src=?");
}

// The page of the reading case: `other` is the other origin's address of its folder.
constexpr const char* readingScript = R"(
var other = decodeURIComponent(location.search.substr(1));
var settled = [];
function text(kind, request) {
  var told = request.then(function (r) { return r.text().then(function (t) { tell(kind, t); }); },
                          function () { tell(kind, 'error'); });
  settled.push(told);
  return told;
}
function typed(kind, request) {
  var told = request.then(function (r) { return r.text().then(function (t) { tell(kind, r.type + ':' + r.status + ':' + t); }); },
                          function () { tell(kind, 'error'); });
  settled.push(told);
  return told;
}
function xhr(kind, address) {
  return new Promise(function (done) {
    var x = new XMLHttpRequest(); x.open('GET', address);
    x.onload = function () { tell(kind, x.responseText); done(); };
    x.onerror = function () { tell(kind, 'error'); done(); }; x.send();
  });
}
var i = new Image();
i.onload = function () {
  var c = document.createElement('canvas'); c.width = c.height = 1; c.getContext('2d').drawImage(i, 0, 0);
  try { c.toDataURL(); tell('canvas', 'read'); } catch (e) { tell('canvas', e.name); }
};
i.onerror = function () { tell('canvas', 'error'); };
i.src = other + 'x-pixel.png';
var h = new Image();
h.onload = function () {
  var c = document.createElement('canvas'); c.width = c.height = 1; c.getContext('2d').drawImage(h, 0, 0);
  try { c.toDataURL(); tell('canvas-hop', 'read'); } catch (e) { tell('canvas-hop', e.name); }
};
h.onerror = function () { tell('canvas-hop', 'error'); };
h.src = 'x-image-away?' + other;
var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = other + 'x-sheet.css';
l.onload = function () { try { tell('rules', l.sheet.cssRules.length); } catch (e) { tell('rules', e.name); } };
l.onerror = function () { tell('rules', 'error'); };
document.head.appendChild(l);
var b = new Image();
b.onload = function () {
  var c = document.createElement('canvas'); c.width = c.height = 1; c.getContext('2d').drawImage(b, 0, 0);
  try { c.toDataURL(); tell('canvas-back', 'read'); } catch (e) { tell('canvas-back', e.name); }
};
b.onerror = function () { tell('canvas-back', 'error'); };
b.src = 'x-bounce-pixel.png?' + other;
var lb = document.createElement('link'); lb.rel = 'stylesheet'; lb.href = 'x-bounce-sheet.css?' + other;
lb.onload = function () { try { tell('rules-back', lb.sheet.cssRules.length); } catch (e) { tell('rules-back', e.name); } };
lb.onerror = function () { tell('rules-back', 'error'); };
document.head.appendChild(lb);
window.onerror = function (message) { tell('scripterror', message); };
var s = document.createElement('script'); s.src = other + 'x-throws.js';
s.onload = s.onerror = function () {
  window.onerror = function (message) { tell('scripterror-back', message); };
  var t = document.createElement('script'); t.src = 'x-bounce-throws.js?' + other; document.head.appendChild(t);
};
document.head.appendChild(s);
text('pre-refused', fetch(other + 'x-pre-none', {headers: {'X-Custom': '1'}}));
text('pre-allowed', fetch(other + 'x-pre-ok', {headers: {'X-Custom': '1'}}));
text('hop-none', fetch(other + 'x-hop-none'));
text('hop-cors', fetch(other + 'x-hop-cors'));
text('hop-out', fetch('x-away?' + other));
typed('nocors', fetch(other + 'x-plain', {mode: 'no-cors'}));
typed('nocors-allowed', fetch(other + 'x-allowed', {mode: 'no-cors'}));
text('any', fetch(other + 'x-any'));
text('bare', fetch(other + 'x-bare'));
text('cred-bare', fetch(other + 'x-cred-bare', {credentials: 'include'}));
text('cred', fetch(other + 'x-cred', {credentials: 'include'}));
var events = new EventSource(other + 'x-events');
settled.push(new Promise(function (done) {
  events.onmessage = function (m) { tell('events', m.data); events.close(); done(); };
  events.onerror = function () { tell('events', 'error'); events.close(); done(); };
}));
text('escapes', fetch('x-esc?a=%0d&b=%7e'));
typed('rerr', fetch('p-error', {redirect: 'error'}));
typed('so', fetch('p-so', {mode: 'same-origin'}));
typed('man', fetch('p-man', {redirect: 'manual'}));
// The page's own policy comes once every request above has settled: a chain still under way (the
// hop of 'x-hop-cors') would meet it at its redirect, and the policy would refuse the hop.
Promise.all(settled).then(function () {
  var m = document.createElement('meta'); m.httpEquiv = 'Content-Security-Policy'; m.content = "connect-src 'none'";
  document.head.appendChild(m);
  xhr('after-error', mirror('p-error')); xhr('after-so', mirror('p-so')); xhr('after-man', mirror('p-man'));
  xhr('after-plain', 'p-error');
});
)";
// What an own page may read of another origin's answer, and what a hand-over the engine gave up
// leaves behind, each page at an outside origin (the engine's own outcome) and at an own service
// (where the client sends the requests it may, for the client's documents): the outcomes are the
// engine's, but for the rows docs/page-requests.md names as not kept.
TEST_F(PageParityEngineTest, AnOwnPageReadsOfAnotherOriginOnlyWhatTheEngineLetsItRead)
{
    m_answer = [](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        const std::string origin = request.header("Origin").value_or("*");
        // A service that lets the page's origin read it allows credentials too (the client's
        // requests carry them), unless the leaf says otherwise.
        auto allowing = [&](test_support::ScriptedResponse response) {
            response.headers.emplace_back("Access-Control-Allow-Origin", leaf == "x-any" ? std::string("*") : origin);
            if (leaf != "x-any" && leaf != "x-bare" && leaf != "x-cred-bare") {
                response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
            }
            return response;
        };
        auto answer = [&](const std::string& type, const std::string& body, bool cors) {
            auto response = typedAnswer(type, body);
            return cors ? allowing(response) : response;
        };
        auto redirect = [&](const std::string& location, bool cors) {
            auto response = test_support::ScriptedResponse::text(302, "");
            response.headers = {{"Location", location}};
            return cors ? allowing(response) : response;
        };
        if (request.method == "OPTIONS") {
            auto response = answer("text/plain", "", true);
            if (leaf == "x-pre-ok") {
                response.headers.emplace_back("Access-Control-Allow-Headers", "X-Custom");
            }
            return response;
        }
        if (leaf == "page.html") {
            return answer("text/html",
                          std::string("<html><head></head><body><script>") + parityScript + readingScript +
                              "</script></body></html>",
                          false);
        }
        if (leaf == "x-pixel.png") {
            return answer("image/gif", parityPixel, false);
        }
        if (leaf == "x-sheet.css") {
            return answer("text/css", "body { margin: 2px; }", false);
        }
        if (leaf == "x-events") {
            return answer("text/event-stream", "data: x-events\n\n", true);
        }
        if (leaf == "x-throws.js") {
            return answer("text/javascript", "throw new Error('the other origin\'s secret');", false);
        }
        if (leaf == "x-hop-none" || leaf == "x-hop-cors") {
            auto response = redirect(leaf == "x-hop-cors" ? "x-target" : "x-target-after-none", leaf == "x-hop-cors");
            // Later than the page's requests of its own origin, as a busy machine may answer: the
            // policy the page adds once its requests settled must find no chain still under way,
            // whatever order the answers come in.
            response.delay = std::chrono::milliseconds(300);
            return response;
        }
        if (leaf == "x-image-away") {
            return redirect(request.query + "x-pixel.png", false);
        }
        // Through the other origin (the query) and back to the page's (named by its host) and there
        // to the resource the leaf names.
        if (leaf.starts_with("x-bounce-")) {
            return redirect(request.query + "x-back-" + leaf.substr(9) + "?" + request.header("Host").value_or(""),
                            false);
        }
        if (leaf.starts_with("x-back-")) {
            return redirect("https://" + request.query + "/q/reading/x-" + leaf.substr(7), false);
        }
        if (leaf == "x-away") {
            // To the other origin the page names, which allows no CORS.
            return redirect(request.query + "x-target-none", false);
        }
        return answer("text/plain", leaf, leaf != "x-target-none" && leaf != "x-plain" && leaf != "x-pre-none");
    };
    const std::vector<std::string> kinds = {"canvas",
                                            "canvas-hop",
                                            "rules",
                                            "scripterror",
                                            "pre-refused",
                                            "pre-allowed",
                                            "hop-none",
                                            "hop-cors",
                                            "hop-out",
                                            "nocors",
                                            "nocors-allowed",
                                            "rerr",
                                            "so",
                                            "man",
                                            "after-error",
                                            "after-so",
                                            "after-man",
                                            "after-plain",
                                            "escapes",
                                            "any",
                                            "bare",
                                            "cred-bare",
                                            "cred",
                                            "events",
                                            "canvas-back",
                                            "rules-back",
                                            "scripterror-back"};
    std::map<std::string, std::string> seen;
    std::map<std::string, std::string> heard;
    for (const bool own : {false, true}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        test_support::HttpsStandIn& other = own ? m_ownOther : m_outsideOther;
        const std::string name = own ? "own" : "outside";
        SCOPED_TRACE(name);
        service_library::LogCapture log(8, {"Security"});
        seen[name] = run(host, "/q/reading/page.html?" + other.url("/q/reading/"), kinds);
        if (own) {
            // The lines say what went without the client's headers, and what the client refused.
            EXPECT_TRUE(log.contains("URL '" + maskedUrl(other.url("/q/reading/x-pixel.png")) +
                                     "' will be sent without access token: the client's headers cannot go with "
                                     "this request."));
            // A script is the engine's own from the first, as an image is.
            const std::vector<std::string> lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("/q/reading/x-bounce-throws.js") != std::string::npos &&
                       line.find("' will be sent without access token: the client's headers cannot go with this "
                                 "request.") != std::string::npos;
            })) << ::testing::PrintToString(lines);
            EXPECT_TRUE(log.contains("Request to URL '" + maskedUrl(other.url("/q/reading/x-pre-none")) +
                                     "' failed: its service's preflight does not let the origin '" + host.url("") +
                                     "' send the headers 'x-custom'."));
            EXPECT_TRUE(log.contains("Request to URL '" + maskedUrl(other.url("/q/reading/x-hop-none")) +
                                     "' failed: its service does not let the origin '" + host.url("") +
                                     "' read the answer."));
        }
        heard[name] = "esc:" + (host.hits("/q/reading/x-esc") > 0 ? host.requestsTo("/q/reading/x-esc").front().query
                                                                  : std::string("-"));
        for (const char* leaf : {"p-error", "p-so", "p-man"}) {
            heard[name] += std::string(" ") + leaf + ":" + std::to_string(host.hits(std::string("/q/reading/") + leaf));
        }
        // A chain the engine sends from the first stays the engine's back at the page's origin.
        for (const char* leaf : {"x-pixel.png", "x-sheet.css", "x-throws.js"}) {
            SCOPED_TRACE(leaf);
            const auto back = host.requestsTo(std::string("/q/reading/") + leaf);
            ASSERT_EQ(back.size(), 1U);
            EXPECT_FALSE(back.front().header("Authorization").has_value());
        }
        // A preflight refused keeps the request from its service.
        EXPECT_EQ(other.hits("/q/reading/x-pre-none"), 1U);
        EXPECT_EQ(other.requestsTo("/q/reading/x-pre-none").front().method, "OPTIONS");
        for (const test_support::RecordedRequest& request : other.requests()) {
            SCOPED_TRACE(request.method + " " + request.target);
            const bool opaque =
                request.path.ends_with(".png") || request.path.ends_with(".css") || request.path.ends_with(".js");
            // What the engine would give the page opaque it sends itself, without the client's
            // headers; a preflight carries no credentials.
            EXPECT_EQ(request.header("Authorization").has_value(), own && !opaque && request.method != "OPTIONS");
            if (request.method == "OPTIONS") {
                EXPECT_EQ(request.header("Access-Control-Request-Headers"), "x-custom");
                EXPECT_EQ(request.header("Origin"), host.url(""));
                EXPECT_FALSE(request.header("Cookie").has_value());
            }
        }
    }
    EXPECT_EQ(
        seen["outside"],
        "canvas=SecurityError canvas-hop=SecurityError rules=SecurityError scripterror=Script error. pre-refused=error "
        "pre-allowed=x-pre-ok hop-none=error hop-cors=x-target hop-out=error nocors=opaque:0: nocors-allowed=opaque:0: "
        "rerr=basic:200:p-error "
        "so=basic:200:p-so man=basic:200:p-man after-error=error after-so=error after-man=error after-plain=error "
        "escapes=x-esc any=x-any bare=x-bare cred-bare=error cred=x-cred events=x-events canvas-back=SecurityError "
        "rules-back=SecurityError scripterror-back=Script error.");
    // Not kept: a `fetch` of the mode "no-cors" reads as one of "cors" (the engine tells neither
    // apart): its answer read when its service allows the page's origin, else a failure, where the
    // engine's is opaque either way; one that refuses redirects fails at the hand-over's; what the
    // refused hand-overs left lets nothing through once the page's policy refuses it. Also not kept:
    // an answer that allows any origin, or the page's without credentials, is not read, as the
    // client's request carried the token and the store's cookies whatever mode the page asked for
    // (the engine reads it for a request without them, the `fetch` default to another origin).
    EXPECT_EQ(
        seen["own"],
        "canvas=SecurityError canvas-hop=SecurityError rules=SecurityError scripterror=Script error. pre-refused=error "
        "pre-allowed=x-pre-ok hop-none=error hop-cors=x-target hop-out=error nocors=error "
        "nocors-allowed=basic:200:x-allowed rerr=error "
        "so=error man=basic:0: after-error=error after-so=error after-man=error after-plain=error "
        "escapes=x-esc any=error bare=error cred-bare=error cred=x-cred events=x-events canvas-back=SecurityError "
        "rules-back=SecurityError scripterror-back=Script error.");
    EXPECT_EQ(heard["outside"], "esc:a=%0d&b=%7e p-error:1 p-so:1 p-man:1");
    // Not kept: the engine gives the client the address with its escapes rewritten.
    EXPECT_EQ(heard["own"], "esc:a=%0D&b=~ p-error:0 p-so:0 p-man:0");
}

// Many requests at once from an own page: every one reaches its service once and loads, as the
// engine's own would.
TEST_F(PageParityEngineTest, FiveHundredRequestsAtOnceFromAnOwnPageEachReachTheServiceOnceAndLoad)
{
    constexpr int count = 500;
    m_answer = [](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        if (leaf == "page.html") {
            return typedAnswer("text/html",
                               std::string("<html><body><script>") + parityScript +
                                   "var loaded = 0, failed = 0, count = " + std::to_string(count) +
                                   ";"
                                   "function settled() { if (loaded + failed === count) {"
                                   "  tell('loaded', loaded); tell('failed', failed); } }"
                                   "for (var i = 0; i < count; ++i) { (function (i) {"
                                   "  var x = new XMLHttpRequest(); x.open('GET', 'n-' + i);"
                                   "  x.onload = function () { if (x.responseText === 'n-' + i) { ++loaded; }"
                                   "    else { ++failed; } settled(); };"
                                   "  x.onerror = function () { ++failed; settled(); }; x.send(); })(i); }"
                                   "</script></body></html>");
        }
        return typedAnswer("text/plain", leaf);
    };
    for (const bool own : {false, true}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        SCOPED_TRACE(own ? "own" : "outside");
        EXPECT_EQ(run(host, "/q/many/page.html", {"loaded", "failed"}),
                  "loaded=" + std::to_string(count) + " failed=0");
        for (int index = 0; index < count; ++index) {
            ASSERT_EQ(host.hits("/q/many/n-" + std::to_string(index)), 1U) << index;
        }
        if (own) {
            EXPECT_EQ(host.requestsTo("/q/many/n-0").front().header("Authorization"),
                      "Bearer " + m_token.accessToken());
        }
    }
}

// Which requests carry the store's cookies, and which answers' cookies the store keeps, by the
// credentials mode a `fetch` or XHR names: the engine tells the client no request's mode, so a
// handed-over `omit`, and `same-origin` to another origin, carry the store's cookies and have their
// answers' cookies stored where the engine's would not (the table says so, and why storing is the
// safe outcome where the mode is unknown). Each answer sets a cookie named by its leaf and the
// asking page's port; once the profile's store took those it keeps, a later request with
// credentials to each host tells which it kept.
TEST_F(PageParityEngineTest, AHandedOverRequestCarriesTheStoresCookiesWhateverItsCredentialsMode)
{
    m_answer = [](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        if (leaf == "page.html") {
            return typedAnswer(
                "text/html",
                std::string("<html><body><script>") + parityScript +
                    "var other = decodeURIComponent(location.search.substr(1));"
                    "function got(kind) { return function () { tell(kind, 'done'); }; }"
                    "function ask(kind, address, mode) {"
                    "  return fetch(address + '?' + location.port, {credentials: mode}).then(got(kind), got(kind)); }"
                    "function xhr(kind, address, credentials) { return new Promise(function (done) {"
                    "  var x = new XMLHttpRequest(); x.open('GET', address + '?' + location.port);"
                    "  x.withCredentials = credentials; x.onloadend = function () { tell(kind, 'done'); done(); };"
                    "  x.send(); }); }"
                    "fetch('set').then(function () { return Promise.all(["
                    "  ask('include', 'c-include', 'include'), ask('same', 'c-same', 'same-origin'),"
                    "  ask('omit', 'c-omit', 'omit'), xhr('xhr', 'c-xhr', false),"
                    "  ask('crossinclude', other + 'c-cross-include', 'include'),"
                    "  ask('crosssame', other + 'c-cross-same', 'same-origin'),"
                    "  ask('crossomit', other + 'c-cross-omit', 'omit'),"
                    "  xhr('crossxhr', other + 'c-cross-xhr', false),"
                    "  xhr('crossxhrwith', other + 'c-cross-xhr-with', true)]); }).then(function () {"
                    "  tell('asked', 'done'); });"
                    "window.after = function () { ask('after', 'c-after', 'include');"
                    "  ask('crossafter', other + 'c-after', 'include'); };"
                    "</script></body></html>");
        }
        std::vector<std::pair<std::string, std::string>> allow = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
            {"Access-Control-Allow-Credentials", "true"}};
        if (leaf == "set") {
            return typedAnswer("text/plain", "", {{"Set-Cookie", "mode=1; Path=/; SameSite=None; Secure"}});
        }
        if (leaf != "c-after") {
            allow.emplace_back("Set-Cookie", "got-" + leaf + "-" + request.query + "=1; Path=/; SameSite=None; Secure");
        }
        return typedAnswer("text/plain", "", allow);
    };
    const std::vector<std::string> kinds = {"include",   "same",      "omit",         "xhr",  "crossinclude",
                                            "crosssame", "crossomit", "crossxhrwith", "asked"};
    const std::vector<std::string> leaves = {"c-include",    "c-same",          "c-omit",
                                             "c-xhr",        "c-cross-include", "c-cross-same",
                                             "c-cross-omit", "c-cross-xhr",     "c-cross-xhr-with"};
    // The store tells each cookie it took: the client's requests read the store as it told them.
    QWebEngineCookieStore* store = testing_support::engineTestProfile().qtProfile()->cookieStore();
    std::set<std::string> stored;
    QObject context;
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &context,
                     [&stored](const QNetworkCookie& cookie) { stored.insert(cookie.name().toStdString()); });
    std::map<std::string, std::string> heard;
    std::map<std::string, std::string> keptBy;
    for (const bool own : {false, true}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        test_support::HttpsStandIn& other = own ? m_ownOther : m_outsideOther;
        // The cookie is the other host's too: its page sets it there first.
        run(other, "/q/credentials/page.html?" + host.url("/q/credentials/"), {"include"});
        run(host, "/q/credentials/page.html?" + other.url("/q/credentials/"), kinds);
        const std::string port = std::to_string(host.port());
        std::string text;
        for (const auto& [at, leaf] :
             {std::pair{&host, "c-include"}, std::pair{&host, "c-same"}, std::pair{&host, "c-omit"},
              std::pair{&other, "c-cross-include"}, std::pair{&other, "c-cross-same"}}) {
            for (const test_support::RecordedRequest& request : at->requestsTo(std::string("/q/credentials/") + leaf)) {
                if (request.query == port) {
                    text += std::string(leaf) +
                            (request.header("Cookie").value_or("").find("mode=1") != std::string::npos ? " cookie\n"
                                                                                                       : " none\n");
                }
            }
        }
        heard[own ? "own" : "outside"] = text;
        // Once the store took what each side keeps (the engine's before its answer reached the page),
        // the page asks each host with credentials.
        const std::vector<std::string> keeps =
            own ? leaves
                : std::vector<std::string>{"c-include", "c-same", "c-xhr", "c-cross-include", "c-cross-xhr-with"};
        ASSERT_TRUE(pumpUntil([&] {
            return std::all_of(keeps.begin(), keeps.end(),
                               [&](const std::string& leaf) { return stored.count("got-" + leaf + "-" + port) > 0; });
        }));
        m_browser->page()->runJavaScript(QStringLiteral("after();"));
        ASSERT_TRUE(pumpUntil([&] { return told("['after', 'crossafter']").find("=?") == std::string::npos; }));
        std::string kept;
        for (test_support::HttpsStandIn* at : {&host, &other}) {
            for (const test_support::RecordedRequest& request : at->requestsTo("/q/credentials/c-after")) {
                if (request.query != port) {
                    continue;
                }
                const std::string cookies = request.header("Cookie").value_or("");
                for (const std::string& leaf : leaves) {
                    if (cookies.find("got-" + leaf + "-" + port + "=1") != std::string::npos) {
                        kept += leaf + " ";
                    }
                }
            }
        }
        keptBy[own ? "own" : "outside"] = kept;
    }
    EXPECT_EQ(heard["outside"],
              "c-include cookie\nc-same cookie\nc-omit none\nc-cross-include cookie\nc-cross-same none\n");
    EXPECT_EQ(heard["own"],
              "c-include cookie\nc-same cookie\nc-omit cookie\nc-cross-include cookie\nc-cross-same cookie\n");
    EXPECT_EQ(keptBy["outside"], "c-include c-same c-xhr c-cross-include c-cross-xhr-with ");
    // Not kept: the answers of `omit`, and of `same-origin` to another origin, are stored too.
    EXPECT_EQ(keptBy["own"], "c-include c-same c-omit c-xhr c-cross-include c-cross-same c-cross-omit c-cross-xhr "
                             "c-cross-xhr-with ");
    // The profile is the next cases' too.
    for (const std::string& name : stored) {
        for (test_support::HttpsStandIn* at : {&m_own, &m_outside, &m_ownOther, &m_outsideOther}) {
            store->deleteCookie(QNetworkCookie(QByteArray::fromStdString(name)),
                                QUrl(QString::fromStdString(at->url("/"))));
        }
    }
}

// A page's `fetch`es, one after another and many at once, of a service that answers some of them
// with an informational answer first (`103 Early Hints`) on connections it keeps alive: every
// request reads its own answer or fails, never the answer of another request. The engine reads the
// real answer after the informational one; Qt Network takes the informational one for the answer,
// so at the client's scheme that request fails.
TEST_F(PageParityEngineTest, AnInformationalAnswerGivesNoRequestTheAnswerOfAnother)
{
    m_answer = [this](const test_support::RecordedRequest& request) {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        if (leaf == "page.html") {
            return typedAnswer("text/html", std::string("<html><body><script>") + parityScript + R"(
function body(leaf) { return fetch(leaf).then(function (r) { return r.text(); }, function () { return 'error'; }); }
var out = [], chain = Promise.resolve();
['plain1', 'hint2', 'plain3', 'plain4', 'plain5'].forEach(function (leaf) {
  chain = chain.then(function () { return body(leaf).then(function (t) { out.push(leaf + '>' + t); }); });
});
chain.then(function () {
  tell('oneByOne', out.join(','));
  var leaves = [];
  for (var n = 0; n < 30; ++n) { leaves.push((n % 5 === 0 ? 'hint' : 'plain') + '-many' + n); }
  return Promise.all(leaves.map(function (leaf) {
    return body(leaf).then(function (t) { return t === leaf ? 'own' : t === 'error' ? 'error' : leaf + '>' + t; });
  }));
}).then(function (read) {
  tell('anothers', read.filter(function (r) { return r !== 'own' && r !== 'error'; }).join(',') || 'none');
  return body('plain-after');
}).then(function (t) {
  tell('after', t);
  // Of another origin: a preflight answered so, then requests that need none.
  var other = new URLSearchParams(location.search).get('b'), read = [];
  return fetch(other + 'hint-pre', {headers: {'X-Probe': '1'}}).then(function (r) { return r.text(); }, function () { return 'error'; })
    .then(function (t) { read.push('hint-pre>' + t); return body(other + 'plain-pre1'); })
    .then(function (t) { read.push('plain-pre1>' + t); return body(other + 'plain-pre2'); })
    .then(function (t) { read.push('plain-pre2>' + t); tell('preflight', read.join(',')); });
});
</script></body></html>)");
        }
        const std::vector<std::pair<std::string, std::string>> cors = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
            {"Access-Control-Allow-Credentials", "true"},
            {"Access-Control-Allow-Headers", "x-probe"}};
        auto answer =
            request.method == "OPTIONS" ? typedAnswer("text/plain", "", cors) : typedAnswer("text/plain", leaf, cors);
        if (request.method == "OPTIONS") {
            answer.status = 204;
        }
        if (leaf.starts_with("hint")) {
            answer.earlyHints = {{"Link", "<" + m_outsideOther.url("/q/hinted.css") + ">; rel=preload; as=style"}};
        }
        return answer;
    };
    const std::vector<std::string> kinds = {"oneByOne", "anothers", "after", "preflight"};
    std::map<std::string, std::map<std::string, std::string>> seen;
    for (test_support::HttpsStandIn* host : {&m_outside, &m_own}) {
        test_support::HttpsStandIn& other = host == &m_own ? m_ownOther : m_outsideOther;
        const std::string page = "/q/hints/page.html?b=" +
                                 QUrl::toPercentEncoding(QString::fromStdString(other.url("/q/hints/"))).toStdString();
        // The page's rows are apart by spaces, which none of its values holds.
        QString told = QString::fromStdString(run(*host, page, kinds));
        seen[host == &m_own ? "own" : "outside"] =
            toldRows(told.replace(QLatin1Char(' '), QLatin1Char('|')).toStdString());
    }
    EXPECT_EQ(seen["outside"], (std::map<std::string, std::string>{
                                   {"oneByOne", "plain1>plain1,hint2>hint2,plain3>plain3,plain4>plain4,plain5>plain5"},
                                   {"anothers", "none"},
                                   {"after", "plain-after"},
                                   {"preflight", "hint-pre>hint-pre,plain-pre1>plain-pre1,plain-pre2>plain-pre2"}}));
    EXPECT_EQ(seen["own"], (std::map<std::string, std::string>{
                               {"oneByOne", "plain1>plain1,hint2>error,plain3>plain3,plain4>plain4,plain5>plain5"},
                               {"anothers", "none"},
                               {"after", "plain-after"},
                               {"preflight", "hint-pre>error,plain-pre1>plain-pre1,plain-pre2>plain-pre2"}}));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
