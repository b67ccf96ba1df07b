/*
 * Checks that what is published through ClientCoreProxyPublishers waits in a queue and reaches the
 * monitors only when the registry's serviceCalls runs. The test monitors turn each delivery into a
 * string, a kept pointer or a count, and the tests compare these before and after that pass. The
 * registry is one instance for the whole process, so the fixture drains it before and after each
 * test. Monitors are plain locals of a test body, which makes their lifetime part of what each
 * test sets up.
 */
#include "client_core/ClientCoreProxyPublishers.h"

#include "authentication/SignInResult.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/Language.h"
#include "ui/ClientNotificationsFactory.h"
#include "ui/ClientPageMonitor.h"
#include "ui/ClientUiNotification.h"
#include "ui/InstallationDataMonitor.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductDetailsMonitor.h"
#include "ui/SleepEventsToFrontendMonitor.h"
#include "ui/UiNotificationMonitor.h"
#include "ui/UserResourceDataMonitor.h"
#include "ui/internals/UiNotifications.h"
#include "website_data/AbstractUserDataMonitor.h"
#include "website_data/UserData.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;
using tolvan::website_data_legacy::ProductDetails;

// The time is left at the clock's epoch and only the title is filled in, because the title is the
// one field the monitor below records.
ProductDetails publisherTestDetails(const std::string& product, const std::string& title)
{
    ProductDetails details(ProductId(product), Language("en-US"), std::chrono::system_clock::time_point());
    details.title = title;
    return details;
}

// Implements every page monitor interface the proxy's publishers reach and records each call.
class PublisherTestPageMonitor : public tolvan::website_data::AbstractUserDataMonitor,
                                 public tolvan::ui::ClientPageMonitor,
                                 public tolvan::ui::InstallationDataMonitor,
                                 public tolvan::ui::ProductDetailsMonitor,
                                 public tolvan::ui::UserResourceDataMonitor,
                                 public tolvan::ui::UiNotificationMonitor,
                                 public tolvan::ui::SleepEventsToFrontendMonitor {
public:
    // One string per call in order of arrival, so a single comparison covers the order, the number
    // of calls and the recorded arguments.
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<tolvan::ui::ClientUiNotification>> notifications;

    void handleSignIn(const tolvan::authentication::SignInResult& result) override
    {
        calls.push_back("signIn " + result.username);
    }
    void handleAuthLost() override { calls.push_back("authLost"); }
    void handleSignInFailed() override { calls.push_back("signInFailed"); }
    // The list must hold at least one product, since the title is read from its first element.
    void handleClientPageInitialize(const std::deque<ProductDetails>& details,
                                    const tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>& launcherMode,
                                    tolvan::connectivity::ApiStatus apiStatus,
                                    const tolvan::fundamentals::Optional<std::string>& startArgument) override
    {
        // An absent launcher product or start argument is written as "-", which keeps the number
        // of words fixed. One product titled "Arcanum", launcher game "Game", status Online and
        // argument "start" give "pageInitialize 1 Arcanum Game 1 start": the first 1 is the list's
        // size, the second the status as a number.
        calls.push_back("pageInitialize " + std::to_string(details.size()) + " " + details.front().title.valueOr("") +
                        " " + (launcherMode ? launcherMode->gameName : "-") + " " +
                        std::to_string(static_cast<int>(apiStatus)) + " " + startArgument.valueOr("-"));
    }
    void handleInstallationDataAvailable(const tolvan::website_data::InstallationData& data) override
    {
        calls.push_back("installationData " + data.productId().str());
    }
    void handleProductDetailsAvailable(const ProductDetails& details, bool flag) override
    {
        calls.push_back("details " + details.title.valueOr("") + (flag ? " true" : " false"));
    }
    void handleResourceUserDataDownloaded(const tolvan::website_data::UserData& userData) override
    {
        calls.push_back("userData " + std::to_string(userData.userId));
    }
    void handleUiNotification(std::shared_ptr<tolvan::ui::ClientUiNotification> notification) override
    {
        // The type is read before the next line moves the pointer away; after the move it could no
        // longer be dereferenced.
        calls.push_back("uiNotification " + std::to_string(static_cast<int>(notification->getType())));
        notifications.push_back(std::move(notification));
    }
    void handleSleep() override { calls.push_back("sleep"); }
    void handleWake() override { calls.push_back("wake"); }
};

// Implements the notification interface alone, so it can stand twice beside itself as an equal
// receiver, or serve as a bystander while events of another kind are published.
class PublisherTestUiNotificationMonitor : public tolvan::ui::UiNotificationMonitor {
public:
    std::vector<std::shared_ptr<tolvan::ui::ClientUiNotification>> notifications;
    void handleUiNotification(std::shared_ptr<tolvan::ui::ClientUiNotification> notification) override
    {
        notifications.push_back(std::move(notification));
    }
};

// An action arrives as its base type. Passing itself to execute lets the action call back the
// visit overload for its concrete type, so no casts are needed here.
class PublisherTestActionMonitor : public tolvan::communication::ActionMonitor,
                                   public tolvan::communication::ActionVisitor {
public:
    int libraries = 0;
    void handleAction(const tolvan::communication::Action& action) override { action.execute(*this); }
    using tolvan::communication::ActionVisitor::visit;
    // Only this kind of action is counted. Overriding one overload would hide the base's others by
    // name, which the using declaration above prevents.
    void visit(const tolvan::communication::ShowLibraryAction&) override { ++libraries; }
};

