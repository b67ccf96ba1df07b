#pragma once

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "external_platforms_fundamentals/Platform.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SupportedPlatform.h"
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
#include <stdexcept>
#include <string>
#include <vector>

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
    using Keys = std::vector<fundamentals::GameReleaseKey>;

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
    Keys trackedGames() const override
    {
        const std::lock_guard lock(m_mutex);
        Keys keys;
        for (const auto& entry : m_gameTime) {
            keys.push_back(entry.first);
        }
        return keys;
    }
    Keys syncingGames() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_syncing;
    }
    void setGameTime(GameTime gameTime)
    {
        const std::lock_guard lock(m_mutex);
        m_gameTime = std::move(gameTime);
    }
    void setSyncingGames(Keys keys)
    {
        const std::lock_guard lock(m_mutex);
        m_syncing = std::move(keys);
    }

private:
    mutable std::mutex m_mutex;
    GameTime m_gameTime;
    Keys m_syncing;
};

class FakeCloudSavesSynchronizer : public cloud_storage::CloudSavesSynchronizerInterface {
public:
    bool isSyncInProgress(const fundamentals::ProductId& productId) const override
    {
        const std::lock_guard lock(m_mutex);
        return m_syncing.count(productId.str()) != 0;
    }
    void setSyncInProgress(const fundamentals::ProductId& productId, bool syncing)
    {
        const std::lock_guard lock(m_mutex);
        if (syncing) {
            m_syncing.insert(productId.str());
        } else {
            m_syncing.erase(productId.str());
        }
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_syncing;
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

// What a platform's plug-in last reported of each game, as the test set it.
class FakeLocalGamesImporter : public external_platforms_fundamentals::LocalGamesImporter {
public:
    using State = external_platforms_fundamentals::LocalGameState;

    void importLocalGames() override {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    State gameStatus(const fundamentals::GameReleaseKey& key) const override
    {
        const std::lock_guard lock(m_mutex);
        ++m_statusCalls;
        const auto found = m_states.find(key);
        return found == m_states.end() ? State::None : found->second;
    }
    void setGameStatus(const fundamentals::GameReleaseKey& key, State state)
    {
        const std::lock_guard lock(m_mutex);
        m_states[key] = state;
    }
    int statusCalls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_statusCalls;
    }

private:
    mutable std::mutex m_mutex;
    mutable int m_statusCalls = 0;
    std::map<fundamentals::GameReleaseKey, State> m_states;
};

class FakePlatform : public external_platforms_fundamentals::Platform {
public:
    explicit FakePlatform(std::uint32_t features) : Platform("Default"), m_features(features) {}

    bool hasFeature(external_platforms_fundamentals::Feature feature) const override
    {
        ++m_featureCalls;
        return (m_features.load() & static_cast<std::uint32_t>(feature)) != 0;
    }
    const std::string& name() const override { return m_name; }
    external_platforms_fundamentals::Feature supportedFeatures() const override
    {
        return static_cast<external_platforms_fundamentals::Feature>(m_features.load());
    }
    const fundamentals::SupportedPlatform& platform() const override { return m_platform; }
    external_platforms_fundamentals::Authentication& authentication() override
    {
        throw std::logic_error("the library never logs a platform in");
    }
    void processData() override {}
    external_platforms_fundamentals::LocalGamesImporter& localGamesImporter() override { return m_importer; }
    void setFeatures(std::uint32_t features) { m_features.store(features); }
    FakeLocalGamesImporter& importer() { return m_importer; }
    int featureCalls() const { return m_featureCalls.load(); }

private:
    std::string m_name = "Fake";
    fundamentals::SupportedPlatform m_platform{"steam"};
    std::atomic<std::uint32_t> m_features;
    mutable std::atomic<int> m_featureCalls{0};
    FakeLocalGamesImporter m_importer;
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
