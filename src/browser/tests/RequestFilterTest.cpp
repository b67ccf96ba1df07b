/*
 * Checks which requests, navigations and pop-ups CefClientHandler lets through, and which headers
 * it adds to those that continue. Cases run their body through inFilterChild, which sets up the
 * service hosts first. They then hand a request built by the fixture to the handler, and compare
 * the returned decision, the changed headers and the captured log text. The navigation cases also
 * collect the addresses handed to an external opener and the published events, which are read
 * after serviceBrowserCalls has run. The two RequestClassificationTest cases call the free
 * classification functions directly, without a handler.
 */
#include "backend_apis/LibraryCertificateStorage.h"
#include "browser/CefBrowserMonitor.h"
#include "browser/PageResource.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/RequestClassification.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/tests/BrowserTestSupport.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "frontend_communication/WindowIds.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"
#include "json/Object.h"

#include <Poco/URI.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals {
namespace {

using engine::ResourceLoadResult;
using engine::ResourceRequest;
using engine::ResourceType;
using Environment = service_library::EnvironmentSettings::EnvironmentType;

// The environment and the service hosts are read once per process: each case runs in a child of
// its own (whose failures it prints itself), so that no other case of this program meets them.
void inFilterChild(const std::function<void()>& body)
{
    // The child reports back through one string, so a failed expectation inside it turns into a
    // mismatch with "passed" here in the parent. What a body changes in the fixture it does in the
    // child, after the parent has built that fixture.
    EXPECT_EQ(service_library::testing_support::runInChild([&body] {
                  preferences::ConfigurationProvider::initialize(
                      json::Object::parse(R"({"end_points": {"tolvan-library": "library.host.invalid",)"
                                          R"( "external-users": "external-users.host.invalid",)"
                                          R"( "users": "127.0.0.1:8443"}})"),
                      preferences::EndpointOverrides::Enabled);
                  // An ASSERT_ macro that fails in the body returns from that lambda alone.
                  // Control still reaches the HasFailure check below, so an aborted case is
                  // reported as failed and not as passed.
                  body();
                  return ::testing::Test::HasFailure() ? std::string("failed in the child") : std::string("passed");
              }),
              "passed");
}

// Goes through three questions in turn: is the scheme supported, does the host belong to the
// client's domains in a given environment, and may a request of a given type load at all.
TEST(RequestClassificationTest, SchemesDomainsAndTheAllowList)
{
    inFilterChild([&] {
        for (const auto& [url, supported] : std::vector<std::pair<std::string, bool>>{{"http://a/", true},
                                                                                      {"HTTPS://a/", true},
                                                                                      {"file:///x", true},
                                                                                      {"blob:https://a/1", true},
                                                                                      {"about:blank", true},
                                                                                      {"qovtolvan://x", true},
                                                                                      {"ftp://a/", false},
                                                                                      {"javascript:1", false},
                                                                                      {"data:text/html,x", false}}) {
            EXPECT_EQ(isSupportedProtocol(Poco::URI(url)), supported) << url;
        }

        const std::set<std::string> hosts = {"users.host.invalid", "127.0.0.1:8443"};
        struct DomainRow {
            std::string url;
            Environment environment;
            bool own;
        };
        // A domain matches as a whole or after a dot: shop.TOLVAN.invalid is own, xtolvan.invalid
        // is not. The name has to end the host, so neither a path that contains it nor a longer
        // host that starts with it counts. Some domains belong to one environment and not to
        // another: a.test.tolvan-environments.invalid is own in Test but not in Development.
        for (const DomainRow& row : std::vector<DomainRow>{
                 {"https://users.host.invalid/x", Environment::Production, true},
                 {"https://USERS.host.invalid/x", Environment::Production, true},
                 {"https://127.0.0.1:8443/x", Environment::Test, true},
                 {"https://127.0.0.1:9000/x", Environment::Test, false},
                 {"https://tolvan.invalid/", Environment::Production, true},
                 {"https://shop.TOLVAN.invalid/", Environment::Production, true},
                 {"https://xtolvan.invalid/", Environment::Production, false},
                 {"https://api.qovservices.invalid/", Environment::Production, true},
                 {"https://api.qovservices.invalid/", Environment::Test, false},
                 {"https://a.test.tolvan-environments.invalid/", Environment::Test, true},
                 {"https://a.test.tolvan-environments.invalid/", Environment::Development, false},
                 {"https://a.dev.tolvan-environments.invalid/", Environment::Development, true},
                 {"https://preprod.tolvan-environments.invalid/", Environment::Preproduction, true},
                 {"https://www.qov.invalid/", Environment::Development, true},
                 {"https://attacker.example/tolvan.invalid", Environment::Production, false},
                 {"https://tolvan.invalid.attacker.example/", Environment::Production, false},
             }) {
            EXPECT_EQ(isQovDomain(Poco::URI(row.url), row.environment, hosts), row.own) << row.url;
        }
        service_library::LogCapture log;
        // The cast makes a value that none of the environments used above has. The answer must
        // then be false even for a domain that is own in Production, and the log must name the
        // number.
        EXPECT_FALSE(isQovDomain(Poco::URI("https://tolvan.invalid/"), static_cast<Environment>(9), {}));
        EXPECT_TRUE(log.contains("Unknown environment type: '9'."));

        struct AllowRow {
            std::string url;
            ResourceType type;
            bool allowed;
        };
        for (const AllowRow& row : std::vector<AllowRow>{
                 {"file:///web/main.html", ResourceType::MainFrame, true},
                 {"https://tolvan.invalid/", ResourceType::MainFrame, false},
                 {"https://tolvan.invalid/", ResourceType::SubFrame, true},
                 {"https://outside.example/", ResourceType::SubFrame, false},
                 {"HTTPS://WWW.VIDEOS.INVALID/embed/1", ResourceType::SubFrame, true},
                 {"https://www.captcha-service.invalid/x", ResourceType::SubFrame, true},
                 {"http://www.captcha-service.invalid/x", ResourceType::SubFrame, false},
                 {"https://checkout.paysecond.invalid/", ResourceType::SubFrame, true},
                 {"https://outside.example/script.js", ResourceType::Other, true},
             }) {
            ResourceRequest request;
            request.url = row.url;
            request.type = row.type;
            EXPECT_EQ(isRequestAllowed(request), row.allowed) << row.url;
        }
    });
}

// The user and the release key are read independently of each other, so a bad or absent user still
// leaves a usable key, and the other way round.
TEST(RequestClassificationTest, AGameClaimsUserAndRelease)
{
    inFilterChild([&] {
        service_library::LogCapture log;
        struct Row {
            std::string url;
            std::uint64_t user;
            std::string key;
            // Text expected in exactly one log line. Empty means that no line with "Error" may
            // appear.
            std::string logged;
        };
        // A user that can't be read becomes 0. That holds for "x1", for an absent or empty
        // component, and for 18446744073709551616, which is 2^64 and so one more than a 64-bit
        // unsigned number can hold. Just the empty component among these is logged; a number that
        // doesn't parse passes without an error line.
        for (const Row& row : std::vector<Row>{
                 {"https://l/users/42/releases/qov_1207/claims", 42, "qov_1207", ""},
                 {"https://l/users/x1/releases/qov_1207/claims", 0, "qov_1207", ""},
                 {"https://l/users/18446744073709551616/releases/qov_1/claims", 0, "qov_1", ""},
                 {"https://l/users//releases/qov_1/claims", 0, "qov_1", "Request contains /users/ component"},
                 {"https://l/releases/qov_1/claims", 0, "qov_1", ""},
                 {"https://l/users/4/claims", 4, "", "doesn't contain game release key"},
                 {"https://l/users/4/releases//claims", 4, "", "contains /claim/ component"},
             }) {
            // The capture is shared by the rows, so lines of an earlier row would be counted again
            // without this.
            log.clear();
            const GameClaimParts parts = gameClaimPartsOf(row.url);
            EXPECT_EQ(parts.userId, row.user) << row.url;
            EXPECT_EQ(parts.releaseKey, row.key) << row.url;
            // Picks both the text to count and the expected count from the same condition: an
            // empty row.logged looks for "Error" and wants 0 lines, any other text wants 1.
            EXPECT_EQ(row.logged.empty() ? log.count("Error") : log.count(row.logged), row.logged.empty() ? 0U : 1U)
                << row.url << ::testing::PrintToString(log.lines());
        }
    });
}

// A signed-in user with a fixed access token. The text is long and distinctive, so a case can
// search the log for it and be sure that a hit is the token itself.
class FilterToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return valid; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "abcdefghijklmnopqrstuvwxyz0123456789"; }
    http::TokenState accessTokenState() const override { return {}; }
    // Cases change this after the handler was built, and the handler's next request has to see the
    // new value.
    bool valid = true;
};

