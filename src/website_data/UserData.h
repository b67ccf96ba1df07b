#pragma once

#include <cstdint>
#include <string>

namespace tolvan::website_data {

// The signed-in user's data as the user-data service keeps it. Only the identity is held until the
// user-data service is built.
struct UserData {
    std::uint64_t userId = 0;
    std::string username;
};

}  // namespace tolvan::website_data
