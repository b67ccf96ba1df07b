/*
 * Converts between push message types and their topic texts, and builds the set of all types and a
 * readable list for logs. All of it reads the one name table in EnumTraits, so the conversions
 * cannot drift apart.
 */
#include "client_application/PusherMessageType.h"

namespace tolvan::client_application {

PusherMessageType toPusherMessageType(const std::string& text)
{
    const auto type = fundamentals::enum_traits::EnumTraits<PusherMessageType>::tryFromValueName(text);
    if (!type.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<PusherMessageType>(text);
    }
    return *type;
}

std::ostream& operator<<(std::ostream& stream, const PusherMessageType& type)
{
    return fundamentals::enum_traits::writeTo(stream, type);
}

// Chat and Presence give "{chat, presence}", an empty set gives "{}".
std::string pusherMessageTypesText(const std::set<PusherMessageType>& types)
{
    std::string text = "{";
    for (const PusherMessageType type : types) {
        // The opening brace counts as one character, so a longer text means that a name is already
        // there and a comma is due.
        if (text.size() > 1) {
            text += ", ";
        }
        text += fundamentals::enum_traits::EnumTraits<PusherMessageType>::toValueName(type);
    }
    return text + "}";
}

std::set<PusherMessageType> allPusherMessageTypes()
{
    std::set<PusherMessageType> types;
    // Built from the table, so a type without a row would be missing from the set.
    for (const auto& entry : fundamentals::enum_traits::EnumTraits<PusherMessageType>::valueNames) {
        types.insert(entry.value);
    }
    return types;
}

}  // namespace tolvan::client_application
