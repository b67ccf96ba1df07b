#pragma once

#include "authentication/UserOnlineState.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tolvan::test_support {

// The communication service's stand-in with its cloud storage, and a link to it for what talks
// to the service. The link is not started; the user counts as signed in until a test says not.
struct CommServiceStandInLink {
    class OnlineState final : public authentication::UserOnlineState {
    public:
        bool isUserLoggedIn() override
        {
            std::function<void()> hook;
            {
                const std::lock_guard lock(m_hookMutex);
                hook = m_whenAsked;
            }
            if (hook) {
                hook();
            }
            return loggedIn;
        }
        // Runs at every question whether the user is signed in, on the asking thread, so that a
        // test can act at a moment of a procedure.
        void setWhenAsked(std::function<void()> hook)
        {
            const std::lock_guard lock(m_hookMutex);
            m_whenAsked = std::move(hook);
        }
        bool isUserLoggedInAndOnline() override { return loggedIn; }
        bool isOffline() override { return false; }
        std::atomic<bool> loggedIn{true};

    private:
        std::mutex m_hookMutex;
        std::function<void()> m_whenAsked;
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
