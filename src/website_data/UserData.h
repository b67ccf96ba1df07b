#pragma once

#include <cstdint>
#include <string>

namespace tolvan::website_data {

// The signed-in user's data as the account service gave it: the user id (0 when nobody is known),
// the account's user name and the JSON text of its "avatar" member (picture kinds to URLs; empty
// when missing). A plain value.
struct UserData {
    std::uint64_t userId = 0;
    std::string username;
    std::string avatarJson;

    friend bool operator==(const UserData&, const UserData&) = default;
};

}  // namespace tolvan::website_data
