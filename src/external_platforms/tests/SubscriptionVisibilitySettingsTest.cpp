#include "external_platform_actions/SubscriptionVisibilityManipulator.h"

#include "external_platforms/tests/UserPreferences.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::SubscriptionName;
using fundamentals::SupportedPlatform;
using Visibility = SubscriptionVisibilityManipulator::PlatformSubscriptionVisibility;

class SubscriptionVisibilitySettingsTest : public ::testing::Test {
protected:
    SubscriptionVisibilityManipulator settings() { return SubscriptionVisibilityManipulator(*preferences, 31); }
    std::string stored() { return preferences->subscriptionVisibility(31).valueOr("<none>"); }

    testing_support::UserPreferences preferences;
    service_library::LogCapture log;
    const SupportedPlatform steam{"steam"};
    const SupportedPlatform epic{"epic"};
};

TEST_F(SubscriptionVisibilitySettingsTest, APlatformsChoicesAreOneObjectOfTheUsersSettingAndSurviveARestart)
{
    EXPECT_TRUE(settings().platformSubscriptionVisibility(steam).empty());
    settings().setSubscriptionVisibility(steam, {{SubscriptionName("B"), SubscriptionVisibility::DontSync},
                                                 {SubscriptionName("A"), SubscriptionVisibility::Automatic}});
    settings().setSubscriptionVisibility(epic, {{SubscriptionName("E"), SubscriptionVisibility::ForceEnable}});
    EXPECT_EQ(stored(), R"({"epic":{"E":"forceEnable"},"steam":{"A":"automatic","B":"dontSync"}})");
    // Another user's settings are not these.
    EXPECT_TRUE(SubscriptionVisibilityManipulator(*preferences, 32).platformSubscriptionVisibility(steam).empty());

    preferences.restart();
    EXPECT_EQ(settings().platformSubscriptionVisibility(steam),
              (Visibility{{SubscriptionName("A"), SubscriptionVisibility::Automatic},
                          {SubscriptionName("B"), SubscriptionVisibility::DontSync}}));

    // Replacing a platform's map replaces it whole; removing it leaves the others.
    settings().setSubscriptionVisibility(steam, {{SubscriptionName("C"), SubscriptionVisibility::ForceDisable}});
    EXPECT_EQ(stored(), R"({"epic":{"E":"forceEnable"},"steam":{"C":"forceDisable"}})");
    settings().removeVisibilitySetting(steam);
    EXPECT_EQ(stored(), R"({"epic":{"E":"forceEnable"}})");
    preferences.restart();
    EXPECT_TRUE(settings().platformSubscriptionVisibility(steam).empty());
    EXPECT_EQ(settings().platformSubscriptionVisibility(epic).size(), 1U);
}

TEST_F(SubscriptionVisibilitySettingsTest, ADamagedStoredValueReadsAsNoSettingsAndIsResetByTheNextWrite)
{
    struct Case {
        std::string storedText;
        Visibility read;
        std::string warning;
    };
    const std::vector<Case> cases{
        {"not json",
         {},
         "Ignoring damaged subscription visibility setting for platform 'steam': Failed to deserialize"},
        {R"({"steam":5})",
         {},
         "Ignoring damaged subscription visibility setting for platform 'steam': Subscription "
         "visibility setting for platform 'steam' is not an object"},
        {R"({"steam":{"A":"sometimes","B":"forceEnable"}})",
         {{SubscriptionName("B"), SubscriptionVisibility::ForceEnable}},
         "Ignoring damaged subscription visibility setting for platform 'steam': Unrecognized SubscriptionVisibility "
         "value: sometimes"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.storedText);
        Poco::JSON::Object file;
        file.set("subscriptionVisibility_31", row.storedText);
        std::ostringstream text;
        file.stringify(text);
        preferences.restart(text.str());
        ASSERT_EQ(stored(), row.storedText);
        service_library::LogCapture capture;
        EXPECT_EQ(settings().platformSubscriptionVisibility(steam), row.read);
        EXPECT_TRUE(capture.contains(row.warning)) << testing::PrintToString(capture.lines());
    }

    // A write over a text that is no JSON object starts afresh, with its Warning; so does a removal.
    preferences.restart(R"({"subscriptionVisibility_31":"not json"})");
    settings().setSubscriptionVisibility(steam, {{SubscriptionName("A"), SubscriptionVisibility::DontSync}});
    EXPECT_TRUE(log.contains("Failed to deserialize subscription visibility setting value while storing settings for "
                             "platform 'steam'. Will reset the settings. Value that failed deserialization: not json"));
    EXPECT_EQ(stored(), R"({"steam":{"A":"dontSync"}})");
    preferences.restart(R"({"subscriptionVisibility_31":"[1]"})");
    settings().removeVisibilitySetting(epic);
    EXPECT_TRUE(log.contains("Failed to deserialize subscription visibility setting value while resetting settings "
                             "for platform 'epic'. Value that failed deserialization: [1]"));
    EXPECT_EQ(stored(), "{}");
}

}  // namespace
}  // namespace tolvan::external_platforms
