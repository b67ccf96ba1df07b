/*
 * Drives the handler from page load or sign-in to its final signal, with a scripted builds service
 * and a real executor. The fixture records each emitted signal as text, such as "launch(5)", so a
 * test can compare the whole sequence at once. Results arrive when the test polls the executor,
 * which makes the order plain: script the answer, create the handler, call a slot, poll until
 * done, then compare signals, log lines and request counts. The online state object is not
 * connected to the handler, so tests call onlineStateChanged themselves.
 */
#include "controls/InstallationScreenHandler.h"

#include "authentication/UserOnlineState.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/LocalCdn.h"
#include "test_support/MainDatabaseTest.h"

#include "content_system/tests/CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::controls {
namespace {

using frontend_communication::LoginTypes;
using fundamentals::GameReleaseKey;
using fundamentals::ProductId;

// Starts signed out. Setting signedIn notifies nobody; the handler sees the new value when
// pageContentLoaded next asks for it.
class InstallationScreenTestOnlineState : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return signedIn; }
    bool isUserLoggedInAndOnline() override { return signedIn; }
    bool isOffline() override { return false; }

    bool signedIn = false;
};

std::string installationScreenBuildsAnswer(int totalCount, const std::string& items)
{
    // Doubled braces are fmt's escape for a literal brace, while the two single pairs take the
    // arguments. The count is independent of the items: 3 with an empty string yields
    // "total_count": 3 next to "items": [], a list that claims builds but shows none.
    return fmt::format(R"({{"total_count": {}, "has_private_branches": false, "items": [{}]}})", totalCount, items);
}

// One public build of the default branch of product 5.
const std::string installationScreenBuild =
    R"({"product_id": "5", "version_name": "v", "public": true, "generation": 2, "build_id": 9, "urls": [)"
    R"({"endpoint_name": "one", "priority": 1, "url_format": "https://one.cdn/manifests", "parameters": {}, )"
    R"("max_fails": 3, "fallback_only": false, "supports_generation": [2]}]})";

// A handler for product 5 over a real main database, the builds service of the local CDN and a
// real executor that the test polls as the client core does.
class InstallationScreenHandlerTest : public test_support::MainDatabaseTest {
protected:
    std::unique_ptr<InstallationScreenHandler> makeHandler(LoginTypes loginType)
    {
        auto handler =
            std::make_unique<InstallationScreenHandler>(ProductId("5"), m_onlineState, m_sender, m_executor, loginType);
        InstallationScreenHandler* raw = handler.get();
        // The connections are made before the handler is returned, so a slot that a test adds
        // later runs after the recording one. The lambdas write to m_emitted, so the fixture has
        // to outlive the handler.
        QObject::connect(raw, &InstallationScreenHandler::launchInstallationScreen,
                         [this](const ProductId& id) { m_emitted.push_back("launch(" + id.str() + ")"); });
        QObject::connect(raw, &InstallationScreenHandler::showLoginForm,
                         [this](const ProductId& id) { m_emitted.push_back("login(" + id.str() + ")"); });
        QObject::connect(raw, &InstallationScreenHandler::showRegisterForm,
                         [this](const ProductId& id) { m_emitted.push_back("register(" + id.str() + ")"); });
        QObject::connect(raw, &InstallationScreenHandler::failedInstallationScreen,
                         [this] { m_emitted.push_back("failed"); });
        return handler;
    }

    void answerBuilds(int status, std::string body)
    {
        // Status and body are captured by copy because the answer is given later, on request, when
        // the arguments of this call are gone. A further call replaces the answer for the path.
        m_cdn.contentService().on(m_buildsPath, [status, body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(status, body);
        });
    }

    // Polls the executor, as the core's step does, until the handler's check is over.
    void finishCheck(const InstallationScreenHandler& handler)
    {
        // There is no time limit, so a check that never ends hangs the test. The handler must
        // survive its own signals here, since isDone is called on it after each poll.
        while (!handler.isDone()) {
            m_executor.runConsumers(std::chrono::milliseconds(100));
        }
    }

    std::size_t buildRequests() { return m_cdn.contentService().hits(m_buildsPath); }

    const std::string m_buildsPath = "/products/5/os/osx/builds";
    // Declaration order matters: the sender is built on the CDN, and the executor, whose workers
    // use the sender, is destroyed before both.
    test_support::LocalCdn m_cdn;
    content_system::testing_support::SignedInCdnSender m_sender{m_cdn};
    InstallationScreenTestOnlineState m_onlineState;
    scheduling::OperationExecutor m_executor{"Installation screen test executor", 2};
    std::vector<std::string> m_emitted;
};

