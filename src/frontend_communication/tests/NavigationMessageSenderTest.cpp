/*
 * Checks the exact JSON text that reaches the page when a navigation or load-event action goes
 * through the sender. Two parameterised tables pair an action with its expected message, and both
 * run on one fixture that puts the sender on top of the recorded page. Separate tests cover what a
 * table of messages can't show: a kind that has no text, a clone that must stand on its own, an
 * action this sender leaves alone, and the texts of the enumerations themselves. Since whole
 * strings are compared, key order and escaping are part of what is checked.
 */
#include "frontend_communication/NavigationMessageSender.h"

#include "communication/Actions.h"
#include "frontend_communication/FrameLoadEventData.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "frontend_communication/tests/FrontendTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvan::frontend_communication {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using testing_support::actionMaker;
using testing_support::ActionMessageRow;
using testing_support::FrontendFixture;

// The page comes from the fixture base. Bases are built before members and destroyed after them,
// so the page exists for the whole life of the sender that is constructed from it.
class NavigationSenderTest : public ::testing::Test, public FrontendFixture {
protected:
    NavigationMessageSender sender{page};
};

// One load event and the message it must give. The name becomes the suffix of the generated test's
// name, so it must be unique within the table and hold nothing but letters, digits and
// underscores.
struct LoadEventRow {
    const char* name;
    FrameLoadEventData data;
    const char* expected;
};

class FrameLoadEventMessageTest : public NavigationSenderTest, public ::testing::WithParamInterface<LoadEventRow> {};

TEST_P(FrameLoadEventMessageTest, CarriesTheMembersOfItsKind)
{
    // The comparison covers the whole text, so a member that should have been left out fails the
    // test just as a missing one does. The expected texts have their keys in alphabetical order at
    // both levels, for example Event, FrameId, FrameName, HttpStatusCode, Url.
    EXPECT_EQ(onlyMessageOf(std::make_unique<SendLoadEventAction>(GetParam().data)), GetParam().expected);
}

// The kind decides which members are written, not the values that were given. The LoadStart row is
// built with status 200 and redirect "r", yet its message has neither; HttpStatusCode appears for
// LoadEnd and RedirectUrl for LoadRedirect. A status of 0 and a negative frame id are written as
// they are, so neither counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameLoadEventMessageTest,
    ::testing::Values(
        LoadEventRow{"LoadEnd", FrameLoadEventData::CreateLoadEndData(9, "f", "u", 404),
                     R"({"Arguments":{"Event":"LoadEnd","FrameId":9,"FrameName":"f","HttpStatusCode":404,"Url":"u"},)"
                     R"("Command":"FrameLoadEvent"})"},
        // Sub-frame loads come without a status; what was given goes out.
        LoadEventRow{"SubFrameLoadEnd", FrameLoadEventData::CreateLoadEndData(-3, "", "https://a/b", 0),
                     R"({"Arguments":{"Event":"LoadEnd","FrameId":-3,"FrameName":"","HttpStatusCode":0,)"
                     R"("Url":"https://a/b"},"Command":"FrameLoadEvent"})"},
        LoadEventRow{"LoadRedirect", FrameLoadEventData::CreateLoadRedirectData(2, "main", "http://a", "http://b"),
                     R"({"Arguments":{"Event":"LoadRedirect","FrameId":2,"FrameName":"main","RedirectUrl":"http://b",)"
                     R"("Url":"http://a"},"Command":"FrameLoadEvent"})"},
        LoadEventRow{"LoadStart", FrameLoadEventData(FrameLoadEvent::LoadStart, 1, "n", "x", 200, "r"),
                     R"({"Arguments":{"Event":"LoadStart","FrameId":1,"FrameName":"n","Url":"x"},)"
                     R"("Command":"FrameLoadEvent"})"},
        LoadEventRow{"LoadExternally", FrameLoadEventData(FrameLoadEvent::LoadExternally, 4, "n", "x", 302, "r"),
                     R"({"Arguments":{"Event":"LoadExternally","FrameId":4,"FrameName":"n","Url":"x"},)"
                     R"("Command":"FrameLoadEvent"})"},
        // Page-supplied texts are escaped, never written as they stand.
        LoadEventRow{"EscapedTexts", FrameLoadEventData::CreateLoadEndData(5, "a\"b", "c\\d\n", 200),
                     R"({"Arguments":{"Event":"LoadEnd","FrameId":5,"FrameName":"a\"b","HttpStatusCode":200,)"
                     R"("Url":"c\\d\n"},"Command":"FrameLoadEvent"})"}),
    [](const ::testing::TestParamInfo<LoadEventRow>& info) { return std::string(info.param.name); });

