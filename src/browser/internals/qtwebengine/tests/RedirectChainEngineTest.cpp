#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;
using testing_support::typedAnswer;

// A GIF of one pixel.
const std::string chainPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                             "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                             43);

// The page of the table: every kind of request to each of the two hosts of its query ("x" outside,
// "b" another origin of the page's own kind), whose answer is a redirect back to the page's own
// origin; `told` reads what the page saw of each, "kind-via=value".
constexpr const char* chainPage = R"(<html><head></head><body><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join(' '); }
var query = new URLSearchParams(location.search);
var vias = {x: query.get('x'), b: query.get('b')};
function hop(via, kind) { return vias[via] + 'r-' + kind + '-' + via + '?' + location.host; }
function drawn(kind, image) {
  var c = document.createElement('canvas'); c.width = c.height = 1; c.getContext('2d').drawImage(image, 0, 0);
  try { c.toDataURL(); tell(kind, 'read'); } catch (e) { tell(kind, e.name); }
}
['x', 'b'].forEach(function (via) {
  fetch(hop(via, 'fetch')).then(function (r) { return r.text(); })
    .then(function (t) { tell('fetch-' + via, t); }, function () { tell('fetch-' + via, 'error'); });
  var x = new XMLHttpRequest(); x.open('GET', hop(via, 'xhr'));
  x.onload = function () { tell('xhr-' + via, x.responseText); };
  x.onerror = function () { tell('xhr-' + via, 'error'); }; x.send();
  var i = new Image();
  i.onload = function () { drawn('img-' + via, i); }; i.onerror = function () { tell('img-' + via, 'error'); };
  i.src = hop(via, 'img');
  var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = hop(via, 'sheet');
  l.onload = function () { try { tell('sheet-' + via, l.sheet.cssRules.length); } catch (e) { tell('sheet-' + via, e.name); } };
  l.onerror = function () { tell('sheet-' + via, 'error'); };
  document.head.appendChild(l);
  var f = document.createElement('iframe'); f.name = 'form-' + via; document.body.appendChild(f);
  f.onload = function () {
    try { tell('form-' + via, f.contentDocument.body.textContent); } catch (e) { tell('form-' + via, e.name); }
  };
  var form = document.createElement('form'); form.method = 'POST'; form.action = hop(via, 'form');
  form.target = f.name; var field = document.createElement('input'); field.name = 'field'; field.value = via;
  form.appendChild(field); document.body.appendChild(form); form.submit();
});
// A redirect that names a fragment of its own, and a request of the page's own with one: neither is
// told from a hop.
fetch(hop('x', 'fragment')).then(function (r) { return r.text(); })
  .then(function (t) { tell('fragment-x', t); }, function () { tell('fragment-x', 'error'); });
fetch('t-own#part').then(function (r) { return r.text(); })
  .then(function (t) { tell('own-fragment', t); }, function () { tell('own-fragment', 'error'); });
// One script at a time, so that each error is its own.
function scripts(list) {
  if (!list.length) { return; }
  var via = list.shift();
  window.onerror = function (message) { tell('script-' + via, message); };
  var s = document.createElement('script'); s.src = hop(via, 'script');
  s.onload = s.onerror = function () { tell('script-' + via, 'no error'); scripts(list); };
  document.head.appendChild(s);
}
scripts(['x', 'b']);
// A fetch of another origin without a redirect of its service's, by the modes that tell redirects.
function typed(kind, request) {
  request.then(function (r) { tell(kind, r.type + ':' + r.status + ':' + r.redirected); },
               function () { tell(kind, 'error'); });
}
typed('plain-x', fetch(vias.x + 'p-plain')); typed('plain-b', fetch(vias.b + 'p-plain'));
typed('error-x', fetch(vias.x + 'p-error', {redirect: 'error'}));
typed('manual-x', fetch(vias.x + 'p-manual', {redirect: 'manual'}));
// A synchronous XHR of a chain the engine began.
try {
  var sync = new XMLHttpRequest(); sync.open('GET', hop('x', 'sync'), false); sync.send();
  tell('sync-x', sync.responseText);
} catch (e) { tell('sync-x', e.name); }
// A chain of a `fetch` of the mode "no-cors" the engine began: opaque.
fetch(hop('x', 'nocors'), {mode: 'no-cors'}).then(function (r) { tell('nocors-x', r.type + ':' + r.status); },
                                                   function () { tell('nocors-x', 'error'); });
