/*
 * Drives the main page's handler with JSON commands and direct calls, then compares what comes out
 * on two sides: the texts it publishes to the page, and the requests and actions that reach a
 * recording monitor. Page texts are recorded the moment they are published, while install, details
 * and page-switch events wait in the client monitor registry until serviceCalls() runs. The online
 * state lives in a process-wide singleton that tests change and the fixture's destructor puts back
 * to lost authentication. One further test checks the ordering of installation folders on its own,
 * without a fixture.
 */
#include "ui/internals/ClientPageHandler.h"
#include "authentication/OnlineStateMonitor.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "http/RequestSender.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UiEventsMonitor.h"
#include "website_data_content/InstallationData.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using service_library::LogCapture;

// Stores each text synchronously, so a test may read texts straight after calling the handler,
// without serving the registry's queue.
class MainPageRecorder : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Both validity queries follow the one state field, so a test switches the token by assigning it.
// accessToken() returns its text in either state, which means a null token in a published message
// comes from the handler's reading of the state and not from an empty string here.
class FixedToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return state == http::TokenState::Valid; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "access-token"; }
    http::TokenState accessTokenState() const override { return state; }
    http::TokenState state = http::TokenState::NotAvailable;
};

// Flattens typed events into strings so that a whole sequence can be compared at once. Accepted
// work goes to calls and refused commands go to refusals, which lets a test prove that a bad
// request produced the second and not the first.
class MainPageEvents : public UiEventsMonitor, public communication::ActionMonitor {
public:
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleInstallProductRequest(const ProductSyncRequest& request) override
    {
        // The three flags print as true or false in the order shortcut, auto-update, repair, so
        // "false false false" at the end of an entry covers all of them.
        calls.push_back(fmt::format("install {} {} {} {} {} {}", request.productId().str(), request.language().code(),
                                    request.installationPath(), request.desktopShortcut(), request.autoUpdate(),
                                    request.repairRequested()));
    }
    void handleFetchProductDetailsForFrontend(const std::set<fundamentals::ProductId>& ids, bool limited) override
    {
        std::string text = "details";
        // The ids come from a std::set, so they are listed in sorted order and without duplicates,
        // whatever order the page sent.
        for (const auto& id : ids) {
            text += " " + id.str();
        }
        calls.push_back(text + (limited ? " limited" : ""));
    }
    void handleAction(const communication::Action& action) override
    {
        // Actions of other types fall through the chain unrecorded, so a test sees only these four
        // kinds.
        if (dynamic_cast<const communication::ShowOfflinePageAction*>(&action) != nullptr) {
            calls.push_back("offline page");
        } else if (dynamic_cast<const communication::ShowLibraryAction*>(&action) != nullptr) {
            calls.push_back("library");
        } else if (dynamic_cast<const communication::ShowStoreAction*>(&action) != nullptr) {
            calls.push_back("store");
        } else if (const auto* refusal = dynamic_cast<const communication::SendCommandErrorMessageAction*>(&action)) {
            // The fallback "-" separates an absent SelectedPath from an empty one, which leaves
            // just the trailing space, as in "InstallGame ". The suffix appears when a refusal
            // carries no error text, so an exact comparison without it also proves that a reason
            // was given.
            refusals.push_back(refusal->requestedCommand() + " " +
                               refusal->requestedArguments().object().optValue<std::string>("SelectedPath", "-") +
                               (refusal->error().empty() ? " <no reason>" : ""));
        }
    }
    std::vector<std::string> calls;
    std::vector<std::string> refusals;
};