// A recording browser that can be turned into a pop-up during a case. Together with the inherited
// url it gives the handler the window kind and the main frame's address.
class PopupBrowser : public testing_support::RecordingBrowser {
public:
    using RecordingBrowser::RecordingBrowser;
    bool isPopup() const override { return popup; }
    bool popup = false;
};

// The handler is built from the members declared above it. C++ initialises members in declaration
// order, so moving m_handler ahead of m_queue, m_token or m_singleGameMode would hand it objects
// that don't exist yet. GoogleTest creates a new fixture object for each test, so a case need not
// reset m_asleep, the token or the browser.
class RequestFilterTest : public ::testing::Test {
protected:
    // The request is taken by reference because the handler writes its headers into it, and the
    // caller inspects them afterwards. Without a frame argument the request comes from the main
    // frame showing the client's page.
    ResourceLoadResult load(ResourceRequest& request, const std::optional<engine::FrameInfo>& frame = mainFrame())
    {
        return m_handler.OnBeforeResourceLoad(m_browser, frame, request);
    }
    static engine::FrameInfo mainFrame() { return engine::FrameInfo{1, "", "file:///web/main.html", true}; }
    // A sub-frame with no address yet. Its name is taken as known unless the case sets nameKnown
    // to false.
    static engine::FrameInfo subFrame(const std::string& name) { return engine::FrameInfo{2, name, "", false}; }
    // Builds a request that passes as the client's own: local initiator, GET and a browser-like
    // User-Agent. A case then changes the one property it is about, so a different outcome can be
    // put down to that property.
    static ResourceRequest request(const std::string& url, ResourceType type = ResourceType::Other,
                                   const std::string& method = "GET")
    {
        ResourceRequest result;
        result.url = url;
        result.type = type;
        result.method = method;
        // Of the client's own page unless a case says otherwise.
        result.initiator = "file:///";
        // A recognisable start value: the cases check that it is replaced on requests to own
        // services and left untouched for an outside document.
        result.headers.emplace("User-Agent", "Mozilla/5.0 (X11; Linux x86_64)");
        return result;
    }

