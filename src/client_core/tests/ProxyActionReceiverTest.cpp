/*
 * Publishes page actions on the action bus and runs the main loop's steps until each one's effect
 * shows up in the log, in the recorded outgoing actions or in the core's state. Each test prepares
 * the proxy, then passes a list of cases to `publishEach`, which works through them in order on
 * the same proxy. The sign-in state sits in a process-wide monitor, so each test that signs in
 * also has to sign out again.
 */
#include "authentication/OnlineStateMonitor.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"

#include "ProxyTestSupport.h"
#include "fundamentals/ScopeExecutor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using proxy_test::ProxyFixture;
using tolvan::communication::Action;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;

// The game actions a page publishes go through the real action bus: the monitor step of the main
// loop hands them to the proxy's action receiver, whose signals start the work.
class ProxyActionReceiverTest : public ProxyFixture {
protected:
    // This body runs before the base fixture is destroyed, so the sign-out happens while the
    // fixture's members still exist. The flag limits it to tests that went through
    // `startSignedIn`.
    ~ProxyActionReceiverTest() override
    {
        if (m_signedIn) {
            tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost();
        }
    }

    struct Case {
        std::string name;
        std::function<void()> before;
        // A factory, because the action is handed over by `unique_ptr` and should be created only
        // after `before` has run.
        std::function<std::unique_ptr<Action>()> action;
        // Polled by `pump`, so it may be called many times and must only observe, never change
        // anything.
        std::function<bool()> reached;
    };

    // Each case's action is published, and the main loop's steps run until its effect is seen.
    void publishEach(const std::vector<Case>& cases)
    {
        tolvan::communication::ActionPublisher publisher;
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            // A case written with `{}` holds an empty function, and calling that would throw
            // `std::bad_function_call`.
            if (testCase.before) {
                testCase.before();
            }
            publisher.publishAction(testCase.action());
            // An expectation and not an assertion: a case whose effect never appears is reported
            // and the following cases still run.
            EXPECT_TRUE(pump(testCase.reached));
        }
    }

    // The page has loaded and the user is signed in: an installation screen request starts at once.
    void startSignedIn()
    {
        startProxy();
        proxy->handleTopFrameLoadedEvent();
        tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
        m_signedIn = true;
    }

    tolvan::cloud_storage::CloudSavesSynchronizerFacade& cloudSaves() { return core().cloudSavesSynchronizer(); }

    // Keeps the order of the recorder, so the last element is the latest progress sent for that
    // key.
    std::vector<std::uint32_t> cloudSyncUpdatesOf(const std::string& key) const
    {
        std::vector<std::uint32_t> progress;
        for (const auto* update : recorder.all<tolvan::communication::SendCloudSyncUpdateAction>()) {
            if (update->key().str() == key) {
                progress.push_back(update->progress());
            }
        }
        return progress;
    }

    // Counts only requests marked as retries, so a sync of the same product started for another
    // reason does not satisfy the test.
    std::size_t retriesOf(const std::string& id) const
    {
        std::size_t count = 0;
        for (const auto& request : proxy->core()->cloudSavesSynchronizer().requests()) {
            count += request.retry && request.productId == ProductId(id) ? 1 : 0;
        }
        return count;
    }

private:
    bool m_signedIn = false;
};