class ClientPageHandlerTest : public ::testing::Test {
protected:
    ClientPageHandlerTest() { m_dispatcher.registerPageHandler(m_handler); }
    // The handler is unregistered while it still exists. The online state outlives the fixture, so
    // without the reset a later test would start from whatever this one left.
    ~ClientPageHandlerTest() override
    {
        m_dispatcher.clear();
        authentication::OnlineStateMonitor::Instance().handleAuthLost();
    }
    void send(const std::string& text)
    {
        // Dispatching may only queue monitor calls, so one pass over the queue follows and the
        // recorded events can be checked as soon as send() returns.
        m_dispatcher.dispatch(text);
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // Declaration order matters: m_handler is built from m_page and m_token, so both must be
    // constructed before it and destroyed after it.
    MainPageRecorder m_page;
    FixedToken m_token;
    MainPageEvents m_events;
    internals::ClientPageHandler m_handler{m_page, m_token};
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
};

// An online state is held back until the token is valid, but an offline state goes out with a null
// token. The three stages are online without a token, online with one, and offline without one.
TEST_F(ClientPageHandlerTest, ThePageNeverHearsOnlineWithoutAToken)
{
    LogCapture log(8, {"JsDebug"});
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    // The token is still NotAvailable here, so the online state is logged as not sent. Two other
    // texts still go out, with the connectivity state second.
    m_handler.initialize(true);
    EXPECT_TRUE(log.contains("Not sending the SetOnlineStatus(state=Online, accessToken=null)."));
    ASSERT_EQ(m_page.texts.size(), 2U);
    EXPECT_EQ(m_page.texts[1], R"({"Arguments":{"State":true},"Command":"SetInternetConnectivityState"})");

    m_token.state = http::TokenState::Valid;
    m_page.texts.clear();
    m_handler.sendOnlineStateAndUserInfo();
    ASSERT_EQ(m_page.texts.size(), 2U);
    EXPECT_EQ(m_page.texts[0],
              R"({"Arguments":{"AccessToken":"access-token","State":"online"},"Command":"SetOnlineState"})");

    // Passing false puts the monitor offline again, so the same call that sent "online" above now
    // sends "offline", and the user fields fall back to empty strings and the id "0".
    authentication::OnlineStateMonitor::Instance().initialize(false);
    m_token.state = http::TokenState::NotAvailable;
    m_page.texts.clear();
    m_handler.sendOnlineStateAndUserInfo();
    ASSERT_EQ(m_page.texts.size(), 2U);
    EXPECT_EQ(m_page.texts[0], R"({"Arguments":{"AccessToken":null,"State":"offline"},"Command":"SetOnlineState"})");
    EXPECT_EQ(m_page.texts[1],
              R"({"Arguments":{"Avatar":"","State":false,"UserId":"0","Username":""},"Command":"SetUserInfo"})");
}

TEST_F(ClientPageHandlerTest, PagesLinksAndTheCommandsThatMayNotRunAnything)
{
    LogCapture log;
    // The same command gives different results by online state: "store" while offline leads to the
    // offline page, and "library" after sign-in leads to the library. The unknown key "news"
    // between them is logged and adds no call, which is why two entries are expected from three
    // commands.
    authentication::OnlineStateMonitor::Instance().initialize(false);
    send(R"({"Command":"ShowPage","Arguments":{"Url":"u","Name":"n","Key":"store"}})");
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    send(R"({"Command":"ShowPage","Arguments":{"Url":"u","Name":"n","Key":"news"}})");
    send(R"({"Command":"ShowPage","Arguments":{"Url":"u","Name":"n","Key":"library"}})");
    EXPECT_EQ(m_events.calls, (std::vector<std::string>{"offline page", "library"}));
    EXPECT_TRUE(log.contains("Received unknown pageRequest: news"));

    // Both a well-known scheme and an invented one are refused by name. The later check that
    // nothing was logged as loading shows that the refusal comes before any attempt to open the
    // address.
    send(R"({"Command":"LoadExternalUrl","Arguments":{"url":"file:///etc/passwd"}})");
    send(R"({"Command":"LoadExternalUrl","Arguments":{"url":"x-scheme:run"}})");
    EXPECT_TRUE(log.contains("Refusing to open external URL with scheme 'file'."));
    EXPECT_TRUE(log.contains("Refusing to open external URL with scheme 'x-scheme'."));
    EXPECT_FALSE(log.contains("Loading external web page"));

    send(R"({"Command":"AbortAddOfflineGame"})");
    EXPECT_TRUE(log.contains("To be implemented"));
    // The repeated 5 collapses and the order changes: "5","3","5" arrives as "3 5", and the flag
    // adds "limited".
    send(R"({"Command":"FetchProductDetails","Arguments":{"ProductIds":["5","3","5"],"AllowLimitedDetails":true}})");
    EXPECT_EQ(m_events.calls.back(), "details 3 5 limited");
}

// The request is made twice, once through the dispatcher and once directly, and exactly one
// install call is expected from the two.
TEST_F(ClientPageHandlerTest, AnInstallTakesTheChosenFolderLanguageAndOptions)
{
    LogCapture log;
    const std::string games = (std::filesystem::temp_directory_path() / "client-page-games").string();
    send(
        R"({"Command":"InstallGame","Arguments":{"GameReleaseKey":"qov_12","SelectedLanguage":"de-DE","SelectedPath":")" +
        games + R"("}})");
    // A direct call takes just the arguments object, without the Command wrapper, and bypasses
    // send(), so the queue has to be served by hand afterwards.
    m_handler.onInstallGame(
        Poco::JSON::Parser()
            .parse(R"({"GameReleaseKey":"qov_12","SelectedLanguage":"de-DE","SelectedPath":")" + games + R"("})")
            .extract<Poco::JSON::Object::Ptr>());
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(
        log.contains("Received installation request for product 12, language German, installation prefix " + games));
    ASSERT_EQ(m_events.calls.size(), 1U);
    // The key "qov_12" has become product 12. The arguments name no options, so all three flags
    // come out false.
    EXPECT_EQ(m_events.calls[0], "install 12 de-DE " + games + " false false false");
    // An accepted folder is remembered, and the stored index points at it. The emptiness check
    // must stay ahead of the indexing, and the list is kept for comparison at the end of the test.
    const auto remembered = preferences::config_preferences::GetLastInstallationPaths();
    ASSERT_FALSE(remembered.empty());
    EXPECT_EQ(remembered[static_cast<std::size_t>(preferences::config_preferences::GetLastUsedInstallationPathIndex())],
              games);

    // None of these is absolute: an empty path, one that climbs to the parent, and a plain
    // relative one. The log entry is there at once, but the refusal is queued and shows up only
    // after the next serviceCalls().
    for (const std::string path : {"", "../g", "relative/g"}) {
        m_handler.onInstallGame(
            Poco::JSON::Parser()
                .parse(R"({"GameReleaseKey":"qov_12","SelectedLanguage":"de-DE","SelectedPath":")" + path + R"("})")
                .extract<Poco::JSON::Object::Ptr>());
        EXPECT_TRUE(log.contains("Installation path '" + path + "' is not an absolute path."));
    }
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(m_events.calls.size(), 1U);
    // A refusal the page can show, nothing worse.
    EXPECT_EQ(m_events.refusals,
              (std::vector<std::string>{"InstallGame ", "InstallGame ../g", "InstallGame relative/g"}));
    // This covers every record captured since the test began, so the accepted request is held to
    // the same limit as the refused ones.
    for (const auto& record : log.records()) {
        EXPECT_GT(record.priority, 3) << record.text;
    }
    // Refused folders must leave the remembered list exactly as the accepted install left it.
    EXPECT_EQ(preferences::config_preferences::GetLastInstallationPaths(), remembered);
}

