#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"
#include "test_support/HttpsStandIn.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <gmock/gmock.h>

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

// A page that asks an outside host (X) for a sheet, an image, a script and a `fetch`, each answered
// with a `Link` header (and an early hint) that names addresses of the own services; then it asks
// its own service (A) itself. With `frame` it also shows an outside document answered so.
// `told(kinds)` reads what it saw.
std::string answerNamedPage(const std::string& x, const std::string& a, const std::string& who, bool frame)
{
    return "<html><head></head><body><script>var X = '" + x + "', A = '" + a + "', W = '" + who +
           "', frame = " + (frame ? "true" : "false") + ";" + R"(
var seen = {};
function tell(kind, value) { if (!(kind in seen)) { seen[kind] = String(value); } }
function told(kinds) { return kinds.map(function (k) { return k + '=' + (k in seen ? seen[k] : '?'); }).join('|'); }
function text(kind, address) {
  fetch(address).then(function (r) { return r.text(); }).then(function (t) { tell(kind, t); },
                                                              function () { tell(kind, 'error'); });
}
var sheet = document.createElement('link'); sheet.rel = 'stylesheet'; sheet.href = X + 'src-sheet-' + W;
sheet.onload = function () { tell('sheet', 'loaded'); }; sheet.onerror = function () { tell('sheet', 'error'); };
document.head.appendChild(sheet);
var image = new Image(); image.onload = function () { tell('image', 'loaded'); };
image.onerror = function () { tell('image', 'error'); }; image.src = X + 'src-image-' + W;
var script = document.createElement('script'); script.src = X + 'src-script-' + W;
script.onload = function () { tell('script', 'loaded'); }; script.onerror = function () { tell('script', 'error'); };
document.head.appendChild(script);
text('fetch', X + 'src-fetch-' + W);
text('own', A + 'own-' + W);
var ownScript = document.createElement('script'); ownScript.src = A + 'ownscript-' + W; document.head.appendChild(ownScript);
var ownModule = document.createElement('script'); ownModule.type = 'module'; ownModule.src = A + 'ownmodule-' + W; document.head.appendChild(ownModule);
var ownPrefetch = document.createElement('link'); ownPrefetch.rel = 'prefetch'; ownPrefetch.href = A + 'ownprefetch-' + W; document.head.appendChild(ownPrefetch);
window.onmessage = function (m) { tell('frame', m.data); };
if (frame) { var f = document.createElement('iframe'); f.src = X + 'src-frame-' + W; document.body.appendChild(f); }
</script></body></html>)";
}

// The relations of a `Link` the engine may follow, each with the leaf it names.
const std::vector<std::pair<std::string, std::string>> answerNamedRelations = {
    {"prefetch", "rel=prefetch"},
    {"preload-script", "rel=preload; as=script"},
    {"preload-style", "rel=preload; as=style"},
    {"preload-image", "rel=preload; as=image"},
    {"preload-font", "rel=preload; as=font; crossorigin"},
    {"preload-fetch", "rel=preload; as=fetch; crossorigin=use-credentials"},
    {"preload-track", "rel=preload; as=track"},
    {"preload-audio", "rel=preload; as=audio"},
    {"preload-video", "rel=preload; as=video"},
    {"preload-document", "rel=preload; as=document"},
    {"preload-worker", "rel=preload; as=worker"},
    {"modulepreload", "rel=modulepreload"},
    {"modulepreload-cors", "rel=modulepreload; crossorigin=use-credentials"},
    {"preconnect", "rel=preconnect"},
    {"dns-prefetch", "rel=dns-prefetch"},
    {"prerender", "rel=prerender"},
};

