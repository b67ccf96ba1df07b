#pragma once

#include <mutex>

namespace tolvan::fundamentals {

// The one process-wide instance of T. It is built on the first call of Instance(), in the calling
// thread, while concurrent first callers wait; it lives until the process exits. A constructor
// that throws leaves it unbuilt, so the next call tries again. Locking the instance's own state
// is the instance's business.
//
// The instance lives in one library: the header of T declares its Singleton instantiated elsewhere
// (`extern template class tolvan::fundamentals::Singleton<T, Mutex>;`) and the source of T
// instantiates it (`template class ...;` with fundamentals/SingletonInstance.h), so no other
// source makes a copy, not even one in the same unity batch. Defined in this header, every library
// that called it held a copy of the function and of its instance, which were one only as long as
// the loader merged them; a Singleton that no source instantiates does not link.
template <typename T, typename Mutex = std::mutex>
class Singleton {
public:
    static T& Instance();
};

}  // namespace tolvan::fundamentals
