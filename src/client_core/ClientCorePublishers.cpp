/*
 * Turns each publish call into a closure and pushes it to the shared monitor registry. One
 * template does this for all publishers here: it picks the monitors by interface at delivery time
 * and passes on the closure that calls the right handler. The closures own copies of their
 * arguments, as delivery can come after the publishing method has returned. The constructor and
 * destructor of the combined proxy base are defined here as well.
 */
#include "client_core/ClientCorePublishers.h"

#include "client_core/ClientCoreProxyPublishers.h"

#include "authentication/SignInResult.h"
#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "connectivity/ApiStatus.h"
#include "ui/ClientPageMonitor.h"
#include "ui/ClientUiNotification.h"
#include "ui/InstallationDataMonitor.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductDetailsMonitor.h"
#include "ui/SleepEventsToFrontendMonitor.h"
#include "ui/UiNotificationMonitor.h"
#include "ui/UserResourceDataMonitor.h"
#include "website_data/AbstractUserDataMonitor.h"
#include "website_data/UserData.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

#include <typeinfo>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::communication::AbstractMonitor;

// Queues `call` for every monitor that implements Monitor; `Publisher` names the call in the log.
template <typename Publisher, typename Monitor, typename Call>
void publishToMonitors(Call call)
{
    tolvan::communication::ClientMonitorRegistry::Instance().push(
        [call = std::move(call)](AbstractMonitor* monitor) {
            // The cast decides who hears the call: a monitor without the interface gives null and
            // is skipped silently. A monitor may implement several interfaces and then receives
            // the calls of each. The closure runs once per matching monitor, so it must not use up
            // what it captured.
            if (auto* target = dynamic_cast<Monitor*>(monitor)) {
                call(*target);
            }
        },
        typeid(Publisher));
}

}  // namespace

void UserDataPublisher::publishSignInEvent(const tolvan::authentication::SignInResult& result)
{
    // Captures the whole result by value. A reference would dangle once the caller's result is
    // gone, while the call still waits in the queue.
    publishToMonitors<UserDataPublisher, tolvan::website_data::AbstractUserDataMonitor>(
        [result](tolvan::website_data::AbstractUserDataMonitor& monitor) { monitor.handleSignIn(result); });
}

void UserDataPublisher::publishAuthLostEvent()
{
    publishToMonitors<UserDataPublisher, tolvan::website_data::AbstractUserDataMonitor>(
        [](tolvan::website_data::AbstractUserDataMonitor& monitor) { monitor.handleAuthLost(); });
}

void UserDataPublisher::publishSignInFailedEvent()
{
    publishToMonitors<UserDataPublisher, tolvan::website_data::AbstractUserDataMonitor>(
        [](tolvan::website_data::AbstractUserDataMonitor& monitor) { monitor.handleSignInFailed(); });
}

void ClientPagePublisher::publishClientPageInitialize(
    const std::deque<tolvan::website_data_legacy::ProductDetails>& details,
    const tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>& launcherMode,
    tolvan::connectivity::ApiStatus apiStatus, const tolvan::fundamentals::Optional<std::string>& startArgument)
{
    // All four values travel in one call, so a page gets its products, launcher mode, API status
    // and start argument together and never sees half of them. The product list is copied in full
    // for each publish.
    publishToMonitors<ClientPagePublisher, tolvan::ui::ClientPageMonitor>(
        [details, launcherMode, apiStatus, startArgument](tolvan::ui::ClientPageMonitor& monitor) {
            monitor.handleClientPageInitialize(details, launcherMode, apiStatus, startArgument);
        });
}

void InstallationDataPublisher::publishInstallationDataFetched(const tolvan::website_data::InstallationData& data)
{
    publishToMonitors<InstallationDataPublisher, tolvan::ui::InstallationDataMonitor>(
        [data](tolvan::ui::InstallationDataMonitor& monitor) { monitor.handleInstallationDataAvailable(data); });
}

void ProductDetailsPublisher::publishProductDetailsAvailable(const tolvan::website_data_legacy::ProductDetails& details,
                                                             bool flag)
{
    publishToMonitors<ProductDetailsPublisher, tolvan::ui::ProductDetailsMonitor>(
        [details, flag](tolvan::ui::ProductDetailsMonitor& monitor) {
            monitor.handleProductDetailsAvailable(details, flag);
        });
}

void UserResourceDataPublisher::publishResourceUserDataDownloaded(const tolvan::website_data::UserData& userData)
{
    publishToMonitors<UserResourceDataPublisher, tolvan::ui::UserResourceDataMonitor>(
        [userData](tolvan::ui::UserResourceDataMonitor& monitor) {
            monitor.handleResourceUserDataDownloaded(userData);
        });
}

void UINotificationPublisher::publishUiNotification(std::unique_ptr<tolvan::ui::ClientUiNotification> notification)
{
    // Takes over the notification and shares it, because a unique pointer could be given to one
    // monitor only and would make the closure impossible to copy. The object lives until the
    // queued call and the last monitor holding it let go. An empty pointer is queued too and
    // reaches the monitors as null.
    std::shared_ptr<tolvan::ui::ClientUiNotification> shared(std::move(notification));
    publishToMonitors<UINotificationPublisher, tolvan::ui::UiNotificationMonitor>(
        [shared](tolvan::ui::UiNotificationMonitor& monitor) { monitor.handleUiNotification(shared); });
}

void SleepEventsToFrontendPublisher::publishSleep()
{
    publishToMonitors<SleepEventsToFrontendPublisher, tolvan::ui::SleepEventsToFrontendMonitor>(
        [](tolvan::ui::SleepEventsToFrontendMonitor& monitor) { monitor.handleSleep(); });
}

void SleepEventsToFrontendPublisher::publishWake()
{
    publishToMonitors<SleepEventsToFrontendPublisher, tolvan::ui::SleepEventsToFrontendMonitor>(
        [](tolvan::ui::SleepEventsToFrontendMonitor& monitor) { monitor.handleWake(); });
}

ClientCoreProxyPublishers::ClientCoreProxyPublishers() = default;

// Defined out of line, so the destruction of all the publisher bases is compiled here and not in
// each file that includes the header.
ClientCoreProxyPublishers::~ClientCoreProxyPublishers() = default;

}  // namespace TolvanClient