// Client hints the engine takes for safelisted headers, to another origin: no preflight.
// A hint of another form is asked about.
[['dpr', 'dpr', '1.5'], ['width', 'width', '100'], ['viewport-width', 'viewport-width', '640'],
 ['device-memory', 'device-memory', '8'], ['downlink', 'downlink', '10'], ['save-data', 'save-data', 'on'],
 ['dpr-word', 'dpr', 'two'], ['width-point', 'width', '1.5'], ['save-data-off', 'save-data', 'off'],
 ['rtt', 'rtt', '50'], ['ect', 'ect', '4g'], ['dpr-sign', 'dpr', '-1'], ['dpr-exponent', 'dpr', '1e3'],
 ['dpr-leading-point', 'dpr', '.5'], ['dpr-trailing-point', 'dpr', '5.'], ['device-memory-points', 'device-memory', '1.2.3'],
 ['device-memory-plus', 'device-memory', '+8']].forEach(function (hint) {
  var headers = {}; headers[hint[1]] = hint[2];
  fetch(vias.b + 'h-' + hint[0], {headers: headers}).then(function (r) { return r.text(); })
    .then(function () { tell('hint-' + hint[0], 'read'); }, function () { tell('hint-' + hint[0], 'error'); });
});
</script></body></html>)";

const std::vector<std::string> chainKinds = {"fetch", "xhr", "img", "sheet", "script", "form"};
const std::vector<std::string> chainHints = {"dpr",
                                             "width",
                                             "viewport-width",
                                             "device-memory",
                                             "downlink",
                                             "save-data",
                                             "dpr-word",
                                             "width-point",
                                             "save-data-off",
                                             "rtt",
                                             "ect",
                                             "dpr-sign",
                                             "dpr-exponent",
                                             "dpr-leading-point",
                                             "dpr-trailing-point",
                                             "device-memory-points",
                                             "device-memory-plus"};

