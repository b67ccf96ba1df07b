/*
 * Drives a SettingsView with page messages, as the frontend would, and checks what an
 * UpdateSetting command leaves behind: the stored preference, the view's signal, one metrics
 * action and a settings message sent back to the page. The fixture joins fresh preferences with
 * the fake page, dispatcher, log and action records, and keeps what the view signals in vectors.
 * Refused values run through one parameterized test, since each of them must leave the stored
 * settings as they were. Folder pickers are confirmed by hand through the callback of the request
 * that the view signalled.
 */
#include "frontend_communication/SettingsView.h"

#include "communication/Actions.h"
#include "frontend_communication/SettingChangedMetricsAction.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "frontend_communication/tests/SettingsTestSupport.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <QTime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::frontend_communication {
namespace {

using Location = preferences::Preferences::NotificationLocation;
using testing_support::FreshSettings;
using testing_support::FrontendFixture;
using testing_support::messageArguments;

// Condensed JSON has no spaces or line breaks, so tests can compare a whole action with one
// literal such as {"key":"limitBandwidth","value":true}.
std::string metricsText(const SettingChangedMetricsAction& action)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(action.metrics(), text);
    return text.str();
}

// The bases are built before the members and destroyed after them, so the page and the preferences
// that the view is given outlive it.
class SettingsViewTest : public ::testing::Test, public FreshSettings, public FrontendFixture {
protected:
    SettingsViewTest()
    {
        dispatcher.registerPageHandler(*view);
        QObject::connect(view.get(), &SettingsView::failedToPersistSetting,
                         [this](const std::string& key) { failed.push_back(key); });
        QObject::connect(view.get(), &SettingsView::showBrowseDefaultInstallPath,
                         [this](const std::shared_ptr<BrowsePathRequest>& request) { pickers.push_back(request); });
    }
    // Runs before the members are destroyed, so the dispatcher has let go of its handler by the
    // time the view dies.
    ~SettingsViewTest() override { dispatcher.clear(); }

    // The setting is spliced in unquoted as the Arguments value, so it must itself be a complete
    // JSON object: {"key":"skinId","value":"dark"} becomes
    // {"Command":"UpdateSetting","Arguments":{"key":"skinId","value":"dark"}}.
    void update(const std::string& setting) { send(R"({"Command":"UpdateSetting","Arguments":)" + setting + "}"); }
    // Needs at least one page message. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value, so a failed check does not stop the call.
    Poco::JSON::Object::Ptr lastSettings() const
    {
        EXPECT_FALSE(page.messages.empty());
        EXPECT_EQ(testing_support::messageCommand(page.messages.back()), "SetSettingsData");
        return messageArguments(page.messages.back());
    }
    std::vector<std::string> metrics() const
    {
        std::vector<std::string> texts;
        for (const auto* action : actions.of<SettingChangedMetricsAction>()) {
            texts.push_back(metricsText(*action));
        }
        return texts;
    }

    // The function's 7 is the number under which this view's subscription visibility is stored;
    // tests pass the same 7 when they read or write it in the preferences directly.
    std::unique_ptr<SettingsView> view = std::make_unique<SettingsView>(page, *preferences, [] { return 7ULL; });
    std::vector<std::string> failed;
    std::vector<std::shared_ptr<BrowsePathRequest>> pickers;
};

TEST_F(SettingsViewTest, AStoredChangeIsSignalledMeasuredAndSentBack)
{
    std::vector<bool> enabled;
    QObject::connect(view.get(), &SettingsView::bandwidthLimitEnabledChanged,
                     [&enabled](bool value) { enabled.push_back(value); });
    update(R"({"key":"limitBandwidth","value":true})");
    EXPECT_TRUE(preferences->limitBandwidth());
    EXPECT_EQ(enabled, std::vector<bool>{true});
    EXPECT_THAT(metrics(), ::testing::ElementsAre(R"({"key":"limitBandwidth","value":true})"));
    ASSERT_EQ(page.messages.size(), 1U);
    EXPECT_TRUE(lastSettings()->getValue<bool>("limitBandwidth"));
    EXPECT_TRUE(failed.empty());
}

