#include "authentication/tests/SignInTestSupport.h"

#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/InternetConnectivityMonitor.h"
#include "communication/Actions.h"
#include "connectivity/ApiStatusCheck.h"
#include "connectivity/InternetConnectivityChecker.h"
#include "test_support/ManualClock.h"

namespace tolvan::connectivity {
namespace {

using namespace std::chrono_literals;
using authentication::OnlineState;
using authentication::OnlineStateMonitor;
using authentication::testing_support::SignInBackend;
using test_support::AuthServiceStandIn;

// Keeps the connectivity and online-state actions delivered on the bus.
class ConnectivityActionRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // execute() calls back the visit() overload for the concrete action. The using declaration
    // below keeps the inherited overloads visible, which the two overrides would otherwise hide.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::InternetConnectivityChangedAction& action) override
    {
        connectivity.emplace_back(action.isConnected(), action.sinceLastOnline());
    }
    void visit(const communication::QovOnlineStateChangedAction& action) override
    {
        states.push_back(action.newState());
    }

    // Each pair holds the connected flag and the time since the last online state, in
    // milliseconds.
    std::vector<std::pair<bool, std::int64_t>> connectivity;
    std::vector<OnlineState> states;
};

void connectivityDeliver()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

// The expected value is that of resolveHttpApiStatus(); for checkApiStatus() the test derives it,
// with empty becoming Offline.
struct ApiStatusCase {
    AuthServiceStandIn::StatusMode mode;
    fundamentals::Optional<ApiStatus> resolved;
};

class ApiStatusDocumentTest : public testing::TestWithParam<ApiStatusCase> {};

TEST_P(ApiStatusDocumentTest, StatusComesFromTheExactText)
{
    SignInBackend& backend = SignInBackend::instance();
    backend.reset();
    backend.service.setStatusMode(GetParam().mode);
    auto manager = authentication::testing_support::makeSignInManager();
    const auto resolved = resolveHttpApiStatus(*manager, fundamentals::AbortSignal::nonAbortable_,
                                               http::synchronous_request::RetryPolicy::OnlyOnce, 30s);
    EXPECT_EQ(resolved, GetParam().resolved);
    // A 503 backs the path off in the first manager's transport; the second asks afresh.
    auto second = authentication::testing_support::makeSignInManager();
    const ApiStatus checked = checkApiStatus(fundamentals::AbortSignal::nonAbortable_, *second, true, 30s);
    EXPECT_EQ(checked, GetParam().resolved.valueOr(ApiStatus::Offline));
    const auto requests = backend.standIn.requestsTo(AuthServiceStandIn::statusPath);
    // Two calls, two requests: neither function may retry here, not even after a 503. The
    // assertion also guards the index below.
    ASSERT_EQ(requests.size(), 2u);
    // Nobody is signed in: the status request carries no token.
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
}

// The capitalised text is a readable document with the wrong value, hence Offline, whereas the
// unavailable service gives no document and hence an empty result.
INSTANTIATE_TEST_SUITE_P(
    Documents, ApiStatusDocumentTest,
    testing::Values(ApiStatusCase{AuthServiceStandIn::StatusMode::Online, ApiStatus::Online},
                    ApiStatusCase{AuthServiceStandIn::StatusMode::CapitalisedOnline, ApiStatus::Offline},
                    ApiStatusCase{AuthServiceStandIn::StatusMode::Unavailable, fundamentals::nullOpt}));

TEST(ConnectivityCheckerTest, OnlineServiceAndInterfaceMakeTheSignedInUserOnline)
{
    SignInBackend& backend = SignInBackend::instance();
    backend.reset();
    auto manager = authentication::testing_support::makeSignInManager();
    // The given time-out also limits the first status check to a single attempt.
    InternetConnectivityChecker checker(*manager, preferences::Intervals::Normal, std::chrono::seconds(30));
    std::vector<ApiStatus> statuses;
    std::vector<bool> adapters;
    // Without a context object the lambda runs directly in the emitting thread, here the one that
    // calls processData(), so the vectors need no lock.
    QObject::connect(&checker, &InternetConnectivityChecker::apiStatusChecked,
                     [&statuses](const ApiStatus& status) { statuses.push_back(status); });
    QObject::connect(&checker, &InternetConnectivityChecker::networkAdapterAvailabilityChecked,
                     [&adapters](bool available) { adapters.push_back(available); });
    // The timers are not started; both checks run because they are forced.
    checker.forceApiStatusCheck();
    checker.forceNetworkAdapterCheck();
    // The limit is twice the 30 s of the single attempt. If it passes, the assertions below fail
    // on an empty vector instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((statuses.empty() || adapters.empty()) && std::chrono::steady_clock::now() < deadline) {
        checker.processData();
    }
    ASSERT_EQ(statuses, std::vector<ApiStatus>{ApiStatus::Online});
    // The expected value is asked from the same machine, so the test holds with and without a
    // network.
    ASSERT_EQ(adapters, std::vector<bool>{http::checkIfNetworkInterfaceAvailable()});
    checker.shutdown();

