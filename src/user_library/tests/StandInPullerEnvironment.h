#pragma once

#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/PullerEnvironmentFakes.h"

namespace tolvan::user_library::environment_test {

// A real puller environment whose requests reach the backend stand-in as the routes' user, signed
// in, with the real piece synthesizer; online state and store locale are what the test sets.
struct StandInPullerEnvironment {
    test_support::SignedInStandInClient client{test_support::BackendRoutes::userId};
    FakePullerEnvironmentServices<> services{test_support::BackendRoutes::userId, client.sender()};
    FakeOnlineState& onlineState = services.onlineState;
    internals::PullerEnvironment& environment = services.environment;
};

}  // namespace tolvan::user_library::environment_test
