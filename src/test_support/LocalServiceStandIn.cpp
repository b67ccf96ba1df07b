/*
 * Serves a loopback TCP port that speaks length-prefixed protobuf frames, playing the service side
 * for a client under test, and provides a plain socket client for the same frames. One thread
 * polls the listener, a wake pipe and every connection; the bytes read are cut into frames,
 * checked, recorded and given a scripted or default answer, which the same thread writes once it
 * is due. Test threads script answers, send messages of their own and wait on a condition variable
 * for what the serving thread recorded. State shared between them lies under one mutex, writes are
 * serialised by a second one, and where both are needed the write lock is taken first. Only the
 * serving thread closes connections, so a descriptor keeps its meaning while that thread works
 * with it.
 */
#include "test_support/LocalServiceStandIn.h"

#include "test_support/DescriptorWrites.h"

#include "operating_system/LocalPeers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tolvan::test_support {
namespace {

// The limit of 16777216 bytes for what a header may announce, applied by the server and by
// RawFrameClient::readFrame. Exactly that many bytes still pass; one more ends the connection or
// the read.
constexpr std::size_t largestStandInContent = 16 * 1024 * 1024;
// The one sort whose frames are signed and checked, and only when the options hold a client
// service key (isKeyed).
constexpr std::uint32_t keyedSort = 4;
// A peer that reads none of what is written to it for this long is ended: it holds no other.
constexpr int standInWriteBoundSeconds = 10;

// What the stand-in knows of a frame's content: the message it must be, none at all, or nothing.
enum class StandInContentKind { Message, Empty, Unknown };

// The two fields are read together. An empty `rewritten` means a failed parse for Message, bytes
// where none belong for Empty, and nothing at all for Unknown, where it is never set.
struct StandInContent {
    StandInContentKind kind = StandInContentKind::Unknown;
    // The parsed message written again, for a content that is its message.
    std::optional<std::string> rewritten;
};

// Parses the content as the message and serialises it again, so the result may differ in bytes
// from what came in, for example when the sender wrote its fields in another order. Nothing is
// returned when the parse fails. An empty content can be a valid message and then gives an empty
// string, which is not the same as no result.
template <typename Message>
std::optional<std::string> rewriteStandInContent(const std::string& content)
{
    Message message;
    if (!message.ParseFromArray(content.data(), static_cast<int>(content.size()))) {
        return std::nullopt;
    }
    return message.SerializeAsString();
}

using StandInParser = std::function<std::optional<std::string>(const std::string&)>;

// The messages with a content, by (sort, type). A type that its enumeration knows but this table
// lacks is taken to have no content, so a new message with fields needs an entry here or its
// content counts as unparsable.
const std::map<std::pair<std::uint32_t, std::uint32_t>, StandInParser>& standInParsers()
{
    namespace comm = protocols::communication_service;
    namespace broker = protocols::webbroker_service;
    namespace client = protocols::client_service;
    namespace overlay = protocols::overlay_for_client;
    // Built on the first call and never changed afterwards, so it is read without a lock.
    static const std::map<std::pair<std::uint32_t, std::uint32_t>, StandInParser> parsers = {
        {{1, comm::AUTH_STATE_CHANGE_NOTIFICATION}, rewriteStandInContent<comm::AuthStateChangeNotification>},
        {{1, comm::START_GAME_SESSION_REQUEST}, rewriteStandInContent<comm::StartGameSessionRequest>},
        {{1, comm::START_STORAGE_SYNCHRONIZATION_REQUEST},
         rewriteStandInContent<comm::StartStorageSynchronizationRequest>},
        {{1, comm::STORAGE_SYNCHRONIZATION_PROGRESS_NOTIFICATION},
         rewriteStandInContent<comm::StorageSynchronizationProgressNotification>},
        {{1, comm::STORAGE_SYNCHRONIZATION_SUCCESS_NOTIFICATION},
         rewriteStandInContent<comm::StorageSynchronizationSuccessNotification>},
        {{1, comm::STORAGE_SYNCHRONIZATION_FAILURE_NOTIFICATION},
         rewriteStandInContent<comm::StorageSynchronizationFailureNotification>},
        {{1, comm::ABORT_STORAGE_SYNCHRONIZATION_REQUEST},
         rewriteStandInContent<comm::AbortStorageSynchronizationRequest>},
        {{1, comm::OVERLAY_STATE_CHANGE_NOTIFICATION}, rewriteStandInContent<comm::OverlayStateChangeNotification>},
        {{1, comm::CONFIGURE_ENVIRONMENT_REQUEST}, rewriteStandInContent<comm::ConfigureEnvironmentRequest>},
        {{1, comm::GAME_JOIN_REQUEST_NOTIFICATION}, rewriteStandInContent<comm::GameJoinRequestNotification>},
        {{1, comm::LIBRARY_INFO_REQUEST}, rewriteStandInContent<comm::LibraryInfoRequest>},
        {{1, comm::LIBRARY_INFO_RESPONSE}, rewriteStandInContent<comm::LibraryInfoResponse>},
        {{1, comm::AUTH_INFO_REQUEST}, rewriteStandInContent<comm::AuthInfoRequest>},
        {{1, comm::AUTH_INFO_RESPONSE}, rewriteStandInContent<comm::AuthInfoResponse>},
        {{1, comm::GET_USER_STATS_REQUEST}, rewriteStandInContent<comm::GetUserStatsRequest>},
        {{1, comm::GET_USER_STATS_RESPONSE}, rewriteStandInContent<comm::GetUserStatsResponse>},
        {{1, comm::UPDATE_USER_STAT_REQUEST}, rewriteStandInContent<comm::UpdateUserStatRequest>},
        {{1, comm::GET_GLOBAL_STATS_REQUEST}, rewriteStandInContent<comm::GetGlobalStatsRequest>},
        {{1, comm::GET_GLOBAL_STATS_RESPONSE}, rewriteStandInContent<comm::GetGlobalStatsResponse>},
        {{1, comm::GET_USER_ACHIEVEMENTS_REQUEST}, rewriteStandInContent<comm::GetUserAchievementsRequest>},
        {{1, comm::GET_USER_ACHIEVEMENTS_RESPONSE}, rewriteStandInContent<comm::GetUserAchievementsResponse>},
        {{1, comm::UNLOCK_USER_ACHIEVEMENT_REQUEST}, rewriteStandInContent<comm::UnlockUserAchievementRequest>},
        {{1, comm::CLEAR_USER_ACHIEVEMENT_REQUEST}, rewriteStandInContent<comm::ClearUserAchievementRequest>},
        {{1, comm::GET_LEADERBOARDS_RESPONSE}, rewriteStandInContent<comm::GetLeaderboardsResponse>},
        {{1, comm::GET_LEADERBOARD_ENTRIES_GLOBAL_REQUEST},
         rewriteStandInContent<comm::GetLeaderboardEntriesGlobalRequest>},
        {{1, comm::GET_LEADERBOARD_ENTRIES_AROUND_USER_REQUEST},
         rewriteStandInContent<comm::GetLeaderboardEntriesAroundUserRequest>},
        {{1, comm::GET_LEADERBOARD_ENTRIES_FOR_USERS_REQUEST},
         rewriteStandInContent<comm::GetLeaderboardEntriesForUsersRequest>},
        {{1, comm::GET_LEADERBOARD_ENTRIES_RESPONSE}, rewriteStandInContent<comm::GetLeaderboardEntriesResponse>},
        {{1, comm::SET_LEADERBOARD_SCORE_REQUEST}, rewriteStandInContent<comm::SetLeaderboardScoreRequest>},
        {{1, comm::SET_LEADERBOARD_SCORE_RESPONSE}, rewriteStandInContent<comm::SetLeaderboardScoreResponse>},
        {{1, comm::GET_LEADERBOARDS_BY_KEY_REQUEST}, rewriteStandInContent<comm::GetLeaderboardsByKeyRequest>},
        {{1, comm::CREATE_LEADERBOARD_REQUEST}, rewriteStandInContent<comm::CreateLeaderboardRequest>},
        {{1, comm::CREATE_LEADERBOARD_RESPONSE}, rewriteStandInContent<comm::CreateLeaderboardResponse>},
        {{1, comm::GET_USER_TIME_PLAYED_REQUEST}, rewriteStandInContent<comm::GetUserTimePlayedRequest>},
        {{1, comm::GET_USER_TIME_PLAYED_RESPONSE}, rewriteStandInContent<comm::GetUserTimePlayedResponse>},
        {{1, comm::SHARE_FILE_REQUEST}, rewriteStandInContent<comm::ShareFileRequest>},
        {{1, comm::SHARE_FILE_RESPONSE}, rewriteStandInContent<comm::ShareFileResponse>},
        {{1, comm::GET_CACHED_USER_ACHIEVEMENTS_REQUEST},
         rewriteStandInContent<comm::GetCachedUserAchievementsRequest>},
        {{2, broker::AUTH_REQUEST}, rewriteStandInContent<broker::AuthRequest>},
        {{2, broker::SUBSCRIBE_TOPIC_REQUEST}, rewriteStandInContent<broker::SubscribeTopicRequest>},
        {{2, broker::SUBSCRIBE_TOPIC_RESPONSE}, rewriteStandInContent<broker::SubscribeTopicResponse>},
        {{2, broker::MESSAGE_FROM_TOPIC}, rewriteStandInContent<broker::MessageFromTopic>},
        {{4, client::LAUNCH_ELEVATED_REQUEST}, rewriteStandInContent<client::LaunchElevatedRequest>},
        {{4, client::LAUNCH_ELEVATED_RESPONSE}, rewriteStandInContent<client::LaunchElevatedResponse>},
        {{4, client::FIX_DIRECTORY_PRIVILEGES_REQUEST}, rewriteStandInContent<client::FixDirectoryPrivilegesRequest>},
        {{4, client::CREATE_DIRECTORY_REQUEST}, rewriteStandInContent<client::CreateDirectoryRequest>},
        {{4, client::QUERY_PROCESSES_INFO_REQUEST}, rewriteStandInContent<client::QueryProcessesInfoRequest>},
        {{4, client::QUERY_PROCESSES_INFO_RESPONSE}, rewriteStandInContent<client::QueryProcessesInfoResponse>},
        {{4, client::DELETE_SERVICE_REQUEST}, rewriteStandInContent<client::DeleteServiceRequest>},
        {{4, client::DELETE_SERVICE_RESPONSE}, rewriteStandInContent<client::DeleteServiceResponse>},
        {{4, client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_REQUEST},
         rewriteStandInContent<client::MoveAndVerifyGlobalDependencyRequest>},
        {{4, client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_RESPONSE},
         rewriteStandInContent<client::MoveAndVerifyGlobalDependencyResponse>},
        {{4, client::KILL_PROCESS_REQUEST}, rewriteStandInContent<client::KillProcessRequest>},
        {{4, client::KILL_PROCESS_RESPONSE}, rewriteStandInContent<client::KillProcessResponse>},
        {{4, client::WAIT_FOR_EXIT_REQUEST}, rewriteStandInContent<client::WaitForExitRequest>},
        {{4, client::WAIT_FOR_EXIT_RESPONSE}, rewriteStandInContent<client::WaitForExitResponse>},
        {{4, client::DELETE_LOCK_FILES_REQUEST}, rewriteStandInContent<client::DeleteLockFilesRequest>},
        {{4, client::REMOVE_COMPATIBILITY_FLAGS_RESPONSE},
         rewriteStandInContent<client::RemoveCompatibilityFlagsResponse>},
        {{7, overlay::OVERLAY_FRONTEND_INIT_DATA}, rewriteStandInContent<overlay::OverlayFrontendInitData>},
        {{7, overlay::OVERLAY_FRONTEND_INIT_DATA_REQUEST},
         rewriteStandInContent<overlay::OverlayFrontendInitDataRequest>},
        {{7, overlay::OVERLAY_FRONTEND_INIT_DATA_RESPONSE},
         rewriteStandInContent<overlay::OverlayFrontendInitDataResponse>},
        {{7, overlay::OVERLAY_TO_CLIENT_REQUEST}, rewriteStandInContent<overlay::OverlayToClientRequest>},
        {{7, overlay::OVERLAY_TO_CLIENT_RESPONSE}, rewriteStandInContent<overlay::OverlayToClientResponse>},
        {{7, overlay::CLIENT_TO_OVERLAY_REQUEST}, rewriteStandInContent<overlay::ClientToOverlayRequest>},
        {{7, overlay::CLIENT_TO_OVERLAY_RESPONSE}, rewriteStandInContent<overlay::ClientToOverlayResponse>},
    };
    return parsers;
}

// Each sort has its own enumeration of types, so the same number can be known in one sort and
// unknown in another. Sorts other than 1, 2, 4 and 7 know no type.
bool isStandInTypeKnown(std::uint32_t sort, std::uint32_t type)
{
    const int number = static_cast<int>(type);
    switch (sort) {
    case 1:
        return protocols::communication_service::MessageType_IsValid(number);
    case 2:
        return protocols::webbroker_service::MessageType_IsValid(number);
    case 4:
        return protocols::client_service::MessageType_IsValid(number);
    case 7:
        return protocols::overlay_for_client::MessageType_IsValid(number);
    default:
        return false;
    }
}

// The table is asked before the enumeration, since its types are in the enumeration too and would
// otherwise pass for empty ones. A listed type gives Message; a known but unlisted one gives
// Empty; anything of sort 3, say, gives Unknown.
StandInContent standInContentOf(std::uint32_t sort, std::uint32_t type, const std::string& content)
{
    const auto& parsers = standInParsers();
    if (const auto parser = parsers.find({sort, type}); parser != parsers.end()) {
        return {StandInContentKind::Message, parser->second(content)};
    }
    if (isStandInTypeKnown(sort, type)) {
        // No bytes give an empty string that is present, so the frame counts as parsed and can
        // have its HMAC checked; a single byte gives no value and the frame counts as unparsed.
        return {StandInContentKind::Empty, content.empty() ? std::optional<std::string>(content) : std::nullopt};
    }
    return {StandInContentKind::Unknown, std::nullopt};
}

// Sets only the optional fields that hold a value: one left out stays absent on the wire, which a
// receiver can tell from one sent as zero. standInHeaderFields is the way back.
qov::protocols::pb::Header standInHeaderMessage(const LocalServiceHeader& header)
{
    qov::protocols::pb::Header message;
    message.set_sort(header.sort);
    message.set_type(header.type);
    if (header.size) {
        message.set_size(*header.size);
    }
    if (header.oseq) {
        message.set_oseq(*header.oseq);
    }
    if (header.rseq) {
        message.set_rseq(*header.rseq);
    }
    if (header.code) {
        // The number travels as it is given, also one the enumeration lacks.
        message.set_code(static_cast<qov::protocols::pb::Header_Code>(*header.code));
    }
    if (header.errorDescription) {
        message.set_error_description(*header.errorDescription);
    }
    if (header.statusDetail) {
        message.set_status_detail(*header.statusDetail);
    }
    if (header.hmac) {
        // Writing the HMAC creates the nested message around it, so even an empty HMAC text
        // arrives as a present authentication code.
        message.mutable_authentication_code()->set_hmac(*header.hmac);
    }
    return message;
}

// Copies an optional field only when the message has it, so tests can tell a missing number from a
// zero. The server itself reads the size from the protobuf header, where a missing one reads as 0.
LocalServiceHeader standInHeaderFields(const qov::protocols::pb::Header& message)
{
    LocalServiceHeader header;
    header.sort = message.sort();
    header.type = message.type();
    if (message.has_size()) {
        header.size = message.size();
    }
    if (message.has_oseq()) {
        header.oseq = message.oseq();
    }
    if (message.has_rseq()) {
        header.rseq = message.rseq();
    }
    if (message.has_code()) {
        header.code = message.code();
    }
    if (message.has_error_description()) {
        header.errorDescription = message.error_description();
    }
    if (message.has_status_detail()) {
        header.statusDetail = message.status_detail();
    }
    // An authentication code without an HMAC inside gives an empty text here, not a missing one;
    // the length comparison in handleFrame then turns it down.
    if (message.has_authentication_code()) {
        header.hmac = message.authentication_code().hmac();
    }
    return header;
}

bool isStandInLoopbackAddress(const std::string& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return false;
    }
    return (ntohl(parsed.s_addr) >> 8) == 0x7F0000;
}

}  // namespace

