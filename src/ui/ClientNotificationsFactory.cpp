/*
 * Builds in-page notifications by pairing a notification type with a localized message, both
 * either fixed by the method or picked from a result code. The methods here share one file-local
 * helper for the construction. The two that take a result may return an empty pointer instead, so
 * their callers have to check before using it. No state is kept between calls, so their order does
 * not matter, and the caller owns what it gets.
 */
#include "ui/ClientNotificationsFactory.h"

#include "localization/LocalizedMessage.h"
#include "localization/MessageKeys.h"
#include "service_library/Logger.h"
#include "ui/internals/UiNotifications.h"

#include <utility>

namespace tolvan::ui {

namespace keys = localization::notifications;
using internals::SimpleUiNotification;
using internals::UiNotificationTypes;
using localization::LocalizedMessage;

namespace {

std::unique_ptr<ClientUiNotification> simpleUiNotification(UiNotificationTypes type, LocalizedMessage message)
{
    // The result is handed out as a pointer to the base class, so its deletion relies on the
    // virtual destructor of ClientUiNotification.
    return std::make_unique<SimpleUiNotification>(type, std::move(message));
}

}  // namespace

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateLoadPageError()
{
    return simpleUiNotification(UiNotificationTypes::LoadPageError, LocalizedMessage(keys::LoadPageError));
}

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateSignInFailed()
{
    return simpleUiNotification(UiNotificationTypes::SignInFailed, LocalizedMessage(keys::SignInFailed));
}

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateImportFolderFailedNotification()
{
    return simpleUiNotification(UiNotificationTypes::ImportFolderFailed, LocalizedMessage(keys::ImportFolderFailed));
}

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateImportFolderSuccessNotification()
{
    return simpleUiNotification(UiNotificationTypes::ImportFolderSuccess, LocalizedMessage(keys::ImportFolderSuccess));
}

std::unique_ptr<ClientUiNotification>
ClientNotificationsFactory::CreateProductUninstallAlreadyPending(const std::string& gameTitle)
{
    return simpleUiNotification(
        UiNotificationTypes::UninstallAlreadyPending,
        LocalizedMessage(keys::CannotUninstallAnotherUninstallPending).withArgument("gameTitle", gameTitle));
}

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateExternalProductInstallationNotification(
    const std::string& gameTitle, const std::string& path, offline_products::AddOfflineProductResult result)
{
    using Result = offline_products::AddOfflineProductResult;
    // Fixes the type once, so the cases below differ only in message key and argument.
    const auto notification = [](LocalizedMessage message) {
        return simpleUiNotification(UiNotificationTypes::ExternalProductInstallation, std::move(message));
    };
    switch (result) {
    case Result::OK:
        return notification(LocalizedMessage(keys::GameAddedExternally).withArgument("gameTitle", gameTitle));
    case Result::ProductAlreadyAdded:
        return notification(LocalizedMessage(keys::GameCannotBeAddedExternally).withArgument("gameTitle", gameTitle));
    case Result::UnknownError:
        return notification(LocalizedMessage(keys::GameAddingExternallyError).withArgument("path", path));
    // Known outcomes that show nothing; they return here so that they do not reach the Fatal line.
    // With no default label, a compiler can warn when a new enumerator is left out.
    case Result::NoProductAtPath:
    case Result::OverwriteOldProduct:
    case Result::ProductBusy:
        return nullptr;
    }
    // Reached only by a value that matches no case, such as an integer cast to the enumeration.
    service_library::Logger::Fatal("An invalid external installation result code, {}, is supplied.",
                                   static_cast<int>(result));
    return nullptr;
}

std::unique_ptr<ClientUiNotification>
ClientNotificationsFactory::CreateExtraNotification(const std::string& gameName, const std::string& extraName,
                                                    product_management::ProductOperationResult result)
{
    using Result = product_management::ProductOperationResult;
    // Stays null unless a failure below picks a message. It points at a key that outlives the
    // call, so no string is copied.
    const std::string* key = nullptr;
    switch (result) {
    case Result::Success:
    case Result::ClientShutdown:
    case Result::AbortOnUserRequest:
        return nullptr;
    case Result::FailDiskAccessProblem:
        key = &keys::ExtraFailedDiskAccess;
        break;
    case Result::FailOutOfDiskSpace:
        key = &keys::ExtraFailedDiskSpace;
        break;
    case Result::FailConnectionProblem:
        key = &keys::ExtraFailedConnectionProblem;
        break;
    case Result::FailNotAuthorized:
        key = &keys::ExtraFailedNotAuthorized;
        break;
    case Result::ServerProblem:
        key = &keys::ExtraFailedServerProblem;
        break;
    case Result::FailProductNotFound:
        key = &keys::ExtraFailedProductNotFound;
        break;
    // Leaves the key null, so a result added to the enumeration later ends in the Fatal line until
    // it gets a case.
    default:
        break;
    }
    if (key == nullptr) {
        service_library::Logger::Fatal("An invalid install result code, {}, is supplied.", static_cast<int>(result));
        return nullptr;
    }
    // The failures share one type and differ by message key: FailOutOfDiskSpace arrives here with
    // ExtraFailedDiskSpace, still as ExtraDownloadFailed.
    return simpleUiNotification(
        UiNotificationTypes::ExtraDownloadFailed,
        LocalizedMessage(*key).withArgument("extraName", extraName).withArgument("gameName", gameName));
}

}  // namespace tolvan::ui
