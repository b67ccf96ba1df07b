#include "external_platforms/UserManager.h"

#include "backend_apis/ExternalUsersApi.h"
#include "communication/Action.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "fundamentals/AbortSignal.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace tolvan::external_platforms {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::UserInfo;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

// A request the client's stop refused or cut is no failure of the backend's.
void logUserManagerFailure(const http::RequestSender& sender, const std::exception& error, const std::string& failed,
                           const std::string& notDone)
{
    http::logFailureUnlessTheStop(sender, error, failed, notDone);
}

}  // namespace

UserManager::UserManager(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor)
    : m_sender(sender), m_executor(executor)
{
}

UserManager::~UserManager() = default;

void UserManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

bool UserManager::isSignedIn() const
{
    if (m_sender.isSignedIn()) {
        return true;
    }
    Logger::Error("external-users request should not be sent before any login action.");
    return false;
}

bool UserManager::equalsSent(const SupportedPlatform& platform, const std::vector<UserInfo>& infos) const
{
    const auto sent = m_sentUsers.find(platform);
    return sent != m_sentUsers.end() && sent->second.size() == infos.size() &&
           std::is_permutation(infos.begin(), infos.end(), sent->second.begin());
}

void UserManager::visit(const ExternalFriendsAndPresenceRetrievedAction& action)
{
    if (!isSignedIn()) {
        return;
    }
    const SupportedPlatform platform = action.platform();
    std::vector<UserInfo> valid;
    valid.reserve(action.infos().size());
    for (const auto& info : action.infos()) {
        if (info.name.empty()) {
            Logger::Warning("Discarding received invalid user info for external id '{}'.", info.id);
            continue;
        }
        valid.push_back(info);
    }
    if (valid.empty()) {
        Logger::Error("Request to set external users will not be sent as none of the received user infos were valid "
                      "for platform {}.",
                      platform);
        return;
    }
    if (equalsSent(platform, valid)) {
        Logger::Notice("Request to set external users will not be sent as users info didn't change for platform {}.",
                       platform);
        return;
    }
    const std::size_t received = action.infos().size();
    m_executor.runProducer(
        fmt::format("Sending external users list for platform {} to backend.", platform),
        [&sender = m_sender, platform, valid = std::move(valid)](const fundamentals::AbortSignal& abort) mutable {
            backend_apis::ExternalUsersApi(abort, sender).setExternalUsers(platform, valid);
            return std::move(valid);
        },
        [this, platform](std::vector<UserInfo>&& uploaded) {
            Logger::Info("Successfully uploaded {} external users from '{}' to backend.", uploaded.size(), platform);
            // The map changes only here, so a failed upload leaves the last successful one to compare with.
            m_sentUsers[platform] = std::move(uploaded);
        },
        [&sender = m_sender, received, platform](const std::exception& error) {
            logUserManagerFailure(
                sender, error,
                fmt::format("Failed to upload {} external users from '{}' to backend", received, platform),
                fmt::format("The {} external users from '{}' are not uploaded", received, platform));
        });
}

void UserManager::visit(const ExternalUsersDetailsRetrievedAction& action)
{
    if (!isSignedIn()) {
        return;
    }
    const SupportedPlatform platform = action.platform();
    m_executor.runProducer(
        fmt::format("Sending external users for platform {} to backend.", platform),
        [&sender = m_sender, infos = action.infos()](const fundamentals::AbortSignal& abort) {
            backend_apis::ExternalUsersApi api(abort, sender);
            // One user's failure keeps none of the others from the backend.
            for (const auto& info : infos) {
                try {
                    api.updateExternalUser(info.id.platform(), info);
                } catch (const std::exception& error) {
                    logUserManagerFailure(sender, error, fmt::format("Failed to update external user {}", info.id),
                                          fmt::format("The external user {} is not updated", info.id));
                }
            }
            return true;
        },
        [platform](bool&&) { Logger::Info("Successfully updated external users for platform {}.", platform); },
        [&sender = m_sender, platform](const std::exception& error) {
            logUserManagerFailure(sender, error, fmt::format("Failed to update users for platform '{}'", platform),
                                  fmt::format("The users of platform '{}' are not updated", platform));
        });
}

void UserManager::visit(const ExternalUserRemovedAction& action)
{
    if (!isSignedIn()) {
        return;
    }
    const ExternalUserId userId = action.userId();
    m_executor.runProducer(
        fmt::format("Removing external user ID {} on backend.", userId),
        [&sender = m_sender, platform = action.platform(), userId](const fundamentals::AbortSignal& abort) {
            backend_apis::ExternalUsersApi(abort, sender).removeExternalUser(platform, userId);
            return true;
        },
        [this, userId](bool&&) {
            Logger::Info("Successfully removed user {}.", userId);
            updateSentOnSingleUserRemoved(userId);
        },
        [&sender = m_sender, userId](const std::exception& error) {
            logUserManagerFailure(sender, error, fmt::format("Failed to remove user info ID {}", userId),
                                  fmt::format("The user info ID {} is not removed", userId));
        });
}

void UserManager::updateSentOnSingleUserRemoved(const ExternalUserId& userId)
{
    const auto sent = m_sentUsers.find(userId.platform());
    if (sent == m_sentUsers.end()) {
        return;
    }
    auto& users = sent->second;
    const auto listed =
        std::find_if(users.begin(), users.end(), [&userId](const UserInfo& user) { return user.id == userId; });
    if (listed != users.end()) {
        users.erase(listed);
    }
}

}  // namespace tolvan::external_platforms
