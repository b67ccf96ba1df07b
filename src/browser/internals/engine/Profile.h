#pragma once

#include <string>

namespace tolvan::browser::internals::engine {

// What a profile is made of: cookies, storage and cache either in a folder that outlives the
// process (persistent) or in memory only.
struct ProfileOptions {
    // Unique per persistent profile; the folder holds its data.
    std::string name;
    std::string storagePath;
    bool persistent = false;
    // Empty: the engine's own.
    std::string userAgent;
};

// The storage of a set of browsers: cookies, local storage and cache. Main thread only.
class Profile {
public:
    virtual ~Profile() = default;
    virtual const ProfileOptions& options() const = 0;
    virtual std::string userAgent() const = 0;
};

}  // namespace tolvan::browser::internals::engine
