#include "plugin_platform/internals/LibraryDataProxies.h"

#include "plugin_platform/internals/AchievementsProxies.h"
#include "plugin_platform/internals/ProxySupport.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::GameLibrarySettings;
using external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason;
using external_platforms_fundamentals::PlatformLocalSizeImportErrorReason;
using external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason;
using external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason;
using external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason;
using external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason;
using service_library::Logger;

// The reasons shared by every per-game and start table of these imports; `manifest` for code 200.
template <typename Reason>
Reason libraryDataReason(long long code, Reason timeout, Reason aborted, Reason network, Reason backend, Reason tooMany,
                         Reason unknownResponse, Reason manifest, Reason unknown,
                         fundamentals::Optional<Reason> importInProgress = {})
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
    case 200:
        return manifest;
    case 600:
        return importInProgress.hasValue() ? *importInProgress : unknown;
    default:
        return unknown;
    }
}

template <typename Reason>
Reason libraryStartReason(long long code, Reason manifest)
{
    return libraryDataReason(code, Reason::Timeout, Reason::Aborted, Reason::NetworkError, Reason::BackendError,
                             Reason::BackendTooManyRequests, Reason::BackendUnknownResponse, manifest,
                             Reason::UnknownError, fundamentals::Optional<Reason>(Reason::ImportInProgress));
}

template <typename Parse>
auto wrappingEveryError(const std::string& text, Parse&& parse) -> decltype(parse())
{
    try {
        return parse();
    } catch (const std::exception& error) {
        throw TracedError(text, error);
    }
}

}  // namespace

PlatformGameLibrarySettingsImportErrorReason gameLibrarySettingsImportReason(long long code)
{
    using R = PlatformGameLibrarySettingsImportErrorReason;
    return libraryDataReason(code, R::Timeout, R::Aborted, R::NetworkError, R::BackendError, R::BackendTooManyRequests,
                             R::BackendUnknownResponse, R::UnknownError, R::UnknownError);
}

PlatformLocalSizeImportErrorReason localSizeImportReason(long long code)
{
    using R = PlatformLocalSizeImportErrorReason;
    return libraryDataReason(code, R::Timeout, R::Aborted, R::Network, R::Backend, R::BackendTooManyRequests,
                             R::BackendUnknownResponse, R::ManifestParsingFailure, R::Unknown);
}

PlatformOsCompatibilityImportErrorReason osCompatibilityImportReason(long long code)
{
    using R = PlatformOsCompatibilityImportErrorReason;
    return libraryDataReason(code, R::Timeout, R::Aborted, R::Network, R::Backend, R::BackendTooManyRequests,
                             R::BackendUnknownResponse, R::Unknown, R::Unknown);
}

PlatformStartGameLibrarySettingsImportErrorReason startGameLibrarySettingsImportReason(long long code)
{
    return libraryStartReason(code, PlatformStartGameLibrarySettingsImportErrorReason::UnknownError);
}

PlatformStartLocalSizeImportErrorReason startLocalSizeImportReason(long long code)
{
    return libraryStartReason(code, PlatformStartLocalSizeImportErrorReason::FailedParsingManifest);
}

PlatformStartOsCompatibilityImportErrorReason startOsCompatibilityImportReason(long long code)
{
    return libraryStartReason(code, PlatformStartOsCompatibilityImportErrorReason::UnknownError);
}

std::pair<fundamentals::GameReleaseKey, GameLibrarySettings>
parseGameLibrarySettings(const Poco::JSON::Object::Ptr& settings, const fundamentals::SupportedPlatform& platform)
{
    fundamentals::GameReleaseKey key(platform,
                                     json::extractField<std::string, TracedError>("Game key", *settings, "game_id"));
    GameLibrarySettings parsed;
    if (settings->has("tags")) {
        parsed.tags = json::extractArrayFieldAsSet<std::string, TracedError>("Tags", *settings, "tags");
    }
    parsed.hidden = json::extractOptionalField<bool, TracedError>("Hidden", *settings, "hidden").valueOr(false);
    return {std::move(key), std::move(parsed)};
}

std::map<fundamentals::GameReleaseKey, GameLibrarySettings>
parseGameLibrarySettingsMap(const Poco::JSON::Array::Ptr& settings, const fundamentals::SupportedPlatform& platform)
{
    std::map<fundamentals::GameReleaseKey, GameLibrarySettings> parsed;
    for (std::size_t index = 0; index < settings->size(); ++index) {
        parsed.insert(parseGameLibrarySettings(
            json::extractObject<TracedError>("game_library_settings", *settings, index), platform));
    }
    return parsed;
}

std::pair<fundamentals::GameReleaseKey, fundamentals::Optional<std::uint64_t>>
parseLocalSize(const Poco::JSON::Object::Ptr& size, const fundamentals::SupportedPlatform& platform)
{
    return wrappingEveryError("error parsing game local size", [&] {
        if (size.isNull()) {
            throw Poco::NullPointerException("parameters that are no object");
        }
        fundamentals::GameReleaseKey key(platform,
                                         json::extractField<std::string, TracedError>("game_id", *size, "game_id"));
        return std::make_pair(
            std::move(key), json::extractOptionalField<std::uint64_t, TracedError>("local_size", *size, "local_size"));
    });
}

