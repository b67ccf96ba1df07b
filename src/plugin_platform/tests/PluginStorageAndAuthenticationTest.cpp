/*
 * Checks where a plug-in's cache and credentials are kept, and how its log-in uses them. The
 * storage tests look at the files themselves: their names, their permissions and whether a secret
 * can be read in them. The authentication tests put a proxy on a raw peer, answer its requests
 * line by line and compare the signals collected in one vector. In both, the storage folder has to
 * be set up before a manager hands out a storage. Log-ins come in two kinds: with credentials from
 * the plug-in's own file, or with credentials that the caller keeps and refreshes.
 */
#include "fundamentals/OptionalFormatter.h"
#include "plugin_platform/KeyValueStorageFactory.h"
#include "plugin_platform/internals/AuthenticationProxy.h"
#include "plugin_platform/tests/ProxyTest.h"
#include "preferences/StoragePath.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::PluginId;
using test_support::errorMessageOf;
namespace ef = external_platforms_fundamentals;

// Reads the raw bytes in binary mode, so a secret is found wherever it lies in the file. A file
// that cannot be opened gives an empty text, in which no secret would be found either, so the
// callers first check that the file exists.
std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A storage folder of the test's own, with the credential key in it.
class PluginStorageFolder {
public:
    // The path and the key file are set through static functions and not handed to a manager, so
    // this object must be constructed before the first storage is asked for.
    PluginStorageFolder()
    {
        preferences::StoragePath::setStoragePath(m_folder.string());
        sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(m_folder.string() +
                                                                                                   "/credentials.key");
    }
    std::string plugins() const { return m_folder.string() + "/plugins"; }

private:
    test_support::TemporaryDirectory m_folder;
};

