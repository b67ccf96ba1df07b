#include "external_platforms/chat/ChatBackend.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/chat/ChatRequests.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/HttpStatusCode.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tolvan::external_platforms::chat {

using error_handling::TracedError;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::RoomId;
using external_platforms_fundamentals::UserInfo;
using http::ResponseListener;
using service_library::Logger;
using ErrorType = http::ResponseListener::ErrorType;

namespace {

constexpr std::chrono::seconds chatBackendRetryPass{2};
constexpr std::chrono::seconds chatBackendFirstServerWait{2};
constexpr std::chrono::seconds chatBackendLongestServerWait{1024};

ExternalUserId chatBackendOtherUser(const RoomId& room)
{
    return ExternalUserId(room.platform(), room.id());
}

bool chatBackendStatusIs(const http::HttpResponse& response, std::initializer_list<int> accepted)
{
    return response.statusCode.hasValue() &&
           std::find(accepted.begin(), accepted.end(), static_cast<int>(*response.statusCode)) != accepted.end();
}

// Errors that end once the client is online again; the others wait for the server.
bool chatBackendWaitsForConnection(ErrorType error)
{
    return error == ErrorType::Timeout || error == ErrorType::HostNotFound || error == ErrorType::NotAuthorizedError ||
           error == ErrorType::ConnectionProblemError;
}

}  // namespace

ChatBackendListener::ChatBackendListener(ResponseFunction onResponse, ErrorFunction onError)
    : m_onResponse(std::move(onResponse)), m_onError(std::move(onError))
{
}

void ChatBackendListener::onResponse(const http::HttpRequest&, const http::HttpResponse& response)
{
    m_onResponse(response);
}

void ChatBackendListener::onError(const http::HttpRequest&, const ErrorType& error,
                                  const fundamentals::Optional<http::HttpResponse>&)
{
    m_onError(error);
}

bool ChatBackend::RetryTimer::hasElapsed() const
{
    return length.count() != 0 && std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start) >= length;
}

ChatBackend::ChatBackend(http::AuthenticatedRequestSender& sender, std::function<bool()> isOnlineCheck,
                         const Clock& clock)
    : m_sender(sender), responseQueue(std::make_shared<ResponseQueue>()),
      isOnline(std::move(isOnlineCheck)), m_retryTimer{clock.now(), clock, chatBackendRetryPass},
      m_serverRetryTimer{clock.now(), clock, chatBackendFirstServerWait}
{
}

ChatBackend::~ChatBackend()
{
    shutdown();
    // Answers still queued belong to requests of this mirror: they are dropped, never run.
    while (responseQueue->tryPop()) {
    }
}

void ChatBackend::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

ExternalUserId ChatBackend::storeUser() const
{
    return ExternalUserId(fundamentals::known_platform::Qov, std::to_string(m_sender.userId()));
}

void ChatBackend::visit(const NewChatMessageAction& action)
{
    Logger::ChannelInfo(chatChannel, "Retrieved message from backend: {}", action.text());
    const RoomId& room = action.roomId();
    if (room.platform() == action.userId().platform() && room.id() == action.userId().id()) {
        Logger::ChannelInfo(chatChannel,
                            "NewChatMessageAction is invalid, as externalUserId is qovUserExternalId - '{}'",
                            action.userId());
        throw TracedError(fmt::format("Attempting to open chat with self on platform {}", room.platform()));
    }
    const ExternalUserId store = storeUser();
    const ExternalUserId sender = action.senderId() == action.userId() ? store : action.senderId();
    messageQueues[room].insert(Message{sender, action.sentTime(), action.text()});
    if (isRoomAvailable(room)) {
        Logger::ChannelInfo(chatChannel, "Room '{}' is already available - attempting to send message immediately.",
                            room);
        trySendNextMessageFromRoom(room);
        return;
    }
    const ExternalUserId other = chatBackendOtherUser(room);
    PlatformRoom platformRoom{room, {other, store}, {{store, fundamentals::nullOpt}}};
    if (roomsWaitingToBeOpened.contains(platformRoom)) {
        Logger::ChannelInfo(chatChannel, "We are already waiting for room '{}' to be open, message was queued.", room);
        return;
    }
    Logger::ChannelInfo(chatChannel, "Opening room '{}' is queued, we are waiting for details from platform now.",
                        room);
    roomsWaitingForUserInfo.emplace(room, std::move(platformRoom));
    publishAction(std::make_unique<ImportExternalUserDetailsAction>(other));
}

