#pragma once

#include "product_management/ProductOperationResult.h"
#include "ui/ClientUiNotification.h"

#include <memory>
#include <string>

namespace tolvan::ui {

// The notifications shown inside the pages, each a message key with its arguments.
class ClientNotificationsFactory {
public:
    // The notice of an extras download that did not succeed; none for a success, a shut-down or a
    // download the user stopped, and none (logged) for a code it does not know.
    static std::unique_ptr<ClientUiNotification>
    CreateExtraNotification(const std::string& gameName, const std::string& extraName,
                            product_management::ProductOperationResult result);
    // A page failed to load.
    static std::unique_ptr<ClientUiNotification> CreateLoadPageError();
};

}  // namespace tolvan::ui
