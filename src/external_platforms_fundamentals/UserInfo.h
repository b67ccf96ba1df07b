#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// A user's online state on another platform.
enum class UserState : std::int32_t {
    Unknown = 0,
    Online = 1,
    Offline = 2,
    Away = 3,
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::UserState>
    : ValueNameTable<tolvan::external_platforms_fundamentals::UserState> {
    using E = tolvan::external_platforms_fundamentals::UserState;
    static constexpr std::string_view typeName = "UserState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "unknown"}, {E::Online, "online"}, {E::Offline, "offline"}, {E::Away, "away"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms_fundamentals {

// Exactly "unknown", "online", "offline" or "away"; any other text throws std::logic_error
// "Unrecognized UserState value: <text>".
UserState toUserState(const std::string& text);
std::ostream& operator<<(std::ostream& stream, const UserState& value);

// A user's presence: the online state and the game being played.
struct PresenceInfo {
    UserState state = UserState::Unknown;
    fundamentals::Optional<fundamentals::GameReleaseKey> gameReleaseKey;
    fundamentals::Optional<std::string> gameTitle;
    fundamentals::Optional<std::string> inGameStatus;
    fundamentals::Optional<std::string> fullStatus;

    friend bool operator==(const PresenceInfo&, const PresenceInfo&) = default;
};

// One user of another platform as that platform reports it.
struct UserInfo {
    ExternalUserId id;
    bool isFriend = false;
    std::string name;
    fundamentals::Optional<std::string> avatarUrl;
    PresenceInfo presence;
    fundamentals::Optional<std::string> profileUrl;

    friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

// "state: {}, game release key: {}, game title: {}, in-game status: {}, full status: {}"; absent
// values write "<NULL>".
std::ostream& operator<<(std::ostream& stream, const PresenceInfo& presence);
// "id: {}, name: {}, friend: {}, avatar: {}, presence: {}, profile: {}"; absent values write "<NULL>".
std::ostream& operator<<(std::ostream& stream, const UserInfo& user);

// One friend as the friends import reports it.
struct FriendInfo {
    ExternalUserId id;
    std::string name;
    fundamentals::Optional<std::string> avatarUrl;
    fundamentals::Optional<std::string> profileUrl;

    friend bool operator==(const FriendInfo&, const FriendInfo&) = default;
};

// Four lines "id: ", "name: ", "avatar url: ", "profile url: ", each flushed; absent URLs write
// "<<NULL>>".
std::ostream& operator<<(std::ostream& stream, const FriendInfo& friendInfo);

// One message of a chat room on another platform. Its text is the users' own: it is never logged.
struct ChatMessage {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    std::string messageId;
    ExternalUserId senderId;
    TimePoint sentTime;
    std::string text;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// One chat room on another platform.
struct Room {
    RoomId id;
    std::uint64_t unreadMessageCount = 0;
    // Empty when the platform gives none.
    std::string lastMessageId;

    friend bool operator==(const Room&, const Room&) = default;
};

// Folds a newer report about a user into the stored record: a non-empty name, an avatar, a known
// state, a game release key, an in-game and a full status of the update replace the stored ones;
// nothing absent or empty clears a stored value. The id, the friend flag, the game title and the
// profile never change.
void updateFunction(UserInfo& stored, const UserInfo& update);

// The users of a platform as the client last heard of them, merged report by report. One thread.
class ExternalUsersCache {
public:
    using MergeFunction = std::function<void(UserInfo& stored, const UserInfo& update)>;

    ExternalUsersCache();

    void setMergeFunction(MergeFunction merge) { m_merge = std::move(merge); }
    // Stores a new user as reported, or merges the report into the stored record.
    void update(const UserInfo& user);
    void remove(const ExternalUserId& id);
    fundamentals::Optional<UserInfo> find(const ExternalUserId& id) const;
    std::size_t size() const { return m_users.size(); }

private:
    std::map<ExternalUserId, UserInfo> m_users;
    MergeFunction m_merge;
};

}  // namespace tolvan::external_platforms_fundamentals

template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::PresenceInfo> : fmt::formatter<std::string_view> {
    auto format(const tolvan::external_platforms_fundamentals::PresenceInfo& value, format_context& context) const
        -> decltype(context.out());
};

template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::UserInfo> : fmt::formatter<std::string_view> {
    auto format(const tolvan::external_platforms_fundamentals::UserInfo& value, format_context& context) const
        -> decltype(context.out());
};
