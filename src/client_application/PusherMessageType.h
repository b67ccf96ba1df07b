#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

namespace tolvan::client_application {

// The push channel's message types; the value names are the topics on the wire and the numbers
// order every list of types in logs and subscriptions.
enum class PusherMessageType : std::int32_t {
    Chat = 0,
    ExternalAccounts = 1,
    TolvanLibrary = 2,
    Gameplay = 3,
    ChatRemoved = 4,
    Presence = 5,
};

}  // namespace tolvan::client_application

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::client_application::PusherMessageType>
    : ValueNameTable<tolvan::client_application::PusherMessageType> {
    using E = tolvan::client_application::PusherMessageType;
    static constexpr std::string_view typeName = "PusherMessageType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Chat, "chat"},         {E::ExternalAccounts, "external_accounts"}, {E::TolvanLibrary, "tolvan_library"},
        {E::Gameplay, "gameplay"}, {E::ChatRemoved, "chat:removed"},           {E::Presence, "presence"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::client_application {

// Exact and case-sensitive; std::logic_error "Unrecognized PusherMessageType value: <text>" else.
PusherMessageType toPusherMessageType(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const PusherMessageType& type);

// "{", the value names in ascending number joined by ", ", and "}".
std::string pusherMessageTypesText(const std::set<PusherMessageType>& types);

// The six types.
std::set<PusherMessageType> allPusherMessageTypes();

}  // namespace tolvan::client_application