    // Created before the monitor starts to report, so that the first action is not missed.
    ConnectivityActionRecorder recorder;
    OnlineStateMonitor& online = OnlineStateMonitor::Instance();
    online.initialize(true);
    ASSERT_EQ(online.state(), OnlineState::AuthorizedOffline);
    test_support::ManualClock<std::chrono::steady_clock> clock;
    backend_apis::InternetConnectivityMonitor monitor(false, ApiStatus::Unknown, clock);
    // An online service alone is not a connection: the interface is still reported as missing, so
    // no action may be sent.
    monitor.setApiStatus(statuses[0]);
    connectivityDeliver();
    EXPECT_TRUE(recorder.connectivity.empty());

    clock.advance(1500ms);
    // The interface as a machine with a default route reports it.
    monitor.setNetworkInterfaceAvailable(true);
    // Two rounds, as the new online state is an action of its own that follows from the
    // connectivity action.
    connectivityDeliver();
    connectivityDeliver();
    ASSERT_EQ(recorder.connectivity.size(), 1u);
    EXPECT_TRUE(recorder.connectivity[0].first);
    // Without an earlier online period the time counts from the start of the monitor, which is the
    // 1500 ms the clock was moved.
    EXPECT_EQ(recorder.connectivity[0].second, 1500);
    EXPECT_EQ(online.state(), OnlineState::Online);
    EXPECT_TRUE(online.isUserLoggedInAndOnline());
    EXPECT_EQ(recorder.states, std::vector<OnlineState>{OnlineState::Online});

    // The 10 s spent online must not count: the second return reports only the 2500 ms after the
    // loss. Both changes wait on the bus and are delivered in order.
    clock.advance(10s);
    monitor.setApiStatus(ApiStatus::Offline);
    clock.advance(2500ms);
    monitor.setApiStatus(ApiStatus::Online);
    connectivityDeliver();
    connectivityDeliver();
    ASSERT_EQ(recorder.connectivity.size(), 3u);
    EXPECT_FALSE(recorder.connectivity[1].first);
    EXPECT_EQ(recorder.connectivity[2].second, 2500);
    EXPECT_EQ(recorder.states,
              (std::vector<OnlineState>{OnlineState::Online, OnlineState::AuthorizedOffline, OnlineState::Online}));

    // Losing the sign-in while the connection stands leads to Anonymous, not to Offline.
    authentication::UserAuthenticationStatePublisher().publishAuthLost();
    connectivityDeliver();
    connectivityDeliver();
    EXPECT_EQ(online.state(), OnlineState::Anonymous);
    EXPECT_FALSE(online.isUserLoggedIn());
    // From here the handlers are called directly, without the bus. Offline is the state with
    // neither a user nor a connection, and a successful sign-in leads from it straight to Online
    // and clears the failure flag.
    online.handleAuthLost();
    online.initialize(false);
    online.handleAuthLost();
    EXPECT_EQ(online.state(), OnlineState::Offline);
    EXPECT_TRUE(online.isOffline());
    online.handleSignInFailure();
    EXPECT_TRUE(online.hasSignInFailed());
    online.handleSignInSuccess();
    EXPECT_FALSE(online.hasSignInFailed());
    EXPECT_EQ(online.state(), OnlineState::Online);
}

}  // namespace
}  // namespace tolvan::connectivity
