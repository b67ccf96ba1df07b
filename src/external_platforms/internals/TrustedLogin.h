#pragma once

#include "fundamentals/SupportedPlatform.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvan::http {
struct ExplodedUrl;
}

namespace tolvan::external_platforms::internals {

// The login window of a platform whose login the backend holds: its title and size in pixels (as
// decimal texts).
struct TrustedLoginWindowProperties {
    std::string title;
    std::string width;
    std::string height;

    friend bool operator==(const TrustedLoginWindowProperties&, const TrustedLoginWindowProperties&) = default;
};

extern const TrustedLoginWindowProperties defaultTrustedLoginWindowProperties;

// Per platform, built once on first use (thread-safe); a platform missing uses the default.
const std::unordered_map<fundamentals::SupportedPlatform, TrustedLoginWindowProperties>& trustedWindowProperties();
const TrustedLoginWindowProperties& trustedWindowPropertiesOf(const fundamentals::SupportedPlatform& platform);

// Where the backend's login session sends the window at its end: hosts reserved for the purpose
// (".invalid", never resolved), path "/". They differ, so the window tells success from error.
extern const std::string onSuccessUri;
extern const std::string onErrorUri;

// The window's patterns: any location starting with either redirect ends the login; one starting
// with the error redirect is an error. The redirects are escaped, so their dots and slashes match
// only themselves.
std::string trustedLoginEndUriRegex();
std::string trustedLoginErrorUriRegex();
// The text with every character that is special in a regular expression escaped.
std::string escapeRegexText(std::string_view text);

enum class LoginErrorRedirectType { AccountConflict = 0, Other = 1 };

// An error redirect whose query text holds "error_message" and, after it, "mismatch" tells that
// another account is linked; anything else is another error. The same answer as a whole-text match
// of ".*error_message.*mismatch.*", without running a regular expression on the window's URL.
LoginErrorRedirectType toLoginErrorRedirectType(const http::ExplodedUrl& url);
LoginErrorRedirectType toLoginErrorRedirectType(std::string_view queryText);

}  // namespace tolvan::external_platforms::internals
