#include "plugin_platform/internals/AchievementsProxies.h"

#include "plugin_platform/internals/FromJsonArray.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <chrono>

namespace tolvan::plugin_platform::internals {
namespace {

using client_base::Achievement;
using error_handling::TracedError;
using external_platforms_fundamentals::ImportedGameTime;
using external_platforms_fundamentals::PlatformAchievementsImportErrorReason;
using external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason;
using external_platforms_fundamentals::PlatformGameTimeImportErrorReason;
using external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason;
using service_library::Logger;

constexpr std::chrono::milliseconds wholeImportTimeout(120000);

Achievement parseAchievementElement(const Poco::JSON::Object::Ptr& object)
{
    auto key = json::extractOptionalField<std::string, TracedError>("Achievement key", *object, "achievement_id");
    auto name = json::extractOptionalField<std::string, TracedError>("Achievement name", *object, "achievement_name");
    const auto unlocked = json::extractField<std::uint64_t, TracedError>("Unlock time", *object, "unlock_time");
    if (!key.hasValue() && !name.hasValue()) {
        throw TracedError("error while parsing Achievement. Neither apikey nor name present.");
    }
    return Achievement(std::move(key), std::move(name), {}, fundamentals::language::Language::NeutralLanguage, false,
                       Achievement::TimePoint(std::chrono::seconds(static_cast<long long>(unlocked))), {}, {}, true,
                       true, {}, {}, {});
}

std::string achievementText(const Achievement& achievement)
{
    const auto& identifier = achievement.identifier();
    return identifier.hasValue() ? *identifier : std::string();
}

template <typename Reason>
Reason perGameReason(long long code, Reason timeout, Reason aborted, Reason network, Reason backend, Reason tooMany,
                     Reason unknownResponse, Reason unknown)
{
    switch (code) {
    case JsonRpcDispatcher::timeoutCode:
        return timeout;
    case JsonRpcDispatcher::abortedCode:
        return aborted;
    case 101:
        return network;
    case 2:
    case 3:
    case 4:
        return backend;
    case 5:
        return tooMany;
    case 6:
        return unknownResponse;
    default:
        return unknown;
    }
}

template <typename Reason>
Reason startReason(long long code)
{
    switch (code) {
    case 600:
        return Reason::ImportInProgress;
    case 101:
        return Reason::NetworkError;
    case 2:
    case 3:
    case 4:
        return Reason::BackendError;
    case 5:
        return Reason::BackendTooManyRequests;
    case 6:
        return Reason::BackendUnknownResponse;
    default:
        return Reason::UnknownError;
    }
}

}  // namespace

PlatformAchievementsImportErrorReason achievementsImportReason(long long code)
{
    using R = PlatformAchievementsImportErrorReason;
    return perGameReason(code, R::Timeout, R::Aborted, R::Network, R::Backend, R::BackendTooManyRequests,
                         R::BackendUnknownResponse, R::Unknown);
}

PlatformGameTimeImportErrorReason gameTimeImportReason(long long code)
{
    using R = PlatformGameTimeImportErrorReason;
    return perGameReason(code, R::Timeout, R::Aborted, R::NetworkError, R::BackendError, R::BackendTooManyRequests,
                         R::BackendUnknownResponse, R::UnknownError);
}

PlatformAchievementsStartImportErrorReason startAchievementsImportReason(long long code)
{
    return startReason<PlatformAchievementsStartImportErrorReason>(code);
}

PlatformStartGameTimeImportErrorReason startGameTimesImportReason(long long code)
{
    return startReason<PlatformStartGameTimeImportErrorReason>(code);
}

AchievementParams parseAchievement(Poco::JSON::Object::Ptr params)
{
    return wrappingLogicErrors("error parsing Achievement", [&] {
        std::string gameId = json::extractField<std::string, TracedError>("Game ID", *params, "game_id");
        return AchievementParams{std::move(gameId), parseAchievementElement(json::extractObject<TracedError>(
                                                        "Achievement", *params, "achievement"))};
    });
}

AchievementsParams parseAchievements(Poco::JSON::Object::Ptr params)
{
    return wrappingLogicErrors("error parsing Achievements", [&] {
        return AchievementsParams{fromJsonArray<Achievement>(
            json::extractArray<TracedError>("Unlocked achievements", *params, "unlocked_achievements"),
            &parseAchievementElement)};
    });
}

std::pair<fundamentals::GameReleaseKey, ImportedGameTime> parseGameTime(const Poco::JSON::Object::Ptr& gameTime,
                                                                        const fundamentals::SupportedPlatform& platform)
{
    fundamentals::GameReleaseKey key(platform,
                                     json::extractField<std::string, TracedError>("Game key", *gameTime, "game_id"));
    return {
        std::move(key),
        ImportedGameTime{
            json::extractOptionalField<std::uint64_t, TracedError>("Time played", *gameTime, "time_played"),
            json::extractOptionalField<std::uint64_t, TracedError>("Last played time", *gameTime, "last_played_time")}};
}

external_platforms_fundamentals::ImportedGameTimes parseGameTimes(const Poco::JSON::Array::Ptr& gameTimes,
                                                                  const fundamentals::SupportedPlatform& platform)
{
    external_platforms_fundamentals::ImportedGameTimes parsed;
    for (std::size_t index = 0; index < gameTimes->size(); ++index) {
        parsed.insert(
            parseGameTime(json::extractObject<TracedError>(ipc::field::GAME_TIMES, *gameTimes, index), platform));
    }
    return parsed;
}

class PluginAchievementsProxy::ImportAchievementsListener : public JsonRpcResponseListener {
public:
    ImportAchievementsListener(const std::shared_ptr<PluginAchievementsProxy>& proxy, fundamentals::GameReleaseKey game)
        : m_proxy(proxy), m_game(std::move(game))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (const auto proxy = m_proxy.lock()) {
            proxy->responseSuccess(m_game, result);
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            proxy->responseError(m_game, code);
        }
    }

private:
    std::weak_ptr<PluginAchievementsProxy> m_proxy;
    fundamentals::GameReleaseKey m_game;
};

