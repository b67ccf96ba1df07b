#pragma once

#include "authentication/UserOnlineState.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace tolvan::test_support {

// The communication service's stand-in with its cloud storage, and a link to it for what talks
// to the service. The link is not started; the user counts as signed in until a test says not.
struct CommServiceStandInLink {
    class OnlineState final : public authentication::UserOnlineState {
    public:
        bool isUserLoggedIn() override { return loggedIn; }
        bool isUserLoggedInAndOnline() override { return loggedIn; }
        bool isOffline() override { return false; }
        std::atomic<bool> loggedIn{true};
    };

    LocalServiceStandIn standIn;
    // The tests' saves lie in their temporary folders.
    CloudStorageStandIn storage{standIn, std::filesystem::temp_directory_path()};
    OnlineState online;
    service_message_interchange::CommServiceInterface link{
        std::make_unique<service_message_interchange::CommServiceLauncher>(
            std::make_unique<InProcessCommServiceController>()),
        online, standIn.port()};
};

}  // namespace tolvan::test_support
