#pragma once

#include "fundamentals/internals/QtDeleteLater.h"

#include <memory>

namespace tolvan::fundamentals {

// Deletes a Qt object through the event loop of its thread (deleteLater).
template <typename T>
struct QtDeleteLaterDeleter {
    void operator()(T* object) const { internals::qtDeleteLater(object); }
};

// Unique and shared owners of Qt objects that are deleted through deleteLater.
template <typename T>
using UniqueQtPtr = std::unique_ptr<T, QtDeleteLaterDeleter<T>>;
template <typename T>
using SharedQtPtr = std::shared_ptr<T>;

template <typename T>
SharedQtPtr<T> makeSharedQtPtr(T* object)
{
    return SharedQtPtr<T>(object, QtDeleteLaterDeleter<T>{});
}

}  // namespace tolvan::fundamentals