// One refused command: the Arguments text to send, the key expected in the log line and in the
// failure signal, and the start of the reason logged after that key.
struct RefusedSettingCase {
    const char* setting;
    const char* key;
    const char* logged;
};

class SettingsViewRefusalTest : public SettingsViewTest, public ::testing::WithParamInterface<RefusedSettingCase> {};

// The settings message sent before the command is the yardstick: the answer to a refused value
// must equal it character for character, which shows that no setting in it moved. Three of the
// refused keys are given stored values first, so the comparison covers those too.
TEST_P(SettingsViewRefusalTest, IsLoggedSignalledMeasuredAndAnsweredWithWhatIsStored)
{
    preferences->setBandwidthLimitScheduleStart(QTime(6, 0));
    preferences->setSubscriptionVisibility(7, R"({"steam":{"a":"shown"}})");
    preferences->setNotifSoundVolume(40);
    const std::string before = [this] {
        view->sendAll();
        return page.messages.back();
    }();
    update(GetParam().setting);
    // For the value "quit" the text sought ends in "for key 'whenClosingMainWindow': Unrecognized
    // WhenClosingMainWindow value: quit". An empty expected reason, as for the volume, checks only
    // the part up to the key.
    EXPECT_TRUE(log.contains(std::string("Error while handling 'UpdateSetting' command for key '") + GetParam().key +
                             "': " + GetParam().logged))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(failed, std::vector<std::string>{GetParam().key});
    // A refused change is still measured, once.
    EXPECT_EQ(metrics().size(), 1U);
    // One message comes from sendAll() above and one is the answer; the assertion also guards the
    // index below.
    ASSERT_EQ(page.messages.size(), 2U);
    EXPECT_EQ(page.messages[1], before);
}

// The cases cover an impossible time, wrong JSON types, a number out of range, an object lacking a
// field and an unknown name. A missing value and an explicit null are refused with the same words
// here, although null is a valid value for extrasPath.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsViewRefusalTest,
    ::testing::Values(RefusedSettingCase{R"({"key":"bandwidthLimitScheduleStart","value":"25:00"})",
                                         "bandwidthLimitScheduleStart",
                                         "The supplied time string '25:00' is not valid."},
                      RefusedSettingCase{R"({"key":"subscriptionVisibility","value":"x"})", "subscriptionVisibility",
                                         "The value of the setting 'subscriptionVisibility' is not a JSON object."},
                      RefusedSettingCase{R"({"key":"closeExternalClientAfterGameIsQuit","value":[1]})",
                                         "closeExternalClientAfterGameIsQuit", "The value of the setting"},
                      RefusedSettingCase{R"({"key":"notifSoundVolume","value":300})", "notifSoundVolume", ""},
                      RefusedSettingCase{R"({"key":"notifDownloadStatus","value":{"desktop":false}})",
                                         "notifDownloadStatus", "Failed to locate JSON field 'overlay'"},
                      RefusedSettingCase{R"({"key":"whenClosingMainWindow","value":"quit"})", "whenClosingMainWindow",
                                         "Unrecognized WhenClosingMainWindow value: quit"},
                      RefusedSettingCase{R"({"key":"languageCode"})", "languageCode",
                                         "The setting 'languageCode' was sent without a value."},
                      RefusedSettingCase{R"({"key":"limitBandwidth","value":null})", "limitBandwidth",
                                         "The setting 'limitBandwidth' was sent without a value."}));

// The handler reads the preferences while the signal is being delivered, which makes the order of
// the two writes visible. It sees the new desktop flag already stored and the overlay flag still
// at its old false, although the same command turns overlay on.
TEST_F(SettingsViewTest, ANotificationsDesktopFlagIsStoredAndSignalledBeforeItsOverlayFlag)
{
    preferences->setNotifDownloadStatus(Location::Desktop, true);
    preferences->setNotifDownloadStatus(Location::Overlay, false);
    std::vector<std::string> seen;
    QObject::connect(view.get(), &SettingsView::notifDownloadStatusChanged, [&](bool desktop) {
        seen.push_back(fmt::format("{} {} {}", desktop, preferences->notifDownloadStatus(Location::Desktop),
                                   preferences->notifDownloadStatus(Location::Overlay)));
    });
    update(R"({"key":"notifDownloadStatus","value":{"desktop":false,"overlay":true}})");
    EXPECT_EQ(seen, std::vector<std::string>{"false false false"});
    EXPECT_TRUE(preferences->notifDownloadStatus(Location::Overlay));
    // Without the overlay field the command is refused before anything is stored: desktop stays
    // false rather than becoming true, and no second signal arrives.
    update(R"({"key":"notifDownloadStatus","value":{"desktop":true}})");
    EXPECT_FALSE(preferences->notifDownloadStatus(Location::Desktop));
    EXPECT_EQ(seen.size(), 1U);
}

