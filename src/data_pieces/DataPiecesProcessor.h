#pragma once

#include <functional>
#include <memory>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::data_pieces {

// A view of some of the pieces of a collection; it refers to the collection and must not outlive
// it. Used on the thread that holds the collection.
template <typename Piece>
class DataPiecesProcessor {
public:
    using Function = std::function<void(std::unique_ptr<Piece>&)>;
    using ConstFunction = std::function<void(const std::unique_ptr<Piece>&)>;
    using Predicate = std::function<bool(const std::unique_ptr<Piece>&)>;

    DataPiecesProcessor() = default;
    DataPiecesProcessor(const DataPiecesProcessor&) = default;
    DataPiecesProcessor& operator=(const DataPiecesProcessor&) = default;
    virtual ~DataPiecesProcessor() = default;

    virtual void foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function) = 0;
    virtual void foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const = 0;
    virtual bool anyPiece(const Predicate& predicate) const = 0;
};

}  // namespace tolvan::data_pieces
