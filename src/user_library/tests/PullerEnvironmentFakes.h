#pragma once

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "fundamentals/PauseSignal.h"
#include "game_tracking/GameTrackerInterface.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/SubSystemController.h"
#include "website_data/WebCacheDownloaderInterface.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Stand-ins for the client-core services that the pullers reach through their environment; each
// answers what the test set and is safe to read from every puller thread.
namespace tolvan::user_library::environment_test {

class FakeSubSystemController : public scheduling::SubSystemControllerInterface {
public:
    const fundamentals::PauseSignal& paused() const override { return fundamentals::PauseSignal::nonPauseable_; }
};

class FakeJobStateMonitor : public scheduling::JobStateMonitorInterface {
public:
    bool scheduledJobChangesProduct(const fundamentals::ProductId&) const override { return false; }
};

class FakeOnlineState : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return true; }
    bool isUserLoggedInAndOnline() override { return !offline.load(); }
    bool isOffline() override { return offline.load(); }

    std::atomic<bool> offline{false};
};

class FakeGameTracker : public game_tracking::GameTrackerInterface {
public:
    using GameTime = std::map<fundamentals::GameReleaseKey, std::chrono::minutes>;

    bool isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const override
    {
        const std::lock_guard lock(m_mutex);
        return m_gameTime.count(releaseKey) != 0;
    }
    GameTime gameTime() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_gameTime;
    }
    void setGameTime(GameTime gameTime)
    {
        const std::lock_guard lock(m_mutex);
        m_gameTime = std::move(gameTime);
    }

private:
    mutable std::mutex m_mutex;
    GameTime m_gameTime;
};

class FakeCloudSavesSynchronizer : public cloud_storage::CloudSavesSynchronizerInterface {
public:
    bool isSyncInProgress(const fundamentals::ProductId&) const override { return false; }
};

// Asks for nothing; its root folder is what the test set.
class FakeWebCacheDownloader : public website_data::WebCacheDownloaderInterface {
public:
    explicit FakeWebCacheDownloader(std::string rootPath) : m_rootPath(std::move(rootPath)) {}

    void requestUserDataResources(const website_data::UserData&) override {}
    void requestProductResources(unsigned long long, const fundamentals::GameReleaseKey&,
                                 const std::map<std::string, std::string>&,
                                 const fundamentals::Optional<std::string>&) override
    {
    }
    std::string webCacheRootPath() const override { return m_rootPath; }

private:
    std::string m_rootPath;
};

class FakePlatform : public external_platforms_fundamentals::PlatformInterface {
public:
    explicit FakePlatform(std::uint32_t features) : m_features(features) {}

    bool hasFeature(external_platforms_fundamentals::Feature feature) const override
    {
        return (m_features.load() & static_cast<std::uint32_t>(feature)) != 0;
    }
    void setFeatures(std::uint32_t features) { m_features.store(features); }

private:
    std::atomic<std::uint32_t> m_features;
};

// The platforms that run, each with its plug-in id.
class FakeExternalPlatformsController : public external_platforms::ExternalPlatformsControllerInterface {
public:
    void addPlatform(const fundamentals::SupportedPlatform& platform, std::shared_ptr<FakePlatform> object,
                     std::string pluginId)
    {
        const std::lock_guard lock(m_mutex);
        m_platforms[platform.str()] = {std::move(object), std::move(pluginId)};
    }

    std::weak_ptr<external_platforms_fundamentals::PlatformInterface>
    platform(const fundamentals::SupportedPlatform& platform) const override
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_platforms.find(platform.str());
        if (found == m_platforms.end()) {
            return {};
        }
        return found->second.object;
    }
    external_platforms_fundamentals::PluginId pluginId(const fundamentals::SupportedPlatform& platform) const override
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_platforms.find(platform.str());
        return {platform, found == m_platforms.end() ? std::string() : found->second.pluginId};
    }

private:
    struct Entry {
        std::shared_ptr<FakePlatform> object;
        std::string pluginId;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_platforms;
};

}  // namespace tolvan::user_library::environment_test
