#include "external_platforms/UserManager.h"

#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::UserInfo;
using external_platforms_fundamentals::UserState;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using test_support::BackendRoutes;

const SupportedPlatform userManagerSteam("steam");

UserInfo userManagerInfo(const std::string& id, const std::string& name, UserState state = UserState::Online)
{
    PresenceInfo presence;
    presence.state = state;
    return UserInfo{ExternalUserId(userManagerSteam, id), true, name, {}, presence, {}};
}

// The manager as the client core holds it: a monitor of the process's action bus, its uploads on
// a real executor polled on the test thread, and the backend's external users routes on the
// stand-in, which records every body.
class UserManagerTest : public testing::Test {
protected:
    UserManagerTest() { test_support::backendStandIn().clearRequests(); }
    ~UserManagerTest() override { m_executor.shutdown(); }

    // Published on the bus and delivered to the manager by the registry's next pass.
    void publish(std::unique_ptr<communication::Action> action)
    {
        m_publisher.publishAction(std::move(action));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    void publishList(std::vector<UserInfo> infos)
    {
        publish(std::make_unique<ExternalFriendsAndPresenceRetrievedAction>(userManagerSteam, std::move(infos)));
    }

    // Polls the executor until the fragment has been logged `times` times in all.
    void pollUntilLogged(const std::string& fragment, std::size_t times = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (m_log.count(fragment) < times) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never logged: " << fragment << "\nlogged:\n"
                                                                  << fmt::format("{}", fmt::join(m_log.lines(), "\n"));
            m_executor.runConsumers(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
    }

    std::size_t uploads() const { return m_routes.hits("setExternalUsers"); }
    // The "external_id" values of the n-th upload's body, in order.
    std::vector<std::string> uploadedIds(std::size_t upload) const
    {
        const auto body = m_routes.requestsOf("setExternalUsers").at(upload).body;
        const auto array = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Array::Ptr>();
        std::vector<std::string> ids;
        for (std::size_t index = 0; index < array->size(); ++index) {
            ids.push_back(array->getObject(static_cast<unsigned>(index))->getValue<std::string>("external_id"));
        }
        return ids;
    }

    service_library::LogCapture m_log;
    BackendRoutes m_routes{test_support::backendStandIn()};
    test_support::SignedInStandInClient m_client{BackendRoutes::userId};
    scheduling::OperationExecutor m_executor{"Generic runner", 10};
    communication::ActionPublisher m_publisher;
};

TEST_F(UserManagerTest, AListIsUploadedOnceAndNotAgainInAnotherOrderButWholeWhenOnePresenceChanges)
{
    UserManager manager(m_client.sender(), m_executor);
    const std::vector<UserInfo> three{userManagerInfo("1", "Ann"), userManagerInfo("2", "Bo"),
                                      userManagerInfo("3", "Cy")};
    publishList(three);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 3 external users from 'steam' to backend."));
    ASSERT_EQ(uploads(), 1U);
    EXPECT_EQ(uploadedIds(0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(m_routes.requestsOf("setExternalUsers")[0].method, "POST");

    // The same entries in another order are not sent.
    publishList({three[2], three[0], three[1]});
    EXPECT_TRUE(test_support::loggedAt(
        m_log, Logger::PriorityNotice,
        "Request to set external users will not be sent as users info didn't change for platform steam."));

    // Counted with their duplicates: the same number of entries but another mix is sent.
    publishList({three[0], three[0], three[1]});
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 3 external users from 'steam' to backend.", 2));
    EXPECT_EQ(uploadedIds(1), (std::vector<std::string>{"1", "1", "2"}));

    // One presence different: the whole list goes again.
    auto changed = three;
    changed[1].presence.state = UserState::Away;
    publishList(changed);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 3 external users from 'steam' to backend.", 3));
    ASSERT_EQ(uploads(), 3U);
    EXPECT_EQ(uploadedIds(2), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(m_routes.requestsOf("setExternalUsers")[2].body.find("\"away\""), std::string::npos);
    EXPECT_EQ(m_log.count("Request to set external users will not be sent as users info didn't change"), 1U);
}

TEST_F(UserManagerTest, InvalidEntriesAreDroppedOneByOneAndAListWithoutValidOnesIsNotSent)
{
    UserManager manager(m_client.sender(), m_executor);
    publishList({userManagerInfo("1", ""), userManagerInfo("2", "")});
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityWarning,
                                       "Discarding received invalid user info for external id 'u/steam_1'."));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityWarning,
                                       "Discarding received invalid user info for external id 'u/steam_2'."));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "Request to set external users will not be sent as none of the received user "
                                       "infos were valid for platform steam."));
    publishList({});
    EXPECT_EQ(m_log.count("none of the received user infos were valid for platform steam."), 2U);

    // The valid ones of a mixed list go, in their order.
    publishList({userManagerInfo("3", "Cy"), userManagerInfo("4", ""), userManagerInfo("5", "Di")});
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 2 external users from 'steam' to backend."));
    ASSERT_EQ(uploads(), 1U);
    EXPECT_EQ(uploadedIds(0), (std::vector<std::string>{"3", "5"}));
}

