#include "authentication/SignInResult.h"

#include "logging/Obfuscation.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::authentication {

std::string formatText(const SignInResult& result)
{
    return fmt::format("SignInResult:\n\tState: {}\n\tAccess Token: {}\n\tRefresh Token: {}\n\tToken Type: {}\n\tUser "
                       "ID: {}\n\tUsername: {}\n\tAvatar JSON: {}\n\tExpires In: {}\n\tIs Signed By Token: {}\n\tHas "
                       "Hidden E-mail Tag: {}",
                       result.state, logging::obfuscation::maskSecret(result.accessToken),
                       logging::obfuscation::maskSecret(result.refreshToken), result.tokenType, result.userId,
                       result.username, result.avatarJson, result.expiresIn.count(), result.isSignedByToken,
                       result.hasHiddenEmailTag);
}

std::ostream& operator<<(std::ostream& stream, const SignInResult& result)
{
    return stream << formatText(result);
}

std::ostream& operator<<(std::ostream& stream, const SignInResult::State& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::authentication
