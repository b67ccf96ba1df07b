#include "external_platforms/internals/TrustedLogin.h"

#include "http/RequestHeaders.h"
#include "http/ServiceEndpoint.h"

#include <fmt/format.h>

namespace tolvan::external_platforms::internals {

const TrustedLoginWindowProperties defaultTrustedLoginWindowProperties{"Login window", "400", "570"};

const std::string onSuccessUri = "https://login-success.tolvan.invalid/";
const std::string onErrorUri = "https://login-error.tolvan.invalid/";

const std::unordered_map<fundamentals::SupportedPlatform, TrustedLoginWindowProperties>& trustedWindowProperties()
{
    static const std::unordered_map<fundamentals::SupportedPlatform, TrustedLoginWindowProperties> properties{
        {fundamentals::known_platform::Epic, {"Login into Epic", "580", "750"}}};
    return properties;
}

const TrustedLoginWindowProperties& trustedWindowPropertiesOf(const fundamentals::SupportedPlatform& platform)
{
    const auto& properties = trustedWindowProperties();
    const auto found = properties.find(platform);
    return found == properties.end() ? defaultTrustedLoginWindowProperties : found->second;
}

std::string escapeRegexText(std::string_view text)
{
    constexpr std::string_view special = R"(\^$.|?*+()[]{})";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char character : text) {
        if (special.find(character) != std::string_view::npos) {
            escaped.push_back('\\');
        }
        escaped.push_back(character);
    }
    return escaped;
}

std::string trustedLoginEndUriRegex()
{
    return fmt::format("({}|{}).*", escapeRegexText(onSuccessUri), escapeRegexText(onErrorUri));
}

std::string trustedLoginErrorUriRegex()
{
    return escapeRegexText(onErrorUri) + ".*";
}

LoginErrorRedirectType toLoginErrorRedirectType(std::string_view queryText)
{
    // "." of the pattern matches no line end, so a text holding one never matches as a whole.
    if (queryText.find_first_of("\r\n") != std::string_view::npos) {
        return LoginErrorRedirectType::Other;
    }
    const auto message = queryText.find("error_message");
    if (message == std::string_view::npos) {
        return LoginErrorRedirectType::Other;
    }
    return queryText.find("mismatch", message + std::string_view("error_message").size()) != std::string_view::npos
               ? LoginErrorRedirectType::AccountConflict
               : LoginErrorRedirectType::Other;
}

LoginErrorRedirectType toLoginErrorRedirectType(const http::ExplodedUrl& url)
{
    return toLoginErrorRedirectType(fmt::format("{}", url.query));
}

}  // namespace tolvan::external_platforms::internals
