#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/internals/chat/ChatRecords.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::external_platforms::chat {

using internals::chat::BackendRoomId;
using internals::chat::Message;
using internals::chat::PlatformRoom;

// Hands each response or error of a request to its own function; on an HTTP thread.
class ChatBackendListener : public http::ResponseListener {
public:
    using ResponseFunction = std::function<void(const http::HttpResponse&)>;
    using ErrorFunction = std::function<void(ErrorType)>;

    ChatBackendListener(ResponseFunction onResponse, ErrorFunction onError);

    void onResponse(const http::HttpRequest& request, const http::HttpResponse& response) override;
    void onError(const http::HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>& response) override;

private:
    ResponseFunction m_onResponse;
    ErrorFunction m_onError;
};

// Mirrors the user's chats on other platforms into the store's chat service: opens one backend
// room per external room once the other user's details are known, and posts the room's messages
// there one at a time, earliest first, each only after the previous one was accepted. Failed
// requests wait for the user to be online again or for a server back-off of 2 s doubling up to
// 1024 s. Runs on the main thread; HTTP threads only queue closures, which processData() runs.
class ChatBackend : public communication::ActionMonitor,
                    public communication::ActionPublisher,
                    public communication::ActionVisitor {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    enum class WaitingState : std::int32_t {
        NotWaiting = 0,
        WaitingForConnection = 1,
        WaitingForServer = 2,
    };

    struct WaitingMessage {
        Message message;
        WaitingState state;
    };

    // The clock must outlive the mirror.
    ChatBackend(http::AuthenticatedRequestSender& sender, std::function<bool()> isOnline, const Clock& clock);
    ~ChatBackend() override;
    ChatBackend(const ChatBackend&) = delete;
    ChatBackend& operator=(const ChatBackend&) = delete;

    void handleAction(const communication::Action& action) override;
    using ActionVisitor::visit;
    void visit(const MarkBackendChatRoomAsReadAction& action) override;
    void visit(const ExternalUsersDetailsRetrievedAction& action) override;
    void visit(const NewChatMessageAction& action) override;

    // Runs the closures the HTTP threads queued, in their order, then the retry pass.
    void processData();
    // Aborts every request still in flight.
    void shutdown();

    bool isRoomAvailable(const external_platforms_fundamentals::RoomId& room) const;
    bool isRoomWaitingToBeOpened(const PlatformRoom& room) const;
    bool isWaitingForUserInfo(const external_platforms_fundamentals::ExternalUserId& user) const;
    // std::out_of_range for a room that is not available.
    bool isUserPartOfRoom(const external_platforms_fundamentals::RoomId& room,
                          const external_platforms_fundamentals::ExternalUserId& user) const;
    fundamentals::Optional<WaitingState> roomWaitingStatus(const PlatformRoom& room) const;
    fundamentals::Optional<WaitingState>
    messageWaitingStatusForRoom(const external_platforms_fundamentals::RoomId& room) const;
    // std::out_of_range for a room without a queue.
    const std::set<Message>& queuedMessages(const external_platforms_fundamentals::RoomId& room) const;
    // The current server back-off, and whether it runs.
    std::chrono::seconds serverRetryTimeout() const { return m_serverRetryTimer.length; }
    bool isServerRetryActive() const { return serverRetryActive; }

    void trySendNextMessageFromRoom(const external_platforms_fundamentals::RoomId& room);
    void scheduleOpenRoom(const PlatformRoom& room);
    void scheduleSendMessageToRoom(const external_platforms_fundamentals::RoomId& room, const Message& message);
    void waitForMessage(const external_platforms_fundamentals::RoomId& room, const Message& message,
                        WaitingState state);
    void setServerRetryState(WaitingState state);
    void addAvailableRoom(const PlatformRoom& room, const BackendRoomId& backendRoomId);
    void setUserDetails(const external_platforms_fundamentals::UserInfo& info);
    void retryWaitingRequests();
    void messageSentSuccessfuly(const external_platforms_fundamentals::RoomId& room);
    bool applyRetryPolicy(const PlatformRoom& room, WaitingState state);
    void applyRetryPolicy(const external_platforms_fundamentals::RoomId& room, const WaitingMessage& waiting);

private:
    using ResponseQueue = fundamentals::ConcurrentQueue<std::function<void()>>;

    // A length of time from a start on the clock; elapsed once that many whole seconds passed.
    struct RetryTimer {
        std::chrono::steady_clock::time_point start;
        const Clock& clock;
        std::chrono::seconds length;

        bool hasElapsed() const;
        void restart() { start = clock.now(); }
    };

    external_platforms_fundamentals::ExternalUserId storeUser() const;
    bool mayRetry(WaitingState state) const;
    // Sends the request with a listener whose functions queue the closures made of the answer;
    // a closure queued after the mirror is gone is dropped with the queue.
    void send(http::HttpRequest& request, std::function<std::function<void()>(const http::HttpResponse&)> onResponse,
              std::function<std::function<void()>(http::ResponseListener::ErrorType)> onError);
    void forgetRequest(const std::weak_ptr<http::HttpRequest::ProcessingState>& state);
    void onOpenRoomResponse(const PlatformRoom& room, const http::HttpResponse& response);
    void onOpenRoomError(const PlatformRoom& room, http::ResponseListener::ErrorType error);
    void onSendMessageResponse(const external_platforms_fundamentals::RoomId& room, const Message& message,
                               const http::HttpResponse& response);
    void onSendMessageError(const external_platforms_fundamentals::RoomId& room, const Message& message,
                            http::ResponseListener::ErrorType error);

    http::AuthenticatedRequestSender& m_sender;
    std::shared_ptr<ResponseQueue> responseQueue;
    std::function<bool()> isOnline;
    std::map<external_platforms_fundamentals::RoomId, BackendRoomId> availableRooms;
    std::map<external_platforms_fundamentals::RoomId, PlatformRoom> availablePlatformRooms;
    std::map<external_platforms_fundamentals::RoomId, PlatformRoom> roomsWaitingForUserInfo;
    std::map<PlatformRoom, WaitingState> roomsWaitingToBeOpened;
    std::map<external_platforms_fundamentals::RoomId, WaitingMessage> waitingMessages;
    std::map<external_platforms_fundamentals::RoomId, std::set<Message>> messageQueues;
    std::set<std::weak_ptr<http::HttpRequest::ProcessingState>,
             std::owner_less<std::weak_ptr<http::HttpRequest::ProcessingState>>>
        pendingRequests;
    RetryTimer m_retryTimer;
    RetryTimer m_serverRetryTimer;
    bool serverRetryActive = false;
};

}  // namespace tolvan::external_platforms::chat

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<external_platforms::chat::ChatBackend::WaitingState>
    : ValueNameTable<external_platforms::chat::ChatBackend::WaitingState> {
    using E = external_platforms::chat::ChatBackend::WaitingState;
    static constexpr std::string_view typeName = "ChatBackend::WaitingState";
    static constexpr ValueName<E> valueNames[] = {{E::NotWaiting, "NotWaiting"},
                                                  {E::WaitingForConnection, "WaitingForConnection"},
                                                  {E::WaitingForServer, "WaitingForServer"}};
};
}  // namespace tolvan::fundamentals::enum_traits