std::shared_ptr<PluginAchievementsProxy> PluginAchievementsProxy::create(JsonRpcDispatcher& dispatcher,
                                                                         fundamentals::SupportedPlatform platform)
{
    struct Made : PluginAchievementsProxy {
        Made(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform)
            : PluginAchievementsProxy(dispatcher, std::move(platform))
        {
        }
    };
    return std::make_shared<Made>(dispatcher, std::move(platform));
}

PluginAchievementsProxy::PluginAchievementsProxy(JsonRpcDispatcher& dispatcher,
                                                 fundamentals::SupportedPlatform platform)
    : m_dispatcher(dispatcher), m_platform(std::move(platform))
{
    m_dispatcher.registerOnNotificationCallback("achievement_unlocked", [this](const Poco::JSON::Object::Ptr& params) {
        const AchievementParams parsed = parseAchievement(params);
        const fundamentals::GameReleaseKey game(m_platform, parsed.gameId);
        Logger::Info("Unlocked achievement {} achievements for game {}", achievementText(parsed.achievement), game);
        emit achievementUnlocked(game, parsed.achievement);
    });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_ACHIEVEMENTS_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            const std::string id = json::extractField<std::string, TracedError>("Game ID", *params, "game_id");
            const AchievementsParams parsed = parseAchievements(params);
            const fundamentals::GameReleaseKey game(m_platform, id);
            Logger::Info("Successfully imported {} achievements for game {}", parsed.unlockedAchievements.size(), game);
            emit gameAchievementsImportSuccess(game, parsed.unlockedAchievements);
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_ACHIEVEMENTS_IMPORT_FAILURE, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_ACHIEVEMENTS_IMPORT_FAILURE, [&] {
                const GameImportFailure failure = parseGameImportFailure(params, m_platform);
                Logger::Info("Failed to import achievements for game {}", failure.game);
                emit gameAchievementsImportFailure(failure.game, achievementsImportReason(failure.code),
                                                   failure.internalType, failure.message);
            });
        });
    m_dispatcher.registerOnNotificationCallback("achievements_import_finished", [this](const Poco::JSON::Object::Ptr&) {
        Logger::Info("Achievements import finished");
        emit importFinished();
    });
}

void PluginAchievementsProxy::importUnlockedAchievements(const fundamentals::GameReleaseKey& game)
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    params->set("game_id", game.platformProductId());
    m_dispatcher.callMethod("import_unlocked_achievements", params,
                            std::make_shared<ImportAchievementsListener>(shared_from_this(), game), wholeImportTimeout,
                            false);
}

void PluginAchievementsProxy::startAchievementsImport(const std::vector<fundamentals::GameReleaseKey>& games)
{
    startBatchImport<PluginAchievementsProxy, PlatformAchievementsStartImportErrorReason>(
        m_dispatcher, "start_achievements_import", games, shared_from_this(),
        &PluginAchievementsProxy::startImportSuccess, &PluginAchievementsProxy::startImportFailure,
        &startAchievementsImportReason);
}

