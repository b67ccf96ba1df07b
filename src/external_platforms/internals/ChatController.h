#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Joins the chat feature of every other platform to the client: hands send and mark-as-read
// requests to the platform that owns the room, turns each new message a platform reports into a
// NewChatMessageAction, and remembers per room the newest message seen, which marking the room as
// read needs. Runs on the platforms thread; its map has no lock.
class ChatController : public QObject, public FeatureController {
    Q_OBJECT

public:
    using TimePoint = external_platforms_fundamentals::ChatMessage::TimePoint;

    ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                   const PluginInformationProvider& pluginInformation);
    ~ChatController() override;

    using FeatureController::visit;
    void visit(const external_platforms_fundamentals::ExternalChatMessageRequestAction& action) override;
    void visit(const MarkExternalChatRoomAsReadAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

    void onSendMessageSuccess(const fundamentals::SupportedPlatform& platform, unsigned int messageId);
    void onSendMessageFailure(const fundamentals::SupportedPlatform& platform, unsigned int messageId,
                              external_platforms_fundamentals::PlatformChatSendMessageErrorReason reason);
    // One message of a room; as a room update of that one message.
    void onNewMessage(const external_platforms_fundamentals::RoomId& room,
                      const external_platforms_fundamentals::ChatMessage& message);
    void updateLastMessageId(const external_platforms_fundamentals::RoomId& room,
                             const external_platforms_fundamentals::ChatMessage& message);

    // The sent time and id of the newest message seen in the room, if any.
    const std::pair<TimePoint, std::string>* lastMessage(const external_platforms_fundamentals::RoomId& room) const;

private:
    // The messages of one room update, in order. The own user id is read once: without it the
    // newest message is still noted but nothing is published, and nothing is thrown at the
    // plug-in's step.
    void onRoomUpdated(const external_platforms_fundamentals::RoomId& room,
                       const std::vector<external_platforms_fundamentals::ChatMessage>& messages);
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    chatPlatform(const fundamentals::SupportedPlatform& platform, const std::string& checkText);

    std::unordered_map<external_platforms_fundamentals::RoomId, std::pair<TimePoint, std::string>> lastMessages;
    const PluginInformationProvider& m_pluginInformation;
};

}  // namespace tolvan::external_platforms::internals
