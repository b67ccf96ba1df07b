#include "ui/internals/UiNotifications.h"
#include "browser/ExternalWindowMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/Utilities.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "ui/ClientNotificationsFactory.h"
#include "ui/internals/ExternalWindowPublisher.h"
#include "ui/internals/UINotificationsDisplayer.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using internals::InteractiveUiNotification;
using internals::UiNotificationTypes;
using localization::LocalizedMessage;
using product_management::ProductOperationResult;
using service_library::LogCapture;

Poco::JSON::Object::Ptr notificationJson(const ClientUiNotification& notification)
{
    std::ostringstream text;
    notification.toJson()->stringify(text);
    return Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Object::Ptr>();
}

std::string compact(const Poco::Dynamic::Var& value)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(value, text);
    return text.str();
}

TEST(ClientNotificationsFactoryTest, ExtrasFailuresBecomeTheirMessagesAndOtherResultsNone)
{
    LogCapture log;
    const auto notAuthorized = ClientNotificationsFactory::CreateExtraNotification(
        "Tolvan Quest", "Manual", ProductOperationResult::FailNotAuthorized);
    ASSERT_NE(notAuthorized, nullptr);
    EXPECT_EQ(notAuthorized->getType(), UiNotificationTypes::ExtraDownloadFailed);
    EXPECT_FALSE(notAuthorized->isInteractive());
    const auto json = notificationJson(*notAuthorized);
    EXPECT_EQ(json->getValue<std::string>("Command"), "DisplaySimpleNotification");
    EXPECT_EQ(compact(json->getObject("Arguments")->get("Message")),
              R"({"parameters":{"extraName":"Manual","gameName":"Tolvan Quest"},)"
              R"("slug":"notifications__extra_download__error_not_authorized"})");

    EXPECT_EQ(ClientNotificationsFactory::CreateExtraNotification("g", "e", ProductOperationResult::Success), nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(ClientNotificationsFactory::CreateExtraNotification("g", "e", ProductOperationResult::FailGameInSession),
              nullptr);
    EXPECT_EQ(log.count("An invalid install result code, 3, is supplied."), 1U);
}

TEST(ClientNotificationsFactoryTest, EveryCreatorHasItsTypeAndKey)
{
    using offline_products::AddOfflineProductResult;
    struct Row {
        std::unique_ptr<ClientUiNotification> notification;
        UiNotificationTypes type;
        std::string message;
    };
    std::vector<Row> rows;
    rows.push_back({ClientNotificationsFactory::CreateLoadPageError(), UiNotificationTypes::LoadPageError,
                    R"({"parameters":{},"slug":"notifications__connectivity__load_page_error"})"});
    rows.push_back({ClientNotificationsFactory::CreateSignInFailed(), UiNotificationTypes::SignInFailed,
                    R"({"parameters":{},"slug":"notifications__connectivity__error_during_signing_in"})"});
    rows.push_back({ClientNotificationsFactory::CreateImportFolderFailedNotification(),
                    UiNotificationTypes::ImportFolderFailed,
                    R"({"parameters":{},"slug":"notifications__game_import__abort"})"});
    rows.push_back({ClientNotificationsFactory::CreateImportFolderSuccessNotification(),
                    UiNotificationTypes::ImportFolderSuccess,
                    R"({"parameters":{},"slug":"notifications__game_import__success"})"});
    rows.push_back({ClientNotificationsFactory::CreateProductUninstallAlreadyPending("Lantern"),
                    UiNotificationTypes::UninstallAlreadyPending,
                    R"({"parameters":{"gameTitle":"Lantern"},"slug":"notifications__uninstall__failure"})"});
    rows.push_back({ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                        "Lantern", "/g", AddOfflineProductResult::OK),
                    UiNotificationTypes::ExternalProductInstallation,
                    R"({"parameters":{"gameTitle":"Lantern"},"slug":"notifications__game_import__added_externally"})"});
    rows.push_back({ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                        "Lantern", "/g", AddOfflineProductResult::ProductAlreadyAdded),
                    UiNotificationTypes::ExternalProductInstallation,
                    R"({"parameters":{"gameTitle":"Lantern"},)"
                    R"("slug":"notifications__game_import__cannot_be_added_again"})"});
    rows.push_back({ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                        "Lantern", "/g", AddOfflineProductResult::UnknownError),
                    UiNotificationTypes::ExternalProductInstallation,
                    R"({"parameters":{"path":"/g"},"slug":"notifications__game_import__error"})"});
    for (const auto& row : rows) {
        ASSERT_NE(row.notification, nullptr) << row.message;
        EXPECT_EQ(row.notification->getType(), row.type) << row.message;
        EXPECT_EQ(compact(notificationJson(*row.notification)->getObject("Arguments")->get("Message")), row.message);
    }
}

