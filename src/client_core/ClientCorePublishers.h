#pragma once

#include "fundamentals/Optional.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace tolvan::authentication {
struct SignInResult;
}

namespace tolvan::connectivity {
enum class ApiStatus : std::int32_t;
}

namespace tolvan::ui {
class ClientUiNotification;
struct LauncherModeProduct;
}  // namespace tolvan::ui

namespace tolvan::website_data {
class InstallationData;
struct UserData;
}  // namespace tolvan::website_data

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

// The page-facing publishers of the client-core proxy. Each publish copies its arguments into one
// call queued in the process-wide monitor registry and returns at once; the registry delivers the
// call on the main thread to every monitor of the matching interface. Main thread only, as the
// registry is. They keep no state.
namespace TolvanClient {

class UserDataPublisher {
public:
    void publishSignInEvent(const tolvan::authentication::SignInResult& result);
    void publishAuthLostEvent();
    void publishSignInFailedEvent();
};

class ClientPagePublisher {
public:
    void
    publishClientPageInitialize(const std::deque<tolvan::website_data_legacy::ProductDetails>& details,
                                const tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>& launcherMode,
                                tolvan::connectivity::ApiStatus apiStatus,
                                const tolvan::fundamentals::Optional<std::string>& startArgument);
};

class InstallationDataPublisher {
public:
    void publishInstallationDataFetched(const tolvan::website_data::InstallationData& data);
};

class ProductDetailsPublisher {
public:
    void publishProductDetailsAvailable(const tolvan::website_data_legacy::ProductDetails& details, bool flag);
};

class UserResourceDataPublisher {
public:
    void publishResourceUserDataDownloaded(const tolvan::website_data::UserData& userData);
};

class UINotificationPublisher {
public:
    // Every notification monitor receives the same shared notification.
    void publishUiNotification(std::unique_ptr<tolvan::ui::ClientUiNotification> notification);
};

class SleepEventsToFrontendPublisher {
public:
    void publishSleep();
    void publishWake();
};

}  // namespace TolvanClient