void ChatBackend::visit(const ExternalUsersDetailsRetrievedAction& action)
{
    for (const auto& info : action.infos()) {
        setUserDetails(info);
    }
}

void ChatBackend::setUserDetails(const UserInfo& info)
{
    const auto waiting = roomsWaitingForUserInfo.find(RoomId(info.id.platform(), info.id.id()));
    if (waiting == roomsWaitingForUserInfo.end()) {
        Logger::ChannelInfo(chatChannel,
                            "ChatBackend retrieved user info for user '{}' that we were not waiting for - ignoring.",
                            info.id);
        return;
    }
    PlatformRoom room = waiting->second;
    room.userDetails.emplace(info.id, info);
    Logger::ChannelInfo(chatChannel,
                        "ChatBackend retrieved user info for user '{}' that we were waiting for, attemtping to open "
                        "room now.",
                        info.id);
    roomsWaitingForUserInfo.erase(waiting);
    scheduleOpenRoom(room);
}

void ChatBackend::visit(const MarkBackendChatRoomAsReadAction& action)
{
    for (const auto& [room, backendRoomId] : availableRooms) {
        if (backendRoomId == action.backendRoomId()) {
            publishAction(std::make_unique<MarkExternalChatRoomAsReadAction>(room));
            return;
        }
    }
    Logger::Warning("Cannot mark room '{}' as read -- it hasn't been opened.", action.backendRoomId());
}

void ChatBackend::send(http::HttpRequest& request,
                       std::function<std::function<void()>(const http::HttpResponse&)> onResponse,
                       std::function<std::function<void()>(ErrorType)> onError)
{
    pendingRequests.insert(request.currentStateWeak());
    // The listener may outlive the mirror: it reaches the mirror only through its queue.
    const std::weak_ptr<ResponseQueue> queue = responseQueue;
    auto listener = std::make_shared<ChatBackendListener>(
        [queue, onResponse](const http::HttpResponse& response) {
            if (const auto alive = queue.lock()) {
                alive->emplace(onResponse(response));
            }
        },
        [queue, onError](ErrorType error) {
            if (const auto alive = queue.lock()) {
                alive->emplace(onError(error));
            }
        });
    m_sender.sendRequest(request, std::move(listener));
}

void ChatBackend::forgetRequest(const std::weak_ptr<http::HttpRequest::ProcessingState>& state)
{
    pendingRequests.erase(state);
}

void ChatBackend::scheduleOpenRoom(const PlatformRoom& room)
{
    Logger::ChannelInfo(chatChannel, "Scheduling opening a room '{}'.", room.id);
    http::HttpRequest request = internals::chat::joinRoomRequest(m_sender.userId(), room);
    const auto state = request.currentStateWeak();
    send(
        request,
        [this, room, state](const http::HttpResponse& response) -> std::function<void()> {
            return [this, room, state, response] {
                forgetRequest(state);
                onOpenRoomResponse(room, response);
            };
        },
        [this, room, state](ErrorType error) -> std::function<void()> {
            return [this, room, state, error] {
                if (error == ErrorType::BrokenDueToPauseOrAbort) {
                    return;
                }
                forgetRequest(state);
                onOpenRoomError(room, error);
            };
        });
}

void ChatBackend::onOpenRoomResponse(const PlatformRoom& room, const http::HttpResponse& response)
{
    if (chatBackendStatusIs(response, {200, 201})) {
        const auto answer = internals::chat::readJoinAnswer(response.content.toStdString());
        internals::chat::verifyJoinedParticipants(room, answer.participants);
        serverRetryActive = false;
        addAvailableRoom(room, answer.backendRoomId);
        return;
    }
    Logger::Warning("HTTP Request for opening room {} returned bad status: {}. Content: \n{}", room.id,
                    response.statusCode, response.content.toStdString());
    setServerRetryState(WaitingState::WaitingForServer);
    roomsWaitingToBeOpened.emplace(room, WaitingState::WaitingForServer);
}

void ChatBackend::onOpenRoomError(const PlatformRoom& room, ErrorType error)
{
    Logger::Warning("Error while requesting room {} to be opened: {}", room.id, error);
    WaitingState state = WaitingState::WaitingForServer;
    if (chatBackendWaitsForConnection(error)) {
        serverRetryActive = false;
        state = WaitingState::WaitingForConnection;
    } else {
        setServerRetryState(WaitingState::WaitingForServer);
    }
    roomsWaitingToBeOpened.emplace(room, state);
}