TEST_F(UserManagerTest, AFailedUploadLeavesTheLastSuccessfulListToCompareWith)
{
    UserManager manager(m_client.sender(), m_executor);
    const std::vector<UserInfo> two{userManagerInfo("1", "Ann"), userManagerInfo("2", "Bo")};
    publishList(two);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 2 external users from 'steam' to backend."));

    // The route counts the request and the answer becomes a server error; its "Retry-After" lets
    // the HTTP layer's back-off for the path end at once.
    const std::string path = "/users/31/platforms/steam/external_users";
    const auto route = test_support::backendStandIn().handlerOf(path);
    test_support::backendStandIn().on(path, [route](const test_support::RecordedRequest& request) {
        (void)route(request);
        auto failed = test_support::ScriptedResponse::json(500, "{}");
        failed.headers.emplace_back("Retry-After", "0");
        return failed;
    });
    // The error counts every info of the action, the invalid one too.
    std::vector<UserInfo> three{userManagerInfo("1", "Ann"), userManagerInfo("3", "Cy"), userManagerInfo("4", "")};
    publishList(three);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Failed to upload 3 external users from 'steam' to backend: "));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "Failed to upload 3 external users from 'steam' to backend: "));
    // Not remembered: the same list again is sent again, and the earlier one still counts as sent.
    test_support::backendStandIn().on(path, route);
    publishList(three);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 2 external users from 'steam' to backend.", 2));
    EXPECT_EQ(uploads(), 3U);
    publishList({three[1], three[0]});
    EXPECT_EQ(m_log.count("users info didn't change for platform steam."), 1U);
    EXPECT_EQ(uploads(), 3U);
}

// A request the client's stop refused is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made.
TEST_F(UserManagerTest, WorkTheStopRefusesIsNotDoneWithoutAnError)
{
    UserManager manager(m_client.sender(), m_executor);
    m_client.sender().abortAllRequests();
    publishList({userManagerInfo("1", "Ann"), userManagerInfo("2", "Bo")});
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("The 2 external users from 'steam' are not uploaded: the client stops ("));
    publish(std::make_unique<ExternalUserRemovedAction>(
        userManagerSteam, ExternalUserId(userManagerSteam, BackendRoutes::externalUserId)));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("The user info ID u/steam_76561 is not removed: the client stops ("));
    publish(std::make_unique<ExternalUsersDetailsRetrievedAction>(
        userManagerSteam, std::vector<UserInfo>{userManagerInfo(BackendRoutes::externalUserId, "Ann")}));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("The external user u/steam_76561 is not updated: the client stops ("));
    EXPECT_EQ(m_log.count("Failed to"), 0U);
    EXPECT_EQ(uploads(), 0U);
}

TEST_F(UserManagerTest, AnEqualListWhileTheFirstIsInFlightIsSentAgain)
{
    UserManager manager(m_client.sender(), m_executor);
    const std::vector<UserInfo> one{userManagerInfo("1", "Ann")};
    publishList(one);
    publishList(one);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 1 external users from 'steam' to backend.", 2));
    EXPECT_EQ(uploads(), 2U);
}

TEST_F(UserManagerTest, ARemovedUserLeavesTheSentListAndIsRemovedOnTheBackendEvenIfNeverSent)
{
    UserManager manager(m_client.sender(), m_executor);
    const ExternalUserId removed(userManagerSteam, BackendRoutes::externalUserId);
    // Never uploaded: the backend is still asked, and nothing is remembered.
    publish(std::make_unique<ExternalUserRemovedAction>(userManagerSteam, removed));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully removed user u/steam_76561."));
    EXPECT_EQ(m_routes.hits("removeExternalUser"), 1U);
    EXPECT_EQ(m_routes.requestsOf("removeExternalUser")[0].method, "DELETE");

    const std::vector<UserInfo> three{userManagerInfo("1", "Ann"), userManagerInfo(BackendRoutes::externalUserId, "Bo"),
                                      userManagerInfo("3", "Cy")};
    publishList(three);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 3 external users from 'steam' to backend."));
    publish(std::make_unique<ExternalUserRemovedAction>(userManagerSteam, removed));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully removed user u/steam_76561.", 2));
    // The list without the removed user is what the backend holds now.
    publishList({three[2], three[0]});
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityNotice, "users info didn't change for platform steam."));
    EXPECT_EQ(uploads(), 1U);

    // A failed removal leaves the list as it was.
    publishList(three);
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 3 external users from 'steam' to backend.", 2));
    m_routes.answer("removeExternalUser", 500, "{}");
    publish(std::make_unique<ExternalUserRemovedAction>(userManagerSteam, removed));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Failed to remove user info ID u/steam_76561: "));
    publishList(three);
    EXPECT_EQ(m_log.count("users info didn't change for platform steam."), 2U);
    EXPECT_EQ(uploads(), 2U);

    // Removing from a platform without a list, or a user not in it, changes nothing.
    manager.updateSentOnSingleUserRemoved(ExternalUserId(SupportedPlatform("epic"), "1"));
    manager.updateSentOnSingleUserRemoved(ExternalUserId(userManagerSteam, "99"));
    publishList(three);
    EXPECT_EQ(m_log.count("users info didn't change for platform steam."), 3U);
}

