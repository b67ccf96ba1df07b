#pragma once

#include "analytics/Analytics.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ConcurrentQueue.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/QueueThread.h"
#include "service_library/Logger.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::data_pieces {

namespace internals {

// Whole milliseconds since the start, truncated from microseconds.
inline long long millisecondsSince(const std::chrono::system_clock::time_point& start)
{
    const auto elapsed = std::chrono::system_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 1000;
}

}  // namespace internals

// The thread of one puller: takes the requests of its queue one at a time and hands each to the
// puller, which it creates on the worker thread when the thread starts and calls only there. The
// filler pushes requests from any thread; the owner starts, shuts down and joins it.
template <typename PullerType>
class DataPiecesPullerThread : public scheduling::QueueThread<typename PullerType::Request> {
public:
    using Puller = PullerType;
    using Request = typename Puller::Request;
    using RequestQueue = fundamentals::ConcurrentQueue<Request>;

    explicit DataPiecesPullerThread(std::string name) : scheduling::QueueThread<Request>(std::move(name)) {}
    ~DataPiecesPullerThread() override { this->stopAndJoin(); }

    RequestQueue& requestQueue() { return this->m_queue; }

protected:
    virtual std::unique_ptr<Puller> createPuller(const fundamentals::AbortSignal& abortSignal) = 0;

    void init() override
    {
        m_puller = createPuller(this->m_stopSignal);
        if (m_puller) {
            // The puller lives on this thread and goes before the queue does.
            m_puller->setWakeUpCall([this] { this->m_queue.wakeUpConsumers(); });
        }
    }

    // A puller that throws first hands back what is left of the request, so that no piece is lost;
    // the thread loop then logs and reports the error.
    void processOne(Request& request) override
    {
        const std::size_t piecesCount = request.collection.size();
        if (!m_puller) {
            service_library::Logger::Warning("Puller thread '{}' has no puller: a request of {} pieces is dropped.",
                                             this->name(), piecesCount);
            return;
        }
        Puller& puller = *m_puller;
        const auto start = std::chrono::system_clock::now();
        try {
            puller.pull(request);
        } catch (...) {
            if (!request.collection.empty()) {
                request.listener.onProcessingDone(request.collection, std::type_index(typeid(puller)));
            }
            throw;
        }
        analytics::registerSample<long long>("pullerPullTime", internals::millisecondsSince(start),
                                             {{"puller", this->name()}, {"piecesCount", std::to_string(piecesCount)}});
    }

    // An idle puller with nothing in hand waits for its next request without turning.
    bool waitsForWork() const override { return !m_puller || !m_puller->anythingToProcess(); }

    void processData() override
    {
        if (!m_puller) {
            return;
        }
        const auto start = std::chrono::system_clock::now();
        m_puller->processData();
        analytics::registerSample<long long>("pullerProcessDataTime", internals::millisecondsSince(start),
                                             {{"puller", this->name()}});
    }

private:
    std::unique_ptr<Puller> m_puller;
};

// A puller thread whose puller is made from the thread's abort signal alone.
template <typename PullerType>
class DataPiecesSimplePullerThread : public DataPiecesPullerThread<PullerType> {
public:
    using Factory = std::function<std::unique_ptr<PullerType>(const fundamentals::AbortSignal&)>;

    DataPiecesSimplePullerThread(std::string name, Factory factory)
        : DataPiecesPullerThread<PullerType>(std::move(name)), m_factory(std::move(factory))
    {
    }
    ~DataPiecesSimplePullerThread() override { this->stopAndJoin(); }

protected:
    std::unique_ptr<PullerType> createPuller(const fundamentals::AbortSignal& abortSignal) override
    {
        return m_factory(abortSignal);
    }

private:
    Factory m_factory;
};

// A puller thread with a main-database connection of its own for its puller. The connection holds
// no transaction until the puller begins one.
template <typename PullerType>
class DataPiecesDbAccessingPullerThread : public DataPiecesPullerThread<PullerType> {
public:
    using Factory = std::function<std::unique_ptr<PullerType>(sql_fundamentals::DatabaseSession&,
                                                              const fundamentals::AbortSignal&)>;

    DataPiecesDbAccessingPullerThread(std::string name, Factory factory)
        : DataPiecesPullerThread<PullerType>(std::move(name)), m_database(this->name() + " db connection"),
          m_factory(std::move(factory))
    {
        m_database.release();
    }
    // The puller works on the connection: the worker ends before the connection goes.
    ~DataPiecesDbAccessingPullerThread() override { this->stopAndJoin(); }

protected:
    std::unique_ptr<PullerType> createPuller(const fundamentals::AbortSignal& abortSignal) override
    {
        return m_factory(m_database.session(), abortSignal);
    }

private:
    product_storage::tolvan_db::TolvanDb m_database;
    Factory m_factory;
};

}  // namespace tolvan::data_pieces