// Lays a frame out as two bytes of header length, the header, then the content. The header's size
// field is written as the caller set it and is not compared with the content, so a test can build
// a frame whose announcement does not match.
std::string encodeLocalServiceFrame(const LocalServiceHeader& header, const std::string& content)
{
    const std::string headerBytes = standInHeaderMessage(header).SerializeAsString();
    // The length prefix has two bytes, so a longer header could not be announced; it throws before
    // anything is built.
    if (headerBytes.size() > 0xFFFF) {
        throw std::invalid_argument("a frame header of more than 65535 bytes");
    }
    std::string frame;
    frame.reserve(2 + headerBytes.size() + content.size());
    // The high byte goes first: a header of 300 bytes (0x012C) starts the frame with 0x01, 0x2C.
    frame.push_back(static_cast<char>(headerBytes.size() >> 8));
    frame.push_back(static_cast<char>(headerBytes.size() & 0xFF));
    frame += headerBytes;
    frame += content;
    return frame;
}

// Gives the HMAC-SHA-512 as lowercase hexadecimal text: 64 bytes become 128 characters. Senders
// and the check in handleFrame both use this text form, so the comparison there is one of
// characters.
std::string localServiceHmac(const std::string& key, const std::string& content)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(content.data()), content.size(), code, &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA-512 failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        // The upper half of the byte comes first: 0xAF becomes "af".
        text.push_back(digits[code[index] >> 4]);
        text.push_back(digits[code[index] & 0x0F]);
    }
    return text;
}

