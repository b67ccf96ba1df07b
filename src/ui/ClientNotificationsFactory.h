#pragma once

#include "offline_products/ProductsInstalledExternally.h"
#include "product_management/ProductOperationResult.h"
#include "ui/ClientUiNotification.h"

#include <memory>
#include <string>

namespace tolvan::ui {

// The client's standard notifications inside the pages, each a simple notification with its message
// key; an empty pointer where a result calls for none. Nothing here throws for any value of the two
// result enumerations.
class ClientNotificationsFactory {
public:
    static std::unique_ptr<ClientUiNotification> CreateLoadPageError();
    static std::unique_ptr<ClientUiNotification> CreateSignInFailed();
    static std::unique_ptr<ClientUiNotification> CreateImportFolderFailedNotification();
    static std::unique_ptr<ClientUiNotification> CreateImportFolderSuccessNotification();
    // The main database could not be used at the start and was set aside: where, why, and the
    // sentence the terminal shows too.
    static std::unique_ptr<ClientUiNotification>
    CreateLibrarySetAside(const std::string& path, const std::string& reason, const std::string& text);
    static std::unique_ptr<ClientUiNotification> CreateProductUninstallAlreadyPending(const std::string& gameTitle);
    static std::unique_ptr<ClientUiNotification>
    CreateExternalProductInstallationNotification(const std::string& gameTitle, const std::string& path,
                                                  offline_products::AddOfflineProductResult result);
    // None for a success, a shut-down or a download the user stopped; none and a Fatal line for a
    // result that is no failure of an extras download.
    static std::unique_ptr<ClientUiNotification>
    CreateExtraNotification(const std::string& gameName, const std::string& extraName,
                            product_management::ProductOperationResult result);
};

}  // namespace tolvan::ui
