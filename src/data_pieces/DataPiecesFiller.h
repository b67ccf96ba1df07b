#pragma once

#include "data_pieces/DataPiecesCacher.h"
#include "data_pieces/DataPiecesPullerListener.h"
#include "fundamentals/ConcurrentQueue.h"

#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace tolvan::data_pieces {

// A puller by its type and the queue of its thread.
template <typename Request>
struct PullerIdAndQueue {
    std::type_index puller;
    fundamentals::ConcurrentQueue<Request>* queue;
};

// The routes of a filler: the pullers that get a request first, and per puller the pullers that
// get what it left unfilled. Each route lists the piece types its puller fills; a type goes to
// the first route of a list that lists it.
template <typename Request>
struct PullerDependencies {
    using Route = std::pair<std::set<std::string>, PullerIdAndQueue<Request>>;
    using Routes = std::vector<Route>;

    Routes firstStageRoutes;
    std::map<std::type_index, Routes> dependentRoutes;
};

// Runs the pieces of a request through the pullers: cuts the collection into one request per
// route, sends what a puller filled to the cacher thread, hands what it left unfilled to the
// pullers that depend on it, and reports what no puller is left for. Its routes are fixed when it
// is built; the queues lock themselves, so every puller thread may report at once.
template <typename RequestType>
class DataPiecesFiller : public DataPiecesPullerListener<typename RequestType::Collection> {
public:
    using Request = RequestType;
    using Collection = typename Request::Collection;
    using Piece = typename Collection::PieceType;
    using Dependencies = PullerDependencies<Request>;
    using Routes = typename Dependencies::Routes;
    using CacherElement = DataPiecesCacherThreadInputElement<Collection>;
    using CacherQueue = fundamentals::ConcurrentQueue<CacherElement>;

    DataPiecesFiller(CacherQueue& cacherQueue, Dependencies dependencies)
        : m_dependencies(std::move(dependencies)), m_cacherQueue(cacherQueue)
    {
    }

    const Dependencies& pullerDependencies() const { return m_dependencies; }

    // Every route in order takes the pieces of its types; whatever no route takes cannot be filled.
    void fill(Collection& collection, const Routes& routes)
    {
        for (const auto& [types, pullerAndQueue] : routes) {
            Collection part = collection.extractTypes(types);
            if (!part.empty()) {
                pullerAndQueue.queue->emplace(*this, std::move(part));
            }
        }
        if (!collection.empty()) {
            onFailedToFillDataPieces(collection);
        }
    }

    void onPiecesFilled(Collection& collection, const std::type_index& puller) override
    {
        if (!collection.empty()) {
            m_cacherQueue.emplace(puller, std::move(collection));
        }
    }

    void onPiecesNotFilled(Collection& collection, const std::type_index& puller) override
    {
        if (collection.empty()) {
            return;
        }
        const auto dependants = m_dependencies.dependentRoutes.find(puller);
        if (dependants == m_dependencies.dependentRoutes.end()) {
            onFailedToFillDataPieces(collection);
            return;
        }
        fill(collection, dependants->second);
    }

    virtual void onFailedToFillDataPieces(Collection& collection) = 0;
    // Whether the piece stands for a piece type the model does not know.
    virtual bool isDataPieceUnknown(const Piece& piece) const = 0;

private:
    const Dependencies m_dependencies;
    CacherQueue& m_cacherQueue;
};

}  // namespace tolvan::data_pieces
