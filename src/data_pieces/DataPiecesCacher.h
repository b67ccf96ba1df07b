#pragma once

#include "scheduling/QueueThread.h"

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <tuple>
#include <typeindex>
#include <utility>
#include <vector>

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
    // Caches the collections as cache() would one after the other and returns their results in the
    // same order. The caller hands in only collections that share no piece (identifier and key), so
    // that no collection's caching depends on another's. A cacher whose store can write them in one
    // transaction overrides this; the default caches each on its own.
    virtual std::vector<CacheResult> cacheInOrder(std::vector<Collection> collections)
    {
        std::vector<CacheResult> results;
        results.reserve(collections.size());
        for (Collection& collection : collections) {
            results.push_back(cache(std::move(collection)));
        }
        return results;
    }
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
        passOn(cache(std::move(collection)));
    }

    // The reports of cached pullers cached together (cacheInOrder), each passed on as
    // cacheRequiredDataPieces passes on its own, in the order given.
    void cacheReportsTogether(std::vector<Collection> collections)
    {
        for (CacheResult& result : cacheInOrder(std::move(collections))) {
            passOn(std::move(result));
        }
    }

private:
    void passOn(CacheResult result)
    {
        auto& [skipped, updated, upToDate] = result;
        onCachingSkipped(std::move(skipped));
        onCacheUpdated(std::move(updated));
        onCacheUpToDate(std::move(upToDate));
    }
};

// The one thread on which a scheduler's cacher works, in the order in which pullers reported.
// While reports wait in its queue it takes them all and has the cacher cache consecutive reports of
// cached pullers together (one transaction where the cacher's store allows it, instead of one per
// report): a large library's thousands of small reports would otherwise each wait for their own
// commit. Reports are joined only while no piece (identifier and key) of one is in another, so that
// every report is cached and passed on as it would be alone; a report that shares a piece with the
// pending ones waits for them to be cached first.
template <typename ElementType>
class DataPiecesCacherThread : public scheduling::QueueThread<ElementType> {
public:
    using Element = ElementType;
    using Collection = typename Element::Collection;
    using Cacher = DataPiecesCacher<Collection>;

    // At most this many reports and pieces are cached together: the store's write lock, which every
    // writer of the file in the process waits for, is held for about a thousand piece writes at most,
    // while the commits of a backlog of small reports still shrink to one in tens.
    static constexpr std::size_t maximumJoinedReports = 64;
    static constexpr std::size_t maximumJoinedPieces = 1024;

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

    void processQueue(const std::chrono::milliseconds& wait) override
    {
        auto first = this->m_queue.tryPop(wait);
        if (!first.hasValue() || this->m_stopSignal) {
            return;
        }
        Joined joined;
        add(joined, std::move(*first));
        while (!this->m_stopSignal) {
            auto next = this->m_queue.tryPop();
            if (!next.hasValue()) {
                break;
            }
            add(joined, std::move(*next));
        }
        flush(joined);
    }

private:
    // Reports of cached pullers waiting to be cached together, and the pieces they hold.
    struct Joined {
        std::vector<Collection> reports;
        std::set<std::pair<std::string, typename Collection::Key>> pieces;
        std::size_t pieceCount = 0;
    };

    static bool sharesPiece(const Joined& joined, const Collection& collection)
    {
        for (const auto& [identifier, group] : collection.groups()) {
            for (const auto& entry : group) {
                if (joined.pieces.count({identifier, entry.first}) != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    void add(Joined& joined, Element element)
    {
        if (sharesPiece(joined, element.collection)) {
            flush(joined);
        }
        if (!m_cacher.shouldCachePuller(element.puller)) {
            // Nothing of it is stored: it leaves at once, also ahead of pending reports with which it
            // shares no piece.
            m_cacher.cacheRequiredDataPieces(element.puller, element.collection);
            return;
        }
        if (joined.reports.size() >= maximumJoinedReports ||
            joined.pieceCount + element.collection.size() > maximumJoinedPieces) {
            flush(joined);
        }
        for (const auto& [identifier, group] : element.collection.groups()) {
            for (const auto& entry : group) {
                joined.pieces.emplace(identifier, entry.first);
            }
        }
        joined.pieceCount += element.collection.size();
        joined.reports.push_back(std::move(element.collection));
    }

    void flush(Joined& joined)
    {
        if (joined.reports.empty()) {
            return;
        }
        std::vector<Collection> reports = std::move(joined.reports);
        joined = Joined();
        m_cacher.cacheReportsTogether(std::move(reports));
    }

    Cacher& m_cacher;
};

}  // namespace tolvan::data_pieces