void ChatBackend::addAvailableRoom(const PlatformRoom& room, const BackendRoomId& backendRoomId)
{
    if (isRoomAvailable(room.id)) {
        return;
    }
    Logger::ChannelInfo(chatChannel, "Chat room {} was successfully added linking to {} backend chat id.", room.id,
                        backendRoomId);
    availableRooms.emplace(room.id, backendRoomId);
    availablePlatformRooms.emplace(room.id, room);
    trySendNextMessageFromRoom(room.id);
}

void ChatBackend::trySendNextMessageFromRoom(const RoomId& room)
{
    const auto queue = messageQueues.find(room);
    if (waitingMessages.contains(room) || queue == messageQueues.end() || queue->second.empty()) {
        Logger::ChannelInfo(chatChannel, "Attempted to send next message to the room '{}' but there was none to send.",
                            room);
        return;
    }
    const Message message = *queue->second.begin();
    queue->second.erase(queue->second.begin());
    Logger::ChannelInfo(chatChannel,
                        "Found message to be send to room '{}'. There are still {} more messages waiting to be sent.",
                        room, queue->second.size());
    scheduleSendMessageToRoom(room, message);
}

void ChatBackend::scheduleSendMessageToRoom(const RoomId& room, const Message& message)
{
    Logger::ChannelInfo(chatChannel, "Scheduling sending a message {} to the room {}.",
                        internals::chat::messageText(message), room);
    const auto available = availableRooms.find(room);
    if (available == availableRooms.end()) {
        throw TracedError("Attempting to send message to room that wasn't opened.");
    }
    const auto& participants = availablePlatformRooms.at(room).participants;
    if (!participants.contains(message.sender)) {
        throw TracedError(fmt::format(
            "Attempting to send message to room {} as {} which is not participant of the room. Participants are: {}",
            room, message.sender, internals::chat::participantsText(participants)));
    }
    waitForMessage(room, message, WaitingState::NotWaiting);
    http::HttpRequest request = internals::chat::sendMessageRequest(m_sender.userId(), available->second, message);
    const auto state = request.currentStateWeak();
    send(
        request,
        [this, room, message, state](const http::HttpResponse& response) -> std::function<void()> {
            return [this, room, message, state, response] {
                forgetRequest(state);
                onSendMessageResponse(room, message, response);
            };
        },
        [this, room, message, state](ErrorType error) -> std::function<void()> {
            return [this, room, message, state, error] {
                if (error == ErrorType::BrokenDueToPauseOrAbort) {
                    return;
                }
                forgetRequest(state);
                onSendMessageError(room, message, error);
            };
        });
}

void ChatBackend::onSendMessageResponse(const RoomId& room, const Message& message, const http::HttpResponse& response)
{
    if (chatBackendStatusIs(response, {201})) {
        Logger::Info("Message {} to room {} was successfully send to chat backend",
                     internals::chat::messageText(message), room);
        serverRetryActive = false;
        messageSentSuccessfuly(room);
        return;
    }
    Logger::Warning("HTTP Request for sending message {} to room {} returned bad status: {}. Content: \n{}",
                    internals::chat::messageText(message), room, response.statusCode, response.content.toStdString());
    waitForMessage(room, message, WaitingState::WaitingForServer);
}

void ChatBackend::onSendMessageError(const RoomId& room, const Message& message, ErrorType error)
{
    Logger::Warning("Error while sending message {} to room {}: {}", internals::chat::messageText(message), room,
                    error);
    waitForMessage(room, message,
                   chatBackendWaitsForConnection(error) ? WaitingState::WaitingForConnection
                                                        : WaitingState::WaitingForServer);
}

void ChatBackend::messageSentSuccessfuly(const RoomId& room)
{
    waitingMessages.erase(room);
    trySendNextMessageFromRoom(room);
}

void ChatBackend::waitForMessage(const RoomId& room, const Message& message, WaitingState state)
{
    setServerRetryState(state);
    const auto waiting = waitingMessages.find(room);
    if (waiting == waitingMessages.end()) {
        waitingMessages.emplace(room, WaitingMessage{message, state});
        return;
    }
    if (waiting->second.message != message) {
        throw TracedError("Attempt to send message to chat room before previous one was accepted by backend.");
    }
    waiting->second.state = state;
}