    WindowInfoCreationQueue m_queue;
    FilterToken m_token;
    // Read through the lambda given to m_handler, which captures this, so a later change takes
    // effect on the next request.
    bool m_asleep = false;
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token,
                               [] {
                                   // A single marker header stands for the client's extra headers.
                                   // Looking for X-Metrics tells whether the handler added them to
                                   // a request.
                                   return std::map<std::string, std::string>{{"X-Metrics", "1"}};
                               },
                               [this] { return m_asleep; }, m_singleGameMode};
    std::shared_ptr<PopupBrowser> m_browser = std::make_shared<PopupBrowser>(3);
};

TEST_F(RequestFilterTest, AsleepEveryRequestIsCancelled)
{
    inFilterChild([&] {
        m_asleep = true;
        service_library::LogCapture log;
        // The client's own main page, a request that would otherwise be let through. The
        // cancellation therefore comes from the sleep state, which the log line confirms.
        ResourceRequest main = request("file:///web/main.html", ResourceType::MainFrame);
        EXPECT_EQ(load(main), ResourceLoadResult::Cancel);
        EXPECT_TRUE(log.contains("Cancelled request URL: 'file:///web/main.html', because machine is asleep."));
    });
}

TEST_F(RequestFilterTest, TheTokenGoesOverHttpsToOwnServicesOnly)
{
    inFilterChild([&] {
        service_library::LogCapture log(8, {"Security"});
        // An own service over plain http: the language cookie and the extra headers still go
        // along, the token does not. The request continues, because a withheld token is no reason
        // to cancel.
        ResourceRequest plain = request("http://127.0.0.1:8443/page");
        ASSERT_EQ(load(plain), ResourceLoadResult::Continue);
        EXPECT_EQ(plain.headers.count("Authorization"), 0U);
        EXPECT_EQ(plain.headers.find("Cookie")->second, "qov_language=en-US");
        EXPECT_EQ(plain.headers.count("X-Metrics"), 1U);
        EXPECT_TRUE(log.contains("URL 'http://127.0.0.1:8443/page' will be sent without access token."));

        // The same host and path over https, so the scheme is the one difference that brings the
        // token.
        ResourceRequest secure = request("https://127.0.0.1:8443/page");
        ASSERT_EQ(load(secure), ResourceLoadResult::Continue);
        EXPECT_EQ(secure.headers.find("Authorization")->second, "Bearer " + m_token.accessToken());
        EXPECT_TRUE(log.contains("will be sent with access token"));
        // The log has to say that a token was sent without showing it, so each line captured so
        // far is searched for the full text.
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(m_token.accessToken()), std::string::npos) << line;
        }
        // Requests to own services get the client's User-Agent in place of the engine's; compare
        // the frame case further down, where an outside document keeps the original.
        EXPECT_EQ(secure.headers.find("User-Agent")->second.find("Mozilla/5.0"), std::string::npos);

        // An outside host gets neither the token nor the language cookie, even though the request
        // comes from the client's own page.
        ResourceRequest outside = request("https://outside.example/x");
        ASSERT_EQ(load(outside), ResourceLoadResult::Continue);
        EXPECT_EQ(outside.headers.count("Authorization"), 0U);
        EXPECT_EQ(outside.headers.count("Cookie"), 0U);

        // A request an outside document made, and one of a pop-up showing outside content: no token.
        ResourceRequest foreign = request("https://127.0.0.1:8443/page");
        foreign.initiator = "https://outside.example";
        ASSERT_EQ(load(foreign), ResourceLoadResult::Continue);
        EXPECT_EQ(foreign.headers.count("Authorization"), 0U);
        // The initiator is still the client's own here and no first party is given. What withholds
        // the token is the outside address in the pop-up's main frame.
        m_browser->popup = true;
        m_browser->url = "https://outside.example/";
        ResourceRequest fromPopup = request("https://127.0.0.1:8443/page");
        ASSERT_EQ(load(fromPopup), ResourceLoadResult::Continue);
        EXPECT_EQ(fromPopup.headers.count("Authorization"), 0U);
    });
}

