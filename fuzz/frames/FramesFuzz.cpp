// The readers of the local services' frames: the header and every content message of the
// communication service, the push channel, the client service and the overlay. A message that
// parses must write bytes that parse again to the same bytes.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "security/RsaKeys.h"

#include "service_message_interchange/ClientProtocol.h"
#include "service_message_interchange/internals/CommProtocolReader.h"
#include "service_message_interchange/internals/FrameHmac.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/PusherProtocol.h"

#include <google/protobuf/message_lite.h>
#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// Takes the payload as one serialized Message, writes it, parses that writing and writes it again.
// The two writings are compared with each other, not with the payload, because protobuf accepts
// several encodings of one message: fields out of order, padded varints, or a singular field given
// twice, where the last value wins. Only the first writing has to be a fixed point.
template <typename Message>
void readMessage(std::string_view payload)
{
    Message message;
    // Bytes that don't parse are an ordinary outcome for fuzzed input, so they end the run
    // quietly. An empty payload is still tried, since a message with no fields set is written as
    // zero bytes.
    if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
        return;
    }
    const std::string written = message.SerializeAsString();
    Message again;
    // Parsing into a second object keeps the two checks apart: this one catches output the parser
    // refuses, the next one output that parses but is then written differently.
    if (!again.ParseFromString(written)) {
        failProperty("a parsed message's bytes parse again", message.GetTypeName());
    }
    if (again.SerializeAsString() != written) {
        failProperty("writing a parsed message is stable", message.GetTypeName());
    }
}

// A stream of frames as the link's reader takes it, in receives of the sizes the first byte picks:
// every frame handed out holds exactly the content its header announces, and nothing is kept
// beyond what was received.
void readFrameStream(std::string_view payload)
{
    namespace internals = service_message_interchange::internals;
    // The first byte is consumed as the receive size, so there must be one.
    if (payload.empty()) {
        return;
    }
    // The piece size runs from 1 to 64: byte 0 gives 1, byte 255 gives 255 % 64 + 1 = 64. The
    // unsigned cast matters where char is signed: 255 would be read as -1, the piece would become
    // 0 and the outer loop would never advance.
    const std::size_t piece = 1 + static_cast<unsigned char>(payload[0]) % 64;
    payload.remove_prefix(1);
    internals::PendingFrameBytes pending;
    // Both counters are offsets into the payload: received counts bytes appended so far, taken
    // those that have left the pending buffer through a frame or a bad header. After each drain,
    // the buffer must hold exactly the difference.
    std::size_t received = 0;
    std::size_t taken = 0;
    while (received < payload.size()) {
        // The last receive is cut to what is left: 150 bytes in pieces of 64 arrive as 64, 64 and
        // 22.
        const std::size_t size = std::min(piece, payload.size() - received);
        pending.append(payload.data() + received, size);
        received += size;
        // One receive may complete several small frames, so frames are taken until the buffer
        // yields no more. A frame longer than a piece needs several rounds of the outer loop
        // first.
        while (true) {
            qov::protocols::pb::Header header;
            std::string content;
            const internals::ReadResult result = pending.take(header, content);
            // With an unreadable header there is no known place where the next frame starts, so
            // the whole buffer has to be dropped. Moving taken up to received records that, and
            // reading goes on with the next piece.
            if (result == internals::ReadResult::HeaderParseFailed) {
                taken = received;
                if (pending.count() != 0) {
                    failProperty("a bad header costs every pending byte", std::to_string(pending.count()));
                }
                break;
            }
            // Any other result ends the drain but not the stream: the bytes stay pending and are
            // tried again after the next append.
            if (result != internals::ReadResult::MessageRead) {
                break;
            }
            if (content.size() != header.size() || header.size() > internals::largestFrameContent) {
                failProperty("a frame holds the content its header announces", std::to_string(header.size()));
            }
            // With 10 bytes received and 3 still pending after a frame, taken becomes 7. If the
            // next take hands out nothing, it must leave those 3 bytes alone for the check below
            // to hold.
            taken = received - pending.count();
        }
        if (pending.count() != received - taken) {
            failProperty("pending bytes are what was received and not taken", std::to_string(pending.count()));
        }
    }
}

// A notification as the link decodes it: the first byte is the type, the rest the content; sort 1
// for the communication service's, 2 for the push channel's.
template <std::uint32_t Sort>
void readNotification(std::string_view payload)
{
    if (payload.empty()) {
        return;
    }
    // The header is built here, not read from the payload, so each input reaches the decoder with
    // a fitting sort and size, and the fuzzer varies just the type, 0 to 255, and the content.
    qov::protocols::pb::Header header;
    header.set_sort(Sort);
    header.set_type(static_cast<unsigned char>(payload[0]));
    const std::string content(payload.substr(1));
    header.set_size(static_cast<std::uint32_t>(content.size()));
    // Sort is a template argument, so each instantiation compiles a single decoder. For sort 1 the
    // result is dropped: the decoder just has to cope with the content.
    if constexpr (Sort == 1) {
        (void)service_message_interchange::internals::decodeCommServiceNotification(header, content);
    } else {
        const auto push = service_message_interchange::internals::decodePusherNotification(header, content);
        // Topic and content are both carried inside the frame's content, so their lengths together
        // can't exceed it. A notification that doesn't decode gives an empty result and is
        // skipped.
        if (push && push->topic.size() + push->content.size() > content.size()) {
            failProperty("a push message holds no more than its content", std::to_string(content.size()));
        }
    }
}

