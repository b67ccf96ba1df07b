#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "desktop_notifications/tests/RecordingNotificationsBackend.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/SingleGameMode.h"
#include "product_management/InstalledProducts.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "test_support/CommServiceStandInLink.h"
#include "test_support/MainDatabaseTest.h"
#include "ui/LauncherModeProduct.h"
#include "ui/UpdateModeProduct.h"

#include "ClientCoreTestSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A client-core proxy over a real core, job queue and main database, started and initialised, with
// every published action recorded.
namespace TolvanClient::proxy_test {

// Keeps a copy of every action published while it exists (main thread).
class ActionRecorder final : public tolvan::communication::ActionMonitor {
public:
    void handleAction(const tolvan::communication::Action& action) override { actions.push_back(action.clone()); }

    template <typename T>
    std::vector<const T*> all() const
    {
        std::vector<const T*> found;
        for (const auto& action : actions) {
            if (const auto* typed = dynamic_cast<const T*>(action.get())) {
                found.push_back(typed);
            }
        }
        return found;
    }

    std::vector<std::unique_ptr<tolvan::communication::Action>> actions;
};

// `ownGameDataQueue`: false over a base that registers the game-data queue itself.
template <typename Base, bool ownGameDataQueue = true>
class ProxyFixtureOn : public Base {
protected:
    ProxyFixtureOn()
    {
        // Tests before may have left their products in the process-wide list.
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        if (ownGameDataQueue) {
            gameData.emplace(tolvan::communication::MessageQueueId::GameDataChanged);
        }
        if (!tolvan::communication::MessageQueuesRegistry::Instance().isRegistered(
                tolvan::communication::MessageQueueId::ImportExternalPlatformsData)) {
            importEvents.emplace(tolvan::communication::MessageQueueId::ImportExternalPlatformsData);
        }
        StorageDBSerializer::Start();
    }
    ~ProxyFixtureOn() override
    {
        if (proxy && proxy->isCoreConstructed()) {
            proxy->handleRequestShutdown();
            EXPECT_TRUE(pump([this] { return !this->proxy->isCoreConstructed(); }));
        }
        proxy.reset();
        StorageDBSerializer::Shutdown();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    // Makes the proxy and its core and waits for the core's initialisation.
    void startProxy(tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct> launcher = {},
                    tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct> update = {},
                    std::function<void(ClientCoreProxyParts&)> adjust = {})
    {
        createProxy(std::move(launcher), std::move(update), std::move(adjust));
        proxy->startClientCore(*http, pauseSignal, queue);
        ASSERT_TRUE(pump([this] { return proxy->isCoreInitialized(); }));
    }

    // Makes the proxy only; it has no core yet.
    void createProxy(tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct> launcher = {},
                     tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct> update = {},
                     std::function<void(ClientCoreProxyParts&)> adjust = {})
    {
        ClientCoreProxyParts parts;
        if (adjust) {
            adjust(parts);
        }
        parts.coreParts.startFatalErrorHandler = false;
        parts.keepCommServiceAlive = [] { return false; };
        parts.executablePath = [] { return std::string("/opt/tolvan/bin/tolvan-client"); };
        parts.desktopNotificationsBackend = [this] { return notices; };
        proxy = std::make_unique<ClientCoreProxy>(
            launcher, update, tolvan::scheduling::SleepController::nonSleepable_,
            tolvan::connectivity::ApiStatus::Online, tolvan::fundamentals::Optional<std::string>(), singleGameMode,
            link(), streamingPlatform, [] { return tolvan::presence::PresenceInformation{}; },
            [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); }, std::move(parts));
    }

    template <typename Done>
    bool pump(Done done)
    {
        return core_test::pumpUntil([this] { proxy->serviceCalls(); }, done);
    }

    ClientCore& core() { return *proxy->core(); }

    // What the desktop notifications of the proxy showed.
    std::shared_ptr<tolvan::desktop_notifications::testing_support::RecordingNotificationsBackend> notices =
        std::make_shared<tolvan::desktop_notifications::testing_support::RecordingNotificationsBackend>();
    // Before the proxy is made: it talks to the stand-in instead of a service that is not there.
    void useCommServiceStandIn() { serviceStandIn = std::make_unique<tolvan::test_support::CommServiceStandInLink>(); }
    tolvan::service_message_interchange::CommServiceInterface& link()
    {
        return serviceStandIn ? serviceStandIn->link : commService;
    }

    std::unique_ptr<tolvan::http::HttpClientManager> http = core_test::makeSignedOutManager();
    // Changed games and job lists are announced on the game-data queue.
    std::optional<tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent>>
        gameData;
    // The platforms' thread takes the import events of other platforms from their queue.
    std::optional<tolvan::communication::MessageQueueRegisteringGuard<
        tolvan::external_platforms_fundamentals::ImportExternalPlatformsDataEvent>>
        importEvents;
    tolvan::fundamentals::PauseSignal pauseSignal;
    CoreNotificationQueue queue;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> streamingPlatform;
    ActionRecorder recorder;
    std::unique_ptr<tolvan::test_support::CommServiceStandInLink> serviceStandIn;
    std::unique_ptr<ClientCoreProxy> proxy;
};

using ProxyFixture = ProxyFixtureOn<tolvan::test_support::MainDatabaseTest>;

}  // namespace TolvanClient::proxy_test