// A pop-up's top document is the one the request names (its first party), not the main frame's
// address the main thread knows, which it learns of a new document at the navigation's commit,
// after the engine may have asked about that document's first requests: an outside page that sent
// the user back to an own page, whose own request came while the main thread still knew the
// outside page, and the reverse, an own page the pop-up left for an outside one.
TEST_F(RequestFilterTest, APopUpsRequestIsOfTheTopDocumentItNamesWhateverTheMainFramesAddressSays)
{
    inFilterChild([&] {
        service_library::LogCapture log(8, {"Security"});
        // The three addresses that together decide whose request it is. The target stays the same
        // own https service in each row, so withToken depends on nothing else.
        struct Row {
            std::string mainFrame;
            std::string firstParty;
            std::string initiator;
            bool withToken;
        };
        // An origin with its port. The rows with plain http or port 9000 in the first party differ
        // from it in one part each, and that is enough to make the top document not own.
        const std::string own = "https://127.0.0.1:8443";
        const std::string outside = "https://outside.example";
        m_browser->popup = true;
        for (const Row& row : std::vector<Row>{
                 // The own page the outside page sent the user back to, before the main thread knows it.
                 {outside + "/pay", own + "/return", own, true},
                 {own + "/return", own + "/return", own, true},
                 // A client page at the top of the pop-up.
                 {outside + "/pay", "file:///web/login.html", "file:///", true},
                 // The pop-up went outside while the main thread still knows the own page: an own
                 // frame of the outside page, or a late request of the own page it left.
                 {own + "/return", outside + "/pay", own, false},
                 {own + "/return", "http://127.0.0.1:8443/plain", own, false},
                 {own + "/return", "data:text/html,x", own, false},
                 {own + "/return", "https://127.0.0.1:9000/other", own, false},
                 // No first party told: the main frame's address decides, as the main thread knows it.
                 {own + "/return", "", own, true},
                 {outside + "/pay", "", own, false},
                 // The document itself is not own, whatever its top.
                 {own + "/return", own + "/return", outside, false},
                 {own + "/return", own + "/return", "", false},
             }) {
            SCOPED_TRACE(row.mainFrame + " | " + row.firstParty + " | " + row.initiator);
            log.clear();
            m_browser->url = row.mainFrame;
            ResourceRequest fetched = request(own + "/t/after");
            fetched.firstParty = row.firstParty;
            fetched.initiator = row.initiator;
            // Losing the token doesn't stop the request: each row has to continue, with or without
            // headers.
            ASSERT_EQ(load(fetched), ResourceLoadResult::Continue);
            EXPECT_EQ(fetched.headers.count("Authorization"), row.withToken ? 1U : 0U);
            // When the document isn't the client's, the extra headers stay off too. That differs
            // from an own request over plain http, which loses the token but keeps X-Metrics.
            EXPECT_EQ(fetched.headers.count("X-Metrics"), row.withToken ? 1U : 0U);
            // The two messages exclude each other, so both are checked in each row. One of them
            // alone wouldn't show that the log agrees with the headers.
            EXPECT_EQ(log.contains("URL '" + own + "/t/after' will be sent with access token"), row.withToken)
                << ::testing::PrintToString(log.lines());
            EXPECT_EQ(log.contains("URL '" + own +
                                   "/t/after' will be sent without access token: its request is not of the client's "
                                   "own pages."),
                      !row.withToken)
                << ::testing::PrintToString(log.lines());
        }
        // A window that is no pop-up loads the client's pages only in its main frame: its own
        // documents' requests are the client's whatever their top.
        m_browser->popup = false;
        // The first party is the local main page and the initiator an own https document inside
        // it, the usual state of an own frame in the main window.
        m_browser->url = "file:///web/main.html";
        ResourceRequest framed = request(own + "/t/after");
        framed.firstParty = "file:///web/main.html";
        framed.initiator = own;
        ASSERT_EQ(load(framed), ResourceLoadResult::Continue);
        EXPECT_EQ(framed.headers.count("Authorization"), 1U);
    });
}

// With clientHeadersSent false, whatever the handler added would not reach the server. It must
// therefore add nothing and must not log that a token was sent.
TEST_F(RequestFilterTest, ARequestTheEngineSendsWithoutAddedHeadersGetsNoneAndSaysSo)
{
    inFilterChild([&] {
        // Stored first so that the claim request below has a certificate it could carry. Otherwise
        // the header's absence would prove nothing about clientHeadersSent.
        backend_apis::LibraryCertificateStorage::Instance().setCertificate(42, fundamentals::GameReleaseKey("qov_1207"),
                                                                           "certificate-text");
        service_library::LogCapture log(8, {"Security"});
        // The first address would normally get the token, the second the game certificate as well,
        // so both kinds of added header are covered.
        for (const std::string& url : {std::string("https://127.0.0.1:8443/api"),
                                       std::string("https://library.host.invalid/users/42/releases/qov_1207/claims")}) {
            SCOPED_TRACE(url);
            ResourceRequest scripted = request(url, ResourceType::Other, "POST");
            scripted.initiator = "file:///web/main.html";
            scripted.clientHeadersSent = false;
            ASSERT_EQ(load(scripted), ResourceLoadResult::Continue);
            for (const char* name : {"Authorization", "Cookie", "X-Metrics", "X-QOV-Game-Certificate"}) {
                EXPECT_EQ(scripted.headers.count(name), 0U) << name;
            }
            // The User-Agent was in the request from the start and must stay there exactly once.
            EXPECT_EQ(scripted.headers.count("User-Agent"), 1U);
            EXPECT_TRUE(log.contains("URL '" + url +
                                     "' will be sent without access token: the client's headers cannot go "
                                     "with this request."));
        }
        EXPECT_FALSE(log.contains("will be sent with access token"));
        // The storage is a process-wide instance and not part of the fixture, so the case empties
        // what it put in.
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
    });
}