// Everything the serving thread and the callers share, kept behind one pointer so that its address
// stays the same for the thread. `mutex` guards the records, the scripts and the choice of
// `client`; `writeMutex` is taken before it where both are needed, and `observerMutex` is never
// held together with either by this code.
struct LocalServiceStandIn::Impl {
    explicit Impl(LocalServiceStandInOptions given) : options(std::move(given)) {}

    // An answer due at a time, written by the serving thread to the connection of its request.
    struct ScheduledAnswer {
        // On the steady clock, so a change of the system time neither hurries nor delays an
        // answer.
        std::chrono::steady_clock::time_point due;
        // Only a number, so the entry must go before the descriptor is closed: the system may give
        // the same number to the next connection. end() sees to that.
        int socket = -1;
        std::string bytes;
        // The connection is ended at the due time instead of being answered; `bytes` is empty
        // then.
        bool close = false;
    };

    // A connection being served: what it sent that makes no whole frame yet, and whether it sent a
    // whole frame at all (the serving thread's alone).
    struct Served {
        int socket = -1;
        std::string buffer;
        bool spoke = false;
    };

    // Never changed after construction, so every thread reads it without a lock.
    const LocalServiceStandInOptions options;
    // The address served: the options' one, or that of the socket handed over.
    std::string boundAddress;
    int listener = -1;
    // The pipe that gets the serving thread out of a poll without a time limit. It is needed for
    // stopping only: answers are scheduled on the serving thread itself, which works out its
    // waiting time anew in each round.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t boundPort = 0;
    std::atomic<bool> stopping{false};
    std::thread server;