TEST(PluginStorageTest, CacheAndCredentialsPerUserAndPlugin)
{
    PluginStorageFolder folder;
    const PluginId plugin(fundamentals::SupportedPlatform("steam"), "g1");
    {
        // An older version left a credential row in the database.
        sql_fundamentals::key_value_storage::createOrUpgradeKeyValueStorageDbIfNeeded("steam_g1-7");
        // The block ends this use of the database before the manager below opens the same one.
        sql_fundamentals::key_value_storage::KeyValueStorageDb database("old", "steam_g1-7");
        sql_fundamentals::WriteStatement statement(database.session());
        statement << "INSERT INTO CredentialsKeyValueStorage (key, value) VALUES ('credentials', 'oldS3cret')",
            sql_fundamentals::now;
        database.release();
    }
    PersistentKeyValueStorageManager manager;
    // The prefix joins platform, plug-in id and user, and the file names below start with it:
    // steam, g1 and 7 give steam_g1-7.
    EXPECT_EQ(PersistentKeyValueStorageManager::databasePrefix(7, plugin), "steam_g1-7");
    fundamentals::KeyValueStorage& cache = manager.storageForPlugin(7, plugin);
    // The old credential row must not show up among the cache values.
    EXPECT_TRUE(cache.allValues().empty());
    fundamentals::KeyValueStorage& credentials = manager.storageForPluginCredentials(7, plugin);
    // Repeated calls for the same user and plug-in give the same object, not a second one on the
    // same file.
    EXPECT_EQ(&manager.createOrRetrieveDatabase(7, plugin), &manager.createOrRetrieveDatabase(7, plugin));
    EXPECT_TRUE(std::filesystem::exists(folder.plugins() + "/steam_g1-7-storage.db"));
    // The row left in the database is now served by the credential storage, so the user need not
    // log in again after the upgrade.
    EXPECT_EQ(credentials.value("credentials"), "oldS3cret");

    const std::string credentialFile = folder.plugins() + "/steam_g1-7-credentials.json";
    struct stat status {};
    ASSERT_EQ(::stat(credentialFile.c_str(), &status), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // The secret may be in neither file as plain text: the credential file holds it in a protected
    // form, and the bytes of the database no longer contain it.
    EXPECT_EQ(fileText(credentialFile).find("oldS3cret"), std::string::npos);
    EXPECT_EQ(fileText(folder.plugins() + "/steam_g1-7-storage.db").find("oldS3cret"), std::string::npos);

    cache.setValue("k", "v");
    // User 8 has the same plug-in but sees neither the credentials nor the cache value k of user
    // 7.
    fundamentals::KeyValueStorage& otherUser = manager.storageForPluginCredentials(8, plugin);
    EXPECT_NE(&otherUser, &credentials);
    EXPECT_FALSE(otherUser.hasValue("credentials"));
    EXPECT_TRUE(manager.storageForPlugin(8, plugin).allValues().empty());
    EXPECT_TRUE(std::filesystem::exists(folder.plugins() + "/steam_g1-8-storage.db"));

    credentials.setValue("credentials", "n3wS3cret");
    // The first manager is still alive here, so the new value can only be found if setValue wrote
    // it to the file at once.
    PersistentKeyValueStorageManager restarted;
    EXPECT_EQ(restarted.storageForPluginCredentials(7, plugin).value("credentials"), "n3wS3cret");
}

TEST(PluginStorageTest, AnIdThatIsNotOnePlainNameGetsNoStorageAndNoFile)
{
    PluginStorageFolder folder;
    PersistentKeyValueStorageManager manager;
    // The scan below starts one level above the plugins folder, because a platform such as
    // ../escape would put its file there: plugins/../escape_g1-7-storage.db is
    // escape_g1-7-storage.db beside plugins.
    const std::string storage = std::filesystem::path(folder.plugins()).parent_path().string();
    // Separators and dot names are tried in the platform as well as in the plug-in id, as both
    // become part of the file name.
    const std::vector<PluginId> refused = {
        PluginId(fundamentals::SupportedPlatform("../escape"), "g1"),
        PluginId(fundamentals::SupportedPlatform("steam"), "a/b"),
        PluginId(fundamentals::SupportedPlatform("steam"), ".."),
        PluginId(fundamentals::SupportedPlatform("."), "g1"),
    };
    // Each of the three ways to a storage has to refuse the id itself, since a caller may use any
    // of them first.
    for (const PluginId& id : refused) {
        const std::string expected = fmt::format("Plugin id {} cannot name a plugin storage", id);
        EXPECT_EQ(errorMessageOf([&] { manager.storageForPlugin(7, id); }), expected);
        EXPECT_EQ(errorMessageOf([&] { manager.storageForPluginCredentials(7, id); }), expected);
        EXPECT_EQ(errorMessageOf([&] { manager.createOrRetrieveDatabase(7, id); }), expected);
    }
    // Nothing anywhere in the storage folder, inside "plugins" or beside it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(storage)) {
        // Only the end of the name is searched for, so a file under any prefix is found.
        EXPECT_EQ(entry.path().filename().string().find("storage.db"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find("credentials.json"), std::string::npos) << entry.path();
    }
    // A plain id beside them still gets its storage.
    manager.storageForPlugin(7, PluginId(fundamentals::SupportedPlatform("steam"), "g1")).setValue("k", "v");
    // This also shows that the scan looked for the name a real storage gets.
    EXPECT_TRUE(std::filesystem::exists(folder.plugins() + "/steam_g1-7-storage.db"));
}

// An authentication proxy over a raw peer, with its credentials in a real credential file.
class AuthenticationProxyTest : public test::ProxyTest {
protected:
    // The member order carries this constructor: the folder sets the storage path, the manager
    // then opens the credential storage, and the proxy's cache is built on the reference to it.
    AuthenticationProxyTest()
        : m_credentials(m_manager.storageForPluginCredentials(7, PluginId(m_platform, "g1"))),
          m_proxy(*m_dispatcher, internals::PluginAuthenticationCache(m_credentials), m_platform)
    {
        // Only the step's name and the sizes of its maps and lists are noted: one parameter, one
        // cookie and two script entries for the step web read "step web 1 1 2".
        QObject::connect(&m_proxy, &ef::Authentication::loginStep, &m_proxy,
                         [this](const std::string& step, const ef::CredentialsMap& params, const http::Cookies& cookies,
                                const ef::LoginScripts& js) {
                             m_heard.push_back(
                                 fmt::format("step {} {} {} {}", step, params.size(), cookies.size(), js.size()));
                         });
        // A missing user name is noted as <NULL>, which tells it from an empty one.
        QObject::connect(&m_proxy, &ef::Authentication::loginSuccess, &m_proxy,
                         [this](const ef::ExternalUserId& user, fundamentals::Optional<std::string> name) {
                             m_heard.push_back(fmt::format("success {} {}", user, name));
                         });
        QObject::connect(&m_proxy, &ef::Authentication::loginError, &m_proxy,
                         [this](ef::PlatformLoginErrorReason reason, const std::string& step) {
                             m_heard.push_back(
                                 fmt::format("error {} {}", fundamentals::string_algorithms::toString(reason), step));
                         });
        QObject::connect(&m_proxy, &ef::Authentication::loginCredentialsRefreshRequired, &m_proxy,
                         [this] { m_heard.push_back("refresh required"); });
        QObject::connect(
            &m_proxy, &ef::Authentication::loginCredentialsRefreshed, &m_proxy,
            [this](const ef::CredentialsMap& map) { m_heard.push_back(fmt::format("refreshed {}", map.size())); });
        QObject::connect(&m_proxy, &ef::Authentication::loginCredentialsStored, &m_proxy,
                         [this] { m_heard.push_back("stored"); });
    }

    PluginStorageFolder m_folder;
    PersistentKeyValueStorageManager m_manager;
    fundamentals::KeyValueStorage& m_credentials;
    internals::PluginAuthenticationProxy m_proxy;
    std::vector<std::string> m_heard;
};

// Writes into the vector that also takes the proxy's signals, so a test can check whether a
// feature or the signal came first. The vector is held by reference and must outlive the listener.
class LoginListener : public ef::Authentication::Listener {
public:
    explicit LoginListener(std::vector<std::string>& heard) : m_heard(heard) {}
    void onLogIn(const std::string& user) override { m_heard.push_back("feature heard " + user); }
    void onLogOut() override { m_heard.push_back("feature heard logout"); }

private:
    std::vector<std::string>& m_heard;
};

TEST_F(AuthenticationProxyTest, ALoginGoesStepByStepAndEndsOnce)
{
    // Captures the channel of the calls as well as the default one, so that a secret logged on
    // either would be found.
    service_library::LogCapture channelLog(8, {std::string(pluginRpcChannel), "Default"});
    LoginListener feature(m_heard);
    m_proxy.registerListener(&feature);
    // Stored text that is not JSON counts as no credentials: the request below goes out with empty
    // params and the log-in still starts.
    m_credentials.setValue("credentials", "not json");
    m_proxy.initAuthentication();
    // The first log-in has not even been sent yet, but a second one is refused already.
    EXPECT_EQ(errorMessageOf([&] { m_proxy.initAuthentication(); }), "Authentication is already in progress");
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"0","jsonrpc":"2.0","method":"init_authentication","params":{}})");
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"next_step":"web","auth_params":{"url":"u"},)"
                R"("cookies":[{"name":"c","value":"v"}],"js":{"p":["a","b"]}}})"
                "\n");
    stepUntilDone([&] { return !m_heard.empty(); });
    // A next step is not an end: the log-in stays in progress until a user id or an error comes.
    EXPECT_TRUE(m_proxy.isAuthenticationInProgress());
    m_proxy.passLoginCredentials("web", {{"password", "hunter2secret"}}, {http::Cookie("c", "v")});
    answerNextRequest("result", R"({"user_id":"4","user_name":"ann"})");
    // Three entries are the step and the two that the user id brings. The comparison shows that
    // the feature hears of the log-in before the success signal is emitted.
    stepUntilDone([&] { return m_heard.size() == 3; });
    EXPECT_EQ(m_heard, (std::vector<std::string>{"step web 1 1 2", "feature heard 4", "success u/steam_4 ann"}));
    EXPECT_TRUE(m_proxy.isAuthenticated());
    EXPECT_EQ(*m_proxy.userName(), "ann");
    // After a success the refusal has another message than during a log-in.
    EXPECT_EQ(errorMessageOf([&] { m_proxy.initAuthentication(); }), "Has to be logged out to log in");
    EXPECT_FALSE(channelLog.contains("hunter2secret"));

    notification("authentication_lost", "{}");
    stepUntilDone([&] { return m_heard.size() == 4; });
    EXPECT_FALSE(m_proxy.isAuthenticated());

    // Local mode: the plug-in's new credentials go to the credential file only.
    notification("store_credentials", R"({"token":"t0kenValue"})");
    stepUntilDone([&] { return m_heard.back() == "stored"; });
    // The credentials are stored as the JSON text the plug-in sent, ready to be passed back at the
    // next log-in.
    EXPECT_EQ(m_credentials.value("credentials"), R"({"token":"t0kenValue"})");
    EXPECT_FALSE(channelLog.contains("t0kenValue"));

    // Emptied so that the counts awaited below start from zero again.
    m_heard.clear();
    m_proxy.initAuthentication();
    m_dispatcher->processData();
    // Ids 0 and 1 went to the first log-in and its step, so this is 2; notifications take none.
    // The credentials stored above now go along.
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"2","jsonrpc":"2.0","method":"init_authentication","params":)"
                                    R"({"stored_credentials":{"token":"t0kenValue"}}})");
    // Code 100 becomes InvalidCredentials. As no step has been named in this log-in, the error
    // carries UnknownStep.
    m_peer.send(R"({"jsonrpc":"2.0","id":"2","error":{"code":100,"message":"no"}})"
                "\n");
    stepUntilDone([&] { return !m_heard.empty(); });
    m_proxy.initAuthentication();
    // A next step without its auth_params cannot be shown to the user, so it ends the log-in as an
    // UnknownError.
    answerNextRequest("result", R"({"next_step":"web"})");
    stepUntilDone([&] { return m_heard.size() == 2; });
    m_proxy.initAuthentication();
    answerNextRequest("error", R"({"code":1,"message":"no"})");
    m_proxy.passLoginCredentials("two", {}, {});
    m_dispatcher->processData();
    // The request is taken off the connection but not answered, so after 60001 ms it expires. That
    // error names the step that was passed, two.
    m_peer.receiveLine();
    m_clock.advance(std::chrono::milliseconds(60001));
    stepUntilDone([&] { return m_heard.size() == 4; });
    EXPECT_EQ(m_heard,
              (std::vector<std::string>{"error InvalidCredentials UnknownStep", "error UnknownError UnknownStep",
                                        "error UnknownError UnknownStep", "error Expired two"}));
    EXPECT_FALSE(m_proxy.isAuthenticationInProgress());
    m_proxy.clearPersistedCredentials();
    EXPECT_FALSE(m_proxy.hasPersistedCredentials());
}