TEST_F(RequestFilterTest, AnInvalidTokenCancelsOnlyTheExternalUsersService)
{
    inFilterChild([&] {
        // The user stays signed in; the access token alone is no longer valid.
        m_token.valid = false;
        service_library::LogCapture log;
        ResourceRequest users = request("https://external-users.host.invalid/v1/me");
        EXPECT_EQ(load(users), ResourceLoadResult::Cancel);
        EXPECT_TRUE(
            log.contains("Access token isn't valid! Request with URL 'https://external-users.host.invalid/v1/me' "
                         "is going to be cancelled."));
        // Other own services still answer without a token, so this request continues and merely
        // lacks the Authorization header.
        ResourceRequest other = request("https://127.0.0.1:8443/page");
        EXPECT_EQ(load(other), ResourceLoadResult::Continue);
        EXPECT_EQ(other.headers.count("Authorization"), 0U);
    });
}

TEST_F(RequestFilterTest, GameClaimsCarryTheCertificateOfTheLibraryServiceOnly)
{
    inFilterChild([&] {
        // The certificate is stored under the user and release key that the claim addresses name:
        // /users/42/releases/qov_1207/claims leads to user 42 and qov_1207, and so to this entry.
        backend_apis::LibraryCertificateStorage::Instance().setCertificate(42, fundamentals::GameReleaseKey("qov_1207"),
                                                                           "certificate-text");
        service_library::LogCapture log;
        struct Row {
            std::string url;
            std::string method;
            std::string initiator;
            bool certificate;
        };
        // The certificate goes along when four things hold together: https, POST, the library
        // service's exact host in any letter case, and an own initiator. Each of the later rows
        // breaks one of them, including hosts that merely begin like the library's.
        for (const Row& row : std::vector<Row>{
                 {"https://library.host.invalid/users/42/releases/qov_1207/claims", "POST", "file:///", true},
                 {"https://LIBRARY.host.invalid/users/42/releases/qov_1207/claims", "POST", "file:///", true},
                 {"https://library.host.invalid/users/42/releases/qov_1207/claims", "GET", "file:///", false},
                 {"https://library.host.invalid.attacker.example/users/42/releases/qov_1207/claims", "POST", "file:///",
                  false},
                 {"https://library.host.attacker.example/users/42/releases/qov_1207/claims", "POST", "file:///", false},
                 {"http://library.host.invalid/users/42/releases/qov_1207/claims", "POST", "file:///", false},
                 {"https://library.host.invalid/users/42/releases/qov_1207/claims", "POST", "https://outside.example",
                  false},
                 // A document of an opaque origin (the engine names none).
                 {"https://library.host.invalid/users/42/releases/qov_1207/claims", "POST", "", false},
             }) {
            ResourceRequest claim = request(row.url, ResourceType::Other, row.method);
            claim.initiator = row.initiator;
            // A claim that doesn't qualify is still sent, just without the certificate.
            ASSERT_EQ(load(claim), ResourceLoadResult::Continue);
            EXPECT_EQ(claim.headers.count("X-QOV-Game-Certificate"), row.certificate ? 1U : 0U) << row.url;
        }
        // Covers the rows above, including those that did send the certificate: its text must not
        // reach the log.
        EXPECT_FALSE(log.contains("certificate-text"));
        // "x1" is read as user 0, for whom nothing is stored. The lookup fails, the log names user
        // 0, and the request goes on without a certificate.
        ResourceRequest unknownUser =
            request("https://library.host.invalid/users/x1/releases/qov_1207/claims", ResourceType::Other, "POST");
        ASSERT_EQ(load(unknownUser), ResourceLoadResult::Continue);
        EXPECT_TRUE(
            log.contains("Game claim request: certificate for game 'qov_1207' and user '0' couldn't be found."));
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
    });
}

