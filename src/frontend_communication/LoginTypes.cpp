/*
 * Maps the two sign-in form names to their enum values; "Login" or an empty text throws rather
 * than choosing a default.
 */
#include "frontend_communication/LoginTypes.h"

#include <stdexcept>

namespace tolvan::frontend_communication {

LoginTypes toLoginTypes(const std::string& text)
{
    if (text == "login") {
        return LoginTypes::Login;
    }
    if (text == "register") {
        return LoginTypes::Register;
    }
    throw std::logic_error("Unrecognized LoginTypes value: " + text);
}

}  // namespace tolvan::frontend_communication
