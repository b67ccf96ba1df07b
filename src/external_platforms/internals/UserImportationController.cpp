#include "external_platforms/internals/UserImportationController.h"

#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::ExternalUserIds;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::FriendInfos;
using external_platforms_fundamentals::FriendsImporter;
using external_platforms_fundamentals::PlatformFriendsImportErrorReason;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PlatformUsersImportErrorReason;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::UserInfos;
using external_platforms_fundamentals::UsersImporter;
using fundamentals::SupportedPlatform;
using fundamentals::string_algorithms::toString;
using service_library::Logger;

UserImportationController::UserImportationController(communication::ActionPublisherInterface& publisher,
                                                     Platforms& platforms,
                                                     const PluginInformationProvider& pluginInformation)
    : FeatureController("UserImport", publisher, platforms), m_pluginInformation(pluginInformation)
{
}

UserImportationController::~UserImportationController() = default;

template <typename A>
std::shared_ptr<PlatformInterface> UserImportationController::checkedPlatform(const A& action,
                                                                              const std::string& checkText,
                                                                              Feature feature, bool isSilent)
{
    auto platform = platformCheck(action.platform(), checkText);
    if (!platform || !doesPlatformSupportFeature(*platform, feature) ||
        !postponeIfNotAuthenticated(*platform, action, checkText, isSilent)) {
        return nullptr;
    }
    return platform;
}

void UserImportationController::visit(const ImportExternalUserDetailsAction& action)
{
    const auto platform = checkedPlatform(action, "import external user", Feature::ImportUsers, true);
    if (!platform) {
        return;
    }
    Logger::Info("Starting import of user '{}' details.", action.userId());
    try {
        platform->usersImporter().importUserInfos(ExternalUserIds{action.userId()});
    } catch (const std::exception& error) {
        Logger::Error("Error while importing external user for platform '{}'. Error: {}.", platform->name(),
                      error.what());
    }
}

void UserImportationController::visit(const StartPlatformFriendsSyncAction& action)
{
    if (const auto platform = checkedPlatform(action, "sync platform friends", Feature::ImportFriends, true)) {
        importFriends(*platform);
    }
}

void UserImportationController::visit(const StartPlatformImportAction& action)
{
    if (const auto platform =
            checkedPlatform(action, "start platform import friends", Feature::ImportFriends, action.silent())) {
        importFriends(*platform);
    }
}

void UserImportationController::visit(const StartPlatformSyncAction& action)
{
    if (const auto platform = checkedPlatform(action, "sync platform friends", Feature::ImportFriends, true)) {
        importFriends(*platform);
    }
}

void UserImportationController::importFriends(PlatformInterface& platform)
{
    Logger::Info("Starting import of friends for platform '{}'.", platform.name());
    try {
        platform.friendsImporter().importFriends();
    } catch (const std::exception& error) {
        Logger::Error("Error while importing friends for platform '{}'. Error: {}.", platform.name(), error.what());
    }
}

void UserImportationController::connectPlatformToSignals(PlatformInterface& platform)
{
    if (platform.hasFeature(Feature::ImportUsers)) {
        connectUsersImporter(platform);
    }
    if (platform.hasFeature(Feature::ImportFriends)) {
        connectFriendsImporter(platform);
    }
}

void UserImportationController::connectUsersImporter(PlatformInterface& platform)
{
    const SupportedPlatform supported = platform.platform();
    auto& users = platform.usersImporter();
    QObject::connect(
        &users, &UsersImporter::importUserInfosSuccess, this,
        [this, supported](std::uint32_t importId, const UserInfos& infos) {
            Logger::Info("Successfully imported {} users details from platform '{}'. Import ID: {}.", infos.size(),
                         supported, importId);
            publishAction(std::make_unique<ExternalUsersDetailsRetrievedAction>(supported, infos));
        },
        Qt::DirectConnection);
    QObject::connect(
        &users, &UsersImporter::importUserInfosFailure, this,
        [this, supported](std::uint32_t, const ExternalUserIds&, PlatformUsersImportErrorReason reason,
                          const PluginErrorText& internalType, const PluginErrorText& message) {
            Logger::Warning("Failed to import user details from platform '{}', reason: {}", supported,
                            toString(reason));
            if (reason != PlatformUsersImportErrorReason::Network) {
                reportPlatformOperationFailure(m_pluginInformation, supported, "Importing external users - {}",
                                               toString(reason), internalType, message);
            }
            emit userInfoImportError(supported, reason);
        },
        Qt::DirectConnection);
}

void UserImportationController::connectFriendsImporter(PlatformInterface& platform)
{
    const SupportedPlatform supported = platform.platform();
    auto& friends = platform.friendsImporter();
    QObject::connect(
        &friends, &FriendsImporter::importFriendsSuccess, this,
        [this, supported](const FriendInfos& infos) {
            Logger::Info("Successfully imported {} friends from platform '{}'", infos.size(), supported);
            publishAction(std::make_unique<ExternalFriendsRetrievedAction>(supported, infos));
        },
        Qt::DirectConnection);
    QObject::connect(
        &friends, &FriendsImporter::importFriendsFailure, this,
        [this, supported](PlatformFriendsImportErrorReason reason, const PluginErrorText& internalType,
                          const PluginErrorText& message) {
            Logger::Warning("Failed to import friends from platform '{}', reason {}", supported, toString(reason));
            if (reason != PlatformFriendsImportErrorReason::Network) {
                reportPlatformOperationFailure(m_pluginInformation, supported, "Importing external friends - {}",
                                               toString(reason), internalType, message);
            }
            emit friendsImportError(supported, reason);
        },
        Qt::DirectConnection);
    QObject::connect(
        &friends, &FriendsImporter::friendAdded, this,
        [this, supported](const FriendInfo& info) {
            Logger::Info("Added new friend {} from platform '{}'.", info.name, supported);
            publishAction(std::make_unique<ExternalFriendAdditionRetrievedAction>(supported, info));
        },
        Qt::DirectConnection);
    QObject::connect(
        &friends, &FriendsImporter::friendRemoved, this,
        [this, supported](const ExternalUserId& id) {
            Logger::Info("Removed friend ID {} from platform '{}'.", id, supported);
            publishAction(std::make_unique<ExternalUserRemovedAction>(supported, id));
        },
        Qt::DirectConnection);
    QObject::connect(
        &friends, &FriendsImporter::friendInfoUpdated, this,
        [supported](const FriendInfo& info) {
            Logger::Info("Updated friend {} info from platform '{}'.", info.name, supported);
        },
        Qt::DirectConnection);
}

}  // namespace tolvan::external_platforms::internals