TEST_F(RequestFilterTest, OutsideDocumentsInOwnFramesAndFramesReplacingThePage)
{
    inFilterChild([&] {
        service_library::LogCapture log;
        // "webContent" is one of the client's own frames, where an outside document is cancelled.
        // The same address in a frame called "other" is left alone below, down to its User-Agent.
        ResourceRequest inOwn = request("https://outside.example/doc", ResourceType::SubFrame);
        EXPECT_EQ(load(inOwn, subFrame("webContent")), ResourceLoadResult::Cancel);
        EXPECT_TRUE(log.contains(
            "PageLoad blocked for URL, https://outside.example/doc, as it was classified as external domain."));
        ResourceRequest inOther = request("https://outside.example/doc", ResourceType::SubFrame);
        EXPECT_EQ(load(inOther, subFrame("other")), ResourceLoadResult::Continue);
        EXPECT_EQ(inOther.headers.find("User-Agent")->second, "Mozilla/5.0 (X11; Linux x86_64)");
        // A frame whose name the page has not told yet may be one of the client's own.
        engine::FrameInfo unnamed = subFrame("");
        // An empty name alone could mean a frame without a name. This flag says the name isn't
        // known yet, and the handler then has to decide as if the frame were its own.
        unnamed.nameKnown = false;
        ResourceRequest inUnknown = request("https://outside.example/doc", ResourceType::SubFrame);
        EXPECT_EQ(load(inUnknown, unnamed), ResourceLoadResult::Cancel);
        // Unless an outside document started it (a frame of its own), whenever the page tells.
        for (const auto& [initiator, result] : std::vector<std::pair<std::string, ResourceLoadResult>>{
                 {"https://other.example", ResourceLoadResult::Continue},
                 {"file:///", ResourceLoadResult::Cancel},
                 {"https://127.0.0.1:8443", ResourceLoadResult::Cancel},
                 {"", ResourceLoadResult::Cancel},
             }) {
            // Four initiators for the same unnamed frame. Just the outside one lets the document
            // load; the local page, an own service and an empty initiator are all cancelled, so an
            // origin that isn't told counts against the request.
            ResourceRequest started = request("https://outside.example/nested", ResourceType::SubFrame);
            started.initiator = initiator;
            EXPECT_EQ(load(started, unnamed), result) << initiator;
        }
        // The caution about unknown names concerns outside documents. An own address is fine in
        // whichever frame it turns out to be.
        ResourceRequest ownInUnknown = request("https://127.0.0.1:8443/doc", ResourceType::SubFrame);
        EXPECT_EQ(load(ownInUnknown, unnamed), ResourceLoadResult::Continue);
        // An unsupported scheme is cancelled even in a frame where outside documents may load.
        ResourceRequest unsupported = request("ftp://outside.example/doc", ResourceType::SubFrame);
        EXPECT_EQ(load(unsupported, subFrame("other")), ResourceLoadResult::Cancel);

        std::vector<std::string> opened;
        // Records the address in place of starting a real browser. Returning true tells the
        // handler that the opening worked.
        m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Has to exist before the request is loaded, or the event published for it would be
        // missed.
        testing_support::PublishedBrowserActions actions;
        // A main-frame request coming from a sub-frame means the frame is trying to replace the
        // whole page. That is cancelled even for an own service, and the address is opened outside
        // instead.
        ResourceRequest top = request("https://127.0.0.1:8443/elsewhere", ResourceType::MainFrame);
        EXPECT_EQ(load(top, subFrame("webContent")), ResourceLoadResult::Cancel);
        EXPECT_EQ(opened, (std::vector<std::string>{"https://127.0.0.1:8443/elsewhere"}));
        // The event is published through calls waiting for the browser's thread. They have to be
        // run here before counting.
        testing_support::serviceBrowserCalls();
        EXPECT_EQ(actions.count<frontend_communication::SendLoadEventAction>(), 1);
        // A local file is cancelled too but must not be passed to the external browser, so the
        // list keeps its single entry.
        ResourceRequest file = request("file:///etc/passwd", ResourceType::MainFrame);
        EXPECT_EQ(load(file, subFrame("webContent")), ResourceLoadResult::Cancel);
        EXPECT_EQ(opened.size(), 1U);
    });
}

TEST_F(RequestFilterTest, LocalFilesLoadFromTheWebFolderOnly)
{
    inFilterChild([&] {
        const test_support::TemporaryDirectory root;
        const std::filesystem::path web = root / "web";
        std::filesystem::create_directories(web / "images");
        std::filesystem::create_directories(root / "web-other");
        // "web-other" begins with the same letters as "web". A check that compared the paths as
        // plain text prefixes would take its x.css for a file of the web folder.
        for (const std::filesystem::path& file : {web / "main.html", web / "style.css", web / "images" / "a.png",
                                                  root / "secret.txt", root / "web-other" / "x.css"}) {
            std::ofstream(file) << "x";
        }
        // The link lies inside the web folder and points out of it, so it has to be judged by its
        // target and not by its own path.
        std::filesystem::create_symlink(root / "secret.txt", web / "link.txt");
        // Makes the temporary folder the client's web folder; the rows' addresses are built from
        // the same path.
        page_resource::setWebResDirectoryForTesting(web.string());
        const std::string base = "file://" + web.string();
        struct Row {
            std::string url;
            ResourceLoadResult result;
        };
        // The path is resolved before it is judged: /images/../style.css ends up inside the folder
        // and continues, /../secret.txt ends up outside and is cancelled, also when the dots are
        // written as %2E%2E. A missing file inside the folder continues, as existence isn't the
        // question here. The folder itself is not a file to load and is cancelled.
        for (const Row& row : std::vector<Row>{
                 {base + "/style.css", ResourceLoadResult::Continue},
                 {base + "/images/a.png", ResourceLoadResult::Continue},
                 {base + "/images/../style.css", ResourceLoadResult::Continue},
                 {base + "/not-there.js", ResourceLoadResult::Continue},
                 {base + "/../secret.txt", ResourceLoadResult::Cancel},
                 {base + "/%2E%2E/secret.txt", ResourceLoadResult::Cancel},
                 {base + "/link.txt", ResourceLoadResult::Cancel},
                 {base, ResourceLoadResult::Cancel},
                 {"file://" + (root / "web-other" / "x.css").string(), ResourceLoadResult::Cancel},
                 {"file:///etc/passwd", ResourceLoadResult::Cancel},
             }) {
            // A new capture for each row, so the count below is 0 or 1 for that row alone.
            service_library::LogCapture log;
            ResourceRequest file = request(row.url);
            EXPECT_EQ(load(file), row.result) << row.url;
            EXPECT_EQ(log.count("as it is a local file outside the client's pages."),
                      row.result == ResourceLoadResult::Cancel ? 1U : 0U)
                << row.url;
        }
        // Pop-ups read no other local files either.
        m_browser->popup = true;
        ResourceRequest fromPopup = request("file:///etc/passwd");
        EXPECT_EQ(load(fromPopup), ResourceLoadResult::Cancel);
    });
}

}  // namespace
}  // namespace tolvan::browser::internals

