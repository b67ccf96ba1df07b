#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <string>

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

}  // namespace tolvan::external_platforms_fundamentals
