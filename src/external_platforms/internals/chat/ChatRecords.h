#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

// What the chat mirror keeps of the rooms of other platforms and of the messages it posts to the
// store's chat service.
namespace tolvan::external_platforms::internals::chat {

using Participants = std::set<external_platforms_fundamentals::ExternalUserId>;

// An external chat room as the mirror opens it: everyone in the conversation (the other user and
// the store user) and what is known of each; a participant without details is unknown yet.
struct PlatformRoom {
    external_platforms_fundamentals::RoomId id;
    Participants participants;
    std::map<external_platforms_fundamentals::ExternalUserId,
             fundamentals::Optional<external_platforms_fundamentals::UserInfo>>
        userDetails;
};

// By id, then fewer participants first, then the participants in set order; the details play no
// part, so a room with details and the same room without them are one key.
bool operator<(const PlatformRoom& left, const PlatformRoom& right);

// A message to post to a backend room.
struct Message {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    external_platforms_fundamentals::ExternalUserId sender;
    TimePoint sendTime;
    std::string content;

    friend bool operator==(const Message&, const Message&) = default;
};

// Earlier first; on equal times by sender, then by content byte by byte.
bool operator<(const Message& left, const Message& right);

// The seven lines of a message in the log: an empty line, "=== BEGIN OF MESSAGE ===", the
// sender, the send time's whole seconds as local time in ctime's layout, the text,
// "===  END OF MESSAGE  ===" and an empty line, each ending with a newline.
std::string messageText(const Message& message);
std::ostream& operator<<(std::ostream& stream, const Message& message);

// The chat service's id of a mirrored room, as its join answer gave it.
using BackendRoomId = std::string;

// "[ " with the members in set order joined by ", " and " ]".
std::string participantsText(const Participants& participants);

}  // namespace tolvan::external_platforms::internals::chat
