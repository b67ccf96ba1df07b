/*
 * Carries chat traffic both ways between client actions and the platforms' Chat objects. Outgoing
 * actions are resolved to a platform that has the chat feature and handed to it; their outcome
 * comes back later through the signals wired in connectPlatformToSignals. Incoming room updates
 * arrive by the same wiring, refresh lastMessages and are published as actions. A room can be
 * marked as read only after an update for it has been noted, because the id sent to the platform
 * comes from that map. Failures end in a log line, and an unknown send error also in a failure
 * report.
 */
#include "external_platforms/internals/ChatController.h"

#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <memory>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Chat;
using external_platforms_fundamentals::ChatMessage;
using external_platforms_fundamentals::ChatMessages;
using external_platforms_fundamentals::ExternalChatMessageRequestAction;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::LocalMessageId;
using external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason;
using external_platforms_fundamentals::PlatformChatSendMessageErrorReason;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::RoomId;
using fundamentals::SupportedPlatform;
using fundamentals::string_algorithms::toString;
using service_library::Logger;

ChatController::ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                               const PluginInformationProvider& pluginInformation)
    : FeatureController("Chat", publisher, platforms), m_pluginInformation(pluginInformation)
{
}

ChatController::~ChatController() = default;

// Adds the feature check to platformCheck, so the action visitors test one pointer for both
// conditions. A null result means the action is dropped; checkText only names the caller for
// platformCheck. The returned shared_ptr keeps the platform alive while the caller uses its chat.
std::shared_ptr<PlatformInterface> ChatController::chatPlatform(const SupportedPlatform& platform,
                                                                const std::string& checkText)
{
    auto running = platformCheck(platform, checkText);
    if (running && !running->hasFeature(Feature::Chat)) {
        Logger::Warning("Feature 'Chat' is not available for '{}' platform.", running->name());
        return nullptr;
    }
    return running;
}

void ChatController::visit(const ExternalChatMessageRequestAction& action)
{
    const auto platform = chatPlatform(action.roomId().platform(), "ExternalChatMessageRequestAction");
    if (!platform) {
        return;
    }
    Logger::Info("Sending message to platform {}.", action.roomId().platform());
    // The outcome is not known when this returns. It arrives through sendMessageSuccess or
    // sendMessageFailure, which carry a local message id and not the room.
    platform->chat().sendMessage(action.roomId(), action.content());
}

void ChatController::visit(const MarkExternalChatRoomAsReadAction& action)
{
    const auto platform = chatPlatform(action.roomId().platform(), "MarkExternalChatRoomAsReadAction");
    if (!platform) {
        return;
    }
    // The platform wants the id of the message up to which the room is read, and the action
    // carries only the room. A room without a noted message is therefore skipped with a warning,
    // not sent with an empty id.
    const auto last = lastMessages.find(action.roomId());
    if (last == lastMessages.end()) {
        Logger::Warning("Cannot mark room '{}' as read because we don't know the last message ID.", action.roomId());
        return;
    }
    Logger::Info("Marking room '{}' as read.", action.roomId());
    platform->chat().markAsRead(action.roomId(), last->second.second);
}

// Must run for a platform before its chat results and room updates can reach this object. A
// platform without the chat feature is left unconnected, and its chat() is not called.
void ChatController::connectPlatformToSignals(PlatformInterface& platform)
{
    if (!platform.hasFeature(Feature::Chat)) {
        return;
    }
    auto& chat = platform.chat();
    // Copied into the send handlers, because they run long after this call and its platform
    // reference are gone. The signals carry no platform, so the copy is what tells the handlers
    // which one answered.
    const SupportedPlatform supported = platform.platform();
    // With a direct connection the handler runs inside the emit, on the emitting thread, so
    // whatever it does delays the platform. Passing this as context makes Qt drop the connection
    // when the controller is destroyed.
    QObject::connect(
        &chat, &Chat::sendMessageSuccess, this,
        [this, supported](LocalMessageId id) { onSendMessageSuccess(supported, id); }, Qt::DirectConnection);
    QObject::connect(
        &chat, &Chat::sendMessageFailure, this,
        [this, supported](LocalMessageId id, PlatformChatSendMessageErrorReason reason) {
            onSendMessageFailure(supported, id, reason);
        },
        Qt::DirectConnection);
    // The signal's optional count is ignored; only the room and its messages are used.
    QObject::connect(
        &chat, &Chat::roomUpdated, this,
        [this](const RoomId& room, const fundamentals::Optional<std::size_t>&, const ChatMessages& messages) {
            onRoomUpdated(room, messages);
        },
        Qt::DirectConnection);
    QObject::connect(
        &chat, &Chat::markAsReadFailure, this,
        [](const RoomId& room, const std::string& id, PlatformChatMarkAsReadErrorReason reason) {
            Logger::ChannelInfo(chatChannel, "Failed to mark room '{}' as read with last ID '{}': '{}'", room, id,
                                toString(reason));
        },
        Qt::DirectConnection);
    QObject::connect(
        &chat, &Chat::markAsReadSuccess, this,
        [](const RoomId& room, const std::string& id) {
            Logger::ChannelInfo(chatChannel, "Successfully marked room '{}' as read with last ID '{}'.", room, id);
        },
        Qt::DirectConnection);
}

