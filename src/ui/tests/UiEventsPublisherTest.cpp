#include "ui/internals/UiEventsPublisher.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageSender.h"
#include "service_library/LogCapture.h"
#include "ui/AutoUpdateSettingMonitor.h"
#include "ui/MultiplayerSessionInfo.h"
#include "ui/PerProductSettingMonitor.h"
#include "ui/PrivateChannelPasswordChangeMonitor.h"
#include "ui/ProductPresentationData.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UiActions.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/ProductDetailsSender.h"
#include "ui/internals/SettingsChangedPublisher.h"
#include "website_data_legacy/ProductDetails.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::ui {
namespace {

using fundamentals::ProductId;
using service_library::LogCapture;

void deliverUiEvents()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

class RecordingUiEventsMonitor : public UiEventsMonitor {
public:
    void handleInstallationScreenRequest(const ProductId& productId, frontend_communication::LoginTypes) override
    {
        calls.push_back("installationScreen " + productId.str());
    }
    void handleJobReordering(const std::vector<unsigned>& jobIds) override { reorders.push_back(jobIds); }
    void handleFocusMainWindow() override { calls.push_back("focus"); }
    void handleInstallProductRequest(const ProductSyncRequest& request) override
    {
        calls.push_back("install " + request.productId().str() + " " + request.installationPath());
    }
    void handleJoinMultiplayerMatchRequest(const MultiplayerSessionInfo& info) override
    {
        calls.push_back("join " + info.clientId + " " + info.connectionString);
    }
    void handleLoadPageError(const std::string& page) override
    {
        if (page == "throw") {
            throw std::runtime_error("the page handler broke");
        }
        calls.push_back("loadError " + page);
    }

    std::vector<std::string> calls;
    std::vector<std::vector<unsigned>> reorders;
};

class OnlyPerProductSettings : public PerProductSettingMonitor {
public:
    void handleCloudStorageSettingChange(const ProductId& productId, bool enabled) override
    {
        calls.push_back("cloud " + productId.str() + (enabled ? " on" : " off"));
    }
    void handleOverlaySettingChange(const ProductId& productId, bool enabled) override
    {
        calls.push_back("overlay " + productId.str() + (enabled ? " on" : " off"));
    }
    std::vector<std::string> calls;
};

class RecordingPasswordAndAutoUpdate : public PrivateChannelPasswordChangeMonitor, public AutoUpdateSettingMonitor {
public:
    void handlePrivateChannelPasswordChange(const ProductId& productId,
                                            const fundamentals::Optional<std::string>& password) override
    {
        passwords.push_back(productId.str() + ":" + (password ? *password : "<none>"));
    }
    void handleAutoUpdateSettingChange(const ProductId& productId, bool enabled) override
    {
        autoUpdates.push_back(productId.str() + (enabled ? " on" : " off"));
    }
    std::vector<std::string> passwords;
    std::vector<std::string> autoUpdates;
};

class UiEventsPublisherTest : public ::testing::Test {
protected:
    void TearDown() override { deliverUiEvents(); }

    internals::UiEventsPublisher m_publisher;
    RecordingUiEventsMonitor m_monitor;
};

TEST_F(UiEventsPublisherTest, EventsWaitForTheServiceStepAndKeepTheirOwnCopiesInOrder)
{
    std::vector<unsigned> order{3, 1, 2};
    m_publisher.publishJobReordering(order);
    order.clear();
    order.push_back(9);
    m_publisher.publishJobReordering(order);
    order.clear();
    EXPECT_TRUE(m_monitor.reorders.empty()) << "a publish never runs a monitor inside the caller";

    deliverUiEvents();
    ASSERT_EQ(m_monitor.reorders.size(), 2U);
    EXPECT_EQ(m_monitor.reorders[0], (std::vector<unsigned>{3, 1, 2}));
    EXPECT_EQ(m_monitor.reorders[1], (std::vector<unsigned>{9}));
}

TEST_F(UiEventsPublisherTest, RecordsTravelAsCopies)
{
    ProductSyncRequest request(ProductId("7"), {ProductId("8")}, fundamentals::language::Language("en-US"),
                               "/games/Seven", true, true, false);
    MultiplayerSessionInfo info{ProductId("7"), "client-7", "connect 7", 42};
    m_publisher.publishInstallProductRequestEvent(request);
    m_publisher.publishJoinMultiplayerMatchRequest(info);
    info.connectionString = "changed";
    deliverUiEvents();
    EXPECT_EQ(m_monitor.calls, (std::vector<std::string>{"install 7 /games/Seven", "join client-7 connect 7"}));
}

TEST_F(UiEventsPublisherTest, EachMonitorGetsOnlyTheInterfacesItImplements)
{
    OnlyPerProductSettings settings;
    internals::PerProductSettingPublisher perProduct;
    m_publisher.publishFocusMainWindow();
    perProduct.publishCloudStorageSettingChange(ProductId("4"), true);
    perProduct.publishOverlaySettingChange(ProductId("4"), false);
    perProduct.publishAutoUpdateSettingChange(ProductId("4"), false);
    deliverUiEvents();
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"cloud 4 on", "overlay 4 off"}));
    EXPECT_EQ(m_monitor.calls, std::vector<std::string>{"focus"});
}