    // Guards the fields below down to `nextOseq`, apart from the count inside `refusedPeers`.
    // Whoever changes something that a waiter looks at notifies `changed` afterwards.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // The connection that the stand-in's own notifications and requests go to: the one whose first
    // whole frame came last, or before any spoke the newest; -1 while none is open.
    int client = -1;
    // Every connection open now, the newest last.
    std::vector<int> open;
    // Every connection ever taken in, those closed at once included; it never goes down.
    std::size_t connections = 0;
    // The peers closed at accept as another user's; counted under its own lock, waited for under this one.
    operating_system::PeerRefusalLog refusedPeers{"the communication service's stand-in"};
    // How many of the coming connections are still to be closed as soon as they are accepted.
    std::size_t closedAtOnce = 0;
    // Only ever appended to, so an index kept in `returnedFrames` goes on naming the same frame.
    std::vector<LocalServiceFrame> frames;
    std::set<std::size_t> returnedFrames;
    // The reasons for which connections were ended over unacceptable input, one text for each.
    // Peers turned away at accept are counted in `refusedPeers` instead.
    std::vector<std::string> refused;
    std::map<std::pair<std::uint32_t, std::uint32_t>, LocalServiceAnswer> answers;
    std::vector<ScheduledAnswer> scheduled;
    // Starts above zero because 0 stands for "no request" in a header and for a failed send in
    // sendRequest.
    std::uint32_t nextOseq = 1000;
    // Writes to the client socket, from the serving thread and the senders.
    std::mutex writeMutex;
    // Held while the observer runs, so that replacing it waits for a running call.
    std::mutex observerMutex;
    std::function<void(const LocalServiceFrame&)> observer;

    // The pipe does not block, so a full one makes the write fail without harm: unread bytes
    // already make the poll return.
    void wake() const
    {
        const char byte = 0;
        (void)!::write(wakeWrite, &byte, 1);
    }

    bool isKeyed(std::uint32_t sort) const { return sort == keyedSort && !options.clientServiceKey.empty(); }

    bool writeToClient(const std::string& bytes)
    {
        // The write lock first, as a close takes it: the descriptor stays the connection's meanwhile.
        const std::lock_guard writing(writeMutex);
        int socket = -1;
        {
            // The state lock covers the lookup only. Were it held through the write, a peer slow
            // to read would hold up everyone who looks at the records.
            const std::lock_guard lock(mutex);
            socket = client;
        }
        // False as well when no connection is open: nothing is queued for a later one.
        return socket >= 0 && writeAllBytes(socket, bytes);
    }

    // Needs no look at the open connections: it runs on the serving thread, the only one that
    // closes them, so the descriptor cannot go away meanwhile.
    bool writeTo(int socket, const std::string& bytes)
    {
        const std::lock_guard writing(writeMutex);
        return writeAllBytes(socket, bytes);
    }

    // An answer takes the type after its request's and refers to it by number: a request of type 5
    // with oseq 1000 is answered by type 6 with rseq 1000. It has no oseq of its own, so it does
    // not count as a request in turn.
    std::string answerFrame(const LocalServiceFrame& request, const LocalServiceAnswer& answer) const
    {
        LocalServiceHeader header;
        header.sort = request.header.sort;
        header.type = request.header.type + 1;
        header.rseq = request.header.oseq;
        header.code = answer.code;
        const std::string& content = answer.echoContent ? request.content : answer.content;
        // An empty content leaves the size out; the reader takes a missing size as 0 and finds the
        // frame's end all the same.
        if (!content.empty()) {
            header.size = static_cast<std::uint32_t>(content.size());
        }
        if (!answer.errorDescription.empty()) {
            header.errorDescription = answer.errorDescription;
        }
        if (answer.code == qov::protocols::pb::Header::UNAVAILABLE) {
            header.statusDetail = 1;
        }
        // The code covers the content alone, not the header, and an empty content is signed as
        // well.
        if (isKeyed(header.sort)) {
            header.hmac = localServiceHmac(options.clientServiceKey, content);
        }
        return encodeLocalServiceFrame(header, content);
    }

