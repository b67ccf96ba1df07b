/*
 * Defines one key enumeration per push message type, together with the table that links each
 * enumerator to its text. The conversions declared at the end turn a received text into a key, and
 * the stream operators write a key out. The enumerations come first, then their EnumTraits
 * specialisations, then the functions, because a specialisation must be declared before anything
 * makes the compiler instantiate that template for the type. Adding a key to an enumeration other
 * than the chat one takes an enumerator and a row in its table.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// The keys of the push messages of each type: what a message is about within its type. The value
// names are the key texts on the wire.
namespace tolvan::client_application {

// The one enumeration here with a catch-all, so a chat message with a new key still reaches its
// handler, as Unknown.
enum class ChatPusherMessageKey : std::int32_t {
    ExternalMessageRequest = 0,
    Unknown = 1,
};

// Has no catch-all value: a key text missing from the table makes the conversion throw.
enum class ExternalAccountsPusherMessageKey : std::int32_t {
    AccountLinked = 0,
    LoginSessionCreated = 1,
    LoginSessionDeleted = 2,
};

enum class TolvanLibraryPusherMessageKey : std::int32_t {
    UserChangedReleaseData = 0,
    UsersLibraryUpdated = 1,
};

// The handler of these messages is built with a clock for its batches, unlike the handlers of the
// other types.
enum class GameplayPusherMessageKey : std::int32_t {
    UserAchievementsChanged = 0,
    UserGameTimeChanged = 1,
    UserScoresChanged = 2,
    UserGameTimeBucketChanged = 3,
    ReleaseTouchChanged = 4,
};

// Two pairs, new and delete, with separate keys for the user's own status.
enum class PresencePusherMessageKey : std::int32_t {
    NewPresenceStatus = 0,
    DeletePresenceStatus = 1,
    NewOwnPresenceStatus = 2,
    DeleteOwnPresenceStatus = 3,
};

}  // namespace tolvan::client_application

namespace tolvan::fundamentals::enum_traits {

// The specialisation has to stand in the namespace of the primary template, which is why the
// client namespace is closed above and opened again below.
template <>
struct EnumTraits<tolvan::client_application::ChatPusherMessageKey>
    : ValueNameTable<tolvan::client_application::ChatPusherMessageKey> {
    using E = tolvan::client_application::ChatPusherMessageKey;
    static constexpr std::string_view typeName = "ChatPusherMessageKey";
    // These rows do not drive the parsing, which compares with a literal. The text "unknown" still
    // becomes Unknown there, as does any other text that is not the request key.
    static constexpr ValueName<E> valueNames[] = {
        {E::ExternalMessageRequest, "external_message_request"},
        {E::Unknown, "unknown"},
    };
};

template <>
struct EnumTraits<tolvan::client_application::ExternalAccountsPusherMessageKey>
    : ValueNameTable<tolvan::client_application::ExternalAccountsPusherMessageKey> {
    using E = tolvan::client_application::ExternalAccountsPusherMessageKey;
    static constexpr std::string_view typeName = "ExternalAccountsPusherMessageKey";
    // Read by the lookup from text to key. A changed spelling here changes which messages are
    // accepted: "account_linked" gives AccountLinked, "Account_Linked" throws.
    static constexpr ValueName<E> valueNames[] = {
        {E::AccountLinked, "account_linked"},
        {E::LoginSessionCreated, "login_session_created"},
        {E::LoginSessionDeleted, "login_session_deleted"},
    };
};

template <>
struct EnumTraits<tolvan::client_application::TolvanLibraryPusherMessageKey>
    : ValueNameTable<tolvan::client_application::TolvanLibraryPusherMessageKey> {
    using E = tolvan::client_application::TolvanLibraryPusherMessageKey;
    static constexpr std::string_view typeName = "TolvanLibraryPusherMessageKey";
    static constexpr ValueName<E> valueNames[] = {
        {E::UserChangedReleaseData, "user_changed_release_data"},
        {E::UsersLibraryUpdated, "users_library_updated"},
    };
};

template <>
struct EnumTraits<tolvan::client_application::GameplayPusherMessageKey>
    : ValueNameTable<tolvan::client_application::GameplayPusherMessageKey> {
    using E = tolvan::client_application::GameplayPusherMessageKey;
    static constexpr std::string_view typeName = "GameplayPusherMessageKey";
    // These texts are in camel case, while the other tables use underscores. The match is exact,
    // so "user_scores_changed" would be refused where "userScoresChanged" gives UserScoresChanged.
    static constexpr ValueName<E> valueNames[] = {
        {E::UserAchievementsChanged, "userAchievementsChanged"},
        {E::UserGameTimeChanged, "userGameTimeChanged"},
        {E::UserScoresChanged, "userScoresChanged"},
        {E::UserGameTimeBucketChanged, "userGameTimeBucketChanged"},
        {E::ReleaseTouchChanged, "releaseTouchChanged"},
    };
};

template <>
struct EnumTraits<tolvan::client_application::PresencePusherMessageKey>
    : ValueNameTable<tolvan::client_application::PresencePusherMessageKey> {
    using E = tolvan::client_application::PresencePusherMessageKey;
    static constexpr std::string_view typeName = "PresencePusherMessageKey";
    // The own-status texts differ from the general ones by the word "own" alone, and each must
    // stay beside its own enumerator, or a user's own status would be handled as someone else's.
    static constexpr ValueName<E> valueNames[] = {
        {E::NewPresenceStatus, "new_presence_status"},
        {E::DeletePresenceStatus, "delete_presence_status"},
        {E::NewOwnPresenceStatus, "new_own_presence_status"},
        {E::DeleteOwnPresenceStatus, "delete_own_presence_status"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::client_application {

// Every text other than "external_message_request" is the key "unknown": chat keys never fail.
ChatPusherMessageKey toChatPusherMessageKey(const std::string& text);
// Exact and case-sensitive; std::logic_error "Unrecognized <enumeration> value: <text>" else.
ExternalAccountsPusherMessageKey toExternalAccountsPusherMessageKey(const std::string& text);
// This and the next two conversions follow the same exact matching and throw in the same way.
TolvanLibraryPusherMessageKey toTolvanLibraryPusherMessageKey(const std::string& text);
GameplayPusherMessageKey toGameplayPusherMessageKey(const std::string& text);
PresencePusherMessageKey toPresencePusherMessageKey(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const ChatPusherMessageKey& key);
std::ostream& operator<<(std::ostream& stream, const ExternalAccountsPusherMessageKey& key);
std::ostream& operator<<(std::ostream& stream, const TolvanLibraryPusherMessageKey& key);
std::ostream& operator<<(std::ostream& stream, const GameplayPusherMessageKey& key);
std::ostream& operator<<(std::ostream& stream, const PresencePusherMessageKey& key);

}  // namespace tolvan::client_application