class AnswerNamedRequestsEngineTest : public PageViewEngineTest {
protected:
    AnswerNamedRequestsEngineTest()
    {
        for (test_support::HttpsStandIn* own : {&m_own, &m_ownOther}) {
            own->onPrefix("/q/named/", [this](const test_support::RecordedRequest& request) {
                const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
                if (leaf.starts_with("page-")) {
                    return typedAnswer("text/html", answerNamedPage(m_outside.url("/q/named/"), m_own.url("/q/named/"),
                                                                    leaf.substr(5), true));
                }
                return typedAnswer("text/javascript", leaf.starts_with("own-") ? "own answer" : "",
                                   {{"Access-Control-Allow-Origin", request.header("Origin").value_or("*")},
                                    {"Access-Control-Allow-Credentials", "true"}});
            });
        }
        m_outside.onPrefix("/q/named/",
                           [this](const test_support::RecordedRequest& request) { return outsideAnswer(request); });
    }

    // "src-KIND-WHO": an answer of the kind whose `Link` names every relation at both own services.
    test_support::ScriptedResponse outsideAnswer(const test_support::RecordedRequest& request)
    {
        const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
        const std::string kindAndWho = leaf.substr(4);
        // The early hint names its own addresses ("…-KIND-hint-WHO").
        const auto linksFor = [&](const std::string& named) {
            std::string links;
            for (test_support::HttpsStandIn* own : {&m_own, &m_ownOther}) {
                for (const auto& [name, relation] : answerNamedRelations) {
                    links += std::string(links.empty() ? "" : ", ") + "<" +
                             own->url("/q/named/n-" + name + "-" + named) + ">; " + relation;
                }
            }
            return links;
        };
        const std::string kind = kindAndWho.substr(0, kindAndWho.find('-'));
        const std::string who = kindAndWho.substr(kindAndWho.find('-') + 1);
        const std::map<std::string, std::pair<std::string, std::string>> kinds = {
            {"sheet", {"text/css", "body { margin: 1px; }"}},
            {"image",
             {"image/gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!"
                                       "\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                       "\x00\x00\x02\x02\x44\x01\x00;",
                                       43)}},
            {"script", {"text/javascript", "var outsideScript = true;"}},
            {"fetch", {"text/plain", "outside answer"}},
            {"frame", {"text/html", "<body><script>parent.postMessage('loaded', '*');</script></body>"}}};
        const auto& [type, body] = kinds.at(kind);
        auto response = typedAnswer(type, body, {{"Link", linksFor(kindAndWho)}, {"Access-Control-Allow-Origin", "*"}});
        response.earlyHints = {{"Link", linksFor(kind + "-hint-" + who)}};
        return response;
    }

    // Once the page saw every one of its requests end and the engine asked each own service what the
    // outside answers name that it always asks (a prefetch, a script's preload, a module's): every
    // request at an own service of those names.
    std::vector<test_support::RecordedRequest> namedRequests(const std::string& who, bool frame)
    {
        std::vector<std::string> kinds = {"sheet", "image", "script", "fetch", "own"};
        if (frame) {
            kinds.emplace_back("frame");
        }
        const std::string told = toldOnce(kinds);
        EXPECT_EQ(told.find("=?"), std::string::npos) << told;
        const auto named = [&](test_support::HttpsStandIn& own, const std::string& name, const std::string& kind) {
            return own.hits("/q/named/n-" + name + "-" + kind + "-" + who);
        };
        const bool asked = pumpUntil([&] {
            for (test_support::HttpsStandIn* own : {&m_own, &m_ownOther}) {
                for (const char* kind : {"sheet", "image", "script", "fetch"}) {
                    for (const char* name : {"prefetch", "preload-script", "modulepreload"}) {
                        if (named(*own, name, kind) == 0) {
                            return false;
                        }
                    }
                }
            }
            return true;
        });
        std::vector<test_support::RecordedRequest> result;
        std::string heard;
        for (test_support::HttpsStandIn* own : {&m_own, &m_ownOther}) {
            for (const test_support::RecordedRequest& request : own->requests()) {
                const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
                if (leaf.starts_with("n-") && leaf.ends_with("-" + who)) {
                    heard += own->host() + " " + leaf + "\n";
                    result.push_back(request);
                }
            }
        }
        EXPECT_TRUE(asked) << heard;
        return result;
    }
};

