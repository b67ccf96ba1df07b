#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/SupportedPlatform.h"

#include <map>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms {

// Keeps the backend's copy of the user's contacts on other platforms in step with what the
// plug-ins report: uploads each platform's friend list with presence unless it equals the list
// last uploaded, updates single users' details one by one and removes the users a plug-in reports
// removed. Every request is one operation of the executor; the handlers and the consumers run on
// the main thread, where the map of what was sent lives, so it takes no lock. Nothing is kept
// across a restart.
class UserManager : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    UserManager(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor);
    ~UserManager() override;
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const ExternalFriendsAndPresenceRetrievedAction& action) override;
    void visit(const ExternalUsersDetailsRetrievedAction& action) override;
    void visit(const ExternalUserRemovedAction& action) override;

    // Forgets the first entry of that user in the list last uploaded for its platform.
    void updateSentOnSingleUserRemoved(const external_platforms_fundamentals::ExternalUserId& userId);

private:
    // Whether a user is signed in; logs the refusal otherwise.
    bool isSignedIn() const;
    // Whether the list holds the same entries as the one last uploaded for the platform, in any order.
    bool equalsSent(const fundamentals::SupportedPlatform& platform,
                    const std::vector<external_platforms_fundamentals::UserInfo>& infos) const;

    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    std::map<fundamentals::SupportedPlatform, std::vector<external_platforms_fundamentals::UserInfo>> m_sentUsers;
};

}  // namespace tolvan::external_platforms
