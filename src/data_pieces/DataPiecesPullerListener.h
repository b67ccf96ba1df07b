#pragma once

#include <typeindex>

namespace tolvan::data_pieces {

// Receives what a puller made of its pieces, on the puller's own thread; the type names the
// reporting puller by its dynamic class. Called from every puller thread at once.
template <typename CollectionType>
class DataPiecesPullerListener {
public:
    using Collection = CollectionType;

    DataPiecesPullerListener() = default;
    DataPiecesPullerListener(const DataPiecesPullerListener&) = delete;
    DataPiecesPullerListener& operator=(const DataPiecesPullerListener&) = delete;
    virtual ~DataPiecesPullerListener() = default;

    virtual void onPiecesFilled(Collection& collection, const std::type_index& puller) = 0;
    virtual void onPiecesNotFilled(Collection& collection, const std::type_index& puller) = 0;

    // Splits a report: the filled pieces first, then what is left, each only when there is any.
    virtual void onProcessingDone(Collection& collection, const std::type_index& puller)
    {
        Collection filled = collection.extractFilled();
        if (!filled.empty()) {
            onPiecesFilled(filled, puller);
        }
        if (!collection.empty()) {
            onPiecesNotFilled(collection, puller);
        }
    }
};

}  // namespace tolvan::data_pieces
