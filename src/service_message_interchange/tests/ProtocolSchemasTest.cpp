#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "service_message_interchange/internals/EnvironmentSelection.h"

#include "test_support/HexBytes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <string>
#include <vector>

namespace tolvan::service_message_interchange {
namespace {

using qov::protocols::pb::Header;
using test_support::bytesFromHex;
using test_support::hexOf;
using test_support::parseFromHex;
namespace comm = protocols::communication_service;
namespace client = protocols::client_service;

TEST(ProtocolSchemasTest, TheHeaderIsWrittenInFieldOrderWithItsDefaults)
{
    Header header;
    header.set_size(10);
    header.set_type(49);
    header.set_sort(1);
    EXPECT_EQ(hexOf(header.SerializeAsString()), "08 01 10 31 18 0A");
    EXPECT_EQ(header.GetTypeName(), "qov.protocols.pb.Header");

    Header parsed;
    ASSERT_TRUE(parseFromHex(parsed, "08 01 10 31"));
    EXPECT_FALSE(parsed.has_code());
    EXPECT_EQ(parsed.code(), Header::OK);
    parsed.set_code(Header::NOT_FOUND);
    parsed.Clear();
    EXPECT_FALSE(parsed.has_code());
    EXPECT_EQ(parsed.code(), Header::OK);

    parsed.set_sort(7);
    parsed.set_type(0);
    parsed.set_oseq(0);
    EXPECT_TRUE(parsed.has_oseq()) << "present with 0 is still present, and is written";
    EXPECT_EQ(hexOf(parsed.SerializeAsString()), "08 07 10 00 20 00");
}

// The runtime's behaviours the frames rely on, pinned for the protobuf version we build with:
// a non-member number is kept with the unknown fields and written after the known ones.
TEST(ProtocolSchemasTest, ANonMemberCodeIsKeptAndWrittenLast)
{
    Header header;
    ASSERT_TRUE(parseFromHex(header, "08 01 10 31 A8 06 92 03"));
    EXPECT_FALSE(header.has_code());
    EXPECT_EQ(header.code(), Header::OK);
    EXPECT_EQ(hexOf(header.SerializeAsString()), "08 01 10 31 A8 06 92 03");

    Header first;
    ASSERT_TRUE(parseFromHex(first, "A8 06 92 03 08 01 10 31"));
    EXPECT_EQ(hexOf(first.SerializeAsString()), "08 01 10 31 A8 06 92 03");
}

TEST(ProtocolSchemasTest, EnumerationNamesAndMembership)
{
    EXPECT_EQ(Header::Code_Name(static_cast<Header::Code>(402)), "");
    EXPECT_EQ(qov::protocols::pb::Header_Code_Name(Header::UNAVAILABLE), "UNAVAILABLE");
    Header::Code code = Header::OK;
    EXPECT_TRUE(Header::Code_Parse("UNAVAILABLE", &code));
    EXPECT_EQ(code, 503);
    EXPECT_FALSE(Header::Code_Parse("unavailable", &code));
    EXPECT_EQ(code, 503) << "a refused name leaves the value alone";

    EXPECT_EQ(comm::MessageType_Name(comm::START_OVERLAY_SESSION_REQUEST), "START_OVERLAY_SESSION_REQUEST");
    EXPECT_EQ(comm::MessageType_Name(static_cast<comm::MessageType>(50)), "START_OVERLAY_SESSION_RESPONSE");
    comm::MessageType type = comm::UNKNOWN_MESSAGE;
    EXPECT_TRUE(comm::MessageType_Parse("START_GAME_SESSION_REQUEST", &type));
    EXPECT_EQ(type, 49);
    EXPECT_TRUE(comm::MessageType_Parse("START_GAME_SESSION_RESPONSE", &type));
    EXPECT_EQ(type, 50);
    for (const int number : {5, 14, 45, 46, 63}) {
        EXPECT_FALSE(comm::MessageType_IsValid(number)) << number;
    }
    for (const int number : {0, 4, 15, 44, 47, 62}) {
        EXPECT_TRUE(comm::MessageType_IsValid(number)) << number;
    }
    for (const int number : {9, 10, 17, 18, 33}) {
        EXPECT_FALSE(client::MessageType_IsValid(number)) << number;
    }
    EXPECT_TRUE(client::MessageType_IsValid(32));
    for (const int number : {0, 3, 64}) {
        EXPECT_FALSE(comm::SynchronizationModifierFlag_IsValid(number)) << number;
    }
    EXPECT_TRUE(comm::SynchronizationModifierFlag_IsValid(32));
    EXPECT_EQ(comm::SYNCHRONIZATION_MODIFIER_NONE, 0);

    const std::vector<std::pair<bool (*)(int), int>> sorts = {
        {comm::MessageSort_IsValid, 1},
        {protocols::webbroker_service::MessageSort_IsValid, 2},
        {client::MessageSort_IsValid, 4},
        {protocols::overlay_for_client::MessageSort_IsValid, 7},
    };
    for (const auto& [isValid, sort] : sorts) {
        for (const int number : {0, 1, 2, 4, 7}) {
            EXPECT_EQ(isValid(number), number == sort) << "sort " << sort << ", number " << number;
        }
    }
    EXPECT_EQ(client::MoveAndVerifyGlobalDependencyResponse_Result_Name(
                  client::MoveAndVerifyGlobalDependencyResponse::VERIFICATION_FAILURE),
              "VERIFICATION_FAILURE");
    EXPECT_EQ(client::MoveAndVerifyGlobalDependencyResponse_Result_Name(
                  static_cast<client::MoveAndVerifyGlobalDependencyResponse_Result>(3)),
              "");
    for (const int number : {0, 7, 8}) {
        EXPECT_EQ(protocols::overlay_for_client::MessageType_IsValid(number), number < 8) << number;
    }
}

TEST(ProtocolSchemasTest, EnvironmentAndRegionTextsAreComparedExactly)
{
    struct Row {
        const char* text;
        comm::EnvironmentType environment;
    };
    for (const Row& row : std::vector<Row>{{"prod", comm::ENVIRONMENT_PRODUCTION},
                                           {"preprod", comm::ENVIRONMENT_PREPROD},
                                           {"PROD", comm::ENVIRONMENT_TEST},
                                           {"production", comm::ENVIRONMENT_TEST},
                                           {"dev", comm::ENVIRONMENT_TEST},
                                           {"", comm::ENVIRONMENT_TEST}}) {
        EXPECT_EQ(internals::environmentTypeFromText(row.text), row.environment) << row.text;
    }
    EXPECT_EQ(internals::regionFromText("China"), comm::REGION_CHINA);
    for (const char* text : {"china", "Global", ""}) {
        EXPECT_EQ(internals::regionFromText(text), comm::REGION_WORLD_WIDE) << text;
    }
}

template <typename E>
std::string formatError(const std::string& specification, E value)
{
    try {
        (void)fmt::format(fmt::runtime(specification), value);
    } catch (const fmt::format_error& error) {
        return error.what();
    }
    return "no error";
}

template <typename E>
void expectFormatterRules(E first, const std::string& firstName)
{
    EXPECT_EQ(fmt::format("{}", first), firstName);
    EXPECT_EQ(fmt::format("{:n}", first), firstName);
    EXPECT_EQ(fmt::format("{:f}", first), "0 (" + firstName + ")");
    EXPECT_EQ(formatError("{:x}", first), "Unknown enum format specifier");
    EXPECT_EQ(formatError("{:nn}", first), "unknown format specifier");
    EXPECT_EQ(formatError("{:d}", first), "unknown format specifier");
}

TEST(ProtocolSchemasTest, TheCloudSyncEnumerationsFormatByTheirLetters)
{
    EXPECT_EQ(fmt::format("{:r}", CloudSyncResult::Aborted), "9");
    EXPECT_EQ(fmt::format("{:f}", CloudSyncResult::Success), "0 (Success)");
    expectFormatterRules(CloudSyncResult::Success, "Success");
    expectFormatterRules(CloudSyncContext::GameStart, "GameStart");
    expectFormatterRules(CloudSyncConflictResolution::local, "local");
    expectFormatterRules(QuotaExceededResponse::cancelUninstall, "cancelUninstall");
}

TEST(ProtocolSchemasTest, PresenceAndDefaultsOfContentMessages)
{
    protocols::webbroker_service::MessageFromTopic message;
    ASSERT_TRUE(parseFromHex(message, "0A 01 74 12 00"));
    EXPECT_FALSE(message.has_id()) << "no id is not an id 0";
    EXPECT_EQ(message.GetTypeName(), "tolvan.protocols.webbroker_service.MessageFromTopic");
    EXPECT_FALSE(parseFromHex(message, "0A 01 74")) << "without content";

    const client::QueryProcessesInfoResponse processes;
    EXPECT_EQ(processes.processes_size(), 0);
    EXPECT_TRUE(processes.SerializeAsString().empty());
    EXPECT_TRUE(processes.IsInitialized());

    const client::LaunchElevatedRequest launch;
    EXPECT_EQ(launch.command(), "");
    EXPECT_FALSE(launch.second_flag());
    EXPECT_EQ(launch.GetTypeName(), "tolvan.protocols.client_service.LaunchElevatedRequest");

    protocols::overlay_for_client::ClientToOverlayRequest toOverlay;
    toOverlay.set_data("{}");
    toOverlay.set_pid(1234);
    EXPECT_EQ(hexOf(toOverlay.SerializeAsString()), "0D D2 04 00 00 12 02 7B 7D");
    protocols::overlay_for_client::OverlayToClientRequest fromOverlay;
    EXPECT_FALSE(parseFromHex(fromOverlay, "12 02 7B 7D")) << "without pid";

    client::KillProcessRequest kill;
    kill.set_pid(300);
    EXPECT_EQ(hexOf(kill.SerializeAsString()), "08 AC 02");
    client::WaitForExitResponse exit;
    exit.set_exit_code(-1);
    EXPECT_EQ(hexOf(exit.SerializeAsString()), "08 FF FF FF FF FF FF FF FF FF 01");
    client::QueryProcessesInfoRequest pids;
    ASSERT_TRUE(parseFromHex(pids, "0A 02 05 07")) << "the packed form is read";
    EXPECT_EQ(hexOf(pids.SerializeAsString()), "08 05 08 07");
    client::QueryProcessesInfoResponse withoutPid;
    EXPECT_FALSE(parseFromHex(withoutPid, "0A 0A 08 01 1A 00 20 00 2A 00 00")) << "element without pid";
}

TEST(ProtocolSchemasTest, MalformedBytesAreRefused)
{
    struct Row {
        const char* what;
        const char* hex;
    };
    for (const Row& row : std::vector<Row>{
             {"truncated varint", "08 01 10 B1"},
             {"length past the end", "08 01 10 31 B2 06 05 61"},
             {"key 0", "08 01 10 31 00 01"},
             {"end-group key at the top level", "08 01 10 31 0C"},
             {"no type", "08 01"},
             {"no sort", "10 31"},
             {"authentication code without hmac", "08 01 10 31 C2 0C 00"},
         }) {
        Header header;
        EXPECT_FALSE(parseFromHex(header, row.hex)) << row.what;
    }
    Header keyed;
    ASSERT_TRUE(parseFromHex(keyed, "08 01 10 31 C2 0C 02 0A 00"));
    EXPECT_TRUE(keyed.has_authentication_code());
}

}  // namespace
}  // namespace tolvan::service_message_interchange
