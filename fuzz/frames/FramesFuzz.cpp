// The readers of the local services' frames: the header and every content message of the
// communication service, the push channel, the client service and the overlay. A message that
// parses must write bytes that parse again to the same bytes.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include <google/protobuf/message_lite.h>
#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fuzzing {
namespace {

template <typename Message>
void readMessage(std::string_view payload)
{
    Message message;
    if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
        return;
    }
    const std::string written = message.SerializeAsString();
    Message again;
    if (!again.ParseFromString(written)) {
        failProperty("a parsed message's bytes parse again", message.GetTypeName());
    }
    if (again.SerializeAsString() != written) {
        failProperty("writing a parsed message is stable", message.GetTypeName());
    }
}

template <typename Message>
FuzzReader messageReader(std::string_view name)
{
    return {name, readMessage<Message>};
}

const std::vector<FuzzReader>& frameReaders()
{
    namespace client = protocols::client_service;
    namespace comm = protocols::communication_service;
    namespace overlay = protocols::overlay_for_client;
    namespace broker = protocols::webbroker_service;
    static const std::vector<FuzzReader> readers = {
        messageReader<qov::protocols::pb::Header>("header"),
        messageReader<comm::StartGameSessionRequest>("comm-start-game-session"),
        messageReader<comm::StartOverlaySessionRequest>("comm-start-overlay-session"),
        messageReader<comm::OverlayStateChangeNotification>("comm-overlay-state"),
        messageReader<comm::ConfigureEnvironmentRequest>("comm-configure-environment"),
        messageReader<comm::GameJoinRequestNotification>("comm-game-join"),
        messageReader<comm::AuthStateChangeNotification>("comm-auth-state"),
        messageReader<comm::StartStorageSynchronizationRequest>("comm-start-sync"),
        messageReader<comm::StorageSynchronizationProgressNotification>("comm-sync-progress"),
        messageReader<comm::StorageSynchronizationSuccessNotification>("comm-sync-success"),
        messageReader<comm::StorageSynchronizationFailureNotification>("comm-sync-failure"),
        messageReader<comm::AbortStorageSynchronizationRequest>("comm-abort-sync"),
        messageReader<broker::AuthRequest>("broker-auth"),
        messageReader<broker::SubscribeTopicRequest>("broker-subscribe"),
        messageReader<broker::SubscribeTopicResponse>("broker-subscribed"),
        messageReader<broker::MessageFromTopic>("broker-message"),
        messageReader<client::LaunchElevatedRequest>("client-launch"),
        messageReader<client::LaunchElevatedResponse>("client-launched"),
        messageReader<client::FixDirectoryPrivilegesRequest>("client-fix-privileges"),
        messageReader<client::CreateDirectoryRequest>("client-create-directory"),
        messageReader<client::QueryProcessesInfoRequest>("client-query-processes"),
        messageReader<client::QueryProcessesInfoResponse>("client-processes"),
        messageReader<client::DeleteServiceRequest>("client-delete-service"),
        messageReader<client::DeleteServiceResponse>("client-service-deleted"),
        messageReader<client::MoveAndVerifyGlobalDependencyRequest>("client-move-dependency"),
        messageReader<client::MoveAndVerifyGlobalDependencyResponse>("client-dependency-moved"),
        messageReader<client::KillProcessRequest>("client-kill"),
        messageReader<client::KillProcessResponse>("client-killed"),
        messageReader<client::WaitForExitRequest>("client-wait"),
        messageReader<client::WaitForExitResponse>("client-exited"),
        messageReader<client::DeleteLockFilesRequest>("client-delete-locks"),
        messageReader<client::RemoveCompatibilityFlagsResponse>("client-flags-removed"),
        messageReader<overlay::OverlayFrontendInitData>("overlay-init-data"),
        messageReader<overlay::OverlayFrontendInitDataRequest>("overlay-init-request"),
        messageReader<overlay::OverlayFrontendInitDataResponse>("overlay-init-response"),
        messageReader<overlay::OverlayToClientRequest>("overlay-to-client"),
        messageReader<overlay::OverlayToClientResponse>("overlay-to-client-answer"),
        messageReader<overlay::ClientToOverlayRequest>("client-to-overlay"),
        messageReader<overlay::ClientToOverlayResponse>("client-to-overlay-answer"),
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::frameReaders(), data, size);
    return 0;
}
