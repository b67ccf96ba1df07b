#pragma once

#include "scheduling/QueueThread.h"

#include <string>
#include <tuple>
#include <typeindex>
#include <utility>

namespace tolvan::data_pieces {

// Filled pieces on their way to the cacher, with the puller that filled them.
template <typename CollectionType>
struct DataPiecesCacherThreadInputElement {
    using Collection = CollectionType;

    DataPiecesCacherThreadInputElement(const std::type_index& reportingPuller, Collection pieces)
        : puller(reportingPuller), collection(std::move(pieces))
    {
    }

    std::type_index puller;
    Collection collection;
};

// Stores what the pullers filled and passes every piece on, grouped by what caching made of it.
// Called on the cacher thread only, except shutdown(), which the thread that stops the scheduler
// calls.
template <typename CollectionType>
class DataPiecesCacher {
public:
    using Collection = CollectionType;
    // The pieces whose caching was skipped, those that updated the cache and those that were up
    // to date in it, in this order.
    using CacheResult = std::tuple<Collection, Collection, Collection>;

    DataPiecesCacher() = default;
    DataPiecesCacher(const DataPiecesCacher&) = delete;
    DataPiecesCacher& operator=(const DataPiecesCacher&) = delete;
    virtual ~DataPiecesCacher() = default;

    virtual void shutdown() = 0;
    virtual CacheResult cache(Collection collection) = 0;
    virtual void onCachingSkipped(Collection collection) = 0;
    virtual void onCacheUpdated(Collection collection) = 0;
    virtual void onCacheUpToDate(Collection collection) = 0;
    virtual bool shouldCachePuller(const std::type_index& puller) = 0;

    // Every group is passed on, also when it is empty.
    void cacheRequiredDataPieces(const std::type_index& puller, Collection& collection)
    {
        if (!shouldCachePuller(puller)) {
            onCachingSkipped(std::move(collection));
            return;
        }
        auto [skipped, updated, upToDate] = cache(std::move(collection));
        onCachingSkipped(std::move(skipped));
        onCacheUpdated(std::move(updated));
        onCacheUpToDate(std::move(upToDate));
    }
};

// The one thread on which a scheduler's cacher works, in the order in which pullers reported.
template <typename ElementType>
class DataPiecesCacherThread : public scheduling::QueueThread<ElementType> {
public:
    using Element = ElementType;
    using Cacher = DataPiecesCacher<typename Element::Collection>;

    DataPiecesCacherThread(std::string name, Cacher& cacher)
        : scheduling::QueueThread<Element>(std::move(name)), m_cacher(cacher)
    {
    }
    ~DataPiecesCacherThread() override { this->stopAndJoin(); }

    fundamentals::ConcurrentQueue<Element>& elementQueue() { return this->m_queue; }

    // Stops the thread after its current element and stops the cacher.
    void shutdown() override
    {
        scheduling::QueueThread<Element>::shutdown();
        m_cacher.shutdown();
    }

protected:
    void processOne(Element& element) override { m_cacher.cacheRequiredDataPieces(element.puller, element.collection); }
    // The cacher works only on what the pullers hand it: an idle cacher thread sleeps until then.
    bool waitsForWork() const override { return true; }

private:
    Cacher& m_cacher;
};

}  // namespace tolvan::data_pieces