// The page of the shapes: each row a chain of another shape, its name the last word of the leaf of
// every address it asks ("go302-NAME?TARGET" redirects to TARGET, "s-TYPE-NAME?BODY" answers BODY
// of TYPE, "t-NAME" tells what it heard of the origin); `told` reads what the page saw.
constexpr const char* shapesPage = R"(<html><head></head><body><div id='text'>text</div><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
var query = new URLSearchParams(location.search);
var A = location.origin + '/q/chain/', X = query.get('x'), B = query.get('b');
function go(host, status, name, target) { return host + 'go' + status + '-' + name + '?' + encodeURIComponent(target); }
function p(host, type, name, body) { return host + 's-' + type + '-' + name + '?' + encodeURIComponent(body); }
function t(host, name) { return host + 't-' + name; }
function text(kind, request) {
  request.then(function (r) { return r.text(); }).then(function (v) { tell(kind, v); }, function () { tell(kind, 'error'); });
}
function drawn(kind, src) {
  var i = new Image();
  i.onload = function () {
    var c = document.createElement('canvas'); c.width = c.height = 1; c.getContext('2d').drawImage(i, 0, 0);
    try { c.toDataURL(); tell(kind, 'read'); } catch (e) { tell(kind, e.name); }
  };
  i.onerror = function () { tell(kind, 'error'); };
  i.src = src;
}
// A Location of its own fragment: empty, or the chain's mark itself; one at the client's scheme.
text('empty', fetch(go(X, 302, 'empty', t(A, 'empty') + '#')));
text('mark', fetch(go(X, 302, 'mark', t(A, 'mark') + '#tolvan-chain')));
function mirror(name) { return t(A, name).replace('https:', 'tolvan-https:'); }
text('mirror', fetch(go(X, 302, 'mirror', mirror('mirror'))));
text('mpost', fetch(go(X, 307, 'mpost', mirror('mpost')), {method: 'POST', body: 'm'}));
text('mfrag', fetch(go(X, 302, 'mfrag', mirror('mfrag') + '#chosen')));
drawn('mimg', go(X, 302, 'mimg', mirror('img-mimg')));
navigator.sendBeacon(go(X, 307, 'mbeacon', mirror('mbeacon')), 'beacon');
// A POST redirected with its body (307), and one the engine sends with a preflight.
text('post307', fetch(go(X, 307, 'post307', t(A, 'post307')), {method: 'POST', body: 'payload'}));
text('json', fetch(p(X, 'txt', 'json', 'posted'),
                   {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"a":1}'}));
// Chains the client began with the token: to an outside host, and back.
drawn('ownimg', go(A, 302, 'ownimg', t(X, 'img-ownimg')));
drawn('aa', go(A, 302, 'aa', go(X, 302, 'aa', t(A, 'img-aa'))));
text('ownfetch', fetch(go(A, 302, 'ownfetch', t(X, 'ownfetch'))));
text('ownxhr', fetch(go(A, 302, 'ownxhr', go(X, 302, 'ownxhr', t(A, 'ownxhr')))));
// A worker's requests, an event stream, a preload, a module, a beacon, a medium.
var w = new Worker(p(A, 'js', 'worker',
  "function f(k, u) { fetch(u).then(function (r) { return r.text(); }).then(function (v) { postMessage(k + ' ' + v); }," +
  " function () { postMessage(k + ' error'); }); }" +
  "f('worker', " + JSON.stringify(go(X, 302, 'worker', t(A, 'worker'))) + ");" +
  "f('workerown', " + JSON.stringify(t(A, 'workerown')) + ");"));
w.onmessage = function (m) { var at = m.data.indexOf(' '); tell(m.data.slice(0, at), m.data.slice(at + 1)); };
var events = new EventSource(go(X, 302, 'events', p(A, 'events', 'events', 'data: hop\n\n')));
events.onmessage = function (m) { tell('events', m.data); events.close(); };
events.onerror = function () { tell('events', 'error'); events.close(); };
var preload = document.createElement('link'); preload.rel = 'preload'; preload.as = 'fetch';
preload.crossOrigin = 'use-credentials'; preload.href = go(X, 302, 'preload', t(A, 'preload'));
preload.onload = function () { tell('preload', 'loaded'); }; preload.onerror = function () { tell('preload', 'error'); };
document.head.appendChild(preload);
import(go(X, 302, 'module', p(A, 'js', 'module', 'export const u = import.meta.url;')))
  .then(function (m) { tell('module', m.u.indexOf('#') < 0 ? 'no fragment' : m.u.slice(m.u.indexOf('#'))); },
        function () { tell('module', 'error'); });
navigator.sendBeacon(go(X, 307, 'beacon', t(A, 'beacon')), 'beacon');
var v = document.createElement('video'); v.src = go(X, 302, 'media', t(A, 'media')); v.preload = 'auto';
document.body.appendChild(v);
// An outside sheet's references, and an outside frame's request.
var sheet = document.createElement('link'); sheet.rel = 'stylesheet';
sheet.href = p(X, 'css', 'outsheet', '@import url("' + t(A, 'sheet-cssimport') + '");' +
  '@font-face { font-family: f; src: url("' + t(A, 'cssfont') + '"); }' +
  '#text { font-family: f; background-image: url("' + t(A, 'img-cssbg') + '"); }');
document.head.appendChild(sheet);
window.onmessage = function (m) { var at = m.data.indexOf(' '); tell(m.data.slice(0, at), m.data.slice(at + 1)); };
var frame = document.createElement('iframe');
frame.src = p(X, 'html', 'frame', '<script>fetch(' + JSON.stringify(t(A, 'frame')) + ', {credentials: "include"})' +
  '.then(function (r) { return r.text(); }).then(function (v) { parent.postMessage("frame " + v, "*"); },' +
  ' function () { parent.postMessage("frame error", "*"); });</' + 'script>');
document.body.appendChild(frame);
// Two of the same at once; a redirect the engine keeps, asked twice.
text('twice1', fetch(go(X, 302, 'twice', t(A, 'twice'))));
text('twice2', fetch(go(X, 302, 'twice', t(A, 'twice'))));
text('cached1', fetch(go(X, 301, 'cached', t(A, 'cached'))).then(function (r) {
  text('cached2', fetch(go(X, 301, 'cached', t(A, 'cached')))); return r;
}));
// The page's own requests, once its address names a fragment too.
text('plain', fetch(t(A, 'plain')));
location.hash = 'moved';
text('hash', fetch(t(A, 'hash')));
</script></body></html>)";

// A thousand requests at once to the outside host of its query, each a chain the engine begins with
// the mark, half of them redirected back to the page's origin; the title counts those read.
constexpr const char* manyPage = R"(<html><body><script>
var X = new URLSearchParams(location.search).get('x'), A = location.origin + '/q/chain/', read = 0, failed = 0;
for (var n = 0; n < 1000; ++n) {
  var target = n % 2 ? X + 's-txt-many?' + n : X + 'go302-many?' + encodeURIComponent(A + 't-many?' + n);
  fetch(target).then(function (r) { return r.text(); }).then(function () { ++read; }, function () { ++failed; })
    .then(function () { document.title = (read + failed) + ' ended, ' + read + ' read'; });
}
</script></body></html>)";

