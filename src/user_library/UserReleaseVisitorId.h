#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <cstddef>
#include <functional>
#include <utility>

namespace tolvan::user_library {

// The pair a user's own data of one release is kept under in the bulk reads of the library page:
// the user id and the release key. A plain value.
struct UserReleaseVisitorId {
    UserReleaseVisitorId(unsigned long long userId, fundamentals::GameReleaseKey key)
        : userId(userId), key(std::move(key))
    {
    }

    unsigned long long userId;
    fundamentals::GameReleaseKey key;

    friend bool operator==(const UserReleaseVisitorId&, const UserReleaseVisitorId&) = default;
};

using MyIsHiddenVisitorIdType = UserReleaseVisitorId;
using MyTagsVisitorIdType = UserReleaseVisitorId;

}  // namespace tolvan::user_library

template <>
struct std::hash<tolvan::user_library::UserReleaseVisitorId> {
    std::size_t operator()(const tolvan::user_library::UserReleaseVisitorId& id) const noexcept
    {
        const std::size_t keyHash = std::hash<tolvan::fundamentals::GameReleaseKey>{}(id.key);
        return keyHash ^
               (std::hash<unsigned long long>{}(id.userId) + 0x9e3779b97f4a7c15ULL + (keyHash << 6) + (keyHash >> 2));
    }
};
