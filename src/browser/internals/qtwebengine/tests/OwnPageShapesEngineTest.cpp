#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"
#include "test_support/HttpsStandIn.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;
using testing_support::typedAnswer;

// The page of the shapes an outside origin or the page's own needs give a request of an own page:
// each row's name is the last word of the leaf of the addresses it asks ("go302-NAME?TARGET"
// redirects to TARGET, "s-TYPE-NAME?BODY" answers BODY of TYPE, "t-NAME" tells whether it heard the
// token, "k-NAME.js" is a script kept for an hour that says the same); `told` reads what the page saw.
constexpr const char* ownShapesPage = R"(<html><head></head><body><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
var query = new URLSearchParams(location.search);
var A = location.origin + '/q/shape/', X = query.get('x'), B = query.get('b');
function go(host, status, name, target) { return host + 'go' + status + '-' + name + '?' + encodeURIComponent(target); }
function p(host, type, name, body) { return host + 's-' + type + '-' + name + '?' + encodeURIComponent(body); }
function t(host, name) { return host + 't-' + name; }
function text(kind, request) {
  request.then(function (r) { return r.text(); }).then(function (v) { tell(kind, v); }, function () { tell(kind, 'error'); });
}
function typed(kind, request) {
  request.then(function (r) { tell(kind, r.type + ':' + r.status); }, function () { tell(kind, 'error'); });
}
window.onmessage = function (m) { var at = m.data.indexOf(' '); tell(m.data.slice(0, at), m.data.slice(at + 1)); };
// The page's own needs: its own service's answer by a fetch that refuses redirects or reads them.
typed('manual', fetch(t(A, 'manual'), {redirect: 'manual'}));
typed('rerror', fetch(t(A, 'rerror'), {redirect: 'error'}));
// A preload the page's later fetch of the same address uses.
var preload = document.createElement('link'); preload.rel = 'preload'; preload.as = 'fetch';
preload.crossOrigin = 'use-credentials'; preload.href = t(A, 'preloaded');
preload.onload = function () { text('preloaded', fetch(t(A, 'preloaded'), {credentials: 'include'})); };
preload.onerror = function () { tell('preloaded', 'preload error'); };
document.head.appendChild(preload);
// The page's own fetch with the chain's mark, and one with a fragment to an outside host that
// redirects to the page's own service.
text('forged', fetch(t(A, 'forged') + '#tolvan-chain'));
text('xfrag', fetch(go(X, 302, 'xfrag', t(A, 'xfrag')) + '#mine'));
// A chain of 19 redirects at an outside host (the engine's limit is 20), and one of 20.
function long(name, count) {
  var u = t(X, name);
  for (var n = 0; n < count; ++n) { u = go(X, 302, name, u); }
  return u;
}
text('long19', fetch(long('long19', 19)));
text('long20', fetch(long('long20', 20)));
// A 308 with its body back to the page's own service.
text('post308', fetch(go(X, 308, 'post308', t(A, 'post308')), {method: 'POST', body: 'payload'}));
// An object and an embed at an outside host that redirects to the page's own service.
var o = document.createElement('object'); o.data = go(X, 302, 'object', t(A, 'object')); document.body.appendChild(o);
var e = document.createElement('embed'); e.src = go(X, 302, 'embed', t(A, 'embed')); document.body.appendChild(e);
// A worker's imported script at an outside host that redirects to the page's own service.
var w = new Worker(p(A, 'js', 'worker',
  "try { importScripts(" + JSON.stringify(go(X, 302, 'wimport', A + 'k-wimport.js')) + "); postMessage('wimport ' + heard); }" +
  " catch (e) { postMessage('wimport error'); }"));