void ChatController::onSendMessageSuccess(const SupportedPlatform& platform, unsigned int messageId)
{
    Logger::Info("Sending message {}, through external platform {} was successful.", messageId, platform);
}

void ChatController::onSendMessageFailure(const SupportedPlatform& platform, unsigned int messageId,
                                          PlatformChatSendMessageErrorReason reason)
{
    Logger::Warning("Sending message {}, through external platform {} ended with error because {}.", messageId,
                    platform, toString(reason));
    // Other reasons are specific enough to end with the warning above; only UnknownError goes on
    // to the failure report. For message 17 the reported operation reads "Sending external chat
    // message ID 17".
    if (reason != PlatformChatSendMessageErrorReason::UnknownError) {
        return;
    }
    const std::string operation = fmt::format("Sending external chat message ID {messageIdentification}",
                                              fmt::arg("messageIdentification", messageId));
    // The operation names no reason: the unknown error is the only one reported.
    reportPlatformOperationFailure(m_pluginInformation, platform, operation, std::string(), fundamentals::nullOpt,
                                   fundamentals::nullOpt);
}

void ChatController::onNewMessage(const RoomId& room, const ChatMessage& message)
{
    onRoomUpdated(room, {message});
}

// Returns before any lookup when there are no messages. If platformCheck yields no platform, the
// whole update is dropped and lastMessages stays as it was.
void ChatController::onRoomUpdated(const RoomId& room, const ChatMessages& messages)
{
    if (messages.empty()) {
        return;
    }
    const auto platform = platformCheck(room.platform(), "onNewMessage");
    if (!platform) {
        return;
    }
    const auto ownUserId = platform->chat().userId();
    for (const auto& message : messages) {
        // Done before the test for the own user id, so marking the room as read works even when
        // messages cannot be published.
        updateLastMessageId(room, message);
        if (ownUserId) {
            publishAction(std::make_unique<NewChatMessageAction>(*ownUserId, room, message.senderId, message.sentTime,
                                                                 message.text));
        }
    }
    if (!ownUserId) {
        Logger::Warning("No own user id on platform '{}'; {} chat message(s) not forwarded.", room.platform(),
                        messages.size());
    }
}

// Keeps the message with the latest sent time, whatever order messages arrive in. For sent times
// 10, 12, 11 the entry ends at 12. The comparison is strict, so of two messages with the same time
// the first one noted stays.
void ChatController::updateLastMessageId(const RoomId& room, const ChatMessage& message)
{
    const auto last = lastMessages.find(room);
    if (last == lastMessages.end()) {
        lastMessages.emplace(room, std::make_pair(message.sentTime, message.messageId));
    } else if (last->second.first < message.sentTime) {
        last->second = std::make_pair(message.sentTime, message.messageId);
    }
}

// Null means no message was noted for the room. Otherwise the pointer leads into the map: it
// survives later insertions, but the pair behind it changes when a newer message arrives, so copy
// it if the old value matters.
const std::pair<ChatController::TimePoint, std::string>* ChatController::lastMessage(const RoomId& room) const
{
    const auto last = lastMessages.find(room);
    return last == lastMessages.end() ? nullptr : &last->second;
}

}  // namespace tolvan::external_platforms::internals