TEST_F(UiEventsPublisherTest, PasswordsAndAutoUpdateSwitchesReachTheirMonitorsAndNoLog)
{
    LogCapture log;
    RecordingPasswordAndAutoUpdate monitor;
    internals::PrivateChannelPasswordChangePublisher passwords;
    internals::PerProductSettingPublisher perProduct;
    passwords.publishPrivateChannelPasswordChange(ProductId("5"), std::string("s3cret-pass"));
    passwords.publishPrivateChannelPasswordChange(ProductId("5"), fundamentals::nullOpt);
    perProduct.publishAutoUpdateSettingChange(ProductId("5"), false);
    deliverUiEvents();
    EXPECT_EQ(monitor.passwords, (std::vector<std::string>{"5:s3cret-pass", "5:<none>"}));
    EXPECT_EQ(monitor.autoUpdates, std::vector<std::string>{"5 off"});
    EXPECT_FALSE(log.contains("s3cret-pass"));
}

TEST_F(UiEventsPublisherTest, PublishingFromAnotherThreadIsRefusedAndQueuesNothing)
{
    deliverUiEvents();  // the registry belongs to this thread from here on
    LogCapture log;
    bool threw = false;
    std::thread other([&] {
        try {
            m_publisher.publishFocusMainWindow();
        } catch (const std::exception&) {
            threw = true;
        }
    });
    other.join();
    EXPECT_TRUE(threw);
    EXPECT_TRUE(log.contains("Not thread safe call 'ClientMonitorRegistry::push' was made from different thread "
                             "than it was initially assigned to (TID"));
    deliverUiEvents();
    EXPECT_TRUE(m_monitor.calls.empty());
}

TEST_F(UiEventsPublisherTest, AFailingMonitorCallIsLoggedOnceAndTheNextCallIsStillDelivered)
{
    LogCapture log;
    m_publisher.publishLoadPageError("throw");
    m_publisher.publishLoadPageError("store");
    m_publisher.publishDownloadsListClear();  // no monitor here implements it: dropped without a word
    deliverUiEvents();
    EXPECT_EQ(m_monitor.calls, std::vector<std::string>{"loadError store"});
    EXPECT_EQ(log.count("the page handler broke"), 1U);
    EXPECT_EQ(log.count("UiEventsPublisher"), 1U);
}

class RecordedSettingsActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { actions.push_back(action.clone()); }
    std::vector<std::unique_ptr<communication::Action>> actions;
};

TEST(SettingsChangedPublisherTest, EachSlotPublishesItsActionWithACopyOfTheValue)
{
    RecordedSettingsActions recorded;
    internals::SettingsChangedPublisher publisher;
    publisher.publishBandwidthLimitValueChanged({});
    communication::SubscriptionVisibilityChanges changes;
    changes[fundamentals::SupportedPlatform("xboxone")]["pass"] = std::string("visible");
    publisher.publishSubscriptionVisibilityChanged(changes);
    changes.clear();
    publisher.publishStoreChanged(fundamentals::StoreType("classic"));
    communication::ClientMonitorRegistry::Instance().serviceCalls();

    ASSERT_EQ(recorded.actions.size(), 3U);
    const auto* limit = dynamic_cast<const communication::BandwidthLimitValueChangedAction*>(recorded.actions[0].get());
    ASSERT_NE(limit, nullptr);
    EXPECT_FALSE(limit->newValue().hasValue());
    const auto* visibility =
        dynamic_cast<const communication::SubscriptionVisibilityChangedAction*>(recorded.actions[1].get());
    ASSERT_NE(visibility, nullptr);
    ASSERT_EQ(visibility->changedValues().size(), 1U);
    EXPECT_EQ(*visibility->changedValues().at(fundamentals::SupportedPlatform("xboxone")).at("pass"), "visible");
    EXPECT_NE(dynamic_cast<const communication::StoreChangedAction*>(recorded.actions[2].get()), nullptr);
}

