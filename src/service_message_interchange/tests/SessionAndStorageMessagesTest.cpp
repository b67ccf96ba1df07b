#include "service_message_interchange/internals/EnvironmentSelection.h"
#include "service_message_interchange/internals/StorageSynchronizationMessages.h"

#include "service_library/LogCapture.h"
#include "test_support/HexBytes.h"

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange {
namespace {

using test_support::bytesFromHex;
using test_support::hexOf;
using test_support::parseFromHex;
namespace comm = protocols::communication_service;
using FailureNotification = comm::StorageSynchronizationFailureNotification;

TEST(SessionAndStorageMessagesTest, AStorageRequestWritesEveryFieldInOrder)
{
    comm::StartStorageSynchronizationRequest request;
    auto* location = request.add_locations();
    location->set_name("saves");
    location->set_path("/x");
    request.set_client_id("c");
    request.set_client_secret("");
    request.set_installation_id(7);
    request.set_policy(comm::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    request.set_modifier_flags(6);
    EXPECT_EQ(hexOf(request.SerializeAsString()),
              "0A 0B 0A 05 73 61 76 65 73 12 02 2F 78 12 01 63 1A 00 21 07 00 00 00 00 00 00 00 28 00 30 06");
    EXPECT_EQ(request.GetTypeName(), "tolvan.protocols.communication_service.StartStorageSynchronizationRequest");
    EXPECT_EQ(location->GetTypeName(),
              "tolvan.protocols.communication_service.StartStorageSynchronizationRequest.StorageLocation");

    comm::StartStorageSynchronizationRequest parsed;
    ASSERT_TRUE(parseFromHex(parsed, "12 01 63 1A 00 21 07 00 00 00 00 00 00 00"));
    EXPECT_EQ(parsed.policy(), comm::SYNCHRONIZATION_POLICY_PREFER_LOCAL) << "no field 5";
    EXPECT_FALSE(parseFromHex(parsed, "12 01 63 1A 00")) << "no field 4";
    EXPECT_FALSE(parseFromHex(parsed, "0A 07 0A 05 73 61 76 65 73 12 01 63 1A 00 21 07 00 00 00 00 00 00 00"))
        << "a location without path";
}

TEST(SessionAndStorageMessagesTest, FailureNotificationsCarryTheirDetails)
{
    FailureNotification conflict;
    ASSERT_TRUE(parseFromHex(conflict, "12 01 63 18 01 22 0A 0D 64 00 00 00 15 C8 00 00 00"));
    EXPECT_EQ(conflict.client_id(), "c");
    EXPECT_EQ(conflict.failure_reason(), FailureNotification::FAILURE_REASON_CONFLICT);
    EXPECT_EQ(conflict.conflict_details().local_time(), 100U);
    EXPECT_EQ(conflict.conflict_details().remote_time(), 200U);
    EXPECT_FALSE(conflict.has_quota_exceeded_details());

    FailureNotification unknown;
    ASSERT_TRUE(parseFromHex(unknown, "12 01 63 18 09"));
    EXPECT_FALSE(unknown.has_failure_reason());
    EXPECT_EQ(hexOf(unknown.SerializeAsString()), "12 01 63 18 09");

    FailureNotification::QuotaExceededDetails quota;
    ASSERT_TRUE(parseFromHex(quota, "08 E8 07 10 84 07 18 C8 01 20 00"));
    EXPECT_EQ(quota.quota_bytes(), 1000U);
    EXPECT_EQ(quota.quota_used_bytes(), 900U);
    EXPECT_EQ(quota.to_upload_bytes(), 200U);
    EXPECT_EQ(quota.additional_bytes(), 0U);

    FailureNotification incomplete;
    EXPECT_FALSE(parseFromHex(incomplete, "12 01 63 22 05 0D 64 00 00 00")) << "details without remote time";
    comm::StorageSynchronizationSuccessNotification success;
    ASSERT_TRUE(parseFromHex(success, "08 01 12 01 63"));
    EXPECT_EQ(hexOf(success.SerializeAsString()), "12 01 63 08 01") << "the unknown field 1 is written last";
    comm::StorageSynchronizationProgressNotification progress;
    ASSERT_TRUE(parseFromHex(progress, "08 03 10 04 1A 01 63"));
    EXPECT_FALSE(parseFromHex(progress, "08 03 1A 01 63")) << "no total";
}

TEST(SessionAndStorageMessagesTest, FailureReasonsMapToResults)
{
    struct Row {
        std::optional<int> reason;
        CloudSyncResult result;
    };
    for (const Row& row : std::vector<Row>{{std::nullopt, CloudSyncResult::UndefinedFailure},
                                           {0, CloudSyncResult::UndefinedFailure},
                                           {1, CloudSyncResult::Conflict},
                                           {2, CloudSyncResult::Aborted},
                                           {3, CloudSyncResult::QuotaExceeded},
                                           {4, CloudSyncResult::NotEnoughDiskSpace},
                                           {9, CloudSyncResult::UndefinedFailure}}) {
        std::optional<FailureNotification::FailureReason> reason;
        if (row.reason) {
            reason = static_cast<FailureNotification::FailureReason>(*row.reason);
        }
        EXPECT_EQ(internals::cloudSyncResultFromFailureReason(reason), row.result) << row.reason.value_or(-1);
    }
    EXPECT_DOUBLE_EQ(internals::synchronizationProgressPercentage(3, 4), 75.0);
    EXPECT_DOUBLE_EQ(internals::synchronizationProgressPercentage(3, 0), 0.0);
    EXPECT_DOUBLE_EQ(internals::synchronizationProgressPercentage(0, 5), 0.0);
}

TEST(SessionAndStorageMessagesTest, LocationsLeaveOutEmptyPathsAndEndWithTheSdkStorage)
{
    using internals::StorageLocationEntry;
    const std::vector<StorageLocationEntry> configured = {{"saves", "/home/u/saves"}, {"empty", ""}, {"cfg", "/c"}};
    const service_library::LogCapture capture;
    EXPECT_EQ(internals::storageSynchronizationLocations(configured, "1207", std::nullopt),
              (std::vector<StorageLocationEntry>{{"saves", "/home/u/saves"}, {"cfg", "/c"}, {"__default", ""}}));
    EXPECT_TRUE(capture.contains("Cloud sync location (name: 'empty') for product '1207' is empty!"));
    EXPECT_EQ(internals::storageSynchronizationLocations(configured, "1207", std::filesystem::path("/o")),
              (std::vector<StorageLocationEntry>{
                  {"saves", "/o/saves"}, {"empty", "/o/empty"}, {"cfg", "/o/cfg"}, {"__default", "/o/__default"}}));
    EXPECT_EQ(internals::storageSynchronizationLocations({}, "1207", std::nullopt),
              (std::vector<StorageLocationEntry>{{"__default", ""}}));
}

// A location name that is not one plain name never becomes a folder below the override folder (nor
// a location of any request): it is left out with a Warning naming it.
TEST(SessionAndStorageMessagesTest, LocationsWhoseNameIsNoPlainNameAreLeftOut)
{
    using internals::StorageLocationEntry;
    for (const std::string name : {"../outside", "/etc", "a/b", "..", ".", "", "a\\b"}) {
        SCOPED_TRACE(name);
        const service_library::LogCapture capture;
        const std::vector<StorageLocationEntry> configured = {{name, "/home/u/other"}, {"saves", "/home/u/saves"}};
        EXPECT_EQ(internals::storageSynchronizationLocations(configured, "1207", std::filesystem::path("/o")),
                  (std::vector<StorageLocationEntry>{{"saves", "/o/saves"}, {"__default", "/o/__default"}}));
        EXPECT_TRUE(capture.contains("Cloud sync location name '" + name +
                                     "' for product '1207' is not a plain name; the location is left out."));
        EXPECT_EQ(internals::storageSynchronizationLocations(configured, "1207", std::nullopt),
                  (std::vector<StorageLocationEntry>{{"saves", "/home/u/saves"}, {"__default", ""}}));
    }
}

TEST(SessionAndStorageMessagesTest, SessionEnvironmentAndInvitationBytes)
{
    comm::StartGameSessionRequest session;
    session.set_game_pid(1234);
    session.set_overlay_support(comm::StartGameSessionRequest::OVERLAY_SUPPORT_DISABLED);
    EXPECT_EQ(hexOf(session.SerializeAsString()), "08 D2 09 10 01");
    comm::StartGameSessionRequest withoutSupport;
    ASSERT_TRUE(parseFromHex(withoutSupport, "08 D2 09"));
    EXPECT_EQ(withoutSupport.overlay_support(), comm::StartGameSessionRequest::OVERLAY_SUPPORT_ENABLED);
    ASSERT_TRUE(parseFromHex(withoutSupport, "08 D2 09 10 07")) << "a non-member support still parses";
    EXPECT_EQ(withoutSupport.overlay_support(), comm::StartGameSessionRequest::OVERLAY_SUPPORT_ENABLED);
    EXPECT_FALSE(parseFromHex(withoutSupport, "10 01")) << "no pid";
    comm::StartOverlaySessionRequest overlay;
    ASSERT_TRUE(parseFromHex(overlay, "08 D2 09"));
    EXPECT_EQ(overlay.game_pid(), 1234U);

    comm::GameJoinRequestNotification join;
    join.set_invite_sender_id(5);
    join.set_connection_string("abc");
    join.set_client_id("xy");
    EXPECT_EQ(hexOf(join.SerializeAsString()), "09 05 00 00 00 00 00 00 00 12 03 61 62 63 1A 02 78 79");
    EXPECT_FALSE(parseFromHex(join, "09 05 00 00 00 00 00 00 00 12 03 61 62 63")) << "no client id";

    struct Row {
        const char* environment;
        const char* region;
        const char* bytes;
    };
    for (const Row& row : std::vector<Row>{{"preprod", "Global", "08 02 10 00"},
                                           {"dev", "Global", "08 01 10 00"},
                                           {"prod", "China", "08 00 10 01"},
                                           {"PROD", "china", "08 01 10 00"}}) {
        comm::ConfigureEnvironmentRequest environment;
        environment.set_environment(internals::environmentTypeFromText(row.environment));
        environment.set_region(internals::regionFromText(row.region));
        EXPECT_EQ(hexOf(environment.SerializeAsString()), row.bytes) << row.environment << " " << row.region;
    }

    comm::OverlayStateChangeNotification state;
    EXPECT_FALSE(parseFromHex(state, "08 07"));
    ASSERT_TRUE(parseFromHex(state, "08 03"));
    EXPECT_EQ(state.overlay_state(), comm::OverlayStateChangeNotification::OVERLAY_STATE_INITIALIZED);
    comm::AuthStateChangeNotification auth;
    EXPECT_TRUE(auth.ParseFromString(""));
    EXPECT_EQ(auth.value(), "");
}

}  // namespace
}  // namespace tolvan::service_message_interchange
