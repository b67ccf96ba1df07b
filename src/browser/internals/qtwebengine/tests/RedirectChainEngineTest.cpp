#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"
#include "test_support/HttpsStandIn.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <gmock/gmock.h>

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
 ['rtt', 'rtt', '50'], ['ect', 'ect', '4g']].forEach(function (hint) {
  var headers = {}; headers[hint[1]] = hint[2];
  fetch(vias.b + 'h-' + hint[0], {headers: headers}).then(function (r) { return r.text(); })
    .then(function () { tell('hint-' + hint[0], 'read'); }, function () { tell('hint-' + hint[0], 'error'); });
});
</script></body></html>)";

const std::vector<std::string> chainKinds = {"fetch", "xhr", "img", "sheet", "script", "form"};
const std::vector<std::string> chainHints = {"dpr",       "width",    "viewport-width", "device-memory", "downlink",
                                             "save-data", "dpr-word", "width-point",    "save-data-off", "rtt",
                                             "ect"};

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
        const std::vector<std::pair<std::string, std::string>> allow = {
            {"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
            {"Access-Control-Allow-Credentials", "true"}};
        if (leaf == "page.html") {
            return typedAnswer("text/html", chainPage);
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

    // Loads the page at `host` with the two other hosts and gives what it told once every row was.
    std::string run(test_support::HttpsStandIn& host, test_support::HttpsStandIn& x, test_support::HttpsStandIn& b)
    {
        closeBrowser();
        const std::string address = host.url("/q/chain/page.html?x=" + x.url("/q/chain/") + "&b=" + b.url("/q/chain/"));
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.popup = true;
        options.popupUrl = address;
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        m_browser->load(address);
        std::string list = "[";
        for (const std::string& kind : chainKinds) {
            list += "'" + kind + "-x','" + kind + "-b',";
        }
        for (const std::string& hint : chainHints) {
            list += "'hint-" + hint + "',";
        }
        list += "'plain-x','plain-b','error-x','manual-x','fragment-x','own-fragment','nocors-x','sync-x',";
        list += "]";
        std::string result;
        pumpUntil([&] {
            std::optional<std::string> value;
            m_browser->page()->runJavaScript(
                QString::fromStdString("typeof told === 'function' ? told(" + list + ") : ''"),
                [&value](const QVariant& answered) { value = answered.toString().toStdString(); });
            pumpUntil([&] { return value.has_value(); });
            result = value.value_or("");
            return !result.empty() && result.find("=?") == std::string::npos;
        });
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
                               "hint-save-data-off=error hint-rtt=error hint-ect=error ";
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
    EXPECT_EQ(heard["outside"], "downlink dpr-word ect rtt save-data-off width-point ");
    EXPECT_EQ(heard["own"], heard["outside"]);
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