w.onmessage = function (m) { var at = m.data.indexOf(' '); tell(m.data.slice(0, at), m.data.slice(at + 1)); };
// The page's own kept script, then an outside frame that asks the same address, by script and by
// its frames, forms and a navigation of the page's own frame.
var own = document.createElement('iframe'); own.name = 'ownf'; own.src = t(A, 'ownframe'); document.body.appendChild(own);
var s = document.createElement('script'); s.src = A + 'k-kept.js';
s.onload = function () {
  tell('kept', heard);
  var f = document.createElement('iframe');
  f.src = p(X, 'html', 'xframe', '<body><script>' +
    'var A = ' + JSON.stringify(A) + ';' +
    'var s = document.createElement("script"); s.src = A + "k-kept.js";' +
    's.onload = function () { parent.postMessage("xkept " + heard, "*"); };' +
    's.onerror = function () { parent.postMessage("xkept error", "*"); }; document.head.appendChild(s);' +
    'var g = document.createElement("iframe"); g.name = "g"; document.body.appendChild(g);' +
    'var q = document.createElement("iframe"); q.name = "q"; document.body.appendChild(q);' +
    'var i = document.createElement("iframe"); i.src = A + "t-xiframe"; document.body.appendChild(i);' +
    'var form = document.createElement("form"); form.action = A + "t-xformget"; form.target = "g";' +
    'document.body.appendChild(form); form.submit();' +
    'var post = document.createElement("form"); post.method = "POST"; post.action = A + "t-xformpost";' +
    'post.target = "q"; document.body.appendChild(post); post.submit();' +
    'parent.postMessage("xframe done", "*");' +
    '</' + 'script></body>');
  document.body.appendChild(f);
};
s.onerror = function () { tell('kept', 'error'); };
document.head.appendChild(s);
// An outside sheet's references beside its images and fonts: an SVG filter, a clip and a mask
// (this engine asks only the filter), a cursor and a generated content's image.
var d = document.createElement('div'); d.id = 'svgs'; d.textContent = 'text'; document.body.appendChild(d);
var svgSheet = document.createElement('link'); svgSheet.rel = 'stylesheet';
svgSheet.href = p(X, 'css', 'svgsheet', '#svgs { filter: url("' + A + 't-svgfilter#f"); clip-path: url("' + A +
  't-svgclip"); mask: url("' + A + 't-svgmask#m"); cursor: url("' + A + 't-svgcursor"), auto; }' +
  '#svgs::before { content: url("' + A + 't-svgcontent"); }');
document.head.appendChild(svgSheet);
// A prefetch at an outside host that redirects to the page's own service.
var pf = document.createElement('link'); pf.rel = 'prefetch'; pf.href = go(X, 302, 'prefetch', t(A, 'prefetch'));
document.head.appendChild(pf);
</script></body></html>)";

const std::vector<std::string> ownShapesTold = {"manual", "rerror",  "preloaded", "forged", "xfrag", "long19",
                                                "long20", "post308", "wimport",   "kept",   "xkept", "xframe"};

// An own page (and the same page at an outside origin) asking in the shapes of its table.
class OwnPageShapesEngineTest : public PageViewEngineTest {
protected:
    OwnPageShapesEngineTest()
    {
        for (test_support::HttpsStandIn* host : {&m_outside, &m_own, &m_outsideOther, &m_ownOther}) {
            host->onPrefix("/q/shape/", [](const test_support::RecordedRequest& request) { return answer(request); });
        }
    }

    static test_support::ScriptedResponse answer(const test_support::RecordedRequest& request)
    {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(request.query)).toStdString();
        std::vector<std::pair<std::string, std::string>> allow = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
            {"Access-Control-Allow-Credentials", "true"}};
        const std::string heard = request.header("Authorization").has_value() ? "token" : "none";
        if (leaf == "shapes.html") {
            return typedAnswer("text/html", ownShapesPage);
        }
        if (leaf.starts_with("go")) {
            auto response = test_support::ScriptedResponse::text(std::stoi(leaf.substr(2, 3)), "");
            response.headers = allow;
            response.headers.emplace_back("Location", decoded);
            return response;
        }
        if (leaf.starts_with("s-")) {
            const std::string type = leaf.substr(2, leaf.find('-', 2) - 2);
            const std::map<std::string, std::string> types = {
                {"txt", "text/plain"}, {"js", "text/javascript"}, {"html", "text/html"}, {"css", "text/css"}};
            return typedAnswer(types.at(type), decoded, allow);
        }
        if (leaf == "e-retry") {
            return typedAnswer("text/event-stream", "retry: 50\ndata: " + heard + "\n\n", allow);
        }
        if (leaf.starts_with("k-")) {
            allow.emplace_back("Cache-Control", "max-age=3600");
            return typedAnswer("text/javascript", "var heard = '" + heard + "';", allow);
        }
        return typedAnswer("text/plain", "heard " + heard, allow);
    }

    // Whether any request at `host` whose leaf ends with "-NAME" (or is "k-NAME.js") carried the
    // token, and how many came.
    static std::pair<std::size_t, bool> heard(test_support::HttpsStandIn& host, const std::string& name)
    {
        std::size_t count = 0;
        bool token = false;
        for (const test_support::RecordedRequest& request : host.requests()) {
            const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
            if (request.method != "OPTIONS" &&
                ((leaf.size() > name.size() && leaf.ends_with("-" + name)) || leaf == "k-" + name + ".js")) {
                ++count;
                token = token || request.header("Authorization").has_value();
            }
        }
        return {count, token};
    }

    // Opens the page of the shapes at `host` in a window of its own, with the two other hosts, and
    // gives what it told once each row was.
    std::string told(test_support::HttpsStandIn& host, test_support::HttpsStandIn& x, test_support::HttpsStandIn& b)
    {
        openWindow(host.url("/q/shape/shapes.html?x=" + x.url("/q/shape/") + "&b=" + b.url("/q/shape/")));
        return toldOnce(ownShapesTold);
    }
};

