#include "ui/ClientNotificationsFactory.h"

#include "fundamentals/EnumTraits.h"
#include "service_library/Logger.h"

#include <map>

namespace tolvan::ui {

std::unique_ptr<ClientUiNotification>
ClientNotificationsFactory::CreateExtraNotification(const std::string& gameName, const std::string& extraName,
                                                    product_management::ProductOperationResult result)
{
    using Result = product_management::ProductOperationResult;
    if (result == Result::Success || result == Result::ClientShutdown || result == Result::AbortOnUserRequest) {
        return nullptr;
    }
    if (!fundamentals::enum_traits::isEnumerator(result)) {
        service_library::Logger::Error("An invalid install result code, {}, is supplied.", static_cast<int>(result));
        return nullptr;
    }
    const std::map<std::string, std::string> arguments{{"extraName", extraName}, {"gameName", gameName}};
    const std::string key =
        result == Result::FailOutOfDiskSpace ? "extrasDownloadFailedOutOfDiskSpace" : "extrasDownloadFailed";
    return std::make_unique<ClientUiNotification>(key, arguments);
}

std::unique_ptr<ClientUiNotification> ClientNotificationsFactory::CreateLoadPageError()
{
    return std::make_unique<ClientUiNotification>("loadPageError");
}

}  // namespace tolvan::ui