TEST_F(ProxyActionReceiverTest, InstallationAndUninstallActionsReachTheirOperationsThroughTheActionBus)
{
    startSignedIn();
    const tolvan::service_library::LogCapture capture;
    publishEach({
        {"the installation flow opens the installation screen",
         {},
         [] {
             return std::make_unique<tolvan::communication::QovStartInstallationFlowAction>(GameReleaseKey("qov_4"));
         },
         [this, &capture] {
             // Exactly one screen and one log line are required, so an action delivered twice
             // fails as well.
             const auto screens = recorder.all<tolvan::communication::ShowInstallationScreenAction>();
             return screens.size() == 1 && screens.front()->key().str() == "qov_4" &&
                    capture.count("Showing InstallationScreen for productId 4") == 1;
         }},
        {"an uninstall is scheduled as the user's own, with the saves flag",
         {},
         [] { return std::make_unique<tolvan::communication::QovUninstallGameAction>(GameReleaseKey("qov_8"), true); },
         [&capture] {
             // The `true` given to the action has to come out as removeSaves, while
             // launchedExternally must stay false for a request made on the page.
             return capture.count("(8) uninstallation; launchedExternally: false, removeSaves: true.") == 1 &&
                    capture.count("(8) was scheduled for uninstallation.") == 1;
         }},
        {"a closed sign-in pop-up ends the installation screen request",
         [this] {
             proxy->handleInstallationScreenRequest(ProductId("1"), tolvan::frontend_communication::LoginTypes::Login);
             // Shows that a handler exists before the action is published; otherwise its absence
             // afterwards would prove nothing. A failure here leaves only this lambda, not the
             // test.
             ASSERT_TRUE(core().hasInstallationScreenHandler());
         },
         [] { return std::make_unique<tolvan::communication::QovLoginPopupClosedAction>(); },
         [this] { return !core().hasInstallationScreenHandler(); }},
    });
}

TEST_F(ProxyActionReceiverTest, CloudSaveActionsReachTheSynchroniserThroughTheActionBus)
{
    auto& preferences = tolvan::preferences::Preferences::Instance();
    // Remembered because the preferences object is shared by the process; the value is put back at
    // the end.
    const bool cloudSavesFeature = preferences.featureCloudSaves();
    preferences.setFeatureCloudSaves(true);
    // Product 5 is stored as installed and product 9 is not, which is what separates the two retry
    // cases. The data is in place before the proxy starts.
    core_test::storeInstalledProduct(session(), "5", (m_folder.path() / "Games" / "5").string());
    core_test::storeCloudSaves(session(), "5", m_folder.path() / "saves");
    reopenDatabase();
    useCommServiceStandIn();
    startProxy();
    // The synchroniser asks the service for a signed-in user only; the test connects the link.
    tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    // Signs out on any way out of the test, including the early return of the assertion below.
    // `startSignedIn` is not used here, so the fixture's destructor does not sign out a second
    // time.
    const tolvan::fundamentals::ScopeExecutor signOut(
        "sign out", [] { tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost(); });
    link().start("", "", "");
    ASSERT_TRUE(pump([this] { return link().isConnected(); }));
    const tolvan::service_library::LogCapture capture;
    publishEach({
        {"a cloud-save abort reaches the synchroniser, which has nothing running",
         {},
         [] { return std::make_unique<tolvan::communication::QovCloudSyncAbortAction>(GameReleaseKey("qov_5")); },
         [&capture] {
             return capture.count("Trying to abort cloud sync for product '5' but no sync is in progress.") == 1;
         }},
        {"a cloud-save retry runs again and its progress reaches the page",
         {},
         [] { return std::make_unique<tolvan::communication::QovRetryCloudSyncAction>(GameReleaseKey("qov_5")); },
         [this] {
             const auto updates = cloudSyncUpdatesOf("qov_5");
             // One retry request, a last progress of 100 and a finish action together show that
             // the sync ran to its end, not merely that it was accepted.
             return retriesOf("5") == 1 && !updates.empty() && updates.back() == 100 &&
                    !recorder.all<tolvan::communication::SendCloudSyncFinishAction>().empty();
         }},
        {"a cloud-save retry of a game not installed runs nothing",
         {},
         [] { return std::make_unique<tolvan::communication::QovRetryCloudSyncAction>(GameReleaseKey("qov_9")); },
         [&capture] {
             return capture.count("Cannot retry CloudSync for product '9', because it is not installed.") == 1;
         }},
    });
    preferences.setFeatureCloudSaves(cloudSavesFeature);
    // Checked after the last case has seen its refusal in the log, so the action was already
    // handled and a zero means that nothing was started.
    EXPECT_EQ(retriesOf("9"), 0u);
    EXPECT_TRUE(cloudSyncUpdatesOf("qov_9").empty());
}

}  // namespace
}  // namespace TolvanClient