// The shapes an outside origin can give an own page's request beside the redirect chains of
// RedirectChainEngineTest: an object's and an embed's hop, a worker's imported script's, a `fetch`
// whose address names a fragment of the page's own, a 308 with its body, the page's own request with
// the chain's mark (it loses only its own token), chains of 19 and 20 redirects, and an outside frame
// in the own page that asks a script the page keeps, opens a frame of the own service and sends it
// forms, a prefetch's hop, and an outside sheet's SVG filter, cursor and generated image. None of them carries the
// token, and the page reads each as the same page at an outside origin does. Not kept, as the page requests
// documentation says: a `fetch` of the page's own service that refuses or reads redirects never reaches it (the
// hand-over is a redirect), and a `fetch` the engine matches to a preload reads the preload's answer, which never had
// the token.
TEST_F(OwnPageShapesEngineTest, NoShapeAnOutsideOriginGivesARequestGetsTheToken)
{
    std::map<std::string, std::string> own = toldRows(told(m_own, m_outside, m_ownOther));
    for (const char* name :
         {"xiframe", "xformget", "xformpost", "object", "embed", "prefetch", "svgfilter", "svgcursor", "svgcontent"}) {
        EXPECT_TRUE(pumpUntil([&] { return heard(m_own, name).first > 0; })) << name;
    }
    for (const char* name : {"preloaded", "forged", "xfrag", "post308", "object", "embed", "wimport", "xiframe",
                             "xformget", "xformpost", "prefetch", "svgfilter", "svgcursor", "svgcontent"}) {
        EXPECT_FALSE(heard(m_own, name).second) << name;
    }
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
    }
    // The page's own script of its own service is of a kind an answer may name, the engine's own
    // without the token, and so is the outside frame's request of the same address, though the page
    // keeps the script for an hour.
    EXPECT_EQ(heard(m_own, "kept"), std::make_pair(std::size_t{2}, false));
    EXPECT_TRUE(heard(m_own, "ownframe").second);
    ASSERT_EQ(m_own.hits("/q/shape/t-post308"), 1U);
    EXPECT_EQ(m_own.requestsTo("/q/shape/t-post308").front().body, "payload");
    EXPECT_EQ(own.at("kept"), "none");
    EXPECT_EQ(own.at("xkept"), "none");
    EXPECT_EQ(heard(m_own, "manual").first + heard(m_own, "rerror").first, 0U);
    std::map<std::string, std::string> outside = toldRows(told(m_outsideOther, m_outside, m_outside));
    EXPECT_EQ(own.at("manual"), "basic:0");
    EXPECT_EQ(own.at("rerror"), "error");
    EXPECT_EQ(outside.at("manual"), "basic:200");
    EXPECT_EQ(outside.at("rerror"), "basic:200");
    EXPECT_EQ(outside.at("kept"), "none");
    for (const char* row : {"manual", "rerror"}) {
        own.erase(row);
        outside.erase(row);
    }
    EXPECT_EQ(own, outside);
    EXPECT_EQ(own.at("long20"), "heard none");
    EXPECT_EQ(own.at("preloaded"), "heard none");
}