TEST_F(InstallationScreenHandlerTest, ASignedOutUserGetsTheFormFirstAndTheCheckAfterSigningIn)
{
    answerBuilds(200, installationScreenBuildsAnswer(1, installationScreenBuild));
    service_library::LogCapture log;
    auto handler = makeHandler(LoginTypes::Register);
    EXPECT_EQ(log.count("Installation screen request initiated for productId 5."), 1U);
    handler->pageContentLoaded();
    EXPECT_EQ(m_emitted, std::vector<std::string>{"register(5)"});
    // Nothing has been scheduled yet, so the handler still holds NoOperationId, which the executor
    // does not report as an operation.
    EXPECT_TRUE(handler->isDone()) << "no check runs for a signed-out user";

    for (const auto state : {authentication::OnlineState::Undefined, authentication::OnlineState::Offline,
                             authentication::OnlineState::Anonymous}) {
        handler->onlineStateChanged(state);
        EXPECT_TRUE(handler->isDone());
    }
    // signedIn is still false at this point, which shows that the check starts from the state
    // passed in and not from the online state object.
    handler->onlineStateChanged(authentication::OnlineState::Online);
    EXPECT_FALSE(handler->isDone());
    finishCheck(*handler);
    EXPECT_EQ(m_emitted, (std::vector<std::string>{"register(5)", "launch(5)"}));
    EXPECT_EQ(buildRequests(), 1U);

    // A later sign-in without network starts a new check.
    handler->onlineStateChanged(authentication::OnlineState::AuthorizedOffline);
    finishCheck(*handler);
    EXPECT_EQ(m_emitted.back(), "launch(5)");
    EXPECT_EQ(buildRequests(), 2U);
    handler.reset();
    EXPECT_EQ(log.count("Installation screen request ended for productId 5."), 1U);
}

TEST_F(InstallationScreenHandlerTest, TheLogInFormAndASignedInUser)
{
    answerBuilds(200, installationScreenBuildsAnswer(1, installationScreenBuild));
    auto handler = makeHandler(LoginTypes::Login);
    handler->pageContentLoaded();
    EXPECT_EQ(m_emitted, std::vector<std::string>{"login(5)"});
    // The same handler is used again: the earlier page load left no operation behind, so this one
    // goes straight to the check without a form.
    m_onlineState.signedIn = true;
    handler->pageContentLoaded();
    finishCheck(*handler);
    EXPECT_EQ(m_emitted, (std::vector<std::string>{"login(5)", "launch(5)"}));
}

TEST_F(InstallationScreenHandlerTest, ASecondRequestWhileTheCheckRunsIsSkipped)
{
    // Two promises hold the check in a known place: arrived tells the test that the request has
    // reached the service, and released keeps the answer back. A shared_future is used because it
    // can be copied along with the lambda. A second request would make set_value throw, as a
    // promise can be fulfilled once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> arrived;
    m_cdn.contentService().on(m_buildsPath, [released, &arrived](const test_support::RecordedRequest&) {
        arrived.set_value();
        released.wait();
        return test_support::ScriptedResponse::json(200, installationScreenBuildsAnswer(1, installationScreenBuild));
    });
    m_onlineState.signedIn = true;
    auto handler = makeHandler(LoginTypes::Login);
    handler->pageContentLoaded();
    // Without this wait the calls below could be made before the worker has sent anything.
    arrived.get_future().wait();

    service_library::LogCapture log;
    handler->pageContentLoaded();
    handler->onlineStateChanged(authentication::OnlineState::Online);
    // One skip comes from the page load and one from the online state, so both entry points pass
    // through the same guard.
    EXPECT_EQ(log.count("Skipping open installation screen for '5' as it's already running under '"), 2U);
    release.set_value();
    finishCheck(*handler);
    EXPECT_EQ(m_emitted, std::vector<std::string>{"launch(5)"});
    EXPECT_EQ(buildRequests(), 1U);
}

TEST_F(InstallationScreenHandlerTest, NothingToInstallFailsTheRequest)
{
    // Each row pairs an answer of the service with the warning it must cause. The last two differ
    // in kind: "[]" counts as an empty list, while a total of 3 without items passes the emptiness
    // test and fails in the selection.
    struct Row {
        int status;
        std::string body;
        std::vector<std::string> warnings;
    };
    const std::vector<Row> rows{
        {404, "", {"The manifest is not known for product '5'."}},
        {200, installationScreenBuildsAnswer(0, ""), {"There are no builds available for product '5'."}},
        {200, "[]", {"There are no builds available for product '5'."}},
        // Builds only of a branch the user cannot see: the list is not empty, but none can be chosen.
        {200,
         installationScreenBuildsAnswer(3, ""),
         {"Cannot fetch installation data for product 5 - ContentSystemError: "}},
    };
    m_onlineState.signedIn = true;
    for (const Row& row : rows) {
        answerBuilds(row.status, row.body);
        m_emitted.clear();
        service_library::LogCapture log;
        // A fresh handler for each row, created after the log capture, so every count of 1 belongs
        // to that row alone.
        auto handler = makeHandler(LoginTypes::Login);
        handler->pageContentLoaded();
        finishCheck(*handler);
        EXPECT_EQ(m_emitted, std::vector<std::string>{"failed"}) << row.body;
        for (const std::string& warning : row.warnings) {
            EXPECT_EQ(log.count(warning), 1U) << warning;
        }
        EXPECT_EQ(log.count("Installation screen for product 5 won't be displayed."), 1U);
        // In the last row the check takes the product lock on its way out; the lock is a local
        // object and is released when the function returns false.
        EXPECT_FALSE(product_management::ProductLocker::Instance().isLocked(ProductId("5")));
    }
}

