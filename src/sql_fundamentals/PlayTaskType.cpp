#include "sql_fundamentals/PlayTaskType.h"

#include <stdexcept>

namespace tolvan::sql_fundamentals {

PlayTaskType toPlayTaskType(const std::string& text)
{
    const auto type = fundamentals::enum_traits::EnumTraits<PlayTaskType>::tryFromValueName(text);
    if (!type) {
        throw std::logic_error("Unrecognized PlayTaskType value: " + text);
    }
    return *type;
}

std::ostream& operator<<(std::ostream& stream, const PlayTaskType& type)
{
    return fundamentals::enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::sql_fundamentals
