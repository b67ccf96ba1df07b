/*
 * Streams a focus state through the enum writer shared with other enums.
 */
#include "client_base/FocusState.h"

namespace tolvan::client_base {

std::ostream& operator<<(std::ostream& stream, const FocusState& state)
{
    return fundamentals::enum_traits::writeTo(stream, state);
}

}  // namespace tolvan::client_base