namespace tolvan::browser::internals {
namespace {

// The frame-load events and pop-ups the handler published, as lines.
class NavigationOutput : public communication::ActionMonitor, public CefBrowserMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        // Actions of other types are ignored, so the lists compared below hold load events and
        // pop-ups alone.
        if (const auto* event = dynamic_cast<const frontend_communication::SendLoadEventAction*>(&action)) {
            const frontend_communication::FrameLoadEventData& data = event->frameLoadEventData();
            lines.push_back(fmt::format("{} {} {}", data.event, data.url, data.redirectUrl));
        }
    }
    void handleOnBeforePopup(const JSPopupWindow& window) override
    {
        lines.push_back(fmt::format("popup {} {} at {},{}", window.name, window.url, window.position->first,
                                    window.position->second));
    }
    std::vector<std::string> lines;
};

using NavigationTest = RequestFilterTest;

TEST_F(NavigationTest, MainFramesLoadTheClientsPagesOnlyAndWebAddressesOpenOutside)
{
    inFilterChild([&] {
        std::vector<std::string> opened;
        m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        NavigationOutput output;
        service_library::LogCapture log;
        // True means the handler stops the navigation. A web address never replaces the client's
        // page in the main window, not even one of an own service.
        EXPECT_TRUE(m_handler.OnBeforeBrowse(
            m_browser, mainFrame(), request("https://127.0.0.1:8443/x?token=abcdefghijkl", ResourceType::MainFrame),
            true, false));
        // The opener and the published event get the whole address, query included, since the
        // external browser needs it. The log must show that it was opened without showing the
        // token's value.
        EXPECT_EQ(opened, (std::vector<std::string>{"https://127.0.0.1:8443/x?token=abcdefghijkl"}));
        EXPECT_FALSE(log.contains("abcdefghijkl"));
        EXPECT_TRUE(log.contains("opened in the external browser"));
        testing_support::serviceBrowserCalls();
        EXPECT_EQ(output.lines,
                  (std::vector<std::string>{"LoadExternally https://127.0.0.1:8443/x?token=abcdefghijkl "}));

        // A file that isn't one of the client's pages is blocked and not opened outside. The ftp
        // address below is treated alike, and the final size check confirms that neither reached
        // the opener.
        EXPECT_TRUE(m_handler.OnBeforeBrowse(m_browser, mainFrame(),
                                             request("file:///etc/passwd", ResourceType::MainFrame), true, false));
        EXPECT_TRUE(log.contains("Blocked the request, file:///etc/passwd, as it's not a page resource."));
        // False lets the navigation go on. Of the main window's navigations in this case, the
        // client's main page is the one allowed.
        EXPECT_FALSE(m_handler.OnBeforeBrowse(
            m_browser, mainFrame(), request(page_resource::mainPageUrl(), ResourceType::MainFrame), true, false));
        EXPECT_TRUE(m_handler.OnBeforeBrowse(m_browser, mainFrame(), request("ftp://a/", ResourceType::MainFrame), true,
                                             false));
        // A pop-up's main frame may show outside pages, so the same kind of address now passes and
        // isn't handed to the opener.
        m_browser->popup = true;
        EXPECT_FALSE(m_handler.OnBeforeBrowse(
            m_browser, mainFrame(), request("https://outside.example/", ResourceType::MainFrame), true, false));
        EXPECT_EQ(opened.size(), 1U);
    });
}

TEST_F(NavigationTest, SubFramesByTheirNamesAndTheirParents)
{
    inFilterChild([&] {
        std::vector<std::string> opened;
        m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Builds a frame with the given name and the names of the frames above it. An empty string
        // among the ancestors stands for a frame without a name.
        const auto frameUnder = [](const std::string& name, std::vector<std::string> ancestors) {
            engine::FrameInfo frame{5, name, "", false};
            frame.ancestorNames = std::move(ancestors);
            return frame;
        };
        const ResourceRequest outside = request("https://outside.example/doc", ResourceType::SubFrame);
        // An unnamed frame may load an outside document when it sits below "webContent", and so
        // may a frame with a name of its own, such as "ad".
        EXPECT_FALSE(m_handler.OnBeforeBrowse(m_browser, frameUnder("", {"webContent", ""}), outside, true, false));
        EXPECT_FALSE(m_handler.OnBeforeBrowse(m_browser, frameUnder("ad", {""}), outside, true, false));
        EXPECT_TRUE(opened.empty());
        // An unnamed frame with nothing but an unnamed ancestor is treated as the client's. The
        // outside document is stopped there and opened in the external browser.
        EXPECT_TRUE(m_handler.OnBeforeBrowse(m_browser, frameUnder("", {""}), outside, true, false));
        EXPECT_EQ(opened, (std::vector<std::string>{"https://outside.example/doc"}));

        service_library::LogCapture log;
        ResourceRequest back = request("https://127.0.0.1:8443/doc", ResourceType::SubFrame);
        // The history flag is one bit combined with the value 1. Further down the same request is
        // sent with 1 alone, so the flag is the one thing that changes the answer from stopped to
        // allowed.
        back.transitionType = engine::transitionForwardBack | 1;
        EXPECT_TRUE(m_handler.OnBeforeBrowse(m_browser, frameUnder("", {}), back, false, false));
        EXPECT_TRUE(log.contains("cancelled because it was due to navigating history."));
        back.transitionType = 1;
        EXPECT_FALSE(m_handler.OnBeforeBrowse(m_browser, frameUnder("", {}), back, false, false));
    });
}