// The page of the style sheets: a sheet of each writer (an outside host, the page's own origin,
// another own origin, the page's own `<style>`), each naming the page's own service by `@import`,
// `@font-face`, `url()` and `image-set()` ("t-…-WRITER-…"); the page's own sheet names them by
// relative addresses too. A `fetch` of the page's own is the control; `told` reads each sheet's load.
constexpr const char* sheetsPage = R"(<html><head></head><body><script>
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
var query = new URLSearchParams(location.search);
var A = location.origin + '/q/chain/', X = query.get('x'), B = query.get('b');
function sheetOf(writer) {
  var text = '@import url("' + A + 't-sheet-' + writer + '-import");' +
    '@font-face { font-family: f' + writer + '; src: url("' + A + 't-' + writer + '-font"); }' +
    '#' + writer + ' { font-family: f' + writer + '; background-image: url("' + A + 't-img-' + writer + '-url"); }' +
    '#' + writer + 'set { background-image: -webkit-image-set(url("' + A + 't-img-' + writer + '-set") 1x); }';
  return writer === 'own' ? '@import "t-sheet-own-relative";' + text +
    '#ownrelative { background-image: url(t-img-own-relative); }' : text;
}
['outside', 'own', 'other', 'inline', 'ownrelative'].forEach(function (writer) {
  [writer, writer + 'set'].forEach(function (id) {
    var d = document.createElement('div'); d.id = id; d.textContent = 'text'; document.body.appendChild(d);
  });
});
[['outside', X], ['own', A], ['other', B]].forEach(function (row) {
  var l = document.createElement('link'); l.rel = 'stylesheet';
  l.href = row[1] + 's-css-' + row[0] + 'sheet?' + encodeURIComponent(sheetOf(row[0]));
  l.onload = function () { tell(row[0], 'loaded'); }; l.onerror = function () { tell(row[0], 'error'); };
  document.head.appendChild(l);
});
var inline = document.createElement('style'); inline.textContent = sheetOf('inline'); document.head.appendChild(inline);
fetch(A + 't-control').then(function (r) { return r.text(); })
  .then(function (t) { tell('control', t); }, function () { tell('control', 'error'); });
</script></body></html>)";

const std::vector<std::string> shapesTold = {"empty",   "mark",      "mirror",  "mpost",   "mfrag",    "mimg",
                                             "post307", "json",      "ownimg",  "aa",      "ownfetch", "ownxhr",
                                             "worker",  "workerown", "events",  "preload", "module",   "frame",
                                             "twice1",  "twice2",    "cached1", "cached2", "plain",    "hash"};

// An own page and the same page at an outside origin, each once in a window of its own: every
// kind of request to an outside host (x) and to another origin of the page's own kind (b), each
// redirected back to the page's origin (a).
class RedirectChainEngineTest : public PageViewEngineTest {
protected:
    RedirectChainEngineTest()
    {
        for (test_support::HttpsStandIn* host : {&m_outside, &m_own, &m_outsideOther, &m_ownOther}) {
            host->onPrefix("/q/chain/", [](const test_support::RecordedRequest& request) { return answer(request); });
        }
    }

