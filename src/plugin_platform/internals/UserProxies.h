/*
 * Declares functions that turn plug-in JSON and error codes into typed values, and three importers
 * that hold a JsonRpcDispatcher to reach the plug-in. The friends and user importers take an
 * answer through a success or an error method, while the presence importer takes results and
 * reported changes through handlers for notifications. The importers have protected constructors
 * and a create function, so outside code gets them in a shared_ptr. The dispatcher is held by
 * reference and has to outlive them.
 */
#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <memory>
#include <vector>

// The feature objects of a plug-in platform for other users: the friend list, user information in
// numbered imports, and presence, with the changes the plug-in reports. On the thread of the
// plug-in's dispatcher.
namespace tolvan::plugin_platform::internals {

namespace ipc::notification {
// Declared inline so that the files including this header share one object for each name.
inline const std::string USER_PRESENCE_IMPORT_SUCCESS = "user_presence_import_success";
inline const std::string USER_PRESENCE_IMPORT_FAILURE = "user_presence_import_failure";
inline const std::string USER_PRESENCE_UPDATED = "user_presence_updated";
}  // namespace ipc::notification

// The platform comes from the caller and not from the JSON, here and in the other parse functions.
external_platforms_fundamentals::FriendInfo parseFriendInfo(const Poco::JSON::Object::Ptr& object,
                                                            const fundamentals::SupportedPlatform& platform);
std::vector<external_platforms_fundamentals::FriendInfo>
parseFriendInfos(const Poco::JSON::Array::Ptr& array, const fundamentals::SupportedPlatform& platform);
external_platforms_fundamentals::UserInfo parseUserInfo(const Poco::JSON::Object::Ptr& object,
                                                        const fundamentals::SupportedPlatform& platform);
std::vector<external_platforms_fundamentals::UserInfo> parseUserInfos(const Poco::JSON::Array::Ptr& array,
                                                                      const fundamentals::SupportedPlatform& platform);
external_platforms_fundamentals::PresenceInfo parsePresence(const Poco::JSON::Object::Ptr& object,
                                                            const fundamentals::SupportedPlatform& platform);

// One table by name for friends, users and presence; the numbers of timeout and aborted differ.
template <typename Reason>
Reason userImportReason(long long code);
// Starting a presence import has its own reason type and its own function, so a change to
// userImportReason does not reach it.
external_platforms_fundamentals::PlatformStartPresenceImportErrorReason startPresenceImportReason(long long code);

class PluginFriendsProxy : public external_platforms_fundamentals::FriendsImporter,
                           public std::enable_shared_from_this<PluginFriendsProxy> {
public:
    // Creation goes through a shared_ptr because shared_from_this works only on an object that a
    // shared_ptr already owns.
    static std::shared_ptr<PluginFriendsProxy> create(JsonRpcDispatcher& dispatcher,
                                                      fundamentals::SupportedPlatform platform);
    void importFriends() override;
    // Log-in and log-out do nothing here: they start no import and leave a pending one alone.
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

    // Neither answer method gets a request id, so the arguments do not tell which of two open
    // importFriends calls is being answered.
    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);

protected:
    PluginFriendsProxy(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform);

private:
    JsonRpcDispatcher& m_dispatcher;
    fundamentals::SupportedPlatform m_platform;
};

class PluginUserInfosProxy : public external_platforms_fundamentals::UsersImporter,
                             public std::enable_shared_from_this<PluginUserInfosProxy> {
public:
    static std::shared_ptr<PluginUserInfosProxy> create(JsonRpcDispatcher& dispatcher,
                                                        fundamentals::SupportedPlatform platform);
    void importFriends() override;
    // The import id: 1 for the proxy's first import, then 2, ...
    std::uint32_t importUserInfos(const external_platforms_fundamentals::ExternalUserIds& ids) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);
    // The import id and the ids asked for come in with the answer, since the proxy itself keeps a
    // counter but no list of open imports.
    void handleUserInfosSuccess(std::uint32_t importId, const external_platforms_fundamentals::ExternalUserIds& ids,
                                const Poco::JSON::Object::Ptr& result);

protected:
    PluginUserInfosProxy(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform);

private:
    JsonRpcDispatcher& m_dispatcher;
    fundamentals::SupportedPlatform m_platform;
    // Counted for each proxy separately: two proxies both hand out 1 first, so an import id means
    // something only together with its proxy.
    std::uint64_t m_importCounter = 0;
};

class PluginPresenceProxy : public external_platforms_fundamentals::PresenceImporter,
                            public std::enable_shared_from_this<PluginPresenceProxy> {
public:
    static std::shared_ptr<PluginPresenceProxy> create(JsonRpcDispatcher& dispatcher,
                                                       const fundamentals::SupportedPlatform& platform);
    // Returns no import id, unlike importUserInfos, so a caller has to match results by user.
    void startPresenceImport(const external_platforms_fundamentals::ExternalUserIds& ids) override;
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}

protected:
    PluginPresenceProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

private:
    // Takes a presence that an import delivers as well as a change reported outside one; update
    // tells the two apart.
    void onPresence(const std::string& notification, const Poco::JSON::Object::Ptr& params, bool update);
    void onPresenceFailure(const Poco::JSON::Object::Ptr& params);

    JsonRpcDispatcher& m_dispatcher;
    // A reference, where the two proxies above keep a copy: the platform given to create must
    // outlive this proxy, so a temporary must not be passed.
    const fundamentals::SupportedPlatform& m_platform;
};

}  // namespace tolvan::plugin_platform::internals
