#pragma once

#include "fundamentals/Singleton.h"

// Included only by the one source that instantiates a Singleton (see fundamentals/Singleton.h).

namespace tolvan::fundamentals {

template <typename T, typename Mutex>
T& Singleton<T, Mutex>::Instance()
{
    static T instance;
    return instance;
}

}  // namespace tolvan::fundamentals