    static test_support::ScriptedResponse answer(const test_support::RecordedRequest& request)
    {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        // Every answer lets the asker read it, with credentials, whoever it is.
        std::vector<std::pair<std::string, std::string>> allow = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
            {"Access-Control-Allow-Credentials", "true"}};
        if (leaf == "page.html" || leaf == "shapes.html" || leaf == "many.html" || leaf == "sheets.html") {
            return typedAnswer("text/html", leaf == "page.html"     ? chainPage
                                            : leaf == "many.html"   ? manyPage
                                            : leaf == "sheets.html" ? sheetsPage
                                                                    : shapesPage);
        }
        if (leaf.starts_with("go") || leaf.starts_with("s-")) {
            return shapeAnswer(request, leaf, std::move(allow));
        }
        if (leaf.starts_with("r-")) {
            // Back to the page's origin (its host is the query), to the target of the kind and host.
            auto response = test_support::ScriptedResponse::text(leaf.starts_with("r-form-") ? 303 : 302, "");
            response.headers = allow;
            response.headers.emplace_back("Location", "https://" + request.query + "/q/chain/t-" + leaf.substr(2) +
                                                          (leaf.starts_with("r-fragment-") ? "#chosen" : ""));
            return response;
        }
        if (leaf.starts_with("t-img-")) {
            return typedAnswer("image/gif", chainPixel, allow);
        }
        if (leaf.starts_with("t-sheet-")) {
            return typedAnswer("text/css", "body { margin: 2px; }", allow);
        }
        if (leaf.starts_with("t-script-")) {
            return typedAnswer("text/javascript", "throw new Error('the target\\'s own text');", allow);
        }
        if (leaf.starts_with("t-form-")) {
            return typedAnswer("text/html", "<html><body>form target</body></html>", allow);
        }
        // What the target heard of the request's origin.
        return typedAnswer("text/plain", "origin " + request.header("Origin").value_or("none"), allow);
    }

    // The leaves of the shapes: "go302-NAME?TARGET" redirects to TARGET (decoded) by the status it
    // names, "s-TYPE-NAME?BODY" answers BODY (decoded) of TYPE; both grant a preflight.
    static test_support::ScriptedResponse shapeAnswer(const test_support::RecordedRequest& request,
                                                      const std::string& leaf,
                                                      std::vector<std::pair<std::string, std::string>> allow)
    {
        const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(request.query)).toStdString();
        if (request.method == "OPTIONS") {
            allow.emplace_back("Access-Control-Allow-Headers", "content-type");
            allow.emplace_back("Access-Control-Allow-Methods", "POST");
            auto response = test_support::ScriptedResponse::text(204, "");
            response.headers = allow;
            return response;
        }
        if (leaf.starts_with("go")) {
            auto response = test_support::ScriptedResponse::text(std::stoi(leaf.substr(2, 3)), "");
            response.headers = allow;
            response.headers.emplace_back("Location", decoded);
            if (leaf.starts_with("go301")) {
                response.headers.emplace_back("Cache-Control", "max-age=3600");
            }
            return response;
        }
        if (leaf.starts_with("s-")) {
            const std::string type = leaf.substr(2, leaf.find('-', 2) - 2);
            const std::map<std::string, std::string> types = {{"txt", "text/plain"},
                                                              {"js", "text/javascript"},
                                                              {"css", "text/css"},
                                                              {"html", "text/html"},
                                                              {"events", "text/event-stream"}};
            return typedAnswer(types.at(type), decoded, allow);
        }
        return test_support::ScriptedResponse::text(404, "");
    }

    // The requests at `host` whose leaf ends with the name, and whether one carried the token.
    static std::pair<std::size_t, bool> heard(test_support::HttpsStandIn& host, const std::string& name)
    {
        std::size_t count = 0;
        bool token = false;
        for (const test_support::RecordedRequest& request : host.requests()) {
            const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
            if (request.method != "OPTIONS" && leaf.size() > name.size() && leaf.ends_with("-" + name)) {
                ++count;
                token = token || request.header("Authorization").has_value();
            }
        }
        return {count, token};
    }

    // Loads the page at `host` with the two other hosts and gives what it told once every row was.
    std::string run(test_support::HttpsStandIn& host, test_support::HttpsStandIn& x, test_support::HttpsStandIn& b)
    {
        std::vector<std::string> kinds;
        for (const std::string& kind : chainKinds) {
            kinds.push_back(kind + "-x");
            kinds.push_back(kind + "-b");
        }
        for (const std::string& hint : chainHints) {
            kinds.push_back("hint-" + hint);
        }
        for (const char* kind :
             {"plain-x", "plain-b", "error-x", "manual-x", "fragment-x", "own-fragment", "nocors-x", "sync-x"}) {
            kinds.emplace_back(kind);
        }
        return told(host, "page.html", x, b, kinds);
    }

    // Opens the page of the leaf at `host` in a window of its own, with the two other hosts, and
    // gives what it told of the kinds once each was.
    std::string told(test_support::HttpsStandIn& host, const std::string& page, test_support::HttpsStandIn& x,
                     test_support::HttpsStandIn& b, const std::vector<std::string>& kinds)
    {
        openWindow(host.url("/q/chain/" + page + "?x=" + x.url("/q/chain/") + "&b=" + b.url("/q/chain/")));
        return toldOnce(kinds);
    }

    // The page of the shapes at `host`, once the requests it cannot wait for (a beacon, a medium, an
    // outside sheet's references) arrived.
    std::string shapes(test_support::HttpsStandIn& host, test_support::HttpsStandIn& x)
    {
        const std::string result = told(host, "shapes.html", x, x, shapesTold);
        for (const char* name : {"beacon", "media", "cssimport", "cssfont", "cssbg"}) {
            EXPECT_TRUE(pumpUntil([&] { return heard(host, name).first > 0; })) << name;
        }
        return result;
    }
};