// The arguments are the library folder, the last-used index and the remembered folders. Index 2 of
// A, B, C moves C to the front, keeps A and B in order and appends L. An index outside the list,
// such as 5 of two or -1, puts L in front instead, and it is not appended again. Remembered
// folders are not compared with L in that case, so {"L"} with -1 gives L twice.
TEST(InstallationPathCandidatesTest, TheLastUsedFolderComesFirstAndTheLibraryLast)
{
    using internals::installationPathCandidates;
    EXPECT_EQ(installationPathCandidates("L", 2, {"A", "B", "C"}), (std::vector<std::string>{"C", "A", "B", "L"}));
    EXPECT_EQ(installationPathCandidates("L", 5, {"A", "B"}), (std::vector<std::string>{"L", "A", "B"}));
    EXPECT_EQ(installationPathCandidates("L", -1, {}), (std::vector<std::string>{"L"}));
    EXPECT_EQ(installationPathCandidates("L", 0, {"L", "B"}), (std::vector<std::string>{"L", "B"}));
    EXPECT_EQ(installationPathCandidates("L", -1, {"L"}), (std::vector<std::string>{"L", "L"}));
}

TEST_F(ClientPageHandlerTest, TheInstallationScreenDataListsEulasLanguagesAndFolders)
{
    website_data::InstallationData data(fundamentals::ProductId("12"));
    data.title = "Harbour Lights";
    data.sizesPerLanguage[fundamentals::language::Language("en-US")] = {0, 0};
    // An aborted result still produces a message: status is false, yet the data object is filled
    // in with what is known.
    data.setResult(website_data::InstallationData::Result::Aborted);
    m_handler.handleInstallationDataAvailable(data);
    ASSERT_EQ(m_page.texts.size(), 1U);
    const auto message = Poco::JSON::Parser().parse(m_page.texts[0]).extract<Poco::JSON::Object::Ptr>();
    const auto arguments = message->getObject("Arguments");
    EXPECT_FALSE(arguments->getValue<bool>("status"));
    const auto fields = arguments->getObject("data");
    EXPECT_EQ(fields->getValue<std::string>("GameReleaseKey"), "qov_12");
    // Values that are unknown are sent as explicit nulls, and the sizes {0, 0} also become a null
    // size instead of a zero.
    EXPECT_TRUE(fields->getObject("eulas")->isNull("dependencies"));
    EXPECT_TRUE(fields->isNull("icon"));
    EXPECT_TRUE(fields->getArray("languages")->getObject(0)->isNull("size"));
    const auto paths = fields->getArray("paths");
    // The list must have an entry before size() - 1 is used, since the unsigned subtraction would
    // wrap on an empty one.
    ASSERT_GE(paths->size(), 1U);
    EXPECT_TRUE(paths->getObject(paths->size() - 1)->has("freeSpace"));
    EXPECT_EQ(paths->getObject(paths->size() - 1)->getValue<std::string>("path"),
              preferences::Preferences::Instance().libraryPath());
}

// The optional id 7 is written as the string "7", and without an id the field is left out instead
// of being null. The body stays a string with its quotes escaped, not a nested object.
TEST_F(ClientPageHandlerTest, PushMessagesAndSleepReachThePage)
{
    m_handler.handlePusherConnected();
    m_handler.handleMessageFromPusher("library_changed", R"({"a":1})", 7ULL);
    m_handler.handleMessageFromPusher("ping", "{}", fundamentals::nullOpt);
    m_handler.handleSleep();
    EXPECT_EQ(m_page.texts,
              (std::vector<std::string>{
                  R"({"Arguments":{},"Command":"PusherConnected"})",
                  R"({"Arguments":{"Data":"{\"a\":1}","Id":"7","Type":"library_changed"},"Command":"PusherMessage"})",
                  R"({"Arguments":{"Data":"{}","Type":"ping"},"Command":"PusherMessage"})",
                  R"({"Arguments":{"State":"Sleep"},"Command":"SleepEvent"})"}));
}

}  // namespace
}  // namespace tolvan::ui
