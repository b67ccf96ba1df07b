#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/ProxySupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <memory>
#include <utility>
#include <vector>

// The feature objects of a plug-in platform for achievements and play time: one request for a
// game's achievements or for every game's play time, batch imports reported game by game, and the
// plug-in's own reports. On the thread of the plug-in's dispatcher; they keep no record of a batch.
namespace tolvan::plugin_platform::internals {

namespace ipc::field {
inline const std::string GAME_TIMES = "game_times";
}  // namespace ipc::field

namespace ipc::notification {
inline const std::string GAME_ACHIEVEMENTS_IMPORT_SUCCESS = "game_achievements_import_success";
inline const std::string GAME_ACHIEVEMENTS_IMPORT_FAILURE = "game_achievements_import_failure";
inline const std::string GAME_TIME_UPDATED = "game_time_updated";
inline const std::string GAME_TIME_IMPORT_SUCCESS = "game_time_import_success";
inline const std::string GAME_TIME_IMPORT_FAILURE = "game_time_import_failure";
}  // namespace ipc::notification

struct AchievementParams {
    std::string gameId;
    client_base::Achievement achievement;

    friend bool operator==(const AchievementParams&, const AchievementParams&) = default;
};

struct AchievementsParams {
    std::vector<client_base::Achievement> unlockedAchievements;

    friend bool operator==(const AchievementsParams&, const AchievementsParams&) = default;
};

// {"game_id", "achievement"} of a notification.
AchievementParams parseAchievement(Poco::JSON::Object::Ptr params);
// {"unlocked_achievements": [...]}: every element or nothing.
AchievementsParams parseAchievements(Poco::JSON::Object::Ptr params);
std::pair<fundamentals::GameReleaseKey, external_platforms_fundamentals::ImportedGameTime>
parseGameTime(const Poco::JSON::Object::Ptr& gameTime, const fundamentals::SupportedPlatform& platform);
// The first element of a game wins.
external_platforms_fundamentals::ImportedGameTimes parseGameTimes(const Poco::JSON::Array::Ptr& gameTimes,
                                                                  const fundamentals::SupportedPlatform& platform);

external_platforms_fundamentals::PlatformAchievementsImportErrorReason achievementsImportReason(long long code);
external_platforms_fundamentals::PlatformGameTimeImportErrorReason gameTimeImportReason(long long code);
external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason
startAchievementsImportReason(long long code);
external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason startGameTimesImportReason(long long code);

class PluginAchievementsProxy : public external_platforms_fundamentals::AchievementsImporter,
                                public std::enable_shared_from_this<PluginAchievementsProxy> {
public:
    class ImportAchievementsListener;
    class StartAchievementsImportListener;

    static std::shared_ptr<PluginAchievementsProxy> create(JsonRpcDispatcher& dispatcher,
                                                           fundamentals::SupportedPlatform platform);

    void importUnlockedAchievements(const fundamentals::GameReleaseKey& game) override;
    void startAchievementsImport(const std::vector<fundamentals::GameReleaseKey>& games) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

protected:
    PluginAchievementsProxy(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform);

private:
    void responseSuccess(const fundamentals::GameReleaseKey& game, const Poco::JSON::Object::Ptr& result);
    void responseError(const fundamentals::GameReleaseKey& game, long long code);

    JsonRpcDispatcher& m_dispatcher;
    fundamentals::SupportedPlatform m_platform;
};

class PluginGameTimeProxy : public external_platforms_fundamentals::GameTimeImporter,
                            public std::enable_shared_from_this<PluginGameTimeProxy> {
public:
    class ImportGameTimesListener;
    class StartGameTimesImportListener;

    PluginGameTimeProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

    void importGameTimes() override;
    void startGameTimesImport(const std::vector<fundamentals::GameReleaseKey>& games) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);

private:
    JsonRpcDispatcher& m_dispatcher;
    const fundamentals::SupportedPlatform& m_platform;
};

}  // namespace tolvan::plugin_platform::internals
