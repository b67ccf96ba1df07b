/*
 * Keeps the signed-in user's data and cached pictures in memory and mirrors the id and name to the
 * settings. Construction restores the stored user; sign-in and token refresh then change the data
 * under m_mutex and finish in updateUserData, which writes the settings and raises the event.
 * Picture sets are loaded before the mutex is taken and swapped in under it. Losing authorisation
 * clears memory first and the stored credentials second.
 */
#include "website_data/UserDataMonitor.h"

#include "authentication/SignInResult.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "communication/Action.h"
#include "fundamentals/SingletonInstance.h"
#include "preferences/Preferences.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "website_data/WebCacheResources.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace tolvan::website_data {

using service_library::Logger;

namespace {

constexpr char avatarResourceKey[] = "avatar/menu_big_2";

// A whole unsigned decimal number, or nothing.
bool parseStoredUserId(const std::string& text, unsigned long long& userId)
{
    // from_chars accepts no leading space or sign for an unsigned value and reports overflow as an
    // error. "42" gives 42; "42x" stops at the x, before the end, and is refused. On failure the
    // output argument is left untouched.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return false;
    }
    userId = value;
    return true;
}

}  // namespace

UserDataMonitor::UserDataMonitor()
    : UserDataMonitor(&preferences::Preferences::Instance(), ApplicationEnvironment::GetWebcachePath())
{
}

UserDataMonitor::UserDataMonitor(preferences::Preferences* settings, std::string webCacheRoot)
    : m_settings(settings), m_webCacheRoot(std::move(webCacheRoot))
{
    if (m_settings == nullptr) {
        return;
    }
    const std::string storedId = m_settings->userId();
    unsigned long long userId = 0;
    // An empty setting passes without a warning. Whenever parsing fails, userId keeps its 0, so no
    // pictures are loaded below.
    if (!parseStoredUserId(storedId, userId) && !storedId.empty()) {
        Logger::Warning("Failed to parse user ID: {}", storedId);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_userData.userId = userId;
        m_userData.username = m_settings->username();
    }
    if (userId != 0) {
        loadUserData(userId);
    }
}

UserDataMonitor::~UserDataMonitor() = default;

unsigned long long UserDataMonitor::userId() const
{
    const std::lock_guard lock(m_mutex);
    return m_userData.userId;
}

void UserDataMonitor::setUserId(unsigned long long userId)
{
    const std::lock_guard lock(m_mutex);
    m_userData.userId = userId;
}

std::string UserDataMonitor::username() const
{
    const std::lock_guard lock(m_mutex);
    return m_userData.username;
}

UserData UserDataMonitor::userData() const
{
    const std::lock_guard lock(m_mutex);
    return m_userData;
}

std::string UserDataMonitor::avatarPath() const
{
    const std::lock_guard lock(m_mutex);
    // The pointer is null until pictures are loaded and again after forgetUser, and the path is
    // then empty.
    return m_userResources ? m_userResources->value(avatarResourceKey) : std::string();
}

void UserDataMonitor::loadUserData(const unsigned long long& userId)
{
    // The manifest is read before the mutex is taken; the swap alone happens under it.
    auto resources = std::make_unique<UserDataWebCacheResources>(m_webCacheRoot, userId);
    resources->reload();
    {
        const std::lock_guard lock(m_mutex);
        // After the swap the local pointer holds the old set, which is destroyed at the end of the
        // method with the mutex released.
        std::swap(m_userResources, resources);
    }
}

void UserDataMonitor::updateUserData()
{
    UserData data;
    {
        // The settings mutex is taken before m_mutex and the copy is made while holding it, so a
        // thread that waited here writes the state current at its turn, not an older one. Code
        // that needs both mutexes must keep this order.
        const std::lock_guard settingsLock(m_settingsMutex);
        {
            const std::lock_guard lock(m_mutex);
            data = m_userData;
        }
        if (m_settings != nullptr) {
            m_settings->setUserId(std::to_string(data.userId));
            m_settings->setUsername(data.username);
        }
    }
    Logger::Info("Authenticated user ID: {}.", data.userId);
    userDataChanged.notify(this, data);
}

void UserDataMonitor::handleSignIn(const authentication::SignInResult& result)
{
    if (result.state != authentication::SignInResult::State::Success) {
        return;
    }
    UserData signedIn{result.userId, result.username, result.avatarJson};
    {
        const std::lock_guard lock(m_mutex);
        // A repeated sign-in with equal id, name and avatar text ends here: no manifest read, no
        // settings write and no event.
        if (m_userData == signedIn) {
            return;
        }
    }
    // The new user's pictures are read first and switch together with the user, before the event.
    auto resources = std::make_unique<UserDataWebCacheResources>(m_webCacheRoot, signedIn.userId);
    resources->reload();
    {
        const std::lock_guard lock(m_mutex);
        std::swap(m_userResources, resources);
        m_userData = std::move(signedIn);
    }
    resources.reset();
    updateUserData();
}

void UserDataMonitor::handleAuthLost()
{
    // Memory is cleared before the settings mutex is taken, so an update that gets that mutex
    // later no longer copies the old user back into the settings.
    forgetUser().reset();
    if (m_settings != nullptr) {
        const std::lock_guard settingsLock(m_settingsMutex);
        m_settings->removeUserCredentials();
    }
}

void UserDataMonitor::handleSignInFailed() {}

void UserDataMonitor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void UserDataMonitor::visit(const backend_apis::AccessTokenRefreshedAction& action)
{
    if (!action.result().isSuccess()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_userData.userId = action.result().userId();
    }
    updateUserData();
}

void UserDataMonitor::resetState()
{
    forgetUser().reset();
}

std::unique_ptr<UserDataWebCacheResources> UserDataMonitor::forgetUser()
{
    const std::lock_guard lock(m_mutex);
    m_userData = UserData{};
    // Moving out leaves m_userResources null, and the lock guard ends with the return, so the
    // caller destroys the set outside the mutex.
    return std::move(m_userResources);
}

}  // namespace tolvan::website_data

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::website_data::UserDataMonitor, std::mutex>;