void ChatBackend::setServerRetryState(WaitingState state)
{
    switch (state) {
    case WaitingState::NotWaiting:
        return;
    case WaitingState::WaitingForConnection:
        serverRetryActive = false;
        return;
    case WaitingState::WaitingForServer:
        if (!serverRetryActive) {
            serverRetryActive = true;
            m_serverRetryTimer.length = chatBackendFirstServerWait;
            m_serverRetryTimer.restart();
        } else if (m_serverRetryTimer.hasElapsed()) {
            m_serverRetryTimer.length = std::min(m_serverRetryTimer.length * 2, chatBackendLongestServerWait);
            m_serverRetryTimer.restart();
        } else {
            return;
        }
        Logger::ChannelInfo(chatChannel, "ChatBackend retry timeout for server failure is set to {}s.",
                            m_serverRetryTimer.length.count());
        return;
    }
}

bool ChatBackend::mayRetry(WaitingState state) const
{
    switch (state) {
    case WaitingState::WaitingForConnection:
        return isOnline();
    case WaitingState::WaitingForServer:
        return !serverRetryActive || m_serverRetryTimer.hasElapsed();
    case WaitingState::NotWaiting:
        break;
    }
    return false;
}

bool ChatBackend::applyRetryPolicy(const PlatformRoom& room, WaitingState state)
{
    if (!mayRetry(state)) {
        return false;
    }
    scheduleOpenRoom(room);
    return true;
}

void ChatBackend::applyRetryPolicy(const RoomId& room, const WaitingMessage& waiting)
{
    if (mayRetry(waiting.state)) {
        scheduleSendMessageToRoom(room, waiting.message);
    }
}

void ChatBackend::retryWaitingRequests()
{
    if (!m_retryTimer.hasElapsed()) {
        return;
    }
    m_retryTimer.restart();
    for (auto waiting = roomsWaitingToBeOpened.begin(); waiting != roomsWaitingToBeOpened.end();) {
        if (isRoomAvailable(waiting->first.id)) {
            waiting = roomsWaitingToBeOpened.erase(waiting);
            continue;
        }
        Logger::ChannelInfo(chatChannel, "Retrying to open waiting room '{}'", waiting->first.id);
        // The entry goes before the request does: an answer can only come at a later step.
        const PlatformRoom room = waiting->first;
        const WaitingState state = waiting->second;
        if (mayRetry(state)) {
            waiting = roomsWaitingToBeOpened.erase(waiting);
            applyRetryPolicy(room, state);
        } else {
            ++waiting;
        }
    }
    const auto messages = waitingMessages;
    for (const auto& [room, waiting] : messages) {
        if (isRoomAvailable(room)) {
            applyRetryPolicy(room, waiting);
        }
    }
}

void ChatBackend::processData()
{
    while (responseQueue->size() != 0) {
        auto closure = responseQueue->tryPop();
        if (!closure) {
            break;
        }
        (*closure)();
    }
    retryWaitingRequests();
}

void ChatBackend::shutdown()
{
    for (const auto& pending : pendingRequests) {
        if (const auto state = pending.lock()) {
            state->abort();
        }
    }
}

bool ChatBackend::isRoomAvailable(const RoomId& room) const
{
    return availableRooms.contains(room);
}

bool ChatBackend::isRoomWaitingToBeOpened(const PlatformRoom& room) const
{
    return roomsWaitingToBeOpened.contains(room);
}

bool ChatBackend::isWaitingForUserInfo(const ExternalUserId& user) const
{
    return roomsWaitingForUserInfo.contains(RoomId(user.platform(), user.id()));
}

bool ChatBackend::isUserPartOfRoom(const RoomId& room, const ExternalUserId& user) const
{
    return availablePlatformRooms.at(room).participants.contains(user);
}

fundamentals::Optional<ChatBackend::WaitingState> ChatBackend::roomWaitingStatus(const PlatformRoom& room) const
{
    const auto waiting = roomsWaitingToBeOpened.find(room);
    return waiting == roomsWaitingToBeOpened.end() ? fundamentals::Optional<WaitingState>()
                                                   : fundamentals::Optional<WaitingState>(waiting->second);
}

fundamentals::Optional<ChatBackend::WaitingState> ChatBackend::messageWaitingStatusForRoom(const RoomId& room) const
{
    const auto waiting = waitingMessages.find(room);
    return waiting == waitingMessages.end() ? fundamentals::Optional<WaitingState>()
                                            : fundamentals::Optional<WaitingState>(waiting->second.state);
}

const std::set<Message>& ChatBackend::queuedMessages(const RoomId& room) const
{
    return messageQueues.at(room);
}

}  // namespace tolvan::external_platforms::chat