    // Records the frame and schedules its answer to the connection it came on.
    void handleFrame(const qov::protocols::pb::Header& headerMessage, std::string content, int socket)
    {
        LocalServiceFrame frame;
        frame.header = standInHeaderFields(headerMessage);
        frame.content = std::move(content);
        // The content is examined first because both the HMAC check and the choice of answer
        // depend on the outcome.
        const StandInContent parsed = standInContentOf(frame.header.sort, frame.header.type, frame.content);
        frame.contentParsed = parsed.rewritten.has_value();
        if (isKeyed(frame.header.sort)) {
            // The expected code is made from the message written again, not from the bytes
            // received. A client must therefore have signed the same encoding that this protobuf
            // library produces; unparsable content has no expected code and fails.
            const std::string expected =
                parsed.rewritten ? localServiceHmac(options.clientServiceKey, *parsed.rewritten) : std::string();
            // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes
            // from both sides; a shorter HMAC would be read past its end.
            frame.hmacValid = parsed.rewritten && frame.header.hmac && frame.header.hmac->size() == expected.size() &&
                              CRYPTO_memcmp(frame.header.hmac->data(), expected.data(), expected.size()) == 0;
        }
        // A missing or zero oseq marks a notification or an answer, which is recorded but gets no
        // reply.
        const bool isRequest = frame.header.oseq.value_or(0) != 0;
        std::optional<LocalServiceAnswer> answer;
        // A request with a wrong or missing HMAC is met with silence, yet is still recorded with
        // `hmacValid` false so that a test can see it.
        if (isRequest && frame.hmacValid) {
            // Content that does not fit a known type is answered 400, whatever answer is scripted
            // for it. An unknown type does not end here: it gets its scripted answer or the
            // default one. In a keyed sort unparsable content has already failed the HMAC check
            // above.
            if (parsed.kind != StandInContentKind::Unknown && !parsed.rewritten) {
                answer = LocalServiceAnswer{};
                answer->code = 400;
                answer->errorDescription = "parsing error";
            } else {
                const std::lock_guard lock(mutex);
                const auto set = answers.find({frame.header.sort, frame.header.type});
                // A request that no test scripted gets a default-constructed answer rather than
                // none.
                answer = set == answers.end() ? LocalServiceAnswer{} : set->second;
            }
        }
        std::optional<ScheduledAnswer> reply;
        if (answer && !answer->drop) {
            // The delay runs from the handling of the request. The answer's bytes are made now,
            // since an echoed content must be taken before the frame is moved into the records.
            reply = ScheduledAnswer{std::chrono::steady_clock::now() + answer->delay, socket,
                                    answer->close ? std::string() : answerFrame(frame, *answer), answer->close};
        }
        {
            // The observer runs before the frame is recorded and its answer scheduled, so it has
            // finished by the time a waiter sees the frame. The state lock is free meanwhile, so
            // the observer may read the records or set an answer, even though this request's own
            // answer is already chosen.
            const std::lock_guard observing(observerMutex);
            if (observer) {
                observer(frame);
            }
        }
        {
            const std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
            if (reply) {
                scheduled.push_back(std::move(*reply));
            }
        }
        changed.notify_all();
    }

    // Only records the reason; the connection ends because the caller returns false afterwards.
    void refuse(std::string reason)
    {
        {
            const std::lock_guard lock(mutex);
            refused.push_back(std::move(reason));
        }
        changed.notify_all();
    }

