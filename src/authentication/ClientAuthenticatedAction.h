/*
 * Carries how a sign-in was started from the code that finished it to the receivers of actions,
 * and gives that enumeration its printable names. The method is fixed at construction and has no
 * setter, so a clone reports the same one.
 */
#pragma once

#include "communication/Action.h"
#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <memory>

namespace tolvan::authentication {

// How a sign-in was started.
enum class AuthenticationMethod : std::int32_t {
    PersistedRefreshToken = 0,
    AuthorizationCode = 1,
    Reauthentication = 2
};

// Published when a sign-in has finished.
class ClientAuthenticatedAction : public communication::Action {
public:
    explicit ClientAuthenticatedAction(AuthenticationMethod method) : m_method(method) {}

    AuthenticationMethod method() const { return m_method; }
    // Calls back into the visitor with the concrete type, which is how a receiver that holds just
    // an Action gets to method() without a cast.
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    AuthenticationMethod m_method;
};

}  // namespace tolvan::authentication

namespace tolvan::fundamentals::enum_traits {
// The rows are written by hand, so an enumerator added above needs its own row here.
template <>
struct EnumTraits<tolvan::authentication::AuthenticationMethod>
    : ValueNameTable<tolvan::authentication::AuthenticationMethod> {
    using E = tolvan::authentication::AuthenticationMethod;
    static constexpr std::string_view typeName = "AuthenticationMethod";
    static constexpr ValueName<E> valueNames[] = {{E::PersistedRefreshToken, "PersistedRefreshToken"},
                                                  {E::AuthorizationCode, "AuthorizationCode"},
                                                  {E::Reauthentication, "Reauthentication"}};
};
}  // namespace tolvan::fundamentals::enum_traits