void PluginAchievementsProxy::responseSuccess(const fundamentals::GameReleaseKey& game,
                                              const Poco::JSON::Object::Ptr& result)
{
    if (result.isNull()) {
        throw Poco::NullPointerException("an answer that is no object");
    }
    try {
        const AchievementsParams parsed = parseAchievements(result);
        Logger::Info("Imported {} achievements for game {}", parsed.unlockedAchievements.size(), game);
        emit importSuccess(game, parsed.unlockedAchievements);
    } catch (const TracedError& error) {
        Logger::Error("Error parsing achievements for game {} error: {}", game, error.what());
        emit importError(game, PlatformAchievementsImportErrorReason::Unknown);
    }
}

void PluginAchievementsProxy::responseError(const fundamentals::GameReleaseKey& game, long long code)
{
    Logger::Warning("Error while importing achievements for game {}: error: {}", game, code);
    emit importError(game, achievementsImportReason(code));
}

using GameTimesListener = WeakProxyListener<PluginGameTimeProxy>;
class PluginGameTimeProxy::ImportGameTimesListener : public GameTimesListener {
public:
    using GameTimesListener::GameTimesListener;
};

PluginGameTimeProxy::PluginGameTimeProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_TIME_UPDATED, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_TIME_UPDATED, [&] {
                const auto [key, gameTime] = parseGameTime(
                    json::extractObject<TracedError>("Updated game time", *params, "game_time"), m_platform);
                Logger::Info("Updated game time for game {}: ", key);
                emit gameTimeUpdated(key, gameTime);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_TIME_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_TIME_IMPORT_SUCCESS, [&] {
                const auto [key, gameTime] = parseGameTime(
                    json::extractObject<TracedError>("Updated game time", *params, "game_time"), m_platform);
                Logger::Info("Successfully imported game time for game {}", key);
                emit gameTimeImportSuccess(key, gameTime);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_TIME_IMPORT_FAILURE, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_TIME_IMPORT_FAILURE, [&] {
                const GameImportFailure failure = parseGameImportFailure(params, m_platform);
                Logger::Info("Failed to import game time for game {}", failure.game);
                emit gameTimeImportFailure(failure.game, gameTimeImportReason(failure.code), failure.internalType,
                                           failure.message);
            });
        });
    m_dispatcher.registerOnNotificationCallback("game_times_import_finished", [this](const Poco::JSON::Object::Ptr&) {
        Logger::Info("Game times received from plugin.");
        emit importFinished();
    });
}

void PluginGameTimeProxy::importGameTimes()
{
    m_dispatcher.callMethod("import_game_times", {}, std::make_shared<ImportGameTimesListener>(shared_from_this()),
                            wholeImportTimeout, false);
}

void PluginGameTimeProxy::startGameTimesImport(const std::vector<fundamentals::GameReleaseKey>& games)
{
    startBatchImport<PluginGameTimeProxy, PlatformStartGameTimeImportErrorReason>(
        m_dispatcher, "start_game_times_import", games, shared_from_this(), &PluginGameTimeProxy::startImportSuccess,
        &PluginGameTimeProxy::startImportFailure, &startGameTimesImportReason);
}

void PluginGameTimeProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    if (result.isNull()) {
        throw Poco::NullPointerException("an answer that is no object");
    }
    const auto gameTimes = arrayMember(result, ipc::field::GAME_TIMES);
    if (gameTimes.isNull()) {
        Logger::Error("responseSuccess: no '{}' in response", ipc::field::GAME_TIMES);
        emit importError(PlatformGameTimeImportErrorReason::UnknownError);
        return;
    }
    try {
        const auto parsed = parseGameTimes(gameTimes, m_platform);
        for (const auto& [key, gameTime] : parsed) {
            Logger::Info("Received game time for game {}", key);
        }
        emit importSuccess(parsed);
    } catch (const TracedError& error) {
        Logger::Error("parseGameTimes error: {}", error.what());
        emit importError(PlatformGameTimeImportErrorReason::UnknownError);
    }
}

void PluginGameTimeProxy::responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                                        const Poco::JSON::Object::Ptr&)
{
    Logger::Warning("Error while importing game time for platform {}", m_platform.str());
    emit importError(gameTimeImportReason(code));
}

}  // namespace tolvan::plugin_platform::internals
