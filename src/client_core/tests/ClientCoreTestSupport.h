#pragma once

#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "website_data/ProductAuthorization.h"

#include "product_management/ProductConfiguration.h"

#include "product_management/CloudSavesConfiguration.h"

#include "authentication/OnlineStateMonitor.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCore.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/InitializationData.h"
#include "client_core/SettingsChangedReceiver.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/tests/OwnGameFolders.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/SingleGameMode.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpClientManager.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "scheduling/ClientTask.h"
#include "scheduling/SleepController.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/PollPause.h"

#include <QRegularExpression>

#include <QCoreApplication>

#include <Poco/AutoPtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// A client core over the real sub-systems, job queue, executors and main database of a test's own
// storage folder, with an HTTP manager nobody is signed in to. Its status reports are recorded; its
// product checks are recorded instead of run.
namespace TolvanClient::core_test {

// Records the core's status reports on the main thread.
class StatusRecorder final : public CoreStatusListener {
public:
    void onApiStatusChanged(const tolvan::connectivity::ApiStatus& /*status*/) override {}
    void onInternetConnectionStateChanged(const bool& /*connected*/) override {}
    void onPauseStateChanged(const tolvan::fundamentals::PauseState& state) override { pauseStates.push_back(state); }
    void onCoreInitialized(const InitializationData& data) override
    {
        results.push_back(data.result);
        if (whenInitialized) {
            whenInitialized(data);
        }
    }
    void onShutdownPreparationComplete() override
    {
        ++shutdownReports;
        if (whenShutDown) {
            whenShutDown();
        }
    }

    std::function<void(const InitializationData&)> whenInitialized;
    std::function<void()> whenShutDown;
    std::vector<tolvan::fundamentals::PauseState> pauseStates;
    std::vector<InitializationData::InitializationResult> results;
    int shutdownReports = 0;
};

// A task of the chosen sub-system that waits until the test opens its gate or it is aborted; with
// `fails` its work throws, as a database upgrade that cannot run.
class GateTask final : public tolvan::scheduling::ClientTask {
public:
    GateTask(tolvan::scheduling::SubSystemId subSystem, bool fails) : m_subSystem(subSystem), m_fails(fails) {}

    std::string idString() const override { return "GateTask"; }
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return tolvan::scheduling::AnonymousModeReaction::Continue;
    }
    tolvan::scheduling::SubSystemId subSystemId() const override { return m_subSystem; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override {}
    void abort(tolvan::fundamentals::AbortReason /*reason*/) override { open(); }

    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    bool started() const { return m_started.load(); }

protected:
    ~GateTask() override = default;
    void doWorkImpl() override
    {
        m_started = true;
        if (m_fails) {
            throw tolvan::error_handling::TracedError("The main database cannot be upgraded.");
        }
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_open; });
    }

private:
    const tolvan::scheduling::SubSystemId m_subSystem;
    const bool m_fails;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    std::atomic<bool> m_started{false};
};

// Without download processors unless asked: only an install needs them.
inline std::unique_ptr<tolvan::http::HttpClientManager> makeSignedOutManager(unsigned long downloadProcessors = 0)
{
    return std::make_unique<tolvan::http::HttpClientManager>(
        tolvan::fundamentals::constants::environment::tolvanClientClientId(),
        tolvan::fundamentals::constants::environment::tolvanClientClientSecret(), downloadProcessors,
        tolvan::fundamentals::nullOpt, tolvan::fundamentals::PauseSignal::nonPauseable_,
        tolvan::scheduling::SleepController::nonSleepable_, 1, tolvan::fundamentals::nullOpt,
        std::string("TolvanTest/1.0"),
        [](tolvan::http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
           const tolvan::fundamentals::Optional<std::string>&) -> tolvan::http::AuthenticationTokens {
            throw tolvan::error_handling::TracedError("No token refresh in these tests.");
        });
}

// Runs `step` until `done` holds; false when a minute passes first, so a broken test ends instead
// of hanging. Every pass also delivers the published actions.
template <typename Step, typename Done>
bool pumpUntil(Step step, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        step();
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        QCoreApplication::processEvents();
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return true;
}

// The single product checks a core asks for, recorded instead of run. The core may ask from any
// thread, and the callable shares the record, so a core ending after its recorder stays safe.
class SingleCheckRecorder {
public:
    using Check = std::tuple<std::string, std::string, tolvan::product_management::UpdateCheckMode>;

    ClientCoreParts::SingleCheck callable() const
    {
        return [state = m_state](const std::string& reason, const tolvan::fundamentals::ProductId& productId,
                                 tolvan::product_management::UpdateCheckMode mode) {
            const std::lock_guard lock(state->mutex);
            state->checks.emplace_back(reason, productId.str(), mode);
        };
    }

