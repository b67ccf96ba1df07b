#pragma once

#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

// A puller whose data source is not connected yet: it hands every piece back as it came, under
// its own class, so that the pullers after it get their turn.
template <typename Puller>
class UnfilledPiecesPuller : public Puller {
public:
    void getDataFor(typename Puller::Collection& collection, typename Puller::Listener& listener) override
    {
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
    }
};

}  // namespace tolvan::user_library::internals
