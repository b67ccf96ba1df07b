/*
 * Three importers share one shape: a start method takes the release keys of a batch, and outcomes
 * are named by a success and a failure notification for each kind of data. The parse functions
 * turn JSON into a release key with its value, and the reason functions turn a numeric code into
 * the error type of the matching importer. An importer's own fields are the dispatcher it talks
 * through and its platform.
 */
#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// The feature objects of a plug-in platform for library settings, disk sizes and OS compatibility,
// each one batch import reported game by game. On the thread of the plug-in's dispatcher; they
// keep no record of a batch.
namespace tolvan::plugin_platform::internals {

namespace ipc::notification {
// These texts are the names used on the wire: changing one here without changing the plug-in side
// cuts off that kind of report.
inline const std::string GAME_LIBRARY_SETTINGS_IMPORT_SUCCESS = "game_library_settings_import_success";
inline const std::string GAME_LIBRARY_SETTINGS_IMPORT_FAILURE = "game_library_settings_import_failure";
inline const std::string LOCAL_SIZE_IMPORT_SUCCESS = "local_size_import_success";
inline const std::string LOCAL_SIZE_IMPORT_FAILURE = "local_size_import_failure";
inline const std::string OS_COMPATIBILITY_IMPORT_SUCCESS = "os_compatibility_import_success";
inline const std::string OS_COMPATIBILITY_IMPORT_FAILURE = "os_compatibility_import_failure";
}  // namespace ipc::notification

// The release key is returned beside the settings, so the result can be matched to its game
// without going back to the JSON.
std::pair<fundamentals::GameReleaseKey, external_platforms_fundamentals::GameLibrarySettings>
parseGameLibrarySettings(const Poco::JSON::Object::Ptr& settings, const fundamentals::SupportedPlatform& platform);
// The first element of a game wins.
std::map<fundamentals::GameReleaseKey, external_platforms_fundamentals::GameLibrarySettings>
parseGameLibrarySettingsMap(const Poco::JSON::Array::Ptr& settings, const fundamentals::SupportedPlatform& platform);
// An empty Optional is a result of its own, distinct from a size of 0; callers must not merge the
// two.
std::pair<fundamentals::GameReleaseKey, fundamentals::Optional<std::uint64_t>>
parseLocalSize(const Poco::JSON::Object::Ptr& size, const fundamentals::SupportedPlatform& platform);
// Bits above Linux are logged and dropped.
std::pair<fundamentals::GameReleaseKey, fundamentals::OsCompatibility>
parseOsCompatibility(const Poco::JSON::Object::Ptr& compatibility, const fundamentals::SupportedPlatform& platform);

// The parameter has the type that JsonRpcResponseListener::responseError uses for its code, so a
// code passes through without narrowing.
external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason
gameLibrarySettingsImportReason(long long code);
external_platforms_fundamentals::PlatformLocalSizeImportErrorReason localSizeImportReason(long long code);
external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason osCompatibilityImportReason(long long code);
// A start that failed has a reason type apart from that of a failed import, so a code must go
// through the function for its stage.
external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason
startGameLibrarySettingsImportReason(long long code);
external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason startLocalSizeImportReason(long long code);
external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason
startOsCompatibilityImportReason(long long code);

// shared_from_this() works only while a std::shared_ptr owns the object, so create the proxy with
// std::make_shared; otherwise the call throws std::bad_weak_ptr.
class PluginGameLibrarySettingsProxy : public external_platforms_fundamentals::GameLibrarySettingsImporter,
                                       public std::enable_shared_from_this<PluginGameLibrarySettingsProxy> {
public:
    PluginGameLibrarySettingsProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);
    void startGameLibrarySettingsImport(const std::vector<fundamentals::GameReleaseKey>& games) override;
    // Login and logout need no reaction: the importer has no field that depends on the account.
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

private:
    // Held by reference, so the dispatcher must outlive the proxy.
    JsonRpcDispatcher& m_dispatcher;
    // A copy, so the platform object passed to the constructor may end before the proxy does.
    fundamentals::SupportedPlatform m_platform;
};

class PluginLocalSizeProxy : public external_platforms_fundamentals::LocalSizeImporter,
                             public std::enable_shared_from_this<PluginLocalSizeProxy> {
public:
    PluginLocalSizeProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);
    void startLocalSizeImport(const std::vector<fundamentals::GameReleaseKey>& games) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

private:
    JsonRpcDispatcher& m_dispatcher;
    const fundamentals::SupportedPlatform& m_platform;
};

// Needs shared ownership for shared_from_this(), as the settings proxy does.
class PluginOsCompatibilityProxy : public external_platforms_fundamentals::OsCompatibilityImporter,
                                   public std::enable_shared_from_this<PluginOsCompatibilityProxy> {
public:
    PluginOsCompatibilityProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);
    void startOsCompatibilityImport(const std::vector<fundamentals::GameReleaseKey>& games) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

private:
    JsonRpcDispatcher& m_dispatcher;
    const fundamentals::SupportedPlatform& m_platform;
};

}  // namespace tolvan::plugin_platform::internals