    // Takes every whole frame off the front of the connection's buffer; false when it must end.
    bool takeFrames(Served& served)
    {
        std::string& buffer = served.buffer;
        while (buffer.size() >= 2) {
            // The casts keep a byte of 0x80 or more from being extended as a negative number. The
            // bytes 0x01, 0x2C give 300.
            const std::size_t headerLength =
                (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
            // Not an error: the bytes stay in the buffer and the frame is tried again from its
            // start when more arrive.
            if (buffer.size() < 2 + headerLength) {
                return true;
            }
            qov::protocols::pb::Header header;
            if (!header.ParseFromArray(buffer.data() + 2, static_cast<int>(headerLength))) {
                refuse("unparsable header of " + std::to_string(headerLength) + " bytes");
                return false;
            }
            // Checked before waiting for the content, so a huge announcement ends the connection
            // instead of letting the buffer grow towards it.
            if (header.size() > largestStandInContent) {
                refuse("header announcing " + std::to_string(header.size()) + " bytes");
                return false;
            }
            // A header of 20 bytes that announces 100 makes a frame of 122 bytes; whatever follows
            // belongs to the next one.
            const std::size_t frameLength = 2 + headerLength + header.size();
            if (buffer.size() < frameLength) {
                return true;
            }
            std::string content = buffer.substr(2 + headerLength, header.size());
            buffer.erase(0, frameLength);
            if (!served.spoke) {
                served.spoke = true;
                const std::lock_guard lock(mutex);
                client = served.socket;
            }
            handleFrame(header, std::move(content), served.socket);
        }
        return true;
    }

    // Writes the answers that are due; returns the connections that one of them closes, or whose
    // peer took none of it within the bound. The time until the next one goes to `wait`.
    std::set<int> writeDueAnswers(int& wait)
    {
        const auto now = std::chrono::steady_clock::now();
        std::vector<ScheduledAnswer> due;
        // Without an answer to wait for, -1 lets the poll wait for events without limit.
        wait = -1;
        {
            const std::lock_guard lock(mutex);
            // The stable partition keeps answers in the order they were scheduled. Two that became
            // due in the same round go out in that order, even if the later one had the earlier
            // due time.
            auto later = std::stable_partition(scheduled.begin(), scheduled.end(),
                                               [&now](const ScheduledAnswer& answer) { return answer.due <= now; });
            due.assign(std::make_move_iterator(scheduled.begin()), std::make_move_iterator(later));
            scheduled.erase(scheduled.begin(), later);
            for (const ScheduledAnswer& answer : scheduled) {
                // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the loop
                // would spin until the answer is due.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(answer.due - now).count();
                wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
            }
        }
        std::set<int> ended;
        // The writes happen after the state lock is released, so a peer that blocks one does not
        // keep test threads from the records.
        for (const ScheduledAnswer& answer : due) {
            // Once a connection has failed or is to be closed, its remaining answers of this round
            // are skipped; end() drops those still scheduled for later.
            if (ended.count(answer.socket) != 0) {
                continue;
            }
            if (answer.close || !writeTo(answer.socket, answer.bytes)) {
                ended.insert(answer.socket);
            }
        }
        return ended;
    }

    // Takes the next connection in, unless its peer is not this user's: that one is closed unread.
    void admit(std::vector<Served>& served)
    {
        const operating_system::AcceptedConnection accepted =
            operating_system::acceptLocalConnection(listener, SOCK_CLOEXEC, refusedPeers);
        if (accepted.refused) {
            // Through the lock its waiters hold while they look: none misses the count.
            {
                const std::lock_guard lock(mutex);
            }
            changed.notify_all();
        }
        // Negative for a refused peer as well as when no connection could be accepted; the serving
        // loop goes on either way.
        if (accepted.descriptor < 0) {
            return;
        }
        const int socket = accepted.descriptor;
        // Small frames go out at once instead of waiting to be joined with later ones, which would
        // blur the answers' timing.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Bounds a blocking send: one that makes no progress for this long fails, and for a
        // scheduled answer that ends the connection.
        timeval bound{};
        bound.tv_sec = standInWriteBoundSeconds;
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        bool close = false;
        {
            const std::lock_guard lock(mutex);
            // Counted before the choice below, so waitForConnection also sees a connection that is
            // closed at once.
            ++connections;
            close = closedAtOnce > 0;
            if (close) {
                --closedAtOnce;
            } else {
                open.push_back(socket);
                // The newest takes the stand-in's own messages until one that spoke is there.
                const bool someoneSpoke =
                    std::any_of(served.begin(), served.end(), [](const Served& entry) { return entry.spoke; });
                if (!someoneSpoke) {
                    client = socket;
                }
            }
        }
        // Such a connection was entered neither in `open` nor in `served`, so it is closed here
        // directly and end() has nothing to undo.
        if (close) {
            ::close(socket);
        } else {
            served.push_back(Served{socket, {}, false});
        }
        changed.notify_all();
    }

    // Ends the connection: its answers are dropped, and the stand-in's own messages go to the
    // newest of the others that spoke (or the newest of them).
    void end(int socket, std::vector<Served>& served)
    {
        // Taken out first, so that the search for the next `client` below looks at the remaining
        // connections only.
        std::erase_if(served, [socket](const Served& entry) { return entry.socket == socket; });
        {
            // Waits for a write under way and keeps new ones out until the descriptor is closed
            // and forgotten. Otherwise its number could go to a new connection and a sender's
            // bytes would land there.
            const std::lock_guard writing(writeMutex);
            const std::lock_guard lock(mutex);
            std::erase(open, socket);
            std::erase_if(scheduled, [socket](const ScheduledAnswer& answer) { return answer.socket == socket; });
            if (client == socket) {
                client = -1;
                // Goes backwards from the newest connection, in the order of their arrival rather
                // than of their last frame.
                for (auto entry = served.rbegin(); entry != served.rend(); ++entry) {
                    if (entry->spoke) {
                        client = entry->socket;
                        break;
                    }
                }
                // None of the others has spoken yet, so the newest of them is taken, as admit()
                // does. `client` stays -1 only when no connection is left.
                if (client < 0 && !served.empty()) {
                    client = served.back().socket;
                }
            }
            ::close(socket);
        }
        changed.notify_all();
    }

    // Reads what the connection sent; false when it must end (closed, refused input).
    bool readFrom(Served& entry)
    {
        char chunk[64 * 1024];
        // One read of at most 64 KiB for each round; the rest makes the next poll return at once,
        // so a peer that sends much takes turns with the others.
        const ssize_t count = ::recv(entry.socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0) {
            // These errors mean that there is nothing to read just now; any other ends the
            // connection.
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (count == 0) {
            return false;
        }
        entry.buffer.append(chunk, static_cast<std::size_t>(count));
        return takeFrames(entry);
    }

    // One thread serves every connection at once, each as its bytes arrive: a peer that connects
    // and says nothing (or stops midway through a frame) holds no one else.
    void serve()
    {
        // Belongs to this thread alone and so needs no lock; what others must know of it is
        // mirrored in `open` and `client`.
        std::vector<Served> served;
        while (!stopping) {
            int wait = -1;
            // Done before the poll because it yields the poll's time limit, and because a
            // connection it ends must not be watched any more.
            for (const int socket : writeDueAnswers(wait)) {
                end(socket, served);
            }
            // The listener and the wake pipe keep the places 0 and 1, so the connections start at
            // 2. The list is made anew each round, since connections come and go.
            std::vector<pollfd> watched = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            for (const Served& entry : served) {
                watched.push_back({entry.socket, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
                break;
            }
            if (watched[1].revents & POLLIN) {
                char drained[64];
                (void)!::read(wakeRead, drained, sizeof drained);
            }
            std::vector<int> ended;
            for (std::size_t index = 2; index < watched.size(); ++index) {
                // A hang-up or an error also leads to a read, which takes what is still there or
                // reports the end.
                if ((watched[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                const auto entry = std::find_if(served.begin(), served.end(), [&](const Served& candidate) {
                    return candidate.socket == watched[index].fd;
                });
                if (entry != served.end() && !readFrom(*entry)) {
                    ended.push_back(entry->socket);
                }
            }
            // Ended connections are closed before a new one is accepted: the new one may get a
            // freed descriptor number, and must not be mistaken for the connection this round's
            // events were about.
            for (const int socket : ended) {
                end(socket, served);
            }
            if (watched[0].revents & POLLIN) {
                admit(served);
            }
        }
        // However the loop ended, the remaining connections go through end() too, which closes
        // them and wakes those waiting for a disconnection.
        while (!served.empty()) {
            end(served.back().socket, served);
        }
    }
};

LocalServiceStandIn::LocalServiceStandIn(LocalServiceStandInOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{
    // Checked before any descriptor is opened, so this throw has nothing to close. It looks at the
    // options' address even when a listening socket is handed over.
    if (!isStandInLoopbackAddress(m_impl->options.address)) {
        throw std::invalid_argument("The local service stand-in serves 127.0.0.x only, not '" +
                                    m_impl->options.address + "'");
    }
    int pipeEnds[2];
    // Non-blocking, so that wake() cannot hang on a full pipe.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make the stand-in's wake pipe");
    }
    m_impl->wakeRead = pipeEnds[0];
    m_impl->wakeWrite = pipeEnds[1];
    sockaddr_in address{};
    if (m_impl->options.listeningDescriptor >= 0) {
        // A socket its parent bound and listens on, so that the port stays the same across
        // restarts of a stand-in program.
        m_impl->listener = m_impl->options.listeningDescriptor;
        ::fcntl(m_impl->listener, F_SETFD, FD_CLOEXEC);
    } else {
        m_impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets a fixed port be bound again while connections of an earlier run still linger in the
        // system.
        const int on = 1;
        ::setsockopt(m_impl->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        address.sin_family = AF_INET;
        address.sin_port = htons(m_impl->options.port);
        inet_pton(AF_INET, m_impl->options.address.c_str(), &address.sin_addr);
        if (::bind(m_impl->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_impl->listener, 8) != 0) {
            // Saved first, because the closes may overwrite errno. They are made by hand since the
            // destructor does not run for an object whose constructor throws.
            const int error = errno;
            ::close(m_impl->listener);
            ::close(m_impl->wakeRead);
            ::close(m_impl->wakeWrite);
            throw std::runtime_error("The local service stand-in cannot listen on " + m_impl->options.address + ":" +
                                     std::to_string(m_impl->options.port) + ": " + std::strerror(error));
        }
    }
    // Asks the socket itself where it listens: port 0 in the options becomes the number the system
    // chose, and a socket handed over is described here for the first time.
    socklen_t length = sizeof address;
    ::getsockname(m_impl->listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_impl->boundPort = ntohs(address.sin_port);
    char boundText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, boundText, sizeof boundText);
    m_impl->boundAddress = boundText;
    // Started last, when every field that the thread and the accessors read without a lock has its
    // value.
    m_impl->server = std::thread([impl = m_impl.get()] { impl->serve(); });
}

LocalServiceStandIn::~LocalServiceStandIn()
{
    // Set before the wake-up below, so the serving loop finds it when its poll returns.
    m_impl->stopping = true;
    // The service goes before its client's link does: a client that reconnects the moment its link
    // drops would otherwise be let in by the listener's backlog (the handshake needs no accept) and
    // count a connection to a service that is ending, which a busy machine leaves time for.
    ::shutdown(m_impl->listener, SHUT_RDWR);
    m_impl->wake();
    // The descriptors are closed only after the thread is gone, as it polls them until its last
    // round. Before it returns it ends every connection still open.
    m_impl->server.join();
    ::close(m_impl->listener);
    ::close(m_impl->wakeRead);
    ::close(m_impl->wakeWrite);
}

// Set before the serving thread starts and never changed, so no lock is needed.
std::uint16_t LocalServiceStandIn::port() const
{
    return m_impl->boundPort;
}

const std::string& LocalServiceStandIn::address() const
{
    return m_impl->boundAddress;
}

// Waits for a number of connections since the start, not for so many open at once: one that has
// closed again still counts.
bool LocalServiceStandIn::waitForConnection(std::chrono::milliseconds timeout, std::size_t count) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->connections >= count; });
}

std::size_t LocalServiceStandIn::connectionCount() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->connections;
}

bool LocalServiceStandIn::isConnected() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->client >= 0;
}

// True only once no connection is open at all: while another remains, it takes over as `client`.
bool LocalServiceStandIn::waitForDisconnection(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->client < 0; });
}

std::vector<LocalServiceFrame> LocalServiceStandIn::received() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->frames;
}

