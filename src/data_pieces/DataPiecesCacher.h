#pragma once

#include "scheduling/QueueThread.h"

#include <chrono>
#include <cstddef>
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

    // The most pieces one call of the cacher takes when it joins queued elements.
    static constexpr std::size_t maximumJoinedPieces = 4000;

protected:
    void processOne(Element& element) override { m_cacher.cacheRequiredDataPieces(element.puller, element.collection); }

    // Takes what is queued and hands the cacher the elements that came one after the other from
    // the same puller for the same query source as one collection, as long as no two of them hold
    // the same piece. Pullers report a large request release by release, and every call of the
    // cacher commits to the database twice: a backlog of thousands of small reports is cached in a
    // few calls, not in thousands, and the order of the pieces stays the order of the reports.
    void processQueue(const std::chrono::milliseconds& wait) override
    {
        auto first = this->m_queue.tryPop(wait);
        if (!first.hasValue() || this->m_stopSignal) {
            return;
        }
        Element joined = std::move(*first);
        std::size_t joinedPieces = joined.collection.size();
        while (!this->m_stopSignal) {
            auto next = this->m_queue.tryPop();
            if (!next.hasValue()) {
                break;
            }
            const std::size_t nextPieces = next->collection.size();
            if (joinedPieces + nextPieces <= maximumJoinedPieces && canJoin(joined, *next)) {
                joined.collection.mergeIntoSelf(std::move(next->collection));
                joinedPieces += nextPieces;
                continue;
            }
            processOne(joined);
            joined = std::move(*next);
            joinedPieces = nextPieces;
        }
        if (!this->m_stopSignal) {
            processOne(joined);
        }
    }

private:
    // The same puller, every piece of the same query source as the first piece of the joined
    // collection, and no piece whose place is taken there.
    static bool canJoin(const Element& joined, const Element& next)
    {
        if (joined.puller != next.puller || joined.collection.empty()) {
            return false;
        }
        const auto source = joined.collection.firstPieceSource();
        const auto& held = joined.collection.groups();
        for (const auto& [identifier, group] : next.collection.groups()) {
            const auto heldGroup = held.find(identifier);
            for (const auto& [key, piece] : group) {
                if (piece->querySource() != source ||
                    (heldGroup != held.end() && heldGroup->second.find(key) != heldGroup->second.end())) {
                    return false;
                }
            }
        }
        return true;
    }

    Cacher& m_cacher;
};

}  // namespace tolvan::data_pieces
