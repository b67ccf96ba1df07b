#pragma once

#include "data_pieces/DataPiecesCacher.h"
#include "data_pieces/DataPiecesPullerThread.h"
#include "fundamentals/Optional.h"
#include "product_storage/TolvanDb.h"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::data_pieces {

namespace internals {

// The entry of the key; a missing one is a misconfigured scheduler, reported with one text on
// every standard library.
template <typename Map>
const typename Map::mapped_type& entryOf(const Map& map, const typename Map::key_type& key)
{
    const auto found = map.find(key);
    if (found == map.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

}  // namespace internals

// Owns the puller threads of one kind of piece, the cacher with its own main-database connection
// and the cacher's thread; starts them once and stops them all. The concrete scheduler builds its
// fillers on these threads' queues and sends every request through one of them. Used from the
// thread that built it.
template <typename PullerType, typename CacherType>
class DataPiecesRequestScheduler {
public:
    using Puller = PullerType;
    using Cacher = CacherType;
    using Request = typename Puller::Request;
    using Collection = typename Request::Collection;
    using PullerThread = DataPiecesPullerThread<Puller>;
    using PullerThreads = std::map<std::type_index, std::unique_ptr<PullerThread>>;
    using CacherElement = DataPiecesCacherThreadInputElement<Collection>;
    using CacherThread = DataPiecesCacherThread<CacherElement>;
    using SupportedPieces = std::map<std::type_index, std::set<std::string>>;

    // The cacher is built from the cacher's connection and the given arguments. No thread starts.
    template <typename... CacherArguments>
    DataPiecesRequestScheduler(std::string name, http::AuthenticatedRequestSender& sender, PullerThreads pullerThreads,
                               CacherArguments&&... cacherArguments)
        : m_name(std::move(name)), m_pullerThreads(std::move(pullerThreads)), m_sender(sender),
          m_cacherSession("Cacher DB Session in " + m_name + " scheduler"),
          m_cacher(m_cacherSession.session(), std::forward<CacherArguments>(cacherArguments)...),
          m_cacherThread(m_name + " cacher thread", m_cacher)
    {
    }
    DataPiecesRequestScheduler(const DataPiecesRequestScheduler&) = delete;
    DataPiecesRequestScheduler& operator=(const DataPiecesRequestScheduler&) = delete;
    // Stops what still runs; requests and cacher elements still queued go unanswered.
    virtual ~DataPiecesRequestScheduler() { shutdown(); }

    // Each thread bears the name of its object.
    void startThreads()
    {
        for (auto& entry : m_pullerThreads) {
            entry.second->start();
        }
        m_cacherThread.start();
    }

    // Signals every thread first, so that they all wind down together, then joins them. No thread
    // of this scheduler runs afterwards.
    void shutdown()
    {
        for (auto& entry : m_pullerThreads) {
            entry.second->shutdown();
        }
        if (!m_isCacherShutDown) {
            m_isCacherShutDown = true;
            m_cacherThread.shutdown();
        }
        for (auto& entry : m_pullerThreads) {
            entry.second->join();
        }
        m_cacherThread.join();
    }

    // Adds the puller's route (the types it supports, its thread's queue) to the first stage when it
    // depends on no puller, else to the dependants of the one it depends on. Throws
    // std::out_of_range when the puller is missing from the table or from the threads.
    template <typename Filler>
    void addPullerDependencyEntry(typename Filler::Dependencies& dependencies, const SupportedPieces& supportedPieces,
                                  const std::type_index& puller,
                                  const fundamentals::Optional<std::type_index>& dependsOn) const
    {
        typename Filler::Dependencies::Route route{
            internals::entryOf(supportedPieces, puller),
            {puller, &internals::entryOf(m_pullerThreads, puller)->requestQueue()}};
        if (!dependsOn.hasValue()) {
            dependencies.firstStageRoutes.push_back(std::move(route));
        } else {
            dependencies.dependentRoutes[*dependsOn].push_back(std::move(route));
        }
    }

    fundamentals::ConcurrentQueue<CacherElement>& cacherQueue() { return m_cacherThread.elementQueue(); }
    const std::string& name() const { return m_name; }
    http::AuthenticatedRequestSender& sender() { return m_sender; }
    Cacher& cacher() { return m_cacher; }

private:
    std::string m_name;
    PullerThreads m_pullerThreads;
    http::AuthenticatedRequestSender& m_sender;
    product_storage::tolvan_db::TolvanDb m_cacherSession;
    Cacher m_cacher;
    CacherThread m_cacherThread;
    bool m_isCacherShutDown = false;
};

}  // namespace tolvan::data_pieces
