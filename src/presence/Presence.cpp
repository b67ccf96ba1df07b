#include "presence/Presence.h"

namespace tolvan::presence {

std::ostream& operator<<(std::ostream& stream, const Presence& presence)
{
    return fundamentals::enum_traits::writeTo(stream, presence);
}

Presence toPresence(std::string_view text)
{
    const auto presence = fundamentals::enum_traits::EnumTraits<Presence>::tryFromValueName(text);
    if (!presence.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<Presence>(text);
    }
    return *presence;
}

}  // namespace tolvan::presence
