/*
 * Converts the key text of a push message into the enumeration of its message type and writes such
 * keys to streams. Chat keys fall back to a catch-all value, while the other four conversions
 * share one template that throws on an unlisted text.
 */
#include "client_application/PusherMessageKeys.h"

namespace tolvan::client_application {

namespace {

// Looks the text up in the value names of the key's EnumTraits, so a new key needs an enumerator
// and a table row but no change here. The throw must come before the dereference, as the optional
// is empty for an unlisted text.
template <typename Key>
Key pusherMessageKeyFromText(const std::string& text)
{
    const auto key = fundamentals::enum_traits::EnumTraits<Key>::tryFromValueName(text);
    if (!key.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<Key>(text);
    }
    return *key;
}

}  // namespace

// Compares with a literal and does not read the name table, so a further chat key needs a branch
// here as well as its row.
ChatPusherMessageKey toChatPusherMessageKey(const std::string& text)
{
    return text == "external_message_request" ? ChatPusherMessageKey::ExternalMessageRequest
                                              : ChatPusherMessageKey::Unknown;
}

ExternalAccountsPusherMessageKey toExternalAccountsPusherMessageKey(const std::string& text)
{
    return pusherMessageKeyFromText<ExternalAccountsPusherMessageKey>(text);
}

TolvanLibraryPusherMessageKey toTolvanLibraryPusherMessageKey(const std::string& text)
{
    return pusherMessageKeyFromText<TolvanLibraryPusherMessageKey>(text);
}

GameplayPusherMessageKey toGameplayPusherMessageKey(const std::string& text)
{
    return pusherMessageKeyFromText<GameplayPusherMessageKey>(text);
}

PresencePusherMessageKey toPresencePusherMessageKey(const std::string& text)
{
    return pusherMessageKeyFromText<PresencePusherMessageKey>(text);
}

std::ostream& operator<<(std::ostream& stream, const ChatPusherMessageKey& key)
{
    return fundamentals::enum_traits::writeTo(stream, key);
}

std::ostream& operator<<(std::ostream& stream, const ExternalAccountsPusherMessageKey& key)
{
    return fundamentals::enum_traits::writeTo(stream, key);
}

std::ostream& operator<<(std::ostream& stream, const TolvanLibraryPusherMessageKey& key)
{
    return fundamentals::enum_traits::writeTo(stream, key);
}

std::ostream& operator<<(std::ostream& stream, const GameplayPusherMessageKey& key)
{
    return fundamentals::enum_traits::writeTo(stream, key);
}

std::ostream& operator<<(std::ostream& stream, const PresencePusherMessageKey& key)
{
    return fundamentals::enum_traits::writeTo(stream, key);
}

}  // namespace tolvan::client_application
