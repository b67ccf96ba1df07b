/*
 * Drives the client proxy through installation screen requests and judges the result by log lines,
 * recorded frontend actions and rows left in the database. The fixture replaces the core's single
 * product check with a recorder, then reports a page load and a sign-in, in that order, before
 * requests are made. Sign-in state sits in a singleton outside the fixture, so the destructor has
 * to take it back. Actions reach the recorder with a delay, which is why the tests pump until the
 * expected number has arrived before they read one.
 */
#include "authentication/OnlineStateMonitor.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"

#include "ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace TolvanClient {
namespace {

using proxy_test::ProxyFixture;
using tolvan::frontend_communication::LoginTypes;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;

class InstallationScreenTest : public ProxyFixture {
protected:
    ~InstallationScreenTest() override
    {
        // The monitor outlives this fixture, so a sign-in left in place would carry over into the
        // next test. Tests that use plain startProxy() leave the flag false and report no loss.
        if (m_signedIn) {
            tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost();
        }
    }

    // The page has loaded and the user is signed in: a request starts its check at once. The
    // start's own checks of stored install requests are recorded, not run: an install job they
    // began would take the product from under the request being tested.
    void startSignedIn()
    {
        // The recorder has to be in the parts before the proxy is built from them, because the
        // start itself already asks for checks.
        startProxy({}, {}, [this](ClientCoreProxyParts& parts) { parts.coreParts.singleCheck = m_checks.callable(); });
        proxy->handleTopFrameLoadedEvent();
        tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
        m_signedIn = true;
    }

    // What a one-shot install command leaves behind: "install requested", its target too.
    void storeStaleInstallRequest(const std::string& id)
    {
        session() << tolvan::product_management::ProductSettings(tolvan::fundamentals::GameReleaseKey(ProductId(id)));
        session() << ProductState(ProductId(id), ProductInstallationState::RequestInstall,
                                  ProductOperationState::InstallPending);
        // The id goes into the statement unquoted, so it must be numeric. The SELECT looks up the
        // language's row id by its code, and build 5117 matches the build named by the target
        // below. OR IGNORE lets a row that is already there stand.
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                ", 5117, id FROM Languages WHERE code = 'en-US'");
        session() << tolvan::product_management::ProductModificationTarget(
            tolvan::product_management::ProductBuildIdentification(
                ProductId(id), 5117ULL, {}, tolvan::fundamentals::language::Language("en-US"),
                tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
            (m_folder.path() / "Games" / id).string());
        reopenDatabase();
    }

    // True only while both the state and the target are stored; one missing row is enough for
    // false.
    bool storedStale(const std::string& id)
    {
        reopenDatabase();
        return tolvan::sql_fundamentals::hasEntry(session(), ProductState(ProductId(id))) &&
               tolvan::sql_fundamentals::hasEntry(session(),
                                                  tolvan::product_management::ProductModificationTarget(ProductId(id)));
    }

    // Sorted, so that comparisons do not depend on the order in which the checks came in.
    std::vector<core_test::SingleCheckRecorder::Check> startChecks() const
    {
        auto checks = m_checks.all();
        std::sort(checks.begin(), checks.end());
        return checks;
    }

private:
    bool m_signedIn = false;
    core_test::SingleCheckRecorder m_checks;
};

TEST_F(InstallationScreenTest, ASecondRequestWaitsForTheFirstUntilTheSignInPopUpCloses)
{
    startSignedIn();
    const tolvan::service_library::LogCapture capture;
    proxy->handleInstallationScreenRequest(ProductId("1"), LoginTypes::Login);
    ASSERT_TRUE(core().hasInstallationScreenHandler());
    // The first request still has its handler here, so this one is dropped with a log line and is
    // not queued: product 2 has to be requested again later.
    proxy->handleInstallationScreenRequest(ProductId("2"), LoginTypes::Login);
    EXPECT_EQ(capture.count("There is already an installation screen request in progress for product '1'. Omitting "
                            "the request for product '2'."),
              1u);
    EXPECT_EQ(capture.count("Installation screen request initiated for productId 2."), 0u);

    // Closing the pop-up removes the handler, which is what frees the way for another request.
    proxy->handleLoginPopupClosed();
    EXPECT_FALSE(core().hasInstallationScreenHandler());
    proxy->handleInstallationScreenRequest(ProductId("2"), LoginTypes::Login);
    // The capture counts from its creation. The count was 0 after the dropped request, so this 1
    // belongs to the repeated one. The views come to 3 because the dropped request opened one too:
    // products 1, 2 and 2 again.
    EXPECT_EQ(capture.count("Installation screen request initiated for productId 2."), 1u);
    // Every request opened its game's view first.
    ASSERT_TRUE(
        pump([this] { return recorder.all<tolvan::frontend_communication::ShowGameViewAction>().size() == 3; }));
}

TEST_F(InstallationScreenTest, AStaleCommandLineRequestIsClearedUnlessItsProductIsLockedElsewhere)
{
    // Both requests must be stored before the start, since the start reads them and asks for the
    // checks compared at the end.
    storeStaleInstallRequest("5");
    storeStaleInstallRequest("6");
    startSignedIn();
    const tolvan::service_library::LogCapture capture;
    {
        // The inner block holds the lock just for the request for product 6; it is gone before
        // product 5 is requested.
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("6"), "another job");
        proxy->handleInstallationScreenRequest(ProductId("6"), LoginTypes::Login);
    }
    EXPECT_EQ(capture.count("The stale installation request of product '6' was not cleared"), 1u);
    EXPECT_TRUE(storedStale("6"));
    // The refused request leaves no handler behind. Otherwise the request for product 5 below
    // would be omitted as a second one.
    EXPECT_FALSE(core().hasInstallationScreenHandler());
    // The view still opens.
    ASSERT_TRUE(
        pump([this] { return recorder.all<tolvan::frontend_communication::ShowGameViewAction>().size() == 1; }));
    EXPECT_EQ(recorder.all<tolvan::frontend_communication::ShowGameViewAction>().front()->key().str(), "qov_6");