TEST_F(AuthenticationProxyTest, CallerKeptCredentialsAreRefreshedThroughTheCaller)
{
    // Credentials given by the caller are sent in place of stored ones, and the caller stays
    // responsible for keeping them.
    m_proxy.initAuthentication({{"a", "1"}});
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"0","jsonrpc":"2.0","method":"init_authentication","params":{"stored_credentials":{"a":"1"}}})");
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"user_id":"4"}})"
                "\n");
    // Two requests name the credentials in use, a = 1, and one names outdated ones, a = 0. The
    // first two need a refresh and share a single signal to the caller; r3 is answered at once
    // with the current credentials, ahead of the two that came before it.
    m_peer.send(R"({"jsonrpc":"2.0","id":"r1","method":"refresh_credentials","params":{"a":"1"}})"
                "\n"
                R"({"jsonrpc":"2.0","id":"r2","method":"refresh_credentials","params":{"a":"1"}})"
                "\n"
                R"({"jsonrpc":"2.0","id":"r3","method":"refresh_credentials","params":{"a":"0"}})"
                "\n");
    stepUntilDone([&] { return m_heard.size() == 2; });
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"r3","jsonrpc":"2.0","result":{"a":"1"}})");
    EXPECT_EQ(m_heard, (std::vector<std::string>{"success u/steam_4 <NULL>", "refresh required"}));
    // One success answers both waiting requests, in the order they came. The dispatcher is not
    // stepped before the lines are read, so the answers are sent within this call.
    m_proxy.loginCredentialsRefreshSuccess({{"a", "2"}});
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"r1","jsonrpc":"2.0","result":{"a":"2"}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"r2","jsonrpc":"2.0","result":{"a":"2"}})");
    // The credentials in use are now a = 2, so this request names the current ones and asks the
    // caller for a refresh again.
    m_peer.send(R"({"jsonrpc":"2.0","id":"r4","method":"refresh_credentials","params":{"a":"2"}})"
                "\n");
    stepUntilDone([&] { return m_heard.size() == 3; });
    m_proxy.loginCredentialsRefreshFailure(ef::PlatformLoginCredentialsRefreshErrorReason::UnknownError);
    EXPECT_EQ(m_peer.receiveLine(), R"({"error":{"code":0,"message":""},"id":"r4","jsonrpc":"2.0"})");

    notification("store_credentials", R"({"a":"3"})");
    // A value that is not a string makes the whole map unusable: it gives no signal, so the count
    // stays at four after a further step.
    notification("store_credentials", R"({"a":5})");
    stepUntilDone([&] { return m_heard.size() == 4; });
    EXPECT_EQ(m_heard.back(), "refreshed 1");
    m_dispatcher->processData();
    EXPECT_EQ(m_heard.size(), 4U);
    // Credentials kept by the caller are only signalled to it and do not reach the credential
    // file.
    EXPECT_FALSE(m_credentials.hasValue("credentials"));
    EXPECT_EQ(internals::loginErrorReason(-32001), ef::PlatformLoginErrorReason::AbortedByUser);
    // A code without a reason of its own falls back to RemoteError.
    EXPECT_EQ(internals::loginErrorReason(5), ef::PlatformLoginErrorReason::RemoteError);
}

}  // namespace
}  // namespace tolvan::plugin_platform