TEST(ClientNotificationsFactoryTest, ResultsWithoutANoticeAndUnknownNumbersGiveNoneWithoutThrowing)
{
    using offline_products::AddOfflineProductResult;
    LogCapture log;
    EXPECT_EQ(ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                  "t", "p", AddOfflineProductResult::NoProductAtPath),
              nullptr);
    EXPECT_EQ(ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                  "t", "p", AddOfflineProductResult::OverwriteOldProduct),
              nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(ClientNotificationsFactory::CreateExternalProductInstallationNotification(
                  "t", "p", static_cast<AddOfflineProductResult>(77)),
              nullptr);
    EXPECT_EQ(log.lines().size(), 1U);
    for (int number = -2; number < 40; ++number) {
        EXPECT_NO_THROW(static_cast<void>(ClientNotificationsFactory::CreateExtraNotification(
            "g", "e", static_cast<ProductOperationResult>(number))));
    }
}

std::shared_ptr<InteractiveUiNotification> interactiveWithButtons(const std::string& title)
{
    auto notification = std::make_shared<InteractiveUiNotification>(
        UiNotificationTypes::ExtraDownloadFailed, LocalizedMessage("message"), LocalizedMessage(title));
    notification->addButton(LocalizedMessage("L1"), "cbA", fundamentals::nullOpt);
    notification->addButton(LocalizedMessage("L2"), "cbB", std::string("primary"));
    return notification;
}

TEST(InteractiveUiNotificationTest, ItsIdIsTheHashOfItsCallbacksAndItsButtonsKeepTheirModifiers)
{
    const auto first = interactiveWithButtons("title one");
    const auto json = notificationJson(*first);
    EXPECT_EQ(json->getValue<std::string>("Command"), "DisplayInteractiveNotification");
    const auto arguments = json->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<std::string>("NotificationId"),
              std::to_string(fundamentals::utilities::Hash64bit("cbAcbB")));
    const auto buttons = arguments->getArray("Buttons");
    ASSERT_EQ(buttons->size(), 2U);
    EXPECT_FALSE(buttons->getObject(0)->has("Modifiers"));
    EXPECT_EQ(buttons->getObject(0)->getValue<std::string>("CallbackId"), "cbA");
    EXPECT_EQ(buttons->getObject(1)->getValue<std::string>("Modifiers"), "primary");
    EXPECT_EQ(compact(arguments->get("AdditionalParams")), "[]");
    EXPECT_EQ(interactiveWithButtons("another title")->getUniqueId(), first->getUniqueId());

    const InteractiveUiNotification bare(UiNotificationTypes::LoadPageError, LocalizedMessage("m"),
                                         LocalizedMessage("t"));
    EXPECT_EQ(bare.getUniqueId(), std::to_string(fundamentals::utilities::Hash64bit("")));
    EXPECT_EQ(compact(notificationJson(bare)->getObject("Arguments")->get("Buttons")), "[]");
}

class RecordingPageSender : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& message) override { texts.push_back(message); }
    std::vector<std::string> texts;
};

class UINotificationsDisplayerTest : public ::testing::Test {
protected:
    std::shared_ptr<ClientUiNotification> simple(const std::string& key)
    {
        return std::make_shared<internals::SimpleUiNotification>(UiNotificationTypes::LoadPageError,
                                                                 LocalizedMessage(key));
    }
    std::vector<std::string> sentSlugs()
    {
        std::vector<std::string> slugs;
        for (const auto& text : m_sender.texts) {
            const auto json = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
            const auto arguments = json->getObject("Arguments");
            slugs.push_back(arguments->getObject("Message")->getValue<std::string>("slug"));
        }
        return slugs;
    }

    test_support::ManualSteadyClock m_clock{std::chrono::steady_clock::time_point{} + std::chrono::hours(1)};
    RecordingPageSender m_sender;
    internals::UINotificationsDisplayer m_displayer{m_sender, m_clock};
};

