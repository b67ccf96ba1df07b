#pragma once

#include "app/Application.h"
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "client_core/CoreAuthListener.h"
#include "client_core/CoreNotificationQueue.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "http/AuthenticationTokens.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/AuthServiceStandIn.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "ui/UiEventsMonitor.h"
#include "json/Object.h"

#include "file_system/Path.h"
#include "test_support/PollPause.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace tolvan::client_application::testing_support {

// One backend for the test process: the environment file naming its hosts is read once per process.
class ApplicationBackend {
public:
    static ApplicationBackend& instance()
    {
        static ApplicationBackend backend;
        return backend;
    }

    test_support::HttpsStandIn standIn;
    std::unique_ptr<test_support::AuthServiceStandIn> service =
        std::make_unique<test_support::AuthServiceStandIn>(standIn);
    test_support::TemporaryDirectory storage;

    // A fresh service in its default modes, its routes registered again over any a test replaced.
    void reset()
    {
        auto fresh = std::make_unique<test_support::AuthServiceStandIn>(standIn);
        service.swap(fresh);
        standIn.clearRequests();
    }

private:
    ApplicationBackend()
    {
        const std::string host = standIn.host();
        std::filesystem::create_directories(
            std::filesystem::path(fundamentals::constants::environmentFilePath).parent_path());
        std::ofstream(fundamentals::constants::environmentFilePath, std::ios::trunc)
            << R"({"endpoints": {"auth": ")" << host << R"(", "users": ")" << host << R"(", "api-status": ")" << host
            << R"(", "embed": "embed.tolvan.invalid"}})";
        preferences::ConfigurationProvider::initialize(fundamentals::nullOpt, preferences::EndpointOverrides::Enabled);
        http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
        test_support::MainDatabaseTest::prepareMainDatabase(storage.string());
    }
};

class NoIcons : public browser::ResourceProvider {
public:
    std::string iconRawPNG(unsigned int) const override { return {}; }
    bool iconExists(unsigned int) const override { return false; }
};

// The client core's side as the application object sees it: started, initialised when the test
// says so, and shut down at once, announcing it as the core does.
// Also the pages' monitor, as the real proxy is: it counts the top frames the main view publishes.
class LoopbackCoreProxy : public CoreProxyHandle, public ui::UiEventsMonitor, public TolvanClient::CoreAuthListener {
public:
    void startClientCore(http::HttpManager&, fundamentals::PauseSignal&,
                         TolvanClient::CoreNotificationQueue& startedQueue) override
    {
        queue = &startedQueue;
        startedQueue.addListener(*this);
        ++starts;
    }
    bool isCoreInitialized() const override { return initialized; }
    void handleRequestShutdown() override
    {
        ++shutdownRequests;
        m_publisher.publishAction(std::make_unique<communication::CoreShutdownCompleteAction>());
    }
    void serviceCalls() override
    {
        if (queue != nullptr) {
            queue->dispatch();
        }
    }
    void onAuthSuccess(const http::AuthenticationTokens& tokens) override
    {
        authSuccessUsers.push_back(tokens.userId());
    }
    void onAuthLost() override { ++authLosses; }
    void onAccessTokenRefreshedNotification(const http::AuthenticationTokens& tokens) override
    {
        refreshedUsers.push_back(tokens.userId());
    }
    void enableDesktopNotifications() override { desktopNotifications = true; }
    void onUserLibraryChanged() override { ++libraryChanges; }
    void onUserChangedReleaseData(const fundamentals::GameReleaseKey& key) override
    {
        releaseDataChanges.push_back(key.str());
    }
    bool isTrackingGame() const override { return false; }
    bool isTrackingGame(const fundamentals::GameReleaseKey&) const override { return false; }
    fundamentals::Optional<std::vector<std::uint32_t>>
    processesForGame(const fundamentals::GameReleaseKey&) const override
    {
        return fundamentals::nullOpt;
    }
    void scheduleLaunchGameRequest(const fundamentals::GameReleaseKey&, fundamentals::Optional<std::uint32_t>, bool,
                                   fundamentals::Optional<std::string>) override
    {
    }
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleInstallProductRequest(const ui::ProductSyncRequest& request) override { installs.push_back(request); }
    void handleTopFrameLoadedEvent() override { ++topFrames; }
    void handleTolvanProtocolGameViewRequest(const fundamentals::GameReleaseKey&) override {}
    void handleOpenStoreUrlRequest(const std::string&) override {}
    void showEulaScreen(const fundamentals::GameReleaseKey&) override {}
    void scheduleSingleGameModeLaunch(const fundamentals::GameReleaseKey&, const sql_fundamentals::PlayTask&,
                                      const fundamentals::Optional<std::string>&) override
    {
    }