    std::vector<Check> all() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->checks;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Check> checks;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class ClientCoreFixture : public tolvan::test_support::MainDatabaseTest {
protected:
    using SingleCheck = SingleCheckRecorder::Check;

    // The job list store is started by the application before any core exists. The process-wide
    // installed games are read again from this test's own database: a test before may have left
    // games of its own there.
    ClientCoreFixture()
    {
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        StorageDBSerializer::Start();
    }
    ~ClientCoreFixture() override
    {
        shutDownCore();
        StorageDBSerializer::Shutdown();
    }

    ClientCoreParts recordingParts()
    {
        ClientCoreParts parts;
        parts.singleCheck = m_checks.callable();
        parts.allProductsCheck = [this] { ++allProductsChecks; };
        parts.timerClock = &timerClock;
        parts.startFatalErrorHandler = false;
        return parts;
    }

    void makeCore(tolvan::connectivity::ApiStatus status, ClientCoreParts parts)
    {
        core = new ClientCore(listener, commService, {}, {}, tolvan::authentication::OnlineStateMonitor::Instance(),
                              settingsReceiver, tolvan::scheduling::SleepController::nonSleepable_, status, *http,
                              pauseSignal, queue, singleGameMode, std::move(parts));
    }

    bool pumpUntilInitialized()
    {
        return pumpUntil([this] { core->serviceCalls(); }, [this] { return !listener.results.empty(); });
    }

    // The two phases of the shut-down; the core deletes itself when its last report arrives.
    void shutDownCore()
    {
        if (core == nullptr) {
            return;
        }
        listener.whenShutDown = [this] {
            core->shutdownAndDeleteSelf();
            core = nullptr;
        };
        core->requestShutdown();
        EXPECT_TRUE(pumpUntil([this] { core->serviceCalls(); }, [this] { return core == nullptr; }));
    }

    std::vector<SingleCheck> singleChecks() const { return m_checks.all(); }

    // Registered before any core, as the application does.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::communication::MessageQueueRegisteringGuard<
        tolvan::external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        importEvents{tolvan::communication::MessageQueueId::ImportExternalPlatformsData};
    std::unique_ptr<tolvan::http::HttpClientManager> http = makeSignedOutManager();
    tolvan::fundamentals::PauseSignal pauseSignal;
    CoreNotificationQueue queue;
    SettingsChangedReceiver settingsReceiver;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::test_support::ManualClock<std::chrono::steady_clock> timerClock;
    StatusRecorder listener;
    std::atomic<int> allProductsChecks{0};
    ClientCore* core = nullptr;

private:
    SingleCheckRecorder m_checks;
};

// Stores the product as installed (build 5117, English, the DLCs) in the folder, through the
// session: its state, its languages and its record in the installed-products set.
inline void storeInstalledProduct(tolvan::sql_fundamentals::DatabaseSession& session, const std::string& id,
                                  const std::string& folder, std::set<tolvan::fundamentals::ProductId> dlcs = {},
                                  tolvan::product_modification::ProductInstallationState installation =
                                      tolvan::product_modification::ProductInstallationState::Installed,
                                  bool autoUpdate = true)
{
    namespace pm = tolvan::product_management;
    const tolvan::fundamentals::ProductId productId(id);
    session << tolvan::product_modification::ProductState(productId, installation,
                                                          tolvan::product_modification::ProductOperationState::Nothing);
    tolvan::sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                     ", 5117, id FROM Languages WHERE code = 'en-US'",
        tolvan::sql_fundamentals::now;
    const tolvan::fundamentals::GameReleaseKey key(productId);
    const pm::InstalledProduct product(
        pm::ProductBuildIdentification(productId, 5117ULL, std::move(dlcs),
                                       tolvan::fundamentals::language::Language("en-US"), tolvan::fundamentals::nullOpt,
                                       tolvan::fundamentals::nullOpt),
        pm::InstalledProduct::latestGeneration, folder, pm::ProductSettings{key, autoUpdate},
        pm::ProductConfiguration(productId), tolvan::fundamentals::nullOpt);
    const auto lock = pm::ProductLocker::Instance().lock(productId, "test");
    pm::InstalledProducts::Instance().store(product, lock, session);
    markInstalledByTheClient(id, folder);
}

// Cloud saves of the product in the folder, under the location "saves", with the game's SDK
// credentials ("client-<id>"), both stored fresh.
inline void storeCloudSaves(tolvan::sql_fundamentals::DatabaseSession& session, const std::string& id,
                            const std::filesystem::path& saves)
{
    namespace pm = tolvan::product_management;
    const tolvan::fundamentals::ProductId productId(id);
    std::filesystem::create_directories(saves);
    pm::CloudSavesLocationSet locations;
    locations.insert(pm::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
    session << tolvan::website_data::ProductAuthorization(productId, "client-" + id, "secret-" + id,
                                                          std::chrono::system_clock::now());
    session << pm::ProductConfiguration(
        productId, pm::CloudSavesConfiguration(productId, locations, true), tolvan::fundamentals::nullOpt,
        tolvan::fundamentals::nullOpt,
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

}  // namespace TolvanClient::core_test