TEST_F(UserManagerTest, SingleUsersAreUpdatedOneByOneAndOneFailureKeepsTheOthers)
{
    UserManager manager(m_client.sender(), m_executor);
    // "404" has no route on the stand-in: its update fails, the next one still goes.
    publish(std::make_unique<ExternalUsersDetailsRetrievedAction>(
        userManagerSteam, std::vector<UserInfo>{userManagerInfo("404", "Nobody"),
                                                userManagerInfo(BackendRoutes::externalUserId, "Ann")}));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully updated external users for platform steam."));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError, "Failed to update external user u/steam_404: "));
    const auto updates = m_routes.requestsOf("updateExternalUser");
    ASSERT_EQ(updates.size(), 1U);
    EXPECT_EQ(updates[0].method, "PUT");
    EXPECT_NE(updates[0].body.find("\"username\":\"Ann\""), std::string::npos);
    EXPECT_EQ(test_support::backendStandIn().requestsTo("/users/31/platforms/steam/external_users/404").size(), 1U);

    // Details leave the sent list alone: a list of the same user afterwards is uploaded.
    publishList({userManagerInfo(BackendRoutes::externalUserId, "Ann")});
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 1 external users from 'steam' to backend."));
}

TEST_F(UserManagerTest, NothingIsSentOrRememberedBeforeTheUserSignsIn)
{
    test_support::StandInClient signedOut{BackendRoutes::userId};
    UserManager manager(signedOut.sender(), m_executor);
    const std::vector<std::function<std::unique_ptr<communication::Action>()>> actions{
        [] {
            return std::make_unique<ExternalFriendsAndPresenceRetrievedAction>(
                userManagerSteam, std::vector<UserInfo>{userManagerInfo("1", "Ann")});
        },
        [] {
            return std::make_unique<ExternalUsersDetailsRetrievedAction>(
                userManagerSteam, std::vector<UserInfo>{userManagerInfo("1", "Ann")});
        },
        [] {
            return std::make_unique<ExternalUserRemovedAction>(userManagerSteam, ExternalUserId(userManagerSteam, "1"));
        },
    };
    for (const auto& action : actions) {
        publish(action());
    }
    EXPECT_EQ(m_log.count("external-users request should not be sent before any login action."), 3U);
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "external-users request should not be sent before any login action."));
    m_executor.runConsumers(std::chrono::milliseconds(50));
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(UserManagerTest, OperationsCarryTheirNamesOnTheExecutor)
{
    const service_library::LogCapture executorLog{8, {"OperationExecutor"}};
    UserManager manager(m_client.sender(), m_executor);
    publishList({userManagerInfo("1", "Ann")});
    publish(std::make_unique<ExternalUsersDetailsRetrievedAction>(
        userManagerSteam, std::vector<UserInfo>{userManagerInfo(BackendRoutes::externalUserId, "Ann")}));
    publish(std::make_unique<ExternalUserRemovedAction>(
        userManagerSteam, ExternalUserId(userManagerSteam, BackendRoutes::externalUserId)));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully removed user u/steam_76561."));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully updated external users for platform steam."));
    ASSERT_NO_FATAL_FAILURE(pollUntilLogged("Successfully uploaded 1 external users from 'steam' to backend."));
    for (const char* name : {"Sending external users list for platform steam to backend.",
                             "Sending external users for platform steam to backend.",
                             "Removing external user ID u/steam_76561 on backend."}) {
        EXPECT_TRUE(executorLog.contains(
            fmt::format("The executor 'Generic runner' is immediately starting operation '{}'", name)))
            << name;
    }
}

}  // namespace
}  // namespace tolvan::external_platforms
