#pragma once

#include <string>
#include <vector>

namespace tolvan::fundamentals {

// The address that names no session bus: the D-Bus library refuses it at once, as it refuses any
// address it cannot parse. The client sets it for itself alone, where the user's desktop gives no
// session bus (DBUS_SESSION_BUS_ADDRESS unset or empty, and no bus socket of the user's).
inline constexpr const char* noSessionBusAddress = "disabled:";

// The environment block of a program the client starts (a game, a plug-in, a helper, the
// communication service): the client's own, without what the client set for itself alone, each
// variable decided by this table:
//   a variable of `replacing`                        its value there (given first)
//   DBUS_SESSION_BUS_ADDRESS=noSessionBusAddress     left out: the client set it only where the user
//                                                    gave none, so the program gets the user's own
//                                                    (none) and finds a bus as it would without the
//                                                    client
//   anything else                                    as the client has it
// Reads the process environment once, when made. Not copyable (it points into itself).
class ChildEnvironment {
public:
    // `replacing`: "NAME=value" entries that stand in place of the process's own of those names.
    explicit ChildEnvironment(const std::vector<std::string>& replacing = {});
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // "NAME=value" entries, in order.
    const std::vector<std::string>& entries() const { return m_entries; }
    // The block for exec and posix_spawn: the entries, ended by a null pointer; valid while this
    // object lives.
    char** block() { return m_block.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_block;
};

}  // namespace tolvan::fundamentals
