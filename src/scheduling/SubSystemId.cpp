#include "scheduling/SubSystemId.h"

#include <ostream>
#include <stdexcept>

namespace tolvan::scheduling {

std::string toString(SubSystemId id)
{
    switch (id) {
    case SubSystemId::shortTasks:
        return "shortTasks";
    case SubSystemId::offlineGames:
        return "offlineGames";
    case SubSystemId::installer:
        return "installer";
    case SubSystemId::uninstaller:
        return "uninstaller";
    case SubSystemId::gamePieces:
        return "gamePieces";
    }
    throw std::logic_error("Unknown SubSystemID: " + std::to_string(static_cast<std::uint32_t>(id)));
}

std::ostream& operator<<(std::ostream& stream, SubSystemId id)
{
    return stream << toString(id);
}

}  // namespace tolvan::scheduling
