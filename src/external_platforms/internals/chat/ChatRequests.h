#pragma once

#include "external_platforms/internals/chat/ChatRecords.h"
#include "http/HttpRequest.h"

#include <string>

// The requests of the chat mirror to the store's chat service and the reading of its join answer.
namespace tolvan::external_platforms::internals::chat {

// POST "users/{userId}/rooms": the participants of the room that are not the store's own users,
// with their names and avatars where known. Every other participant must have an entry in the
// room's details (std::out_of_range otherwise).
http::HttpRequest joinRoomRequest(const unsigned long long& userId, const PlatformRoom& room);
// POST "users/{userId}/rooms/{backendRoomId}/messages": the text and its sender. The room id is
// one path segment, whatever it holds.
http::HttpRequest sendMessageRequest(const unsigned long long& userId, const BackendRoomId& backendRoomId,
                                     const Message& message);

// What the chat service answered to a join.
struct JoinAnswer {
    BackendRoomId backendRoomId;
    Participants participants;
};

// Reads the body of a join answered 200 or 201. TracedError "Unable to parse response from chat
// backend when opening room, response was: '{}'." when it is no JSON object; the JSON layer's
// error for a missing or mistyped "id", "participants" or participant member.
JoinAnswer readJoinAnswer(const std::string& body);
// TracedError "Backend room {room} should have same list of participants as requested...." when
// the answer's participants differ from the room's.
void verifyJoinedParticipants(const PlatformRoom& room, const Participants& retrieved);

}  // namespace tolvan::external_platforms::internals::chat