// A client service frame as its parse operations take it, keyed with the client service key over
// the bytes as they came: the first byte is the type, the rest the content. A frame that passes
// must be one its message writes again byte for byte.
void readClientServiceFrame(std::string_view payload)
{
    namespace client = protocols::client_service;
    using Reader = service_message_interchange::ClientProtocolReader;
    if (payload.empty()) {
        return;
    }
    // Made on the first frame and reused for the rest of the run.
    static const security::RsaPrivateKey key = service_message_interchange::clientServiceMessageKey();
    qov::protocols::pb::Header header;
    header.set_sort(4);
    header.set_type(static_cast<unsigned char>(payload[0]));
    const std::string content(payload.substr(1));
    header.set_size(static_cast<std::uint32_t>(content.size()));
    // This has to follow the setting of content, which the hash covers. Fuzzed bytes could hardly
    // supply a matching hash themselves.
    service_message_interchange::internals::addHmac(content, key, header);
    // Stricter than readMessage: the writing is compared with the incoming bytes, so an accepted
    // frame with its fields out of order fails here. Taking MessageLite lets one lambda serve
    // every message type below.
    const auto checkWritten = [&content](const google::protobuf::MessageLite& message) {
        if (message.SerializeAsString() != content) {
            failProperty("an authenticated frame is its message's own bytes", message.GetTypeName());
        }
    };
    // The type byte picks the parse operation. Some operations fill a message and return whether
    // they succeeded, others return a result that is tested before it is dereferenced.
    switch (header.type()) {
    case client::LAUNCH_ELEVATED_REQUEST: {
        client::LaunchElevatedRequest message;
        if (Reader::ParseLaunchElevatedRequest(content, header, message)) {
            checkWritten(message);
        }
        break;
    }
    case client::QUERY_PROCESSES_INFO_RESPONSE: {
        client::QueryProcessesInfoResponse message;
        if (Reader::ParseQueryProcessesInfoResponse(content, header, message)) {
            checkWritten(message);
        }
        break;
    }
    case client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_RESPONSE:
        if (const auto message = Reader::ParseMoveAndVerifyGlobalDependencyResponse(content, header)) {
            checkWritten(*message);
        }
        break;
    case client::WAIT_FOR_EXIT_RESPONSE:
        if (const auto message = Reader::ParseWaitForExitResponse(content, header)) {
            checkWritten(*message);
        }
        break;
    case client::DELETE_LOCK_FILES_REQUEST:
        if (const auto message = Reader::ParseDeleteLockFilesRequest(content, header)) {
            checkWritten(*message);
        }
        break;
    // Every type without a case of its own lands here. This operation yields no message to write
    // again, so the check is that a frame it accepts has no content.
    default:
        if (Reader::ParseSetUpTolvanFilesAndDirectoriesRequest(content, header) && !content.empty()) {
            failProperty("an empty-content frame holds no content", std::to_string(content.size()));
        }
        break;
    }
}

// Pairs a name with the readMessage instantiation for one message type, so that a table entry
// needs just the type and its name.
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
    // Built on the first call and shared by all later inputs. The first four entries have readers
    // of their own; the others parse the bare message, without header or hash, so a client service
    // message can be reached both ways.
    static const std::vector<FuzzReader> readers = {
        {"frame-stream", readFrameStream},
        {"comm-notification", readNotification<1>},
        {"push-notification", readNotification<2>},
        {"client-keyed-frame", readClientServiceFrame},
        messageReader<qov::protocols::pb::Header>("header"),
        messageReader<comm::LibraryInfoRequest>("comm-library-info"),
        messageReader<comm::AuthInfoRequest>("comm-auth-info"),
        messageReader<comm::AuthInfoResponse>("comm-auth-info-answer"),
        messageReader<comm::GetUserStatsResponse>("comm-user-stats"),
        messageReader<comm::GetGlobalStatsResponse>("comm-global-stats"),
        messageReader<comm::GetUserAchievementsResponse>("comm-achievements"),
        messageReader<comm::GetLeaderboardsResponse>("comm-leaderboards"),
        messageReader<comm::GetLeaderboardEntriesForUsersRequest>("comm-leaderboard-users"),
        messageReader<comm::GetLeaderboardEntriesResponse>("comm-leaderboard-entries"),
        messageReader<comm::SetLeaderboardScoreRequest>("comm-leaderboard-score"),
        messageReader<comm::ShareFileResponse>("comm-shared-file"),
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

// libFuzzer calls this once, before the first input, so the isolated environment is in place
// before any reader runs or builds its static objects.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

// libFuzzer calls this for each input in the same process, so function-level statics carry over
// from one input to the next. Returning 0 leaves the input eligible for the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::frameReaders(), data, size);
    return 0;
}