// Returns all frames so far even when the time runs out, so the result may hold fewer than
// `count`; the caller has to look at its size.
std::vector<LocalServiceFrame> LocalServiceStandIn::waitForReceived(std::size_t count,
                                                                    std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->frames.size() >= count; });
    return m_impl->frames;
}

// Hands out each frame once, the oldest first: after two frames of the same sort and type, the
// first call returns the earlier one and the second call the later. received() and
// waitForReceived() neither mark frames nor skip marked ones.
std::optional<LocalServiceFrame> LocalServiceStandIn::waitForFrame(std::uint32_t sort, std::uint32_t type,
                                                                   std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_impl->mutex);
    std::optional<std::size_t> found;
    // The search runs under the lock, first at once and then after each notification, so a frame
    // that came before the call is found without waiting.
    m_impl->changed.wait_for(lock, timeout, [&] {
        for (std::size_t index = 0; index < m_impl->frames.size(); ++index) {
            const LocalServiceFrame& frame = m_impl->frames[index];
            if (frame.header.sort == sort && frame.header.type == type && !m_impl->returnedFrames.count(index)) {
                found = index;
                return true;
            }
        }
        return false;
    });
    if (!found) {
        return std::nullopt;
    }
    m_impl->returnedFrames.insert(*found);
    return m_impl->frames[*found];
}

