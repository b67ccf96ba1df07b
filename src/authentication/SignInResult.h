#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::authentication {

// The outcome of one sign-in, with what it learnt of the account.
struct SignInResult {
    enum class State : std::int32_t { Success = 0, Failed = 1, Denied = 2, TimedOut = 3 };

    State state = State::Failed;
    std::string accessToken;
    std::string refreshToken;
    std::string tokenType;
    std::uint64_t userId = 0;
    std::string username;
    std::string avatarJson;
    std::chrono::seconds expiresIn{0};
    bool isSignedByToken = false;
    bool hasHiddenEmailTag = false;
    fundamentals::Optional<std::string> sessionId;
};

// The text form; both tokens masked, the session id left out.
std::string formatText(const SignInResult& result);
std::ostream& operator<<(std::ostream& stream, const SignInResult& result);

}  // namespace tolvan::authentication

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::authentication::SignInResult::State>
    : ValueNameTable<tolvan::authentication::SignInResult::State> {
    using E = tolvan::authentication::SignInResult::State;
    static constexpr std::string_view typeName = "SignInResult::State";
    static constexpr ValueName<E> valueNames[] = {
        {E::Success, "Success"}, {E::Failed, "Failed"}, {E::Denied, "Denied"}, {E::TimedOut, "TimedOut"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::authentication {
std::ostream& operator<<(std::ostream& stream, const SignInResult::State& value);
}