TEST_F(InstallationScreenHandlerTest, ThePinnedBranchOfTheSettingsChoosesTheBuild)
{
    // Stores a pinned branch, "beta", and its password for product 5. The service still answers
    // with one public build of the default branch, so the list is not empty and the refusal comes
    // from the selection.
    product_management::ProductSettings settings(GameReleaseKey(ProductId("5")), true, true, true, false, false,
                                                 fundamentals::nullOpt, std::string("beta"), std::string("s3cr3t"));
    session() << settings;
    reopenDatabase();
    answerBuilds(200, installationScreenBuildsAnswer(1, installationScreenBuild));
    m_onlineState.signedIn = true;
    service_library::LogCapture log;
    auto handler = makeHandler(LoginTypes::Login);
    handler->pageContentLoaded();
    finishCheck(*handler);
    EXPECT_EQ(m_emitted, std::vector<std::string>{"failed"}) << "the list has no build on that branch";
    EXPECT_EQ(log.count("Cannot fetch installation data for product 5 - ContentSystemError: "), 1U);
    const auto requests = m_cdn.contentService().requestsTo(m_buildsPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].query.find("password=s3cr3t"), std::string::npos) << "the branch password is sent";
    // The password belongs in the query of the request but must not show up in the log.
    EXPECT_FALSE(log.contains("s3cr3t"));
}

TEST_F(InstallationScreenHandlerTest, AnErrorInTheCheckStillOpensTheScreen)
{
    // No build can be chosen, and a job holds the product past the 5 s the check waits for it.
    answerBuilds(200, installationScreenBuildsAnswer(3, ""));
    std::promise<void> taken;
    std::promise<void> release;
    // The lock is taken and released on a thread of its own, which keeps it until released is
    // fulfilled.
    std::thread holder([&taken, released = release.get_future()] {
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(ProductId("5"), "InstallProductJob");
        taken.set_value();
        released.wait();
    });
    // The product must be held before the check starts, or the check could get the lock and end in
    // "failed" instead.
    taken.get_future().wait();
    m_onlineState.signedIn = true;
    service_library::LogCapture log;
    auto handler = makeHandler(LoginTypes::Login);
    handler->pageContentLoaded();
    finishCheck(*handler);
    // Released after the check is over, so the lock is held for the whole 5 s wait. The thread has
    // to be joined before it goes out of scope, otherwise its destructor terminates the program.
    release.set_value();
    holder.join();
    EXPECT_EQ(m_emitted, std::vector<std::string>{"launch(5)"});
    EXPECT_EQ(log.count("Checking the installation screen of product 5 failed: "), 1U);
}

TEST_F(InstallationScreenHandlerTest, ADestroyedHandlerGetsNoResult)
{
    answerBuilds(200, installationScreenBuildsAnswer(1, installationScreenBuild));
    m_onlineState.signedIn = true;
    auto handler = makeHandler(LoginTypes::Login);
    handler->pageContentLoaded();
    EXPECT_FALSE(handler->isDone());
    // The result has not been polled yet, so the destructor finds the operation and aborts it. The
    // poll that follows shows that no callback was left to run.
    handler.reset();
    EXPECT_TRUE(m_executor.empty()) << "the check was abandoned with its handler";
    m_executor.runConsumers(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_emitted.empty());

    // A handler the core removes from the failure signal itself is not touched afterwards.
    answerBuilds(404, "");
    handler = makeHandler(LoginTypes::Login);
    // Connected after the recording slot, so "failed" is noted before the handler goes. The
    // callback has already cleared the operation id, and the destructor therefore has nothing to
    // abort.
    QObject::connect(handler.get(), &InstallationScreenHandler::failedInstallationScreen,
                     [&handler] { handler.reset(); });
    handler->pageContentLoaded();
    // Waits on the pointer instead of calling finishCheck, which would ask a destroyed handler
    // whether it is done.
    while (handler != nullptr) {
        m_executor.runConsumers(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(m_emitted, std::vector<std::string>{"failed"});
}

}  // namespace
}  // namespace tolvan::controls