TEST_F(NavigationSenderTest, AnEventKindOutsideTheTableThrowsOutOfTheVisit)
{
    // The action is built outside the try block, so constructing it with the unknown kind 4 has to
    // succeed. The error is due later, when the kind is turned into its text.
    const SendLoadEventAction action(FrameLoadEventData(static_cast<FrameLoadEvent>(4), 1, "n", "u", 0, ""));
    try {
        // The sender is called directly here, so that the exception comes straight back to the
        // catch below.
        sender.handleAction(action);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unrecognised conversion of the strong enumeration type FrameLoadEvent(4) to its weak type mapping.");
    }
    // The failed conversion must leave nothing behind: no half-written message may have reached
    // the page before the throw.
    EXPECT_TRUE(page.messages.empty());
}

TEST_F(NavigationSenderTest, ALoadEventCloneOutlivesItsOriginal)
{
    auto original = std::make_unique<SendLoadEventAction>(FrameLoadEventData::CreateLoadEndData(7, "f", "u", 500));
    auto copy = original->clone();
    // The original is destroyed before the copy is read, so a clone that merely pointed at the
    // original's data would not pass as an independent copy.
    original.reset();
    // The cast to a reference throws std::bad_cast if the clone came back as another type, which
    // fails the test. The reference points into the copy, which lives to the end of the test.
    const auto& data = dynamic_cast<const SendLoadEventAction&>(*copy).frameLoadEventData();
    // Comparing with the six-argument constructor also pins down what CreateLoadEndData fills in:
    // the kind LoadEnd and an empty redirect address.
    EXPECT_EQ(data, FrameLoadEventData(FrameLoadEvent::LoadEnd, 7, "f", "u", 500, ""));
}

class NavigationMessageTest : public NavigationSenderTest, public ::testing::WithParamInterface<ActionMessageRow> {};

TEST_P(NavigationMessageTest, BecomesItsMessage)
{
    // The row holds a maker instead of an action, because gtest copies parameter values and a
    // unique_ptr can't be copied. Each run therefore makes a fresh action.
    EXPECT_EQ(onlyMessageOf(GetParam().make()), GetParam().expected);
}

const GameReleaseKey navigationKey("qov_1207");