TEST_F(UINotificationsDisplayerTest, BatchesLeaveAtMostEveryThreeSecondsInArrivalOrder)
{
    m_clock.advance(std::chrono::seconds(1));
    m_displayer.pushUINotification(simple("N1"));
    m_displayer.pushUINotification(simple("N2"));
    m_clock.advance(std::chrono::milliseconds(1999));
    m_displayer.dispatchNotifications();
    EXPECT_TRUE(m_sender.texts.empty());
    m_clock.advance(std::chrono::milliseconds(1));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(sentSlugs(), (std::vector<std::string>{"N1", "N2"}));

    m_clock.advance(std::chrono::seconds(1));
    m_displayer.pushUINotification(simple("N3"));
    m_clock.advance(std::chrono::milliseconds(1900));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(m_sender.texts.size(), 2U);
    m_clock.advance(std::chrono::milliseconds(100));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(sentSlugs(), (std::vector<std::string>{"N1", "N2", "N3"}));
}

TEST_F(UINotificationsDisplayerTest, TheSameNotificationTwiceInARowIsQueuedOnce)
{
    const auto a = simple("A");
    m_displayer.pushUINotification(a);
    m_displayer.pushUINotification(a);
    m_displayer.pushUINotification(simple("B"));
    m_displayer.pushUINotification(a);
    m_clock.advance(std::chrono::seconds(3));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(sentSlugs(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(UINotificationsDisplayerTest, AnInteractiveNotificationIsShownOnceUntilItIsClicked)
{
    LogCapture log;
    const auto interactive = interactiveWithButtons("t");
    m_displayer.pushUINotification(interactive);
    m_clock.advance(std::chrono::seconds(3));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(m_sender.texts.size(), 1U);

    m_displayer.pushUINotification(interactive);
    m_clock.advance(std::chrono::seconds(3));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(m_sender.texts.size(), 1U) << "shown and not clicked yet";
    // The skipped batch left the dispatch time as it was, so the next batch may leave at once.
    m_displayer.pushUINotification(simple("after"));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(m_sender.texts.size(), 2U);

    m_displayer.interactiveNotificationClicked("foo", interactive->getUniqueId(), new Poco::JSON::Object);
    EXPECT_TRUE(log.contains("Unknown interactive notification callback, callbackId = foo."));
    m_displayer.pushUINotification(interactive);
    m_clock.advance(std::chrono::seconds(3));
    m_displayer.dispatchNotifications();
    EXPECT_EQ(m_sender.texts.size(), 3U);
}

class RecordingWindowMonitor : public browser::ExternalWindowMonitor {
public:
    RecordingWindowMonitor(std::vector<std::string>& record, std::string name)
        : m_record(record), m_name(std::move(name))
    {
    }
    void handlePopupWindowRequest(const browser::JSPopupWindow& window) override
    {
        m_record.push_back(m_name + " popup " + window.url);
    }
    void handlePassMessageToMainWindow(const std::string& message) override
    {
        m_record.push_back(m_name + " pass " + message);
    }
    void handleFocusWindowEvent(const std::string& windowId) override
    {
        m_record.push_back(m_name + " focus " + windowId);
    }
    void handleWindowManipulationEvent(const std::string&, const std::string&) override {}

private:
    std::vector<std::string>& m_record;
    std::string m_name;
};

TEST(ExternalWindowPublisherTest, WindowRequestsReachEveryWindowMonitorOnTheNextDeliveryInOrder)
{
    std::vector<std::string> record;
    RecordingWindowMonitor first(record, "first");
    RecordingWindowMonitor second(record, "second");
    internals::ExternalWindowPublisher publisher;
    publisher.publishPassMessageToMainWindow("room 7");
    publisher.publishFocusWindowEvent("chat");
    browser::JSPopupWindow popup;
    popup.url = "https://store.example/popup";
    publisher.publishPopupWindowRequest(popup);
    EXPECT_TRUE(record.empty());
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(record, (std::vector<std::string>{"first pass room 7", "second pass room 7", "first focus chat",
                                                "second focus chat", "first popup https://store.example/popup",
                                                "second popup https://store.example/popup"}));
}

}  // namespace
}  // namespace tolvan::ui
