#include "external_platforms/internals/chat/ChatRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"
#include "http/ServiceEndpoint.h"
#include "preferences/ConfigurationProvider.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <fmt/format.h>

#include <sstream>

namespace tolvan::external_platforms::internals::chat {

using error_handling::TracedError;
using external_platforms_fundamentals::ExternalUserId;

namespace {

http::HttpRequest chatServiceRequest(const std::string& path, const Poco::JSON::Object& body)
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal);
    request.method = http::HttpMethod::Post;
    // The configured host may carry a port of the developer's endpoint overrides; 443 otherwise.
    request.endpoint = http::httpsEndpoint(preferences::ConfigurationProvider::instance().chatHost(false));
    request.path = QString::fromStdString(path);
    request.query.emplace("_version", "2");
    request.headers.replace(http::headers::contentJson.first, http::headers::contentJson.second);
    request.timeout = std::chrono::seconds(10);
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(body, text);
    request.content = QByteArray::fromStdString(text.str());
    return request;
}

}  // namespace

http::HttpRequest joinRoomRequest(const unsigned long long& userId, const PlatformRoom& room)
{
    Poco::JSON::Array::Ptr participants(new Poco::JSON::Array);
    for (const auto& participant : room.participants) {
        if (participant.platform() == fundamentals::known_platform::Qov) {
            continue;
        }
        Poco::JSON::Object::Ptr entry(new Poco::JSON::Object);
        entry->set("id", participant.id());
        entry->set("platform", participant.platform().str());
        if (const auto& details = room.userDetails.at(participant)) {
            entry->set("username", details->name);
            if (details->avatarUrl) {
                entry->set("avatar", *details->avatarUrl);
            }
        }
        participants->add(entry);
    }
    Poco::JSON::Object body;
    body.set("participants", participants);
    return chatServiceRequest(fmt::format("users/{}/rooms", userId), body);
}

http::HttpRequest sendMessageRequest(const unsigned long long& userId, const BackendRoomId& backendRoomId,
                                     const Message& message)
{
    Poco::JSON::Object::Ptr sender(new Poco::JSON::Object);
    sender->set("platform", message.sender.platform().str());
    sender->set("id", message.sender.id());
    Poco::JSON::Object body;
    body.set("content", message.content);
    body.set("sender", sender);
    return chatServiceRequest(
        fmt::format("users/{}/rooms/{}/messages", userId, backend_apis::http_request::pathSegment(backendRoomId)),
        body);
}

JoinAnswer readJoinAnswer(const std::string& body)
{
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, body) || object.isNull()) {
        throw TracedError(
            fmt::format("Unable to parse response from chat backend when opening room, response was: '{}'.", body));
    }
    JoinAnswer answer;
    answer.backendRoomId = json::extractField<std::string, TracedError>(
        "Extracting backend room id when joining chat room", *object, "id");
    const auto participants =
        json::extractArray<TracedError>("Extracting participants when joining chat room", *object, "participants");
    for (std::size_t index = 0; index < participants->size(); ++index) {
        const auto participant =
            json::extractObject<TracedError>("Extracting participants when joining chat room", *participants, index);
        const auto platform = json::extractField<std::string, TracedError>(
            "Extracting participant platform when joining chat room", *participant, "platform");
        const auto id = json::extractField<std::string, TracedError>("Extracting participant id when joining chat room",
                                                                     *participant, "id");
        answer.participants.insert(ExternalUserId(fundamentals::SupportedPlatform(platform), id));
    }
    return answer;
}

void verifyJoinedParticipants(const PlatformRoom& room, const Participants& retrieved)
{
    if (room.participants == retrieved) {
        return;
    }
    throw TracedError(fmt::format("Backend room {} should have same list of participants as requested.\nRequested "
                                  "participants list: {}\nRetrieved participants list: {}",
                                  room.id, participantsText(room.participants), participantsText(retrieved)));
}

}  // namespace tolvan::external_platforms::internals::chat