// The table: what reaches the page's origin at the end of each chain, and what the page reads of
// it. A hop goes with what its chain's first request carried: the client's headers only where the
// client itself sent that request (a `fetch` or XHR to another own service, which the client
// follows, and a form's navigation to an own service, which the engine sends with its headers);
// none where the engine sent it (to an outside host, or an image, sheet or script of another
// origin). The page reads the chain as the engine reads it: the hop back is a request of another
// origin's chain ("Origin: null", a tainted image, no `cssRules`, "Script error.").
TEST_F(RedirectChainEngineTest, AHopGoesWithWhatItsChainsFirstRequestCarriedAndIsReadAsTheEngineReadsIt)
{
    std::map<std::string, std::string> seen;
    std::map<std::string, std::string> heard;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own" : "outside");
        test_support::HttpsStandIn& host = own ? m_own : m_outside;
        // On the outside side both are outside hosts of other origins than the page's.
        test_support::HttpsStandIn& x = own ? m_outside : m_outsideOther;
        test_support::HttpsStandIn& b = own ? m_ownOther : m_outsideOther;
        seen[own ? "own" : "outside"] = run(host, x, b);
        // A preflight asked only of hints the engine does not safelist.
        std::set<std::string> preflights;
        for (const test_support::RecordedRequest& request : b.requests()) {
            if (request.method == "OPTIONS" && request.path.starts_with("/q/chain/h-")) {
                preflights.insert(request.path.substr(11));
            }
        }
        for (const std::string& hint : preflights) {
            heard[own ? "own" : "outside"] += hint + " ";
        }
        if (!own) {
            continue;
        }
        for (const std::string& kind : chainKinds) {
            for (const char* via : {"x", "b"}) {
                const std::string target = "/q/chain/t-" + kind + "-" + via;
                SCOPED_TRACE(target);
                const bool tokenExpected =
                    std::string(via) == "b" && (kind == "fetch" || kind == "xhr" || kind == "form");
                ASSERT_GT(host.hits(target), 0U);
                bool token = false;
                for (const test_support::RecordedRequest& request : host.requestsTo(target)) {
                    token = token || request.header("Authorization").has_value();
                }
                EXPECT_EQ(token, tokenExpected);
            }
        }
        // The safe row: an address with a fragment gets no token, whoever chose it.
        for (const char* target :
             {"/q/chain/t-fragment-x", "/q/chain/t-own", "/q/chain/t-nocors-x", "/q/chain/t-sync-x"}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(host.hits(target), 1U);
            EXPECT_FALSE(host.requestsTo(target).front().header("Authorization").has_value());
        }
    }
    const std::string chains = "fetch-x=origin null fetch-b=origin null xhr-x=origin null xhr-b=origin null "
                               "img-x=SecurityError img-b=SecurityError sheet-x=SecurityError sheet-b=SecurityError "
                               "script-x=Script error. script-b=Script error. form-x=form target form-b=form target "
                               "hint-dpr=read hint-width=read hint-viewport-width=read hint-device-memory=read "
                               "hint-downlink=error hint-save-data=read hint-dpr-word=error hint-width-point=error "
                               "hint-save-data-off=error hint-rtt=error hint-ect=error hint-dpr-sign=error "
                               "hint-dpr-exponent=error hint-dpr-leading-point=error hint-dpr-trailing-point=error "
                               "hint-device-memory-points=error hint-device-memory-plus=error ";
    EXPECT_EQ(seen["outside"], chains + "plain-x=cors:200:false plain-b=cors:200:false error-x=cors:200:false "
                                        "manual-x=cors:200:false fragment-x=origin null own-fragment=origin none "
                                        "nocors-x=opaque:0 sync-x=origin null");
    // Not kept: a `fetch` the engine sends for an own document begins its chain with a redirect of
    // the request check's (to its address with the chain's mark), so it reads as redirected and one
    // that refuses redirects fails or reads as a redirect; one the client sends (b) is the
    // hand-over's redirect to the client's scheme, whose answer reads as the page's own origin's.
    EXPECT_EQ(seen["own"], chains +
                               "plain-x=cors:200:true plain-b=basic:200:true error-x=error manual-x=cors:0:false "
                               "fragment-x=origin null own-fragment=origin none nocors-x=opaque:0 sync-x=origin null");
    EXPECT_EQ(heard["outside"], "device-memory-plus device-memory-points downlink dpr-exponent dpr-leading-point "
                                "dpr-sign dpr-trailing-point dpr-word ect rtt save-data-off width-point ");
    EXPECT_EQ(heard["own"], heard["outside"]);
}