    proxy->handleInstallationScreenRequest(ProductId("5"), LoginTypes::Login);
    EXPECT_FALSE(storedStale("5"));
    EXPECT_EQ(capture.count("Installation screen request initiated for productId 5."), 1u);
    // The start asked for both stored requests to be checked, as it does for any command-line install.
    ASSERT_TRUE(pump([this] { return startChecks().size() >= 2; }));
    using Check = core_test::SingleCheckRecorder::Check;
    // The pump stops at two or more checks, while this comparison demands exactly two, so an extra
    // check recorded by then fails the test.
    EXPECT_EQ(startChecks(),
              (std::vector<Check>{{"job state requesting installation", "5", UpdateCheckMode::ForceUpdate},
                                  {"job state requesting installation", "6", UpdateCheckMode::ForceUpdate}}));
}

// A free game's install from the store goes the way of the installation screen: its view opens
// and its screen request starts.
TEST_F(InstallationScreenTest, AFreeToPlayInstallOpensTheInstallationScreen)
{
    startSignedIn();
    const tolvan::service_library::LogCapture capture;
    // Enters through the core's action visitor instead of the proxy's request method. The sign-in
    // above matters here as well, as it lets the request start at once.
    core().visit(tolvan::communication::InstallFreeToPlayAction(
        tolvan::fundamentals::GameReleaseKey(tolvan::fundamentals::ProductId("77"))));
    ASSERT_TRUE(
        pump([this] { return recorder.all<tolvan::frontend_communication::ShowGameViewAction>().size() == 1; }));
    EXPECT_EQ(recorder.all<tolvan::frontend_communication::ShowGameViewAction>().front()->key().str(), "qov_77");
    EXPECT_EQ(capture.count("Installation screen request initiated for productId 77."), 1u);
}

// Calls the core directly, without a sign-in or a page load. The pump waits for all three actions
// together, so their order of arrival is left open.
TEST_F(InstallationScreenTest, TheScreenAndTheFormsReachThePagesAsActions)
{
    startProxy();
    core().showLoginForm(tolvan::fundamentals::nullOpt);
    core().showRegisterForm(ProductId("4"));
    core().showInstallationScreen(ProductId("4"));
    ASSERT_TRUE(pump([this] {
        return !recorder.all<tolvan::communication::ShowLoginFormAction>().empty() &&
               !recorder.all<tolvan::communication::ShowRegisterFormAction>().empty() &&
               !recorder.all<tolvan::communication::ShowInstallationScreenAction>().empty();
    }));
    // The login form was asked for without a product, so its action must carry no key.
    EXPECT_FALSE(recorder.all<tolvan::communication::ShowLoginFormAction>().front()->gameReleaseKey());
    // The fallback to a default key turns a missing key into a failed comparison instead of a read
    // from an empty optional.
    EXPECT_EQ(recorder.all<tolvan::communication::ShowRegisterFormAction>().front()->gameReleaseKey().valueOr({}).str(),
              "qov_4");
    EXPECT_EQ(recorder.all<tolvan::communication::ShowInstallationScreenAction>().front()->key().str(), "qov_4");
}

}  // namespace
}  // namespace TolvanClient