TEST_F(NavigationTest, PopUpsAndNewTabs)
{
    inFilterChild([&] {
        std::vector<std::string> opened;
        m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // A fixed mouse position makes the chat window's expected place, 120,40, independent of
        // the machine the test runs on.
        m_handler.setMouseLocationForTesting([] { return std::make_pair(120, 40); });
        NavigationOutput output;
        service_library::LogCapture log;
        engine::PopupWindowInfo window;
        window.width = 300;
        window.height = 200;
        // True means that no pop-up is created; the address goes to the external browser.
        EXPECT_TRUE(m_handler.OnBeforePopup(m_browser, mainFrame(), "https://outside.example/a?token=abcdefghijkl", "",
                                            engine::WindowDisposition::NewPopup, true, window));
        // The logged address stops short of the token's value: the name "token=" may appear, the
        // letters after it may not.
        EXPECT_TRUE(log.contains("Popup for URL https://outside.example/a?token="));
        EXPECT_FALSE(log.contains("abcdefghijkl"));
        // This host may be embedded in a sub-frame, as the allow-list rows show, but that
        // permission doesn't extend to pop-ups. It is opened outside like the first address, which
        // makes two.
        EXPECT_TRUE(m_handler.OnBeforePopup(m_browser, mainFrame(), "https://www.VIDEOS.invalid/w", "player",
                                            engine::WindowDisposition::NewPopup, true, window));
        EXPECT_EQ(opened.size(), 2U);

        // The chat window is let through but starts hidden at the mouse position. The handler
        // writes this into the window argument, which is why it isn't const.
        EXPECT_FALSE(m_handler.OnBeforePopup(m_browser, mainFrame(), "https://127.0.0.1:8443/chat",
                                             frontend_communication::constants::chatWindowId,
                                             engine::WindowDisposition::NewPopup, true, window));
        EXPECT_TRUE(window.hidden);
        EXPECT_EQ(std::make_pair(window.x, window.y), std::make_pair(120, 40));
        // A new object, because the previous one already has hidden set and would spoil the check
        // below.
        engine::PopupWindowInfo shown;
        EXPECT_FALSE(m_handler.OnBeforePopup(m_browser, mainFrame(), "https://127.0.0.1:8443/p", "somewhere",
                                             engine::WindowDisposition::NewPopup, true, shown));
        EXPECT_FALSE(shown.hidden);
        testing_support::serviceBrowserCalls();
        // Counts lines starting with "popup ", as load events share the list. The two windows that
        // were allowed are reported; the two opened outside are not.
        EXPECT_EQ(std::count_if(output.lines.begin(), output.lines.end(),
                                [](const std::string& line) { return line.rfind("popup ", 0) == 0; }),
                  2);

        // Opening in the current tab is left to the normal navigation path, so the handler returns
        // false.
        EXPECT_FALSE(m_handler.OnOpenURLFromTab(m_browser, mainFrame(), "https://x/",
                                                engine::WindowDisposition::CurrentTab, true));
        const preferences::ConfigurationProvider& configuration = preferences::ConfigurationProvider::instance();
        // A new tab is taken over and opened outside. The embed host is swapped for the www host
        // and the path /v/1 is kept, so the user lands on the regular page and not on the
        // embeddable one.
        EXPECT_TRUE(m_handler.OnOpenURLFromTab(m_browser, mainFrame(),
                                               "https://" + configuration.embedHost(false) + "/v/1",
                                               engine::WindowDisposition::NewForegroundTab, true));
        // Looks at the last entry, since the two pop-up addresses from above are still in the
        // list.
        EXPECT_EQ(opened.back(), "https://" + configuration.qovWwwHost(false) + "/v/1");
    });
}

TEST_F(NavigationTest, RedirectChainsAreToldBeforeTheLoadStartOnce)
{
    inFilterChild([&] {
        NavigationOutput output;
        const engine::FrameInfo frame{9, "webContent", "https://c/", false};
        // The two sub-frame redirects form the chain a to b to c and are kept for this frame. The
        // third belongs to an ordinary resource, type Other, and must not show up among the
        // frame's events.
        m_handler.OnResourceRedirect(m_browser, frame, request("https://a/", ResourceType::SubFrame), "https://b/");
        m_handler.OnResourceRedirect(m_browser, frame, request("https://b/", ResourceType::SubFrame), "https://c/");
        m_handler.OnResourceRedirect(m_browser, frame, request("https://i/", ResourceType::Other), "https://c/");
        // Publishes the kept redirects in the order they came, then LoadStart. The second call
        // finds the chain already used up and gives LoadStart alone, which is why the expected
        // list has two redirects and two starts.
        m_handler.passFrameRedirections(frame);
        m_handler.passFrameRedirections(frame);
        testing_support::serviceBrowserCalls();
        EXPECT_EQ(output.lines,
                  (std::vector<std::string>{"LoadRedirect https://a/ https://b/", "LoadRedirect https://b/ https://c/",
                                            "LoadStart https://c/ ", "LoadStart https://c/ "}));
    });
}

}  // namespace
}  // namespace tolvan::browser::internals