// A module of the page's own service that asks by its own address (`import.meta.url`): a `fetch`, an
// XHR, a worker and an `import()`, each told to the page.
constexpr const char* moduleReferencesPage = R"page(<html><head></head><body><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
var body = "const base = import.meta.url;" +
  "fetch(new URL('t-mfetch', base)).then(function (r) { return r.text(); })" +
  "  .then(function (t) { tell('fetch', t); }, function (e) { tell('fetch', e.name); });" +
  "var x = new XMLHttpRequest(); x.open('GET', new URL('t-mxhr', base));" +
  "x.onload = function () { tell('xhr', x.responseText); }; x.onerror = function () { tell('xhr', 'error'); }; x.send();" +
  "try { var w = new Worker(new URL('s-js-mworker?' + encodeURIComponent('postMessage(location.origin === ' +" +
  "  JSON.stringify(location.origin) + ' ? \\'same origin\\' : \\'other\\')'), base));" +
  "  w.onmessage = function (m) { tell('worker', m.data); }; w.onerror = function () { tell('worker', 'error'); };" +
  "} catch (e) { tell('worker', e.name); }" +
  "import(new URL('s-js-mdep?' + encodeURIComponent('export const value = 42;'), base).href)" +
  "  .then(function (m) { tell('import', m.value); }, function (e) { tell('import', e.name); });";
var m = document.createElement('script'); m.type = 'module'; m.src = 's-js-module?' + encodeURIComponent(body);
m.onerror = function () { tell('module', 'error'); }; document.head.appendChild(m);
</script></body></html>)page";

// A module of an own page's own service resolves references against its own address as the engine's
// would, and each asks what the same page at an outside origin asks: its `fetch` and XHR carry the
// token (the page's own script asked them), its worker is of the page's origin, its `import()` runs.
TEST_F(OwnPageShapesEngineTest, AModulesReferencesByItsOwnAddressWorkAsTheEngines)
{
    const std::vector<std::string> kinds = {"fetch", "xhr", "worker", "import"};
    const std::string page =
        "/q/shape/s-html-modules?" + QUrl::toPercentEncoding(QString::fromLatin1(moduleReferencesPage)).toStdString();
    openWindow(m_own.url(page));
    const std::map<std::string, std::string> own = toldRows(toldOnce(kinds));
    openWindow(m_outsideOther.url(page));
    const std::map<std::string, std::string> outside = toldRows(toldOnce(kinds));
    EXPECT_EQ(outside,
              (std::map<std::string, std::string>{
                  {"fetch", "heard none"}, {"xhr", "heard none"}, {"worker", "same origin"}, {"import", "42"}}));
    EXPECT_EQ(own, (std::map<std::string, std::string>{
                       {"fetch", "heard token"}, {"xhr", "heard token"}, {"worker", "same origin"}, {"import", "42"}}));
}

// A page's `fetch` POST of a form (its fields as a query, and as a multipart body) whose service
// sends it by a 303 back to the page's own origin, from its own service and through another origin;
// and an image the page asks once it added a policy of its own (`img-src 'self'`, then a referrer
// policy). Each tells what the page read.
constexpr const char* formAndPolicyPage = R"page(<html><head></head><body><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
var query = new URLSearchParams(location.search);
var A = location.origin + '/q/shape/', B = query.get('b');
function go(host, name, target) { return host + 'go303-' + name + '?' + encodeURIComponent(target); }
function typed(kind, request) {
  request.then(function (r) { return r.text().then(function (v) { tell(kind, r.type + ':' + r.status + ':' + v); }); },
               function () { tell(kind, 'error'); });
}
document.cookie = 'page=1; SameSite=None; Secure';
typed('form', fetch(go(A, 'form', A + 't-form'), {method: 'POST', body: new URLSearchParams('field=value')}));
var parts = new FormData(); parts.append('field', 'value');
typed('multipart', fetch(go(A, 'multipart', A + 't-multipart'), {method: 'POST', body: parts}));
typed('through', fetch(go(B, 'through', A + 't-through'), {method: 'POST', body: new URLSearchParams('field=value')}));
var policy = document.createElement('meta'); policy.httpEquiv = 'Content-Security-Policy';
policy.content = "img-src 'self'"; document.head.appendChild(policy);
var referrer = document.createElement('meta'); referrer.name = 'referrer'; referrer.content = 'no-referrer';
document.head.appendChild(referrer);
var image = new Image(); image.onload = function () { tell('image', 'loaded'); };
image.onerror = function () { tell('image', 'not an image'); }; image.src = A + 't-pimage';
</script></body></html>)page";

