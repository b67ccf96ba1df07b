#pragma once

#include <utility>

namespace tolvan::data_pieces {

// One unit of work for one puller thread: the pieces to fill and who receives the answers. The
// listener outlives every request that names it. Moved, never copied.
template <typename ListenerType>
struct DataPiecesPullerRequest {
    using Listener = ListenerType;
    using Collection = typename Listener::Collection;

    DataPiecesPullerRequest(Listener& requestListener, Collection requestCollection)
        : listener(requestListener), collection(std::move(requestCollection))
    {
    }
    DataPiecesPullerRequest(DataPiecesPullerRequest&&) noexcept = default;
    DataPiecesPullerRequest& operator=(DataPiecesPullerRequest&&) = delete;
    DataPiecesPullerRequest(const DataPiecesPullerRequest&) = delete;
    DataPiecesPullerRequest& operator=(const DataPiecesPullerRequest&) = delete;

    Listener& listener;
    Collection collection;
};

}  // namespace tolvan::data_pieces
