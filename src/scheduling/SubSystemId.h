#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::scheduling {

// The five task sub-systems; each runs its tasks on a thread of its own.
enum class SubSystemId : std::uint32_t {
    shortTasks = 0,
    offlineGames = 1,
    installer = 2,
    uninstaller = 3,
    gamePieces = 4,
};

inline constexpr std::uint32_t subSystemCount = 5;

// The name ("shortTasks", ...); any other value throws std::logic_error "Unknown SubSystemID: <n>".
std::string toString(SubSystemId id);
std::ostream& operator<<(std::ostream& stream, SubSystemId id);

}  // namespace tolvan::scheduling