// What the page reads of a form's 303 chain back to its own origin and of an image after a policy
// of its own, and what the service hears, are the engine's: the POST and its hops, and the image, are
// the engine's own requests (a POST is never handed over, an image is of a kind a sheet names), with
// the page's cookie and without the client's headers.
TEST_F(OwnPageShapesEngineTest, AFormsChainBackAndAnImageAfterThePagesOwnPolicyAreTheEngines)
{
    const std::vector<std::string> kinds = {"form", "multipart", "through", "image"};
    const std::string page =
        "/q/shape/s-html-form?" + QUrl::toPercentEncoding(QString::fromLatin1(formAndPolicyPage)).toStdString();
    std::map<std::string, std::map<std::string, std::string>> seen;
    std::map<std::string, std::string> heard;
    for (const bool own : {true, false}) {
        test_support::HttpsStandIn& host = own ? m_own : m_outsideOther;
        test_support::HttpsStandIn& other = own ? m_ownOther : m_outside;
        openWindow(host.url(page + "&b=" + other.url("/q/shape/")));
        seen[own ? "own" : "outside"] = toldRows(toldOnce(kinds));
        std::string text;
        for (const char* leaf : {"t-form", "t-multipart", "t-through", "t-pimage"}) {
            ASSERT_TRUE(pumpUntil([&] { return host.hits(std::string("/q/shape/") + leaf) > 0; })) << leaf;
            for (const test_support::RecordedRequest& request : host.requestsTo(std::string("/q/shape/") + leaf)) {
                EXPECT_FALSE(request.header("Authorization").has_value()) << leaf;
                const bool cookie = request.header("Cookie").value_or("").find("page=1") != std::string::npos;
                text += std::string(leaf) + (cookie ? ":cookie " : ":none ");
            }
        }
        heard[own ? "own" : "outside"] = text;
    }
    EXPECT_EQ(seen["outside"], (std::map<std::string, std::string>{{"form", "basic:200:heard none"},
                                                                   {"multipart", "basic:200:heard none"},
                                                                   {"through", "cors:200:heard none"},
                                                                   {"image", "not an image"}}));
    EXPECT_EQ(seen["own"], seen["outside"]);
    // Through another origin the hop back carries no cookie of the page's site, as the engine's own.
    EXPECT_EQ(heard["outside"], "t-form:cookie t-multipart:cookie t-through:none t-pimage:cookie ");
    EXPECT_EQ(heard["own"], heard["outside"]);
}

// An event stream whose service ends each answer (as a service that sends a few events and lets the
// stream reconnect does): the engine asks its reconnection at the address that answered, which for
// a stream the client sent is the mirrored one with its spent mark. Each reconnection reaches the
// service again, with the token where the first request had it (an own page's stream to its own
// service and to another own service), and the page reads every connection's event, as the same
// page at an outside origin does without the token.
TEST_F(OwnPageShapesEngineTest, AnEventStreamReconnectsAsOftenAsItsServiceEndsIt)
{
    struct Row {
        test_support::HttpsStandIn* page;
        test_support::HttpsStandIn* stream;
        const char* heard;
    };
    for (const Row& row : {Row{&m_own, &m_own, "token"}, Row{&m_own, &m_ownOther, "token"},
                           Row{&m_outsideOther, &m_outsideOther, "none"}}) {
        SCOPED_TRACE(row.page->url("/") + " " + row.stream->url("/"));
        openWindow(row.page->url("/q/shape/t-blank"));
        // Told in a later turn of the loop than the load.
        bool loaded = false;
        QObject::connect(m_browser->page(), &QWebEnginePage::loadFinished, m_browser->page(),
                         [&loaded](bool) { loaded = true; });
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        row.stream->clearRequests();
        m_browser->page()->runJavaScript(QString::fromStdString(
            "window.events = []; var stream = new EventSource('" + row.stream->url("/q/shape/e-retry") +
            "');"
            "stream.onmessage = function (m) { events.push(m.data); if (events.length === 3) { stream.close(); } };"));
        std::string events;
        ASSERT_TRUE(pumpUntil([&] {
            std::optional<std::string> value;
            m_browser->page()->runJavaScript(
                QStringLiteral("window.events ? events.join(' ') : ''"),
                [&value](const QVariant& answered) { value = answered.toString().toStdString(); });
            pumpUntil([&] { return value.has_value(); });
            events = value.value_or("");
            return std::count(events.begin(), events.end(), ' ') == 2;
        })) << events;
        const std::string heard = row.heard;
        EXPECT_EQ(events, heard + " " + heard + " " + heard);
        // A reconnection after the third may have gone out before the page closed the stream.
        const std::vector<test_support::RecordedRequest> asked = row.stream->requestsTo("/q/shape/e-retry");
        EXPECT_GE(asked.size(), 3U);
        for (const test_support::RecordedRequest& request : asked) {
            EXPECT_EQ(request.header("Authorization").has_value(), heard == "token");
        }
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
