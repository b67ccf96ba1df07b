#pragma once

#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"

namespace tolvan::user_library::environment_test {

// The puller environment of AvailableOperationsTestEnvironment whose requests reach the backend
// stand-in, signed in as the user of BackendRoutes.
class StandInAvailableOperationsEnvironment : public AvailableOperationsTestEnvironment {
public:
    http::AuthenticatedRequestSender& sender() override { return client.sender(); }
    UserIdProvider userIdProvider() override
    {
        return [] { return test_support::BackendRoutes::userId; };
    }

    test_support::StandInClient client{test_support::BackendRoutes::userId};
};

}  // namespace tolvan::user_library::environment_test
