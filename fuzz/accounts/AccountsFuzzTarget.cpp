// The reader of the backend's linked accounts of other stores: each member of "items" (or the
// whole document when it is an object without them) as one account of a signed-in user; and the
// same document as the remote configuration's blocked plug-ins ("disabled_features"); and the
// presence service's answer of the user's own presence, read from the same bytes; and the chat
// service's answer to opening a room, checked against the room the mirror asked for.

#include "support/FuzzEnvironment.h"

#include "external_platforms/ExternalAccount.h"
#include "external_platforms/internals/PluginRemoteConfiguration.h"
#include "external_platforms/internals/chat/ChatRequests.h"
#include "presence/internals/PresenceApi.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace {

void readAccountsFuzzObject(const Poco::JSON::Object& object)
{
    try {
        const auto account = tolvan::external_platforms::ExternalAccount::fromBackendResponse(31, object);
        (void)tolvan::external_platforms::ExternalAccount::toBackendPayload(account);
    } catch (const std::exception&) {
        // Refused objects are the expected outcome of most inputs.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        namespace chat = tolvan::external_platforms::internals::chat;
        const auto answer = chat::readJoinAnswer(std::string(reinterpret_cast<const char*>(data), size));
        const chat::PlatformRoom room{
            tolvan::external_platforms_fundamentals::RoomId(tolvan::fundamentals::SupportedPlatform("steam"), "9"),
            answer.participants,
            {}};
        chat::verifyJoinedParticipants(room, answer.participants);
        (void)chat::sendMessageRequest(31, answer.backendRoomId,
                                       chat::Message{tolvan::external_platforms_fundamentals::ExternalUserId(
                                                         tolvan::fundamentals::SupportedPlatform("steam"), "9"),
                                                     {},
                                                     "hi"});
    } catch (const std::exception&) {
        // An answer that cannot be read leaves the room unopened.
    }
    try {
        (void)tolvan::presence::internals::readPresenceAnswer(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // A refused answer fails the heartbeat; any other outcome is read as a presence.
    }
    Poco::Dynamic::Var document;
    try {
        document = Poco::JSON::Parser().parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Poco::Exception&) {
        return 0;
    }
    if (document.type() != typeid(Poco::JSON::Object::Ptr)) {
        return 0;
    }
    const auto object = document.extract<Poco::JSON::Object::Ptr>();
    try {
        (void)tolvan::external_platforms::internals::PluginRemoteConfiguration::fromJson(
            tolvan::json::Object::fromPoco(*object));
    } catch (const tolvan::json::JsonError&) {
        // A "disabled_features" of another shape is refused with the JSON layer's type error.
    }
    const auto items = object->getArray("items");
    if (!items) {
        readAccountsFuzzObject(*object);
        return 0;
    }
    for (std::size_t index = 0; index < items->size(); ++index) {
        if (const auto item = items->getObject(static_cast<unsigned int>(index))) {
            readAccountsFuzzObject(*item);
        }
    }
    return 0;
}
