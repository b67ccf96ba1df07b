#include "fundamentals/TrayState.h"

namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const TrayState& state)
{
    return enum_traits::writeTo(stream, state);
}

}  // namespace tolvan::fundamentals
