/*
 * Streams a change reason through the same shared enum writer as FocusState.
 */
#include "client_base/GameDataChangedReason.h"

namespace tolvan::client_base {

std::ostream& operator<<(std::ostream& stream, const GameDataChangedReason& reason)
{
    return fundamentals::enum_traits::writeTo(stream, reason);
}

}  // namespace tolvan::client_base
