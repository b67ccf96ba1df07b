#include "website_data/UserDataMonitor.h"

#include "authentication/SignInResult.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/Constants.h"
#include "http/AuthenticationTokens.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/WebCachePaths.h"
#include "json/Object.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tolvan::website_data {
namespace {

namespace fs = std::filesystem;

authentication::SignInResult signedInAs(std::uint64_t userId, const std::string& name,
                                        const std::string& avatar = R"({"menu_big_2":"https://img/a.png"})")
{
    authentication::SignInResult result;
    result.state = authentication::SignInResult::State::Success;
    result.userId = userId;
    result.username = name;
    result.avatarJson = avatar;
    result.accessToken = "access";
    return result;
}

// Settings files of their own (in the test process's temporary HOME) and a web-cache root in a
// temporary folder; the monitor's events are recorded.
class UserDataMonitorTest : public ::testing::Test {
protected:
    UserDataMonitorTest() { wipeUserDataSettings(); }
    ~UserDataMonitorTest() override { wipeUserDataSettings(); }

    static void wipeUserDataSettings()
    {
        std::error_code ignored;
        fs::remove_all(fundamentals::constants::userRootPath, ignored);
        fs::remove_all(fundamentals::constants::rootPath, ignored);
    }

    std::unique_ptr<UserDataMonitor> makeMonitor()
    {
        auto monitor = std::make_unique<UserDataMonitor>(m_settings.get(), root());
        monitor->userDataChanged += Poco::delegate(this, &UserDataMonitorTest::onChanged);
        return monitor;
    }

    void onChanged(const void*, UserData& data)
    {
        {
            const std::lock_guard lock(m_eventsMutex);
            m_events.push_back(data);
        }
        if (m_onChanged) {
            m_onChanged();
        }
    }

    std::vector<UserData> events()
    {
        const std::lock_guard lock(m_eventsMutex);
        return m_events;
    }

    std::string root() const { return m_folder.string() + "/WebCache"; }

    void writeAvatarManifest(unsigned long long userId, const std::string& file)
    {
        const fs::path folder = webCachePathForUserData(root(), userId);
        fs::create_directories(folder);
        std::ofstream(folder / resourceManifestFileName, std::ios::trunc)
            << R"({"avatar/menu_big_2": ")" << file << R"("})";
    }

    static std::string settingsText(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    test_support::TemporaryDirectory m_folder;
    std::unique_ptr<preferences::Preferences> m_settings = preferences::Preferences::createForTesting();
    std::mutex m_eventsMutex;
    std::vector<UserData> m_events;
    std::function<void()> m_onChanged;
};

TEST(UserDataMonitorInstanceTest, TheProcessInstanceIsTheSingletonsAndAMonitor)
{
    // Not called: the one instance would follow every other test's actions for the rest of the process.
    UserDataMonitor& (*instance)() = &UserDataMonitor::Instance;
    EXPECT_NE(instance, nullptr);
    static_assert(std::is_base_of_v<AbstractUserDataMonitor, UserDataMonitor>);
    static_assert(std::is_base_of_v<communication::ActionMonitor, UserDataMonitor>);
}

TEST_F(UserDataMonitorTest, StoredUserIdsThatAreNoNumberMeanNobody)
{
    struct Case {
        std::string stored;
        unsigned long long userId;
        bool warned;
    };
    const std::vector<Case> cases = {{"abc", 0, true},
                                     {"", 0, false},
                                     {"31", 31, false},
                                     {"-1", 0, true},
                                     {"31x", 0, true},
                                     {" 31", 0, true},
                                     {"18446744073709551616", 0, true},
                                     {"18446744073709551615", 18446744073709551615ULL, false}};
    for (const Case& entry : cases) {
        m_settings->setUserId(entry.stored);
        m_settings->setUsername("ada");
        service_library::LogCapture log;
        UserDataMonitor monitor(m_settings.get(), root());
        EXPECT_EQ(monitor.userId(), entry.userId) << entry.stored;
        EXPECT_EQ(monitor.username(), "ada");
        EXPECT_EQ(log.contains("Failed to parse user ID: " + entry.stored), entry.warned) << entry.stored;
        EXPECT_EQ(log.count("Failed to parse user ID"), entry.warned ? 1U : 0U) << entry.stored;
        EXPECT_EQ(monitor.avatarPath(), "");
    }
}

TEST_F(UserDataMonitorTest, AStoredUserComesBackWithItsCachedAvatar)
{
    m_settings->setUserId("31");
    m_settings->setUsername("ada");
    writeAvatarManifest(31, "avatar.png");
    const auto monitor = makeMonitor();
    EXPECT_EQ(monitor->userData(), (UserData{31, "ada", ""}));
    EXPECT_TRUE(monitor->avatarPath().ends_with("/31/user/avatar.png")) << monitor->avatarPath();
    EXPECT_TRUE(events().empty());
}

TEST_F(UserDataMonitorTest, SignInsRefreshesAndALostAuthorisation)
{
    const auto monitor = makeMonitor();
    EXPECT_EQ(monitor->userId(), 0U);
    service_library::LogCapture log;

    authentication::SignInResult failed = signedInAs(30, "eve");
    failed.state = authentication::SignInResult::State::Denied;
    monitor->handleSignIn(failed);
    monitor->handleSignInFailed();
    EXPECT_EQ(monitor->userId(), 0U);

    monitor->handleSignIn(signedInAs(31, "ada"));
    monitor->handleSignIn(signedInAs(31, "ada"));
    EXPECT_EQ(events(), (std::vector<UserData>{{31, "ada", R"({"menu_big_2":"https://img/a.png"})"}}));
    EXPECT_EQ(log.count("Authenticated user ID: 31."), 1U);
    EXPECT_EQ(m_settings->userId(), "31");
    EXPECT_EQ(m_settings->username(), "ada");
    // Not downloaded yet.
    EXPECT_EQ(monitor->avatarPath(), "");
    writeAvatarManifest(31, "a.png");
    monitor->loadUserData(31);
    EXPECT_TRUE(monitor->avatarPath().ends_with("/31/user/a.png"));

    // A refreshed token raises the event again, through the action bus on this thread.
    {
        communication::ActionPublisher publisher;
        publisher.publishAction<backend_apis::AccessTokenRefreshedAction>(
            http::AuthenticationTokens("access", "refresh", 31, std::chrono::seconds(3600), fundamentals::nullOpt,
                                       http::AuthenticationTokens::Status::Success));
        publisher.publishAction<backend_apis::AccessTokenRefreshedAction>(
            http::AuthenticationTokens(http::AuthenticationTokens::Status::Error));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    EXPECT_EQ(events().size(), 2U);
    EXPECT_EQ(log.count("Authenticated user ID: 31."), 2U);

    // Another user switches the pictures before the event.
    writeAvatarManifest(32, "b.png");
    std::string avatarAtEvent;
    const auto* monitorPointer = monitor.get();
    // Subscribers may call back into the monitor.
    m_onChanged = [&avatarAtEvent, monitorPointer] { avatarAtEvent = monitorPointer->avatarPath(); };
    monitor->handleSignIn(signedInAs(32, "bob", ""));
    m_onChanged = nullptr;
    EXPECT_TRUE(avatarAtEvent.ends_with("/32/user/b.png")) << avatarAtEvent;
    EXPECT_EQ(events().back(), (UserData{32, "bob", ""}));

    log.clear();
    monitor->handleAuthLost();
    EXPECT_EQ(monitor->userData(), UserData{});
    EXPECT_EQ(monitor->avatarPath(), "");
    EXPECT_EQ(events().size(), 3U);
    EXPECT_EQ(m_settings->userId(), "");
    EXPECT_EQ(m_settings->username(), "");
    for (const std::string& file :
         {fundamentals::constants::userConfigurationFilePath, fundamentals::constants::globalConfigurationFilePath}) {
        const std::string text = settingsText(file);
        EXPECT_EQ(text.find("\"userId\""), std::string::npos) << file;
        EXPECT_EQ(text.find("\"username\""), std::string::npos) << file;
    }
}

TEST_F(UserDataMonitorTest, ResetStateForgetsTheUserButNotTheSettings)
{
    const auto monitor = makeMonitor();
    writeAvatarManifest(31, "a.png");
    monitor->handleSignIn(signedInAs(31, "ada"));
    ASSERT_FALSE(monitor->avatarPath().empty());
    monitor->resetState();
    EXPECT_EQ(monitor->userData(), UserData{});
    EXPECT_EQ(monitor->avatarPath(), "");
    EXPECT_EQ(m_settings->userId(), "31");
    // The same user signing in again is news after a reset.
    monitor->handleSignIn(signedInAs(31, "ada"));
    EXPECT_EQ(events().size(), 2U);
}

TEST_F(UserDataMonitorTest, ReadersOnManyThreadsSeeOnlyWholeSignIns)
{
    const auto monitor = makeMonitor();
    constexpr int signIns = 200;
    std::atomic<bool> done{false};
    std::atomic<int> readersStarted{0};
    std::vector<std::thread> readers;
    std::vector<std::set<unsigned long long>> seen(8);
    std::atomic<int> torn{0};
    for (std::size_t index = 0; index < seen.size(); ++index) {
        readers.emplace_back([&monitor, &done, &readersStarted, &seen, &torn, index] {
            ++readersStarted;
            while (!done.load()) {
                seen[index].insert(monitor->userId());
                const UserData data = monitor->userData();
                // A user's name always comes with that user's id.
                if (data.userId != 0 && data.username != "user" + std::to_string(data.userId)) {
                    ++torn;
                }
            }
        });
    }
    while (readersStarted.load() < static_cast<int>(seen.size())) {
        std::this_thread::yield();
    }
    for (int signIn = 1; signIn <= signIns; ++signIn) {
        monitor->handleSignIn(signedInAs(static_cast<std::uint64_t>(signIn), "user" + std::to_string(signIn), ""));
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn.load(), 0);
    for (const auto& values : seen) {
        for (const unsigned long long value : values) {
            EXPECT_LE(value, static_cast<unsigned long long>(signIns));
        }
    }
    EXPECT_EQ(events().size(), static_cast<std::size_t>(signIns));
    EXPECT_EQ(monitor->userId(), static_cast<unsigned long long>(signIns));
    EXPECT_EQ(m_settings->userId(), std::to_string(signIns));
}

}  // namespace
}  // namespace tolvan::website_data