// Covers values that are not stored literally: a bandwidth limit of 0 means no limit, so it is
// signalled as an empty Optional and sent back as 0, while a null extras path clears the folder.
TEST_F(SettingsViewTest, ValuesWithTheirOwnMeaningsAreStoredAsTheyMean)
{
    std::vector<fundamentals::Optional<http::BytesPerSecond>> limits;
    QObject::connect(view.get(), &SettingsView::bandwidthLimitValueChanged,
                     [&limits](const fundamentals::Optional<http::BytesPerSecond>& limit) { limits.push_back(limit); });
    // Read before the folder is changed, because the default is what the cleared setting must
    // return to; "/t/old" then gives the null something to clear.
    const auto defaultExtras = preferences->extrasDirectoryPath();
    preferences->setExtrasDirectoryPath(std::string("/t/old"));
    update(R"({"key":"bandwidthLimitValue","value":2048})");
    update(R"({"key":"bandwidthLimitValue","value":0})");
    update(R"({"key":"extrasPath","value":null})");
    update(R"({"key":"whenClosingMainWindow","value":"exitTolvan"})");
    update(R"({"key":"skinId","value":"dark"})");
    update(R"({"key":"launchOnStartup","value":true})");
    ASSERT_EQ(limits.size(), 2U);
    EXPECT_EQ(limits[0]->bytesPs(), 2048U);
    EXPECT_FALSE(limits[1].hasValue());
    const auto settings = lastSettings();
    EXPECT_EQ(settings->getValue<int>("bandwidthLimitValue"), 0);
    // A cleared extras folder is the default one again.
    EXPECT_EQ(settings->getValue<std::string>("extrasPath"), defaultExtras.valueOr(std::string()));
    EXPECT_EQ(settings->getValue<std::string>("whenClosingMainWindow"), "exitTolvan");
    EXPECT_EQ(settings->getValue<std::string>("skinId"), "dark");
    EXPECT_TRUE(settings->getValue<bool>("launchOnStartup"));
    EXPECT_TRUE(failed.empty());
}