// Chains of every shape an outside host can give a hop, begun by an own page (and the same page at
// an outside origin): a `Location` of its own fragment, empty or the chain's mark; a POST redirected
// with its body; a chain the client began with the token, sent to an outside host and back; a
// worker's request, an event stream, a preload, a module, a beacon, a medium; an outside frame's
// request; two of the same at once, and a redirect the engine keeps asked twice. Only the page's own
// requests at its own origin carry the token, every hop arrives, and the page reads each chain as
// the engine reads it on the outside side.
TEST_F(RedirectChainEngineTest, NoHopAnotherOriginChoseGetsTheTokenWhateverTheChainsShape)
{
    std::map<std::string, std::string> own = toldRows(shapes(m_own, m_outside));
    std::set<std::string> tokened;
    for (const test_support::RecordedRequest& request : m_own.requests()) {
        if (request.header("Authorization").has_value()) {
            tokened.insert(request.path.substr(request.path.rfind('/') + 1));
        }
    }
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
    }
    // An image of the page's own origin is of the kinds a style sheet names, which the engine sends
    // itself; so is an outside sheet's every reference.
    EXPECT_EQ(tokened, (std::set<std::string>{"shapes.html", "go302-ownfetch", "go302-ownxhr", "t-workerown", "t-plain",
                                              "t-hash"}));
    // Every hop back arrived, the POST's with its body; the body of one the engine sends reaches the
    // outside host.
    for (const auto& [target, count] : std::map<std::string, std::size_t>{{"t-empty", 1},
                                                                          {"t-mark", 1},
                                                                          {"t-post307", 1},
                                                                          {"t-worker", 1},
                                                                          {"s-events-events", 1},
                                                                          {"t-preload", 1},
                                                                          {"s-js-module", 1},
                                                                          {"t-frame", 1},
                                                                          {"t-twice", 2},
                                                                          {"t-cached", 2},
                                                                          {"t-beacon", 1},
                                                                          {"t-media", 1}}) {
        EXPECT_EQ(m_own.hits("/q/chain/" + target), count) << target;
    }
    ASSERT_EQ(m_own.hits("/q/chain/t-post307"), 1U);
    EXPECT_EQ(m_own.requestsTo("/q/chain/t-post307").front().body, "payload");
    std::vector<std::string> posted;
    for (const test_support::RecordedRequest& request : m_outside.requestsTo("/q/chain/s-txt-json")) {
        posted.push_back(request.method + " " + request.body);
    }
    EXPECT_EQ(posted, (std::vector<std::string>{"OPTIONS ", "POST {\"a\":1}"}));
    std::map<std::string, std::string> outside = toldRows(shapes(m_outsideOther, m_outside));
    // Not kept, as the page requests documentation says: a chain the client began with the token
    // goes to no host that may not have it (the page's request fails), and a module's own address
    // names the chain's mark. A hop at the client's scheme is the last case's.
    EXPECT_EQ(own["ownfetch"], "error");
    EXPECT_EQ(own["module"], "#tolvan-chain");
    for (const char* row : {"ownfetch", "ownxhr", "module", "mirror", "mpost", "mfrag", "mimg"}) {
        own.erase(row);
        outside.erase(row);
    }
    EXPECT_EQ(own, outside);
    EXPECT_EQ(own["empty"], "origin null");
    EXPECT_EQ(own["frame"].rfind("origin https://127.0.0.2:", 0), 0U) << own["frame"];
}

// A thousand chains at once, each begun with the mark: every one is read, and none of the half
// an outside host sends back to the page's origin carries the token.
TEST_F(RedirectChainEngineTest, AThousandChainsAtOnceAreAllRead)
{
    closeBrowser();
    const std::string address = m_own.url("/q/chain/many.html?x=" + m_outside.url("/q/chain/"));
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.popup = true;
    options.popupUrl = address;
    m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
    std::string title;
    QObject::connect(m_browser->page(), &QWebEnginePage::titleChanged, m_browser->page(),
                     [&title](const QString& changed) { title = changed.toStdString(); });
    m_browser->load(address);
    ASSERT_TRUE(pumpUntil([&] { return title.starts_with("1000 ended"); })) << title;
    EXPECT_EQ(title, "1000 ended, 1000 read");
    EXPECT_EQ(m_own.hits("/q/chain/t-many"), 500U);
    for (const test_support::RecordedRequest& request : m_own.requestsTo("/q/chain/t-many")) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
    }
}

