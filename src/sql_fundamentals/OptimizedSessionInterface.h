#pragma once

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// A database object that keeps one session open for a long time and holds an exclusive hold on
// its database only while it works. Owners build it, call release() at once, and bracket each
// later use with reacquire() and release(). Calling either in the state it leads to only logs.
class OptimizedSessionInterface {
public:
    virtual ~OptimizedSessionInterface() = default;

    virtual DatabaseSession& session() = 0;
    // Gives the hold up early; the session stays open.
    virtual void release() = 0;
    // Takes the hold again, waiting as long as needed.
    virtual void reacquire() = 0;

protected:
    OptimizedSessionInterface() = default;
    OptimizedSessionInterface(const OptimizedSessionInterface&) = default;
    OptimizedSessionInterface& operator=(const OptimizedSessionInterface&) = default;
};

}  // namespace tolvan::sql_fundamentals