std::pair<fundamentals::GameReleaseKey, fundamentals::OsCompatibility>
parseOsCompatibility(const Poco::JSON::Object::Ptr& compatibility, const fundamentals::SupportedPlatform& platform)
{
    return wrappingEveryError("error parsing game OS compatibility", [&] {
        if (compatibility.isNull()) {
            throw Poco::NullPointerException("parameters that are no object");
        }
        fundamentals::GameReleaseKey key(
            platform, json::extractField<std::string, TracedError>("game_id", *compatibility, "game_id"));
        const std::uint32_t bits = json::extractOptionalField<std::uint32_t, TracedError>(
                                       "os_compatibility", *compatibility, "os_compatibility")
                                       .valueOr(0);
        constexpr std::uint32_t known = 7;
        if (bits > known) {
            Logger::Warning("Unsupported OS compatibility bits: {:b}. Ignoring anything above.", bits & ~known);
        }
        return std::make_pair(std::move(key), static_cast<fundamentals::OsCompatibility>(bits & known));
    });
}

PluginGameLibrarySettingsProxy::PluginGameLibrarySettingsProxy(JsonRpcDispatcher& dispatcher,
                                                               const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_LIBRARY_SETTINGS_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_LIBRARY_SETTINGS_IMPORT_SUCCESS, [&] {
                const auto [game, settings] = parseGameLibrarySettings(
                    json::extractObject<TracedError>("Game library settings", *params, "game_library_settings"),
                    m_platform);
                Logger::Info("Successfully imported game library settings for game {}", game);
                emit gameLibrarySettingsImportSuccess(game, settings);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::GAME_LIBRARY_SETTINGS_IMPORT_FAILURE, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::GAME_LIBRARY_SETTINGS_IMPORT_FAILURE, [&] {
                const GameImportFailure failure = parseGameImportFailure(params, m_platform);
                Logger::Info("Failed to import game library settings for game {}", failure.game);
                emit gameLibrarySettingsImportFailure(failure.game, gameLibrarySettingsImportReason(failure.code),
                                                      failure.internalType, failure.message);
            });
        });
    m_dispatcher.registerOnNotificationCallback("game_library_settings_import_finished",
                                                [this](const Poco::JSON::Object::Ptr&) {
                                                    Logger::Info("All game library settings received from plugin.");
                                                    emit importFinished();
                                                });
}

void PluginGameLibrarySettingsProxy::startGameLibrarySettingsImport(
    const std::vector<fundamentals::GameReleaseKey>& games)
{
    startBatchImport<PluginGameLibrarySettingsProxy, PlatformStartGameLibrarySettingsImportErrorReason>(
        m_dispatcher, "start_game_library_settings_import", games, shared_from_this(),
        &PluginGameLibrarySettingsProxy::startImportSuccess, &PluginGameLibrarySettingsProxy::startImportFailure,
        &startGameLibrarySettingsImportReason);
}

PluginLocalSizeProxy::PluginLocalSizeProxy(JsonRpcDispatcher& dispatcher,
                                           const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::LOCAL_SIZE_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::LOCAL_SIZE_IMPORT_SUCCESS, [&] {
                const auto [game, size] = parseLocalSize(params, m_platform);
                Logger::Info("Successfully imported local size for game {}", game);
                emit localSizeImportSuccess(game, size);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::LOCAL_SIZE_IMPORT_FAILURE, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::LOCAL_SIZE_IMPORT_FAILURE, [&] {
                const GameImportFailure failure = parseGameImportFailure(params, m_platform);
                Logger::Info("Failed to import local size for game {}", failure.game);
                emit localSizeImportFailure(failure.game, localSizeImportReason(failure.code), failure.internalType,
                                            failure.message);
            });
        });
    m_dispatcher.registerOnNotificationCallback("local_size_import_finished", [this](const Poco::JSON::Object::Ptr&) {
        Logger::Info("All local game sizes received from plugin.");
        emit localSizeImportFinished();
    });
}

void PluginLocalSizeProxy::startLocalSizeImport(const std::vector<fundamentals::GameReleaseKey>& games)
{
    startBatchImport<PluginLocalSizeProxy, PlatformStartLocalSizeImportErrorReason>(
        m_dispatcher, "start_local_size_import", games, shared_from_this(),
        &PluginLocalSizeProxy::startLocalSizeImportSuccess, &PluginLocalSizeProxy::startLocalSizeImportFailure,
        &startLocalSizeImportReason);
}

PluginOsCompatibilityProxy::PluginOsCompatibilityProxy(JsonRpcDispatcher& dispatcher,
                                                       const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::OS_COMPATIBILITY_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::OS_COMPATIBILITY_IMPORT_SUCCESS, [&] {
                const auto [game, compatibility] = parseOsCompatibility(params, m_platform);
                Logger::Info("Successfully imported OS compatibility for game {}", game);
                emit osCompatibilityImportSuccess(game, compatibility);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::OS_COMPATIBILITY_IMPORT_FAILURE, [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification(ipc::notification::OS_COMPATIBILITY_IMPORT_FAILURE, [&] {
                const GameImportFailure failure = parseGameImportFailure(params, m_platform);
                Logger::Info("Failed to import os compatibility for game {}", failure.game);
                emit osCompatibilityImportFailure(failure.game, osCompatibilityImportReason(failure.code),
                                                  failure.internalType, failure.message);
            });
        });
    m_dispatcher.registerOnNotificationCallback("os_compatibility_import_finished",
                                                [this](const Poco::JSON::Object::Ptr&) {
                                                    Logger::Info("All game OS compatibilities received from plugin.");
                                                    emit osCompatibilityImportFinished();
                                                });
}

void PluginOsCompatibilityProxy::startOsCompatibilityImport(const std::vector<fundamentals::GameReleaseKey>& games)
{
    startBatchImport<PluginOsCompatibilityProxy, PlatformStartOsCompatibilityImportErrorReason>(
        m_dispatcher, "start_os_compatibility_import", games, shared_from_this(),
        &PluginOsCompatibilityProxy::startOsCompatibilityImportSuccess,
        &PluginOsCompatibilityProxy::startOsCompatibilityImportFailure, &startOsCompatibilityImportReason);
}

}  // namespace tolvan::plugin_platform::internals