class RecordingMessageSender : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

website_data_legacy::ProductDetails productDetailsFor(const std::string& id, const std::string& title)
{
    website_data_legacy::ProductDetails details(ProductId(id), fundamentals::language::Language("en-US"),
                                                std::chrono::system_clock::time_point{});
    details.title = title;
    return details;
}

TEST(ProductDetailsSenderTest, OnlyChangedDescriptionsAreSentAndEachBatchIsOneMessage)
{
    RecordingMessageSender sender;
    internals::ProductDetailsSender productDetails(sender);

    productDetails.handleProductDetailsAvailable(productDetailsFor("3", "Three"), false);
    productDetails.handleProductDetailsAvailable(productDetailsFor("3", "Three"), false);
    ASSERT_EQ(sender.messages.size(), 1U);
    EXPECT_NE(sender.messages[0].find("\"Command\":\"ProductDetailsUpdate\""), std::string::npos);
    EXPECT_NE(sender.messages[0].find("Three"), std::string::npos);

    productDetails.handleProductDetailsAvailable(productDetailsFor("3", "Three"), true);
    EXPECT_EQ(sender.messages.size(), 2U) << "force sends an unchanged description";

    productDetails.send({productDetailsFor("3", "Three"), productDetailsFor("4", "Four"), productDetailsFor("3", "3!")},
                        false);
    ASSERT_EQ(sender.messages.size(), 3U);
    EXPECT_EQ(sender.messages[2].find("\"Three\""), std::string::npos);
    EXPECT_NE(sender.messages[2].find("Four"), std::string::npos);
    EXPECT_NE(sender.messages[2].find("3!"), std::string::npos);

    productDetails.send({productDetailsFor("3", "3!"), productDetailsFor("4", "Four")}, false);
    EXPECT_EQ(sender.messages.size(), 3U) << "a batch of unchanged descriptions sends nothing";

    productDetails.clearSentHistory();
    productDetails.send({productDetailsFor("4", "Four")}, false);
    EXPECT_EQ(sender.messages.size(), 4U);
}

TEST(UiActionsTest, ClonesKeepTheirValuesAndTheGameNameFallsBackToTheProductId)
{
    const FriendsOnlineCountChangedAction noCount({});
    const auto clone = noCount.clone();
    EXPECT_FALSE(dynamic_cast<const FriendsOnlineCountChangedAction&>(*clone).count().hasValue());
    const WindowManipulationAction button("close", "main");
    const auto buttonClone = button.clone();
    EXPECT_EQ(dynamic_cast<const WindowManipulationAction&>(*buttonClone).buttonId, "close");
    EXPECT_EQ(dynamic_cast<const WindowManipulationAction&>(*buttonClone).windowName, "main");
    const DownloadsChangedAction downloads(true, 3);
    const auto downloadsClone = downloads.clone();
    EXPECT_TRUE(dynamic_cast<const DownloadsChangedAction&>(*downloadsClone).isVisible());
    EXPECT_EQ(dynamic_cast<const DownloadsChangedAction&>(*downloadsClone).count(), 3U);

    LogCapture log;
    const product_management::ProductBuildIdentification identification(ProductId("42"));
    const auto presentation = [&](sql_fundamentals::ProductFamily family) {
        return ProductPresentationData(
            identification, offline_products::MiniManifestContents{}, product_modification::ProductInstallationState{},
            product_modification::ProductOperationState{},
            content_system::AvailableProductLanguages(ProductId("42"), fundamentals::nullOpt),
            product_management::ProductSettings(fundamentals::GameReleaseKey(ProductId("42"))),
            cloud_storage::CloudSynchronization(ProductId("42")), false, false, false, std::move(family));
    };
    const ProductPresentationData nameless = presentation(
        sql_fundamentals::ProductFamily(sql_fundamentals::Product(ProductId("42")), std::set<ProductId>{}));
    EXPECT_EQ(nameless.gameName(), "42");
    EXPECT_TRUE(log.contains("Game name not found in ProductPresentationData for game 42"));

    const ProductPresentationData named = presentation(sql_fundamentals::ProductFamily(
        sql_fundamentals::Product(ProductId("42"), std::string("Harbour Lights")), std::set<ProductId>{}));
    EXPECT_EQ(named.gameName(), "Harbour Lights");
}

}  // namespace
}  // namespace tolvan::ui