std::vector<std::string> LocalServiceStandIn::refusedConnections() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->refused;
}

bool LocalServiceStandIn::waitForRefusedConnections(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->refused.size() >= count; });
}

// Replaces an earlier answer for the same sort and type. It is looked up when a request is
// handled, so answers already scheduled keep their old form.
void LocalServiceStandIn::setAnswer(std::uint32_t sort, std::uint32_t type, LocalServiceAnswer answer)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->answers[{sort, type}] = std::move(answer);
}

// Returns only after a running call of the old observer has ended, so what that one refers to can
// then be destroyed. For the same reason an observer must not call this itself: it would wait for
// its own end.
void LocalServiceStandIn::setFrameObserver(std::function<void(const LocalServiceFrame&)> observer)
{
    const std::lock_guard lock(m_impl->observerMutex);
    m_impl->observer = std::move(observer);
}

// Carries no oseq, so the receiver can tell that no answer is expected. The size is written even
// when it is 0, unlike in an answer.
bool LocalServiceStandIn::sendNotification(std::uint32_t sort, std::uint32_t type, const std::string& content)
{
    LocalServiceHeader header;
    header.sort = sort;
    header.type = type;
    header.size = static_cast<std::uint32_t>(content.size());
    if (m_impl->isKeyed(sort)) {
        header.hmac = localServiceHmac(m_impl->options.clientServiceKey, content);
    }
    return m_impl->writeToClient(encodeLocalServiceFrame(header, content));
}

// Returns the request's number, by which its answer can be recognised (rseq), or 0 when it could
// not be written. The first request gets 1000, the next 1001; a failed one uses up its number too.
std::uint32_t LocalServiceStandIn::sendRequest(std::uint32_t sort, std::uint32_t type, const std::string& content)
{
    LocalServiceHeader header;
    header.sort = sort;
    header.type = type;
    header.size = static_cast<std::uint32_t>(content.size());
    {
        // Released before the write, because writeToClient takes the write lock and then this one;
        // keeping it would block this thread on itself.
        const std::lock_guard lock(m_impl->mutex);
        header.oseq = m_impl->nextOseq++;
    }
    if (m_impl->isKeyed(sort)) {
        header.hmac = localServiceHmac(m_impl->options.clientServiceKey, content);
    }
    return m_impl->writeToClient(encodeLocalServiceFrame(header, content)) ? *header.oseq : 0;
}

// Sends the bytes as they are, so a test can send half a frame, a broken header or several frames
// at once.
bool LocalServiceStandIn::sendRaw(const std::string& bytes)
{
    return m_impl->writeToClient(bytes);
}

// Sets the number rather than adding to it: 2 and then 1 leaves one connection to be closed, and 0
// cancels what is left.
void LocalServiceStandIn::closeNextConnectionsAtOnce(std::size_t count)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->closedAtOnce = count;
}

// Only shuts the connections down. The serving thread then reads their end and closes them in
// end(), so they may still count as open when this returns; waitForDisconnection() waits for that.
void LocalServiceStandIn::closeConnection()
{
    const std::lock_guard lock(m_impl->mutex);
    for (const int socket : m_impl->open) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

std::size_t LocalServiceStandIn::refusedPeers() const
{
    return m_impl->refusedPeers.count();
}

bool LocalServiceStandIn::waitForRefusedPeers(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->refusedPeers.count() >= count; });
}

// Connects at once or throws; the socket is closed by hand before the throw because the destructor
// will not run.
RawFrameClient::RawFrameClient(const std::string& address, std::uint16_t port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = errno;
        ::close(m_socket);
        throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawFrameClient::~RawFrameClient()
{
    ::close(m_socket);
}

void RawFrameClient::write(const std::string& bytes)
{
    if (!writeAllBytes(m_socket, bytes)) {
        throw std::runtime_error("cannot write to the stand-in");
    }
}

// Returns exactly `count` bytes or nothing: bytes received before a time-out or a close are not
// handed out. A count of 0 gives an empty text without touching the socket.
std::optional<std::string> RawFrameClient::read(std::size_t count, std::chrono::milliseconds timeout)
{
    // One deadline for the whole read, so a peer that sends byte by byte cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    while (bytes.size() < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{m_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        // Asks for no more than is still missing, so the start of a following frame stays in the
        // socket for the next read.
        const ssize_t got = ::recv(m_socket, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (got <= 0) {
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Reads the length, the header and the content one after the other, each with the full time-out:
// with 100 ms the whole may take up to 300 ms.
std::optional<std::pair<LocalServiceHeader, std::string>> RawFrameClient::readFrame(std::chrono::milliseconds timeout)
{
    const auto length = read(2, timeout);
    if (!length) {
        return std::nullopt;
    }
    const std::size_t headerLength =
        (static_cast<unsigned char>((*length)[0]) << 8) | static_cast<unsigned char>((*length)[1]);
    const auto headerBytes = read(headerLength, timeout);
    qov::protocols::pb::Header header;
    if (!headerBytes || !header.ParseFromString(*headerBytes) || header.size() > largestStandInContent) {
        return std::nullopt;
    }
    // A header without a size asks for 0 bytes, which gives an empty content at once.
    const auto content = read(header.size(), timeout);
    if (!content) {
        return std::nullopt;
    }
    return std::make_pair(standInHeaderFields(header), *content);
}

// Reads and throws away whatever still arrives, since the close shows only behind it. False means
// that the connection was still open at the deadline.
bool RawFrameClient::waitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{m_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        // An orderly close (0) and an error such as a reset both count as closed.
        if (got <= 0) {
            return true;
        }
    }
}

}  // namespace tolvan::test_support
