#pragma once

#include <mutex>

namespace tolvan::fundamentals {

// The one process-wide instance of T. It is built on the first call of Instance(), in the calling
// thread, while concurrent first callers wait; it lives until the process exits. A constructor
// that throws leaves it unbuilt, so the next call tries again. Locking the instance's own state
// is the instance's business.
template <typename T, typename Mutex = std::mutex>
class Singleton {
public:
    static T& Instance()
    {
        static T instance;
        return instance;
    }
};

}  // namespace tolvan::fundamentals
