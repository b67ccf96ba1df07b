#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"

#include "authentication/UserOnlineState.h"
#include "fundamentals/OverlaySupport.h"
#include "process_launching/Pid.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "test_support/HexBytes.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::service_message_interchange {
namespace {

using namespace std::chrono_literals;
using test_support::bytesFromHex;
using test_support::hexOf;
constexpr std::chrono::minutes interfaceTimeout(1);

class InterfaceOnlineState : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return loggedIn; }
    bool isUserLoggedInAndOnline() override { return loggedIn; }
    bool isOffline() override { return false; }

    std::atomic<bool> loggedIn{true};
};

// The interface on a stand-in, its signals recorded as they are emitted, always on this thread.
class CommServiceInterfaceTest : public ::testing::Test {
protected:
    CommServiceInterfaceTest()
        : m_interface(
              std::make_unique<CommServiceLauncher>(std::make_unique<test_support::InProcessCommServiceController>()),
              m_online, m_standIn.port())
    {
        const auto record = [this](std::string event) {
            EXPECT_EQ(std::this_thread::get_id(), m_testThread) << event;
            EXPECT_TRUE(m_polling) << event << " outside serviceCalls()";
            m_events.push_back(std::move(event));
        };
        QObject::connect(&m_interface, &CommServiceInterface::connected, [record] { record("connected"); });
        QObject::connect(&m_interface, &CommServiceInterface::disconnected, [record] { record("disconnected"); });
        QObject::connect(&m_interface, &CommServiceInterface::requestSucceeded,
                         [record](std::uint32_t oseq, const std::string& name) {
                             record("succeeded " + std::to_string(oseq) + " " + name);
                         });
        QObject::connect(&m_interface, &CommServiceInterface::requestFailed,
                         [record](std::uint32_t oseq, const std::string& name) {
                             record("failed " + std::to_string(oseq) + " " + name);
                         });
        QObject::connect(
            &m_interface, &CommServiceInterface::progressNotificationReceived,
            [record](unsigned numerator, unsigned denominator, const fundamentals::Optional<std::string>& clientId) {
                record("progress " + std::to_string(numerator) + "/" + std::to_string(denominator) + " " +
                       clientId.valueOr("-"));
            });
        QObject::connect(
            &m_interface, &CommServiceInterface::overlayFrontendInitDataRequestReceived,
            [record](std::uint32_t oseq, const protocols::overlay_for_client::OverlayFrontendInitDataRequest& request) {
                record("overlay init " + std::to_string(oseq) + " " + std::to_string(request.pid()));
            });
    }

    ~CommServiceInterfaceTest() override { m_interface.stop(false); }

    void pump()
    {
        m_polling = true;
        m_interface.serviceCalls();
        m_polling = false;
    }

    // Polls until the condition holds, for up to a minute.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + interfaceTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (condition()) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    bool hasEvent(const std::string& event) const
    {
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }

    void startConnected()
    {
        m_interface.start("", "", "");
        ASSERT_TRUE(pumpUntil([this] { return hasEvent("connected"); }));
        ASSERT_TRUE(m_standIn.waitForConnection(interfaceTimeout));
    }

    // A frame of the service with the numbers given, written raw.
    void sendFromService(std::uint32_t sort, std::uint32_t type, std::optional<std::uint32_t> oseq,
                         const std::string& content)
    {
        test_support::LocalServiceHeader header;
        header.sort = sort;
        header.type = type;
        header.oseq = oseq;
        header.size = static_cast<std::uint32_t>(content.size());
        ASSERT_TRUE(m_standIn.sendRaw(test_support::encodeLocalServiceFrame(header, content)));
    }

    const std::thread::id m_testThread = std::this_thread::get_id();
    bool m_polling = false;
    std::vector<std::string> m_events;
    InterfaceOnlineState m_online;
    test_support::LocalServiceStandIn m_standIn;
    CommServiceInterface m_interface;
};

TEST_F(CommServiceInterfaceTest, AnAcceptedGameSessionSucceedsInsideServiceCalls)
{
    m_standIn.setAnswer(1, 49, {.code = 202});
    startConnected();
    const SequenceNumberType oseq =
        m_interface.startGameSession(process_launching::Pid(4242), fundamentals::OverlaySupport::Enabled);
    ASSERT_NE(oseq, 0U);
    const auto frame = m_standIn.waitForFrame(1, 49, interfaceTimeout);
    ASSERT_TRUE(frame);
    EXPECT_EQ(hexOf(frame->content), "08 92 21 10 02");
    const std::string expected = "succeeded " + std::to_string(oseq) + " StartGameSessionRequest";
    ASSERT_TRUE(pumpUntil([&] { return hasEvent(expected); }));
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), expected), 1);
}

