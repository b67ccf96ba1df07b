#pragma once

#include <string_view>

namespace tolvan::http {

// Sign-in events.
inline constexpr std::string_view securityChannel = "Security";
// Request traffic, token attachment, certificate loading.
inline constexpr std::string_view httpTrafficChannel = "HttpTraffic";

}  // namespace tolvan::http