// The old value has to be taken before the new one is stored. With fresh preferences nothing is
// stored for 7, so the first action reports oldValue as null; reading it too late would report the
// new object instead.
TEST_F(SettingsViewTest, SubscriptionVisibilityIsMeasuredAgainstWhatWasStoredBefore)
{
    std::vector<SettingsView::SubscriptionVisibilityChanges> changes;
    QObject::connect(
        view.get(), &SettingsView::subscriptionVisibilityChanged,
        [&changes](const SettingsView::SubscriptionVisibilityChanges& change) { changes.push_back(change); });
    update(R"({"key":"subscriptionVisibility","value":{"steam":{"sub":"hidden"}}})");
    update(R"({"key":"closeExternalClientAfterGameIsQuit","value":{"steam":true}})");
    // The second pattern stops just after the quote that opens oldValue, so it demands a string
    // there but leaves its content open.
    EXPECT_THAT(metrics(), ::testing::ElementsAre(
                               R"({"key":"subscriptionVisibility","oldValue":null,"value":{"steam":{"sub":"hidden"}}})",
                               ::testing::HasSubstr(R"("key":"closeExternalClientAfterGameIsQuit","oldValue":")")));
    // The second update concerns another key and must not raise this signal again.
    EXPECT_EQ(changes.size(), 1U);
    EXPECT_EQ(*preferences->subscriptionVisibility(7), R"({"steam":{"sub":"hidden"}})");
    EXPECT_TRUE(lastSettings()->getObject("closeExternalClientAfterGameIsQuit")->getValue<bool>("steam"));
}

// The sender is one object shared by the whole process, so its state would leak into later tests.
// Both states are therefore copied into locals and the sender is enabled again before the first
// check. The stored flag has the opposite sense: sendBugReports true leaves
// problemReportsDisallowed() false.
TEST_F(SettingsViewTest, ProblemReportsStopAndResumeWithTheSetting)
{
    auto& sender = problem_reports::ProblemReportSender::instance();
    update(R"({"key":"sendBugReports","value":false})");
    const bool stopped = !sender.isEnabled();
    update(R"({"key":"sendBugReports","value":true})");
    const bool resumed = sender.isEnabled();
    sender.setEnabled(true);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(preferences->problemReportsDisallowed());
    ASSERT_EQ(page.messages.size(), 2U);
    EXPECT_FALSE(messageArguments(page.messages[0])->getValue<bool>("sendBugReports"));
    EXPECT_TRUE(lastSettings()->getValue<bool>("sendBugReports"));
}

// Unlike a refused value, a command with no key, an unknown key or no Arguments gets no answer to
// the page and no metrics action; only the log and the problem report show it.
TEST_F(SettingsViewTest, CommandsWithoutAKeyTheViewKnowsChangeNothing)
{
    update(R"({"value":true})");
    EXPECT_TRUE(log.contains("Frontend's command to update settings doesn't have 'key' parameter. Arguments: "
                             "{\"value\":true}."));
    update(R"({"key":"overlaySuppressOtherGameInvites","value":true})");
    EXPECT_TRUE(log.contains("Unknown value type. Key: overlaySuppressOtherGameInvites"));
    send(R"({"Command":"UpdateSetting"})");
    EXPECT_TRUE(page.messages.empty());
    EXPECT_TRUE(actions.of<SettingChangedMetricsAction>().empty());
    // Two commands failed to be read; their report's type goes out once in ten minutes.
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "Parsing-FronEnd-Response-Failed");
}

// Confirming a picker takes the same path as an update from the page: the folder is stored,
// measured and sent back. A request can outlive its view, so a late confirmation must neither
// store a folder nor send a message.
TEST_F(SettingsViewTest, AConfirmedPickerStoresTheFolderAndOneWhoseViewIsGoneDoesNothing)
{
    send(R"({"Command":"BrowseExtrasPathSetting"})");
    ASSERT_EQ(pickers.size(), 1U);
    EXPECT_EQ(pickers[0]->title, "Select a directory for other downloads");
    EXPECT_EQ(pickers[0]->parentWindow, 1);
    pickers[0]->callback("/t/x");
    // The effects of the callback are looked at only after pending work has been run.
    pump();
    EXPECT_EQ(*preferences->extrasDirectoryPath(), "/t/x");
    EXPECT_THAT(metrics(), ::testing::ElementsAre(R"({"key":"extrasPath","value":"/t/x"})"));
    EXPECT_EQ(lastSettings()->getValue<std::string>("extrasPath"), "/t/x");

    send(R"({"Command":"BrowseDefaultInstallPathSetting"})");
    send(R"({"Command":"BrowseTemporaryUpdatePathSetting"})");
    ASSERT_EQ(pickers.size(), 3U);
    EXPECT_EQ(pickers[1]->title, "Select a directory for default installation path");
    EXPECT_EQ(pickers[2]->title, "Select a directory for temporary update files");
    const auto temporaryBefore = preferences->temporaryUpdatePath();
    // The dispatcher drops its handler before the view is destroyed; the vector still holds the
    // requests, so the last callback can be called afterwards.
    dispatcher.clear();
    view.reset();
    pickers[2]->callback("/t/later");
    pump();
    EXPECT_EQ(preferences->temporaryUpdatePath(), temporaryBefore);
    // Still only the answer to the first picker.
    EXPECT_EQ(page.messages.size(), 1U);
}

// The second view is not registered with the dispatcher, yet it answers the published action too,
// giving one message from each view.
TEST_F(SettingsViewTest, EveryViewAnswersARequestForAllSettings)
{
    SettingsView second(page, *preferences, [] { return 8ULL; });
    publisher.publishAction<communication::SendAllSettingsAction>();
    pump();
    EXPECT_EQ(page.messages.size(), 2U);
}

}  // namespace
}  // namespace tolvan::frontend_communication
