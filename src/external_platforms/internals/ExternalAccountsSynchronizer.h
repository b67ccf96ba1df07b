#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/ExternalAccount.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

#include <Poco/UUID.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms::internals {

// "external_account_disconnect_failed": the backend still listed the platform's account when the
// client gave up waiting for its deletion.
class AccountDisconnectFailed : public problem_reports::ExternalIntegrationsFailedType {
public:
    explicit AccountDisconnectFailed(fundamentals::SupportedPlatform platform);
    ~AccountDisconnectFailed() override;
};

// How the disconnect flow waits: for the pushed confirmation (every 250 ms, 10 s at most), then
// polling the backend (every 5 s, 50 s at most), on the clock given.
struct ExternalAccountsWaits {
    const fundamentals::SimpleClock<std::chrono::steady_clock>* clock = nullptr;
    std::chrono::milliseconds confirmationInterval{250};
    std::chrono::seconds confirmationTimeout{10};
    std::chrono::milliseconds pollingInterval{5000};
    std::chrono::seconds pollingTimeout{50};
};

// Keeps the backend's list of the user's linked accounts of other platforms in step with what the
// plug-ins report, and the main database's copy in step with the backend: links an account after
// a login (telling a conflict with another linked account), uploads the platform user's data,
// friends and name changes, unlinks a platform and waits for the backend to confirm it, and
// re-reads the accounts at sign-in, when online again, when the pages start and when the backend
// pushes a change; without the backend the stored accounts are published.
//
// A monitor of the main bus: visits, consumers and error handlers run on the main thread (where the
// executor is polled), every backend call on an executor's worker. isPlatformDuringDisconnect may
// be asked from any thread. Its operations refer to it: destroying it aborts those not finished.
class ExternalAccountsSynchronizer : public communication::ActionMonitor,
                                     public communication::ActionPublisher,
                                     public communication::ActionVisitor {
public:
    ExternalAccountsSynchronizer(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                                 ExternalAccountsWaits waits = {});
    ~ExternalAccountsSynchronizer() override;
    ExternalAccountsSynchronizer(const ExternalAccountsSynchronizer&) = delete;
    ExternalAccountsSynchronizer& operator=(const ExternalAccountsSynchronizer&) = delete;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const DisconnectPlatformAction& action) override;
    void visit(const DisconnectPlatformAwaitAction& action) override;
    void visit(const ExternalAccountConnectedAction& action) override;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void visit(const ExternalFriendsRetrievedAction& action) override;
    void visit(const ExternalPlatformUserDataRetrievedAction& action) override;
    void visit(const FallbackDisconnectPlatformAction& action) override;
    void visit(const communication::FrontendInitializedAction& action) override;
    void visit(const communication::QovAuthenticationSuccessAction& action) override;
    void visit(const communication::QovOnlineStateChangedAction& action) override;
    void visit(const PlatformLoginLinkAccountAction& action) override;
    void visit(const ExternalUsernameChangedAction& action) override;

    // While the platform's account is being unlinked (confirmed or not); any thread.
    bool isPlatformDuringDisconnect(const fundamentals::SupportedPlatform& platform) const;
    // Re-reads the linked accounts, stores them and publishes them (the stored ones on failure).
    void retrieveAndCachePlatformsConnectionStatus();

private:
    template <typename T>
    void start(std::string name, std::function<T(const fundamentals::AbortSignal&)> producer,
               std::function<void(T&&)> consumer, std::function<void(const std::exception&)> errorHandler);
    void finished(const Poco::UUID& id);
    void publishLinkSuccess(const PlatformLoginLinkAccountAction& action);
    void markDisconnect(const fundamentals::SupportedPlatform& platform, bool confirmed);
    void forgetDisconnect(const fundamentals::SupportedPlatform& platform);
    bool isDisconnectConfirmed(const fundamentals::SupportedPlatform& platform) const;
    void insertMissingConnectionsAndRetrieve();

    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const ExternalAccountsWaits m_waits;
    mutable std::mutex m_disconnectMutex;
    std::unordered_map<fundamentals::SupportedPlatform, bool> m_platformsDuringDisconnect;
    // Main thread only.
    std::unordered_map<fundamentals::SupportedPlatform, std::vector<external_platforms_fundamentals::FriendInfo>>
        m_uploadedFriends;
    std::mutex m_operationsMutex;
    std::set<Poco::UUID> m_operations;
};

}  // namespace tolvan::external_platforms::internals