class ClientCoreProxyPublishersTest : public testing::Test {
protected:
    // Runs before the test body makes its monitors, so calls left queued by earlier tests are not
    // delivered to them.
    void SetUp() override { registry().serviceCalls(); }
    // Runs after the body's locals are destroyed, so whatever is still queued is flushed without
    // reaching this test's monitors or the next test.
    void TearDown() override { registry().serviceCalls(); }
    static tolvan::communication::ClientMonitorRegistry& registry()
    {
        return tolvan::communication::ClientMonitorRegistry::Instance();
    }

    ClientCoreProxyPublishers publishers;
};

TEST_F(ClientCoreProxyPublishersTest, EachPublishReachesItsMonitorInterfaceWithCopiesOfItsArguments)
{
    // Declared outside the block below because it has to outlive the published arguments and still
    // be there for the registry's pass.
    PublisherTestPageMonitor monitor;
    {
        // Everything published is a local of this block. A queue that held references instead of
        // copies would read destroyed objects during the later pass.
        tolvan::authentication::SignInResult signIn;
        signIn.username = "ada";
        std::deque<ProductDetails> installed{publisherTestDetails("1207", "Arcanum")};
        tolvan::ui::LauncherModeProduct launcherMode;
        launcherMode.gameName = "Game";
        const tolvan::website_data::InstallationData installation(ProductId("1207"));
        const ProductDetails details = publisherTestDetails("1207", "Arcanum");
        // Of these fields only the id is recorded, as "userData 42".
        const tolvan::website_data::UserData userData{42, "ada", ""};

        publishers.publishSignInEvent(signIn);
        publishers.publishAuthLostEvent();
        publishers.publishSignInFailedEvent();
        publishers.publishClientPageInitialize(installed, launcherMode, tolvan::connectivity::ApiStatus::Online,
                                               std::string("start"));
        publishers.publishInstallationDataFetched(installation);
        publishers.publishProductDetailsAvailable(details, true);
        publishers.publishResourceUserDataDownloaded(userData);
        publishers.publishUiNotification(tolvan::ui::ClientNotificationsFactory::CreateLoadPageError());
        publishers.publishSleep();
        publishers.publishWake();
        // The arguments go away here, before any monitor has seen them.
    }
    // Checked before the pass: a publisher that called its monitors directly would already have
    // filled the list.
    EXPECT_TRUE(monitor.calls.empty()) << "publishing only queues";

    registry().serviceCalls();
    // The calls go to seven different interfaces, yet they are expected in exactly the order in
    // which they were published. The numbers in the strings are enum values, so renumbering the
    // status or the notification types changes the expected text.
    EXPECT_EQ(monitor.calls, (std::vector<std::string>{
                                 "signIn ada",
                                 "authLost",
                                 "signInFailed",
                                 "pageInitialize 1 Arcanum Game 1 start",
                                 "installationData 1207",
                                 "details Arcanum true",
                                 "userData 42",
                                 "uiNotification 5",
                                 "sleep",
                                 "wake",
                             }));
}

TEST_F(ClientCoreProxyPublishersTest, EveryNotificationMonitorReceivesTheSameNotificationAfterTheRegistrysPass)
{
    PublisherTestUiNotificationMonitor first;
    PublisherTestUiNotificationMonitor second;
    auto notification = tolvan::ui::ClientNotificationsFactory::CreateProductUninstallAlreadyPending("Arcanum");
    // Taken before the move below, which gives the notification away; it serves to compare
    // identity after delivery.
    const tolvan::ui::ClientUiNotification* const published = notification.get();
    publishers.publishUiNotification(std::move(notification));
    EXPECT_TRUE(first.notifications.empty());
    EXPECT_TRUE(second.notifications.empty());

    registry().serviceCalls();
    // These stop the test on a wrong count, before the first elements are accessed.
    ASSERT_EQ(first.notifications.size(), 1U);
    ASSERT_EQ(second.notifications.size(), 1U);
    // Both monitors must hold the very object that was published, so the notification is shared
    // between them and not copied for each. A monitor that changed it would change it for the
    // other too.
    EXPECT_EQ(first.notifications[0].get(), published);
    EXPECT_EQ(second.notifications[0].get(), published);
    // The message belongs to the concrete type, so the base pointer is cast first and a null
    // result ends the test before it is used.
    const auto* simple = dynamic_cast<const tolvan::ui::internals::SimpleUiNotification*>(first.notifications[0].get());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->message().parameters().at("gameTitle"), "Arcanum");
}

TEST_F(ClientCoreProxyPublishersTest, APublishWithoutAMonitorOfItsKindReachesNoOtherMonitor)
{
    // Neither monitor implements the sleep interface, so the two events published below have no
    // receiver in this test.
    PublisherTestUiNotificationMonitor notificationMonitor;
    PublisherTestActionMonitor actionMonitor;
    publishers.publishSleep();
    publishers.publishWake();
    // Queued events without a receiver must neither make the pass fail nor turn up at monitors of
    // other kinds.
    EXPECT_NO_THROW(registry().serviceCalls());
    EXPECT_TRUE(notificationMonitor.notifications.empty());
    EXPECT_EQ(actionMonitor.libraries, 0);

    // The aggregate's action publisher publishes on the same bus.
    publishers.publishAction<tolvan::communication::ShowLibraryAction>();
    registry().serviceCalls();
    // This also shows that the action monitor was connected all along, so the zero above means
    // that sleep and wake did not reach it.
    EXPECT_EQ(actionMonitor.libraries, 1);
}

}  // namespace
}  // namespace TolvanClient