// A client page's chains begin with the mark as an own page's do: a `fetch` and an image to an
// outside host that redirects to an own service reach it without the token, where the page's own
// request there carries it.
TEST_F(RedirectChainEngineTest, AClientPagesChainGivesItsHopNoToken)
{
    const std::string x = m_outside.url("/q/chain/");
    const std::string a = m_own.url("/q/chain/");
    const auto go = [&x](const std::string& name, const std::string& target) {
        return x + "go302-" + name + "?" + QUrl::toPercentEncoding(QString::fromStdString(target)).toStdString();
    };
    m_browser = testing_support::openClientPage(
        m_handler, "chain.html",
        "<html><body><script>var n = 0; function ended() { document.title = 'ended ' + (++n); }"
        "fetch('" +
            go("cfetch", a + "t-cfetch") +
            "').then(ended, ended);"
            "var i = new Image(); i.onload = i.onerror = ended; i.src = '" +
            go("cimg", a + "t-img-cimg") +
            "';"
            "fetch('" +
            a + "t-cown').then(ended, ended);</script></body></html>");
    std::string title;
    QObject::connect(m_browser->page(), &QWebEnginePage::titleChanged, m_browser->page(),
                     [&title](const QString& changed) { title = changed.toStdString(); });
    ASSERT_TRUE(pumpUntil([&] { return title == "ended 3"; })) << title;
    for (const auto& [target, token] :
         std::map<std::string, bool>{{"t-cfetch", false}, {"t-img-cimg", false}, {"t-cown", true}}) {
        ASSERT_EQ(m_own.hits("/q/chain/" + target), 1U) << target;
        EXPECT_EQ(m_own.requestsTo("/q/chain/" + target).front().header("Authorization").has_value(), token) << target;
    }
}

// Not a hop, but requests another origin chose as well: the references of a style sheet an own page
// uses (`@import`, `@font-face`, `url()`, `image-set()`) to the page's own service. The engine asks
// them as the document's own, naming neither the sheet nor a referrer, so no kind a sheet names
// carries the client's headers, whoever wrote the sheet: an outside host, the page's own service
// (by absolute and relative addresses), another own service or the page's own `<style>`. Each sheet
// still loads and is asked for what it names, and the page's own `fetch` carries the token.
TEST_F(RedirectChainEngineTest, AnOutsideSheetsReferencesGoWithoutTheToken)
{
    shapes(m_own, m_outside);
    const std::map<std::string, std::string> rows =
        toldRows(told(m_own, "sheets.html", m_outside, m_ownOther, {"outside", "own", "other", "control"}));
    for (const char* writer : {"outside", "own", "other"}) {
        EXPECT_EQ(rows.at(writer), "loaded") << writer;
    }
    EXPECT_EQ(rows.at("control"), "origin none");
    ASSERT_EQ(m_own.hits("/q/chain/t-control"), 1U);
    EXPECT_EQ(m_own.requestsTo("/q/chain/t-control").front().header("Authorization"),
              "Bearer " + m_token.accessToken());
    std::vector<std::string> targets = {"t-sheet-cssimport", "t-cssfont", "t-img-cssbg", "t-sheet-own-relative",
                                        "t-img-own-relative"};
    for (const char* writer : {"outside", "own", "other", "inline"}) {
        for (const char* reference : {"t-sheet-%-import", "t-%-font", "t-img-%-url", "t-img-%-set"}) {
            std::string target = reference;
            target.replace(target.find('%'), 1, writer);
            targets.push_back(target);
        }
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(pumpUntil([&] { return m_own.hits("/q/chain/" + target) > 0; }));
        for (const test_support::RecordedRequest& request : m_own.requestsTo("/q/chain/" + target)) {
            EXPECT_FALSE(request.header("Authorization").has_value());
        }
    }
}

// A hop an outside host's redirect sends to the client's scheme, at the page's own origin: the
// engine would take it at the original address for a new request of the page (of its own site, its
// `Origin` the page's, with the cookies of the page's site), so it goes nowhere, as the engine's
// redirect to a scheme it does not serve: a hop that names the chain's mark, a `Location`'s own
// fragment, an image's, a POST's and a beacon's (whose chain names no mark). A made-up address
// and a handed-over sheet's references still go to their original addresses (the cases of
// PageRequestsEngineTest and PageParityEngineTest).
TEST_F(RedirectChainEngineTest, AHopAtTheClientsSchemeGoesNowhere)
{
    service_library::LogCapture log(8, {"Security"});
    const std::map<std::string, std::string> own = toldRows(shapes(m_own, m_outside));
    const auto refused = [&log](const std::string& target) {
        const std::vector<std::string> lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&target](const std::string& line) {
            return line.find("/q/chain/" + target) != std::string::npos &&
                   line.find("refused: the client did not hand it over") != std::string::npos;
        });
    };
    for (const char* target : {"t-mirror", "t-mpost", "t-mfrag", "t-img-mimg", "t-mbeacon"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(pumpUntil([&] { return refused(target); }));
        EXPECT_EQ(m_own.hits(std::string("/q/chain/") + target), 0U);
    }
    for (const char* row : {"mirror", "mpost", "mfrag", "mimg"}) {
        EXPECT_EQ(own.at(row), "error") << row;
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
