#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Singleton.h"
#include "website_data/AbstractUserDataMonitor.h"
#include "website_data/UserData.h"

#include <Poco/BasicEvent.h>

#include <memory>
#include <mutex>
#include <string>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::website_data {

class UserDataWebCacheResources;

// Who is signed in, for the whole process: the user's id, name and avatar description and the
// user's cached pictures. It follows the sign-in state (a sign-in brings the new user's data, a
// refreshed access token the user id, a lost authorisation forgets the user) and keeps the id and
// name in the per-user settings, so that they are known at the next start before any sign-in.
//
// Any thread may read it: readers take the one mutex and get copies. The change event and the
// Info line are raised with the mutex released, so subscribers may call back in; the settings and
// the user folder's manifest are read and written outside it as well, so that readers never wait
// for the disk. Built and destroyed on the main thread (it is a monitor).
class UserDataMonitor : public fundamentals::Singleton<UserDataMonitor, std::mutex>,
                        public AbstractUserDataMonitor,
                        public communication::ActionMonitor,
                        public communication::ActionVisitor {
public:
    // A monitor of its own over the given settings (none keeps the identity in memory only) and
    // web-cache root; reads the stored user at once.
    UserDataMonitor(preferences::Preferences* settings, std::string webCacheRoot);
    ~UserDataMonitor() override;

    unsigned long long userId() const;
    // Replaces the signed-in user's id alone, without reading the settings (a session whose sign-in
    // is known elsewhere, or a test standing in for one).
    void setUserId(unsigned long long userId);
    std::string username() const;
    UserData userData() const;
    // The file URL of the cached picture "avatar/menu_big_2", or an empty text.
    std::string avatarPath() const;

    // Replaces the user's pictures with those cached for the given user.
    void loadUserData(const unsigned long long& userId);
    // Stores the user id and name in the settings, logs and raises userDataChanged.
    void updateUserData();

    void handleSignIn(const authentication::SignInResult& result) override;
    void handleAuthLost() override;
    void handleSignInFailed() override;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const backend_apis::AccessTokenRefreshedAction& action) override;

    // Forgets the user in memory, leaving the settings alone.
    void resetState();

    // Raised with a copy of the user data after every update.
    Poco::BasicEvent<UserData> userDataChanged;

private:
    friend class fundamentals::Singleton<UserDataMonitor, std::mutex>;

    // The process's settings and web-cache folder.
    UserDataMonitor();

    // Clears the user under the mutex and hands back the pictures, to be destroyed outside it.
    std::unique_ptr<UserDataWebCacheResources> forgetUser();

    preferences::Preferences* m_settings;
    const std::string m_webCacheRoot;
    // Orders the settings writes, so that the last one written is the latest state.
    std::mutex m_settingsMutex;
    mutable std::mutex m_mutex;
    UserData m_userData;
    std::unique_ptr<UserDataWebCacheResources> m_userResources;
};

}  // namespace tolvan::website_data

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::website_data::UserDataMonitor, std::mutex>;