// An own page and a client page ask an outside host for a sheet, an image, a script and a `fetch`,
// whose answers (and their early hints) name addresses of the own services with every relation of a
// `Link` the engine follows: the engine asks what they name as the document's own preloads and
// prefetches, and none of those requests carries the client's headers; the document's own `fetch`
// of its own service does, its own script, module and prefetch do not.
TEST_F(AnswerNamedRequestsEngineTest, NoRequestAnAnswerNamesCarriesTheClientsHeaders)
{
    struct Row {
        const char* who;
        bool clientPage;
    };
    for (const Row& row : {Row{"own", false}, Row{"client", true}}) {
        SCOPED_TRACE(row.who);
        const std::string who = row.who;
        if (row.clientPage) {
            closeBrowser();
            m_browser = testing_support::openClientPage(
                m_handler, "answer-named.html",
                answerNamedPage(m_outside.url("/q/named/"), m_own.url("/q/named/"), who, false));
        } else {
            openWindow(m_own.url("/q/named/page-" + who));
        }
        const std::vector<test_support::RecordedRequest> named = namedRequests(who, !row.clientPage);
        EXPECT_FALSE(named.empty());
        for (const test_support::RecordedRequest& request : named) {
            EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
        }
        ASSERT_EQ(m_own.hits("/q/named/own-" + who), 1U);
        EXPECT_EQ(m_own.requestsTo("/q/named/own-" + who).front().header("Authorization"),
                  "Bearer " + m_token.accessToken());
        // The document's own script, module and prefetch are of the kinds an answer names as well,
        // which the engine tells from none the document asked: they go as the engine's own.
        for (const std::string leaf : {"ownscript-", "ownmodule-", "ownprefetch-"}) {
            const std::string path = "/q/named/" + leaf + who;
            ASSERT_TRUE(pumpUntil([&] { return m_own.hits(path) > 0; })) << path;
            for (const test_support::RecordedRequest& request : m_own.requestsTo(path)) {
                EXPECT_FALSE(request.header("Authorization").has_value()) << path;
            }
        }
        for (const test_support::RecordedRequest& request : m_outside.requests()) {
            EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
        }
    }
}

// An outside answer's `Link` preload of no kind (`as=fetch`) names an own page's address before the
// page asks it: the engine answers the page's later `fetch` of that address from the preload, which
// went without the client's headers, without asking the check; a `fetch` with a header of the page's
// own is never matched to a preload, and is handed over with them.
TEST_F(AnswerNamedRequestsEngineTest, APagesFetchThatAPreloadAnsweredReadsItsAnswerAndOneWithItsOwnHeaderIsHandedOver)
{
    openWindow(m_own.url("/q/named/page-pre"));
    namedRequests("pre", true);
    const std::string path = "/q/named/n-preload-fetch-sheet-pre";
    ASSERT_TRUE(pumpUntil([&] { return m_own.hits(path) > 0; }));
    // The one with the page's own header first: the preload stays unused for the one after it.
    m_browser->page()->runJavaScript(QString::fromStdString(
        "fetch(A + 'n-preload-fetch-sheet-pre', {credentials: 'include', headers: {'X-Own': '1'}})"
        ".then(function (r) { tell('ownHeader', r.status); return fetch(A + 'n-preload-fetch-sheet-pre', "
        "{credentials: 'include'}); }).then(function (r) { tell('plain', r.status); },"
        " function () { tell('plain', 'error'); });"));
    EXPECT_EQ(toldOnce({"ownHeader", "plain"}), "ownHeader=200|plain=200");
    std::vector<bool> carried;
    for (const test_support::RecordedRequest& request : m_own.requestsTo(path)) {
        carried.push_back(request.header("Authorization") == "Bearer " + m_token.accessToken());
    }
    // The preload without the token, the page's `fetch` with its own header with it, and none for
    // the `fetch` the preload answered.
    EXPECT_EQ(carried, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