// An absent optional is handled in three ways, and the rows keep them apart. The login and
// register forms leave the key out, the campaign message writes null, and the store action changes
// its command from ShowStoreUrl to ShowStore. A change that treats all optionals alike would break
// at least one of these pairs.
INSTANTIATE_TEST_SUITE_P(
    Actions, NavigationMessageTest,
    ::testing::Values(
        ActionMessageRow{"LoginFormWithGame",
                         actionMaker<communication::ShowLoginFormAction>(Optional<GameReleaseKey>(navigationKey)),
                         R"({"Arguments":{"gameReleaseKey":"qov_1207"},"Command":"ShowLoginForm"})"},
        ActionMessageRow{"LoginFormWithoutGame",
                         actionMaker<communication::ShowLoginFormAction>(Optional<GameReleaseKey>()),
                         R"({"Arguments":{},"Command":"ShowLoginForm"})"},
        ActionMessageRow{"RegisterFormWithGame",
                         actionMaker<communication::ShowRegisterFormAction>(Optional<GameReleaseKey>(navigationKey)),
                         R"({"Arguments":{"gameReleaseKey":"qov_1207"},"Command":"ShowRegisterForm"})"},
        ActionMessageRow{"RegisterFormWithoutGame",
                         actionMaker<communication::ShowRegisterFormAction>(Optional<GameReleaseKey>()),
                         R"({"Arguments":{},"Command":"ShowRegisterForm"})"},
        ActionMessageRow{"OfflinePage", actionMaker<communication::ShowOfflinePageAction>(),
                         R"({"Arguments":{},"Command":"ShowOfflinePage"})"},
        ActionMessageRow{"RedeemPage", actionMaker<communication::ShowRedeemPageAction>(),
                         R"({"Arguments":{},"Command":"ShowRedeemPage"})"},
        ActionMessageRow{"FriendsWindow", actionMaker<communication::ShowFriendsWindowAction>(),
                         R"({"Arguments":{},"Command":"ShowFriendsWindow"})"},
        ActionMessageRow{"MessagesWindow", actionMaker<communication::ShowMessagesWindowAction>(),
                         R"({"Arguments":{},"Command":"ShowMessagesWindow"})"},
        ActionMessageRow{"SettingsWindow", actionMaker<communication::ShowSettingsWindowAction>(),
                         R"({"Arguments":{},"Command":"ShowSettingsWindow"})"},
        ActionMessageRow{"Downloads", actionMaker<communication::ShowDownloadsAction>(),
                         R"({"Arguments":{},"Command":"ShowDownloads"})"},
        ActionMessageRow{"StoreAtAddress",
                         actionMaker<communication::ShowStoreAction>(Optional<std::string>("https://s/x?a=\"1\"")),
                         R"({"Arguments":{"Url":"https://s/x?a=\"1\""},"Command":"ShowStoreUrl"})"},
        // An empty address is an address all the same.
        ActionMessageRow{"StoreAtEmptyAddress", actionMaker<communication::ShowStoreAction>(Optional<std::string>("")),
                         R"({"Arguments":{"Url":""},"Command":"ShowStoreUrl"})"},
        ActionMessageRow{"StoreWithoutAddress", actionMaker<communication::ShowStoreAction>(Optional<std::string>()),
                         R"({"Arguments":{},"Command":"ShowStore"})"},
        ActionMessageRow{"Library", actionMaker<communication::ShowLibraryAction>(),
                         R"({"Arguments":{},"Command":"ShowLibrary"})"},
        ActionMessageRow{"CampaignParameters",
                         actionMaker<communication::SendCampaignPayloadUpdateAction>(Optional<std::string>("c=1")),
                         R"({"Arguments":{"campaignParamsForLogin":"c=1"},"Command":"CampaignParamsForLogin"})"},
        ActionMessageRow{"NoCampaignParameters",
                         actionMaker<communication::SendCampaignPayloadUpdateAction>(Optional<std::string>()),
                         R"({"Arguments":{"campaignParamsForLogin":null},"Command":"CampaignParamsForLogin"})"},
        ActionMessageRow{"ToggleSearch", actionMaker<communication::ToggleSearchAction>(),
                         R"({"Arguments":{},"Command":"ToggleSearch"})"}),
    [](const ::testing::TestParamInfo<ActionMessageRow>& info) { return std::string(info.param.name); });

TEST_F(NavigationSenderTest, ActionsOfOtherSendersGiveNoMessage)
{
    // The action does get published, so the empty page shows that the sender passed over it, not
    // that nothing was sent.
    publish(std::make_unique<communication::ShowEulaScreenAction>(navigationKey));
    EXPECT_TRUE(page.messages.empty());
}

// Activity and ActivityFeed give the same text, so "activity" can't be turned back into one
// particular enumerator.
TEST(TabAndEventTextsTest, WriteTheirValueNames)
{
    EXPECT_EQ(toString(GameViewTabId::Activity), "activity");
    EXPECT_EQ(toString(GameViewTabId::ActivityFeed), "activity");
    EXPECT_EQ(toString(GameViewTabId::Shortcuts), "shortcuts");
    EXPECT_EQ(toString(FrameLoadEvent::LoadRedirect), "LoadRedirect");
    // A tab value without a text must throw instead of giving an empty or default name. FAIL
    // leaves the test by returning, not by throwing, so it can't be mistaken for the expected
    // error.
    try {
        (void)toString(static_cast<GameViewTabId>(7));
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unrecognised conversion of the strong enumeration type GameViewTabId(7) to its weak type mapping.");
    }
}

}  // namespace
}  // namespace tolvan::frontend_communication
