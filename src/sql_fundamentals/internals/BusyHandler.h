#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolvan::sql_fundamentals::internals {

// What the busy handler of a connection needs to know. Shared by every copy of the session that
// opened the connection, so that it stays valid while any of them uses it.
struct BusyHandlerContext {
    std::string name;
    std::string key;
    std::chrono::milliseconds timeout;
    // When the connection's current wait began (its first busy call); used by its one thread.
    std::chrono::steady_clock::time_point waitBegan{};
};

// The decision of one busy call: the pause before SQLite tries again (zero for no pause), or no
// value when the session gives up. `noise` is the jitter sample in milliseconds.
std::optional<std::chrono::milliseconds> busyPause(int tries, std::chrono::milliseconds timeout, float noise);

// One sample of the jitter shared by all busy handlers of the process (mean 0, deviation 3 ms).
float drawBusyNoise();

// The SQLite busy handler: `context` is a BusyHandlerContext. Returns non-zero to make SQLite try again.
int busyHandler(void* context, int tries);

}  // namespace tolvan::sql_fundamentals::internals