TEST_F(CommServiceInterfaceTest, ASubscriptionIsAcceptedOnlyForTheTopicAskedFor)
{
    protocols::webbroker_service::SubscribeTopicResponse other;
    other.set_topic("abd");
    protocols::webbroker_service::SubscribeTopicResponse right;
    right.set_topic("abc");
    m_standIn.setAnswer(2, 3, {.content = other.SerializeAsString()});
    // Each subscription frame chooses the answer of the next one, as it is read, so the resends meet
    // the wrong topic, then an unparsable answer, then the right topic, however fast they come.
    std::atomic<int> subscriptions{0};
    m_standIn.setFrameObserver([&](const test_support::LocalServiceFrame& frame) {
        if (frame.header.sort != 2 || frame.header.type != 3) {
            return;
        }
        const int seen = ++subscriptions;
        if (seen == 1) {
            m_standIn.setAnswer(2, 3, {.content = "\x0A"});
        } else if (seen == 2) {
            m_standIn.setAnswer(2, 3, {.content = right.SerializeAsString()});
        }
    });
    startConnected();
    const service_library::LogCapture capture;
    const SequenceNumberType oseq = m_interface.subscribeToPusherNotificationType("abc");
    const auto first = m_standIn.waitForFrame(2, 3, interfaceTimeout);
    ASSERT_TRUE(first);
    EXPECT_EQ(hexOf(first->content), "0A 03 61 62 63");
    ASSERT_TRUE(m_standIn.waitForFrame(2, 3, interfaceTimeout)) << "resent after the wrong topic";
    ASSERT_TRUE(m_standIn.waitForFrame(2, 3, interfaceTimeout)) << "resent after the unparsable answer";
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("succeeded " + std::to_string(oseq) + " SubscribeTopicRequest"); }));
    EXPECT_TRUE(capture.contains(
        fmt::format("SubscribeTopicResponse [rseq: {}] contained a different topic (abd) than expected (abc)!", oseq)));
    EXPECT_TRUE(capture.contains("Could not parse SubscribeTopicResponse [rseq: "));
    m_standIn.setFrameObserver({});
}

TEST_F(CommServiceInterfaceTest, RequestsOfTheServiceAreAnsweredNotImplementedOrBadRequest)
{
    startConnected();
    sendFromService(1, 9, 21, "");
    const auto unknown = m_standIn.waitForFrame(1, 0, interfaceTimeout);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->header.rseq, 21U);
    EXPECT_EQ(unknown->header.code, 501);
    EXPECT_EQ(unknown->header.errorDescription, "[sort -- 1, type -- 9]: unknown request");
    EXPECT_FALSE(unknown->header.size);

    sendFromService(7, 3, 22, "");
    const auto overlayUnknown = m_standIn.waitForFrame(7, 0, interfaceTimeout);
    ASSERT_TRUE(overlayUnknown);
    EXPECT_EQ(overlayUnknown->header.code, 501);
    EXPECT_EQ(overlayUnknown->header.rseq, 22U);

    sendFromService(7, 2, 23, bytesFromHex("FF FF"));
    const auto garbage = m_standIn.waitForFrame(7, 3, interfaceTimeout);
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->header.code, 400);
    EXPECT_EQ(garbage->header.rseq, 23U);
    EXPECT_EQ(garbage->header.errorDescription, "OverlayFrontendInitDataRequest: parsing error");

    sendFromService(7, 2, 24, bytesFromHex("0D D2 04 00 00"));
    ASSERT_TRUE(pumpUntil([this] { return hasEvent("overlay init 24 1234"); }));
    m_interface.initializeOverlay(24, "{}");
    const auto answer = m_standIn.waitForFrame(7, 3, interfaceTimeout);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.rseq, 24U);
    EXPECT_EQ(answer->header.code, 200);
    EXPECT_EQ(hexOf(answer->content), "0A 02 7B 7D");
}

TEST_F(CommServiceInterfaceTest, StartConfiguresTheEnvironmentOnlyWithBothTexts)
{
    const test_support::TemporaryDirectory folder;
    m_interface.start("", "china", "dev");
    const auto configure = m_standIn.waitForFrame(1, 59, interfaceTimeout);
    ASSERT_TRUE(configure);
    EXPECT_EQ(hexOf(configure->content), "08 01 10 00");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    m_interface.stop(false);
    m_interface.start((folder / "communication_config.json").string(), "Global", "");
    ASSERT_TRUE(m_standIn.waitForConnection(interfaceTimeout, 2));
    EXPECT_TRUE(std::filesystem::exists(folder / "communication_config.json"));
    // Written after any configuration would have been: the first frame after reconnecting is this.
    m_interface.abortCloudSync("c");
    ASSERT_TRUE(m_standIn.waitForFrame(1, 56, interfaceTimeout));
    for (const auto& frame : m_standIn.received()) {
        EXPECT_FALSE(frame.header.type == 59 && frame.header.oseq != configure->header.oseq)
            << "no environment, no configuration";
    }
}

TEST_F(CommServiceInterfaceTest, NothingIsSentForASignedOutUser)
{
    startConnected();
    m_online.loggedIn = false;
    EXPECT_EQ(m_interface.synchronizeStorage({{"saves", "/x"}}, "c", "s", 7,
                                             protocols::communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT,
                                             protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE),
              0U);
    const std::size_t before = m_events.size();
    for (int poll = 0; poll < 20; ++poll) {
        pump();
    }
    EXPECT_EQ(m_events.size(), before);
    EXPECT_TRUE(m_standIn.received().empty());
}

TEST_F(CommServiceInterfaceTest, NotificationsAreEmittedInArrivalOrderAndAdHocFramesOfOtherSortsDropped)
{
    startConnected();
    const service_library::LogCapture capture;
    sendFromService(4, 8, std::nullopt, "");
    sendFromService(1, 53, std::nullopt, bytesFromHex("08 01 10 04 1A 01 63"));
    sendFromService(1, 53, std::nullopt, bytesFromHex("08 02 10 04 1A 01 63"));
    ASSERT_TRUE(pumpUntil([this] { return hasEvent("progress 2/4 c"); }));
    const std::vector<std::string> progress(m_events.end() - 2, m_events.end());
    EXPECT_EQ(progress, (std::vector<std::string>{"progress 1/4 c", "progress 2/4 c"}));
    EXPECT_TRUE(
        capture.contains("Received an unrecognized adhoc message from Communication Service: sort -- 4, type -- 8"));
}

}  // namespace
}  // namespace tolvan::service_message_interchange
