#pragma once

namespace tolvan::fundamentals {

// Whether singletons that load their state from the database on construction do so.
class SingletonDatabaseInitialisation {
public:
    static bool shouldInitialise() { return shouldInitialise_; }

private:
    static constexpr bool shouldInitialise_ = true;
};

}  // namespace tolvan::fundamentals