    void finishInitialisation()
    {
        initialized = true;
        emit coreInitialized();
    }

    int starts = 0;
    int shutdownRequests = 0;
    bool initialized = false;
    bool desktopNotifications = false;
    std::vector<ui::ProductSyncRequest> installs;
    TolvanClient::CoreNotificationQueue* queue = nullptr;
    std::vector<std::uint64_t> authSuccessUsers;
    std::vector<std::uint64_t> refreshedUsers;
    int authLosses = 0;
    int topFrames = 0;
    int libraryChanges = 0;
    std::vector<std::string> releaseDataChanges;

private:
    communication::ActionPublisher m_publisher;
};

// Counts the published actions of one type.
template <typename ActionType>
class ActionCounter : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (typeid(action) == typeid(ActionType)) {
            ++count;
        }
    }
    int count = 0;
};

// The application object of one test with what it is made from.
class ApplicationRig {
public:
    explicit ApplicationRig(
        fundamentals::Optional<std::string> initialWindow = fundamentals::nullOpt,
        fundamentals::metrics::ClientLaunchType launchType = fundamentals::metrics::ClientLaunchType::Manual,
        bool loopbackCore = true)
    {
        ApplicationBackend::instance();
        application = std::make_unique<Application>(nullptr, fundamentals::nullOpt, fundamentals::nullOpt,
                                                    fundamentals::nullOpt, "warning", icons, windowListener, "",
                                                    launchType, fundamentals::nullOpt, std::move(initialWindow),
                                                    fundamentals::SingleGameMode{}, fundamentals::nullOpt);
        if (loopbackCore) {
            application->setCoreProxyFactory([this](const CoreProxyArguments&) {
                auto made = std::make_unique<LoopbackCoreProxy>();
                proxy = made.get();
                return made;
            });
        }
        QObject::connect(application.get(), &Application::applicationShutdownComplete,
                         [this] { ++shutdownCompletions; });
    }

    // Runs main-loop steps until the condition holds; false after a generous limit that only a
    // broken flow reaches.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            application->processData();
            QCoreApplication::processEvents();
            tolvan::test_support::pauseBeforeNextPoll();
        }
        return true;
    }

    bool shutDown()
    {
        application->handleRequestShutdown();
        return pumpUntil([this] { return shutdownCompletions > 0; });
    }

    NoIcons icons;
    browser::NativeWindowListener windowListener;
    std::unique_ptr<Application> application;
    LoopbackCoreProxy* proxy = nullptr;
    int shutdownCompletions = 0;
};

// The position of the first line containing each fragment, in the order given; -1 when missing.
inline std::vector<long> linePositions(const service_library::LogCapture& capture,
                                       const std::vector<std::string>& fragments)
{
    const auto lines = capture.lines();
    std::vector<long> positions;
    for (const auto& fragment : fragments) {
        long found = -1;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (lines[index].find(fragment) != std::string::npos) {
                found = static_cast<long>(index);
                break;
            }
        }
        positions.push_back(found);
    }
    return positions;
}

// The client's ETags database held by another program as long as this lives: a connection in
// exclusive locking mode with a write transaction open, past which no connection of the client reads
// or writes.
class HeldETagsDb {
public:
    HeldETagsDb()
    {
        etags_caching::createOrUpgradeETagsDbIfNeeded(fundamentals::constants::clientETagsDbFilenameSuffix);
        const std::string path = etags_caching::eTagsDbPath(fundamentals::constants::clientETagsDbFilenameSuffix);
        // Waits for connections an earlier case of the process may still be closing.
        held = sqlite3_open(path.c_str(), &m_connection) == SQLITE_OK &&
               sqlite3_busy_timeout(m_connection, 30000) == SQLITE_OK &&
               sqlite3_exec(m_connection, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    }
    ~HeldETagsDb() { release(); }
    HeldETagsDb(const HeldETagsDb&) = delete;
    HeldETagsDb& operator=(const HeldETagsDb&) = delete;

    void release()
    {
        if (m_connection != nullptr) {
            sqlite3_close(m_connection);
            m_connection = nullptr;
        }
    }

    bool held = false;

private:
    sqlite3* m_connection = nullptr;
};

}  // namespace tolvan::client_application::testing_support
