/*
 * Checks what the plugin feature base classes do by themselves, using small subclasses whose
 * overrides do nothing or just record. The tests follow log-in news from an Authentication object
 * to its listeners, casts through Qt's meta-object system, and signals of OwnedGamesImporter to
 * their slots. No plugin, database or event loop takes part.
 */
#include "external_platforms_fundamentals/plugins/Features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace fundamentals::literals;

// Several listeners write to one vector, so the order between them can be seen as well as the
// calls themselves. The vector is held by reference and has to outlive the listeners.
class RecordingListener : public Authentication::Listener {
public:
    RecordingListener(std::string name, std::vector<std::string>& heard) : m_name(std::move(name)), m_heard(heard) {}

    void onLogIn(const std::string& userId) override { m_heard.push_back(m_name + " in " + userId); }
    void onLogOut() override { m_heard.push_back(m_name + " out"); }

private:
    std::string m_name;
    std::vector<std::string>& m_heard;
};

// Answers nothing; shows what the base class gives.
class QuietAuthentication : public Authentication {
public:
    bool isAuthenticated() const override { return false; }
    bool isAuthenticationInProgress() const override { return false; }
    bool hasPersistedCredentials() const override { return false; }
    fundamentals::Optional<ExternalUserId> userId() const override { return {}; }
    void initAuthentication() override {}
    void initAuthentication(const CredentialsMap&) override {}
    void passLoginCredentials(const std::string&, const CredentialsMap&, const http::Cookies&) override {}
    void clearPersistedCredentials() override {}
    void markUnauthenticated() override {}
    void loginCredentialsRefreshSuccess(const CredentialsMap&) override {}
    void loginCredentialsRefreshFailure(PlatformLoginCredentialsRefreshErrorReason) override {}
};

// The empty overrides make the class concrete, so that its inherited signals and casts can be
// tried.
class QuietOwnedGames : public OwnedGamesImporter {
public:
    void importOwnedGames() override {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
};

TEST(AuthenticationTest, TellsEveryListenerInRegistrationOrder)
{
    QuietAuthentication authentication;
    // With no listener registered both calls simply return.
    authentication.onLogIn("nobody");
    authentication.onLogOut();

    std::vector<std::string> heard;
    RecordingListener first("first", heard);
    RecordingListener second("second", heard);
    authentication.registerListener(&first);
    authentication.registerListener(&second);
    // Registering the same listener again is not ignored: it is told twice, at its first and its
    // third place in the order.
    authentication.registerListener(&first);
    authentication.onLogIn("4");
    authentication.onLogOut();
    EXPECT_EQ(heard, (std::vector<std::string>{"first in 4", "second in 4", "first in 4", "first out", "second out",
                                               "first out"}));
    // The subclass does not override userName, so this is the base class's answer: no value.
    EXPECT_FALSE(authentication.userName().hasValue());
}

TEST(FeatureObjectsTest, CastByFeatureAccessorAnswersForFeaturesOnly)
{
    QuietOwnedGames owned;
    QuietAuthentication authentication;
    // qt_metacast returns a bare void pointer, so the expected address has to be that of the
    // FeatureAccessor part, which need not equal the address of the whole object.
    EXPECT_EQ(owned.qt_metacast("FeatureAccessor"), static_cast<void*>(static_cast<FeatureAccessor*>(&owned)));
    EXPECT_EQ(qobject_cast<FeatureAccessor*>(&owned), static_cast<FeatureAccessor*>(&owned));
    EXPECT_EQ(authentication.qt_metacast("FeatureAccessor"), nullptr);
    // The class name is the base's, since the test subclass does not declare a meta-object of its
    // own.
    EXPECT_STREQ(owned.metaObject()->className(), "tolvan::external_platforms_fundamentals::OwnedGamesImporter");
}

TEST(FeatureObjectsTest, SignalsReachDirectConnectionsWithTheirArguments)
{
    QuietOwnedGames owned;
    std::vector<fundamentals::GameReleaseKey> removed;
    std::vector<PlatformOwnedGamesImportErrorReason> reasons;
    std::vector<PluginErrorText> texts;
    // A direct connection runs the lambda inside the emit, so the vectors are filled when the next
    // line runs and no event loop is needed.
    QObject::connect(
        &owned, &OwnedGamesImporter::gameRemoved, &owned,
        [&](const fundamentals::GameReleaseKey& key) { removed.push_back(key); }, Qt::DirectConnection);
    QObject::connect(
        &owned, &OwnedGamesImporter::importError, &owned,
        [&](const PlatformOwnedGamesImportErrorReason& reason, const PluginErrorText& type,
            const PluginErrorText& text) {
            // Each emit adds one reason and two texts, the type before the text, so two emits give
            // the four entries compared below.
            reasons.push_back(reason);
            texts.push_back(type);
            texts.push_back(text);
        },
        Qt::DirectConnection);
    emit owned.gameRemoved(fundamentals::GameReleaseKey("steam"_platform, "7"));
    // Both texts are left without a value and have to arrive that way, not as empty strings.
    emit owned.importError(PlatformOwnedGamesImportErrorReason::UnknownError, {}, {});
    emit owned.importError(PlatformOwnedGamesImportErrorReason::NetworkError, std::string("NetworkError"),
                           std::string("down"));
    EXPECT_EQ(removed,
              (std::vector<fundamentals::GameReleaseKey>{fundamentals::GameReleaseKey("steam"_platform, "7")}));
    // Stops the test here if an entry is missing, since the next line reads index 1.
    ASSERT_EQ(reasons.size(), 2U);
    EXPECT_EQ(reasons[1], PlatformOwnedGamesImportErrorReason::NetworkError);
    EXPECT_EQ(texts, (std::vector<PluginErrorText>{{}, {}, std::string("NetworkError"), std::string("down")}));
    EXPECT_EQ(unknownLoginStep, "UnknownStep");
}

}  // namespace
}  // namespace tolvan::external_platforms_fundamentals
