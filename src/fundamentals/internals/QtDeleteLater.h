#pragma once

#include <QObject>

#include <type_traits>

namespace tolvan::fundamentals::internals {

// The deleter of unique pointers to Qt objects: the object is handed to the event loop of its own
// thread, which destroys it once pending events for it are done. Callable from any thread.
template <typename T>
requires std::is_base_of_v<QObject, T>
void qtDeleteLater(T* object)
{
    if (object != nullptr) {
        object->deleteLater();
    }
}

}  // namespace tolvan::fundamentals::internals
