#include "scheduling/OperationExecutor.h"

#include "fundamentals/Join.h"
#include "fundamentals/ProcessEnd.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"

#include <Poco/UUIDGenerator.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace tolvan::scheduling {

namespace {

using service_library::Logger;

constexpr std::string_view operationExecutorChannel = "OperationExecutor";

}  // namespace

const Poco::UUID OperationExecutor::NoOperationId{};
void* const OperationExecutor::NoProducerReturnValue = nullptr;

void noOp(void* const& /*value*/) {}

OperationExecutor::BasicOperation::BasicOperation(Poco::UUID id, std::string name)
    : m_abortSignal(std::make_shared<fundamentals::AbortSignal>()), m_id(std::move(id)), m_name(std::move(name))
{
}

OperationExecutor::BasicOperation::~BasicOperation() = default;

void OperationExecutor::BasicOperation::abort(const fundamentals::AbortReason& reason)
{
    Logger::ChannelInfo(operationExecutorChannel, "Aborting operation '{}' due to '{}'.", m_id.toString(), reason);
    m_abortSignal->signal(reason);
}

void OperationExecutor::BasicOperation::producerOutlasted(std::chrono::milliseconds waited) const
{
    if (fundamentals::theProcessEnds()) {
        Logger::Error("Operation '{}' ({}) has not returned {}ms after its abort in the client's stop: the client "
                      "ends at once, so that nothing its producer uses is destroyed under it.",
                      m_name, m_id.toString(), waited.count());
        service_library::logStopEnds("at once");
        fundamentals::endTheProcessAtOnce("Tolvan stops at once: an operation did not end within the stop's bound.");
    }
    Logger::Warning("Operation '{}' ({}) is being destroyed, but its producer has not returned after {}ms. Still "
                    "waiting for it.",
                    m_name, m_id.toString(), waited.count());
}

OperationExecutor::ErasedOperation::ErasedOperation(Poco::UUID id, std::string name, ErasedProducer producer,
                                                    ErasedConsumer consumer, ErrorHandler errorHandler)
    : BasicOperation(std::move(id), std::move(name)), m_producer(std::move(producer)), m_consumer(std::move(consumer)),
      m_errorHandler(std::move(errorHandler))
{
}

OperationExecutor::ErasedOperation::~ErasedOperation()
{
    if (!m_future.valid()) {
        return;
    }
    std::chrono::milliseconds waited{0};
    while (m_future.wait_for(producerWaitWarningTimeOut) != std::future_status::ready) {
        waited += producerWaitWarningTimeOut;
        producerOutlasted(waited);
    }
}

bool OperationExecutor::ErasedOperation::waitForProducer(std::chrono::steady_clock::time_point until)
{
    return !m_future.valid() || m_future.wait_until(until) == std::future_status::ready;
}

void OperationExecutor::ErasedOperation::start()
{
    // The producer's thread shares its state with the operation instead of borrowing it.
    if (!m_threads) {
        m_threads = std::make_shared<internals::ProducerThreads>();
    }
    auto promise = std::make_shared<std::promise<Result>>();
    m_future = promise->get_future();
    m_threads->run([producer = std::move(m_producer), signal = m_abortSignal, promise, skip = m_skipWhenAbortedFirst,
                    onReady = m_onReady]() mutable {
        Result result;
        std::exception_ptr failure;
        try {
            if (skip && *signal) {
                throw std::runtime_error("The operation was aborted before its producer started.");
            }
            result = producer(*signal);
        } catch (...) {
            failure = std::current_exception();
        }
        // Nothing of the producer is left once its outcome is there.
        producer = nullptr;
        signal.reset();
        return std::function<void()>(
            [promise, result = std::move(result), failure, onReady = std::move(onReady)]() mutable {
                if (failure) {
                    promise->set_exception(failure);
                } else {
                    promise->set_value(std::move(result));
                }
                if (onReady) {
                    onReady();
                }
            });
    });
}

void OperationExecutor::ErasedOperation::runConsumer(const std::chrono::milliseconds& waitTime)
{
    if (!m_future.valid() || isFinished()) {
        return;
    }
    // A zero wait only looks: it must not cost the poll a sleep per operation.
    if (m_future.wait_for(std::max(waitTime, std::chrono::milliseconds::zero())) != std::future_status::ready) {
        return;
    }
    markFinished();
    if (isAborted()) {
        return;
    }
    Result result;
    try {
        result = m_future.get();
    } catch (const std::exception& error) {
        m_errorHandler(error);
        return;
    }
    try {
        m_consumer(result);
    } catch (const std::exception& error) {
        m_errorHandler(error);
    }
}

OperationExecutor::OperationExecutor(std::string name, std::uint8_t maxExecuting, Slots slots, Idle idle)
    : m_maxExecuting(maxExecuting), m_slots(slots), m_name(std::move(name)),
      m_threads(std::make_shared<internals::ProducerThreads>(
          slots == Slots::FreedWhenProducerReturns ? std::size_t{maxExecuting} : std::size_t{0}, idle))
{
}

OperationExecutor::~OperationExecutor()
{
    // Also after a stop: another thread's stop or abort may still wait for a producer.
    shutdown();
}

namespace {

// The finaliser of SplitMix64: a bijection of 64-bit values that spreads every input bit over
// the whole output.
std::uint64_t operationIdMix(std::uint64_t value)
{
    value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31U);
}

std::uint64_t operationIdSeed(const Poco::UUID& random, std::size_t from)
{
    std::array<char, 16> bytes{};
    random.copyTo(bytes.data());
    std::uint64_t seed = 0;
    for (std::size_t index = from; index < from + 8; ++index) {
        seed = (seed << 8U) | static_cast<unsigned char>(bytes[index]);
    }
    return seed;
}

}  // namespace

OperationExecutor::OperationIds::OperationIds()
    : m_seedHigh(operationIdSeed(Poco::UUIDGenerator::defaultGenerator().createRandom(), 0)),
      m_seedLow(operationIdSeed(Poco::UUIDGenerator::defaultGenerator().createRandom(), 8))
{
}

Poco::UUID OperationExecutor::OperationIds::next()
{
    constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ULL;
    const std::uint64_t count = ++m_count;
    // The high half is a bijection of the count, so that two ids of one executor differ.
    const std::uint64_t high = operationIdMix(m_seedHigh + count * golden);
    const std::uint64_t low = operationIdMix(m_seedLow ^ operationIdMix(count));
    std::array<char, 16> bytes{};
    for (std::size_t index = 0; index < 8; ++index) {
        bytes[index] = static_cast<char>(high >> (56U - 8U * index));
        bytes[8 + index] = static_cast<char>(low >> (56U - 8U * index));
    }
    // Version 4 (random) and the variant of RFC 4122, as a generated random UUID has them.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0FU) | 0x40U);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3FU) | 0x80U);
    Poco::UUID id;
    id.copyFrom(bytes.data());
    return id;
}

void OperationExecutor::logDropped(const std::string& operationName) const
{
    Logger::ChannelInfo(operationExecutorChannel, "The executor '{}' dropped '{}' because it's shutting down.", m_name,
                        operationName);
}

Poco::UUID OperationExecutor::enqueue(std::unique_ptr<BasicOperation> operation)
{
    const Lock lock(m_mutex);
    // The stop may have begun since runProducer looked: what it has taken out is all it waits for.
    if (m_shuttingDown) {
        logDropped(operation->name());
        return NoOperationId;
    }
    const bool freedOnReturn = m_slots == Slots::FreedWhenProducerReturns;
    Poco::UUID id = operation->id();
    std::function<void()> onReady;
    if (freedOnReturn) {
        onReady = [ready = m_ready, id] {
            const std::lock_guard readyLock(ready->mutex);
            ready->ids.push_back(id);
        };
    }
    operation->useThreads(m_threads, freedOnReturn, std::move(onReady));
    // Where places are freed on return, the threads bound the producers that run, and a started
    // producer waits for one of them.
    if (!freedOnReturn && (!m_pending.empty() || m_executing.size() >= m_maxExecuting)) {
        Logger::ChannelDebug(operationExecutorChannel,
                             "The executor '{}' is postponing operation '{}' ({}). Currently {} pending.", m_name,
                             operation->name(), id.toString(), m_pending.size());
        m_pending.push_back(std::move(operation));
    } else {
        Logger::ChannelDebug(operationExecutorChannel, "The executor '{}' is immediately starting operation '{}' ({}).",
                             m_name, operation->name(), id.toString());
        auto& started = *m_executing.emplace(id, std::move(operation)).first->second;
        started.start();
    }
    return id;
}

std::unique_ptr<OperationExecutor::BasicOperation> OperationExecutor::retire(std::unique_ptr<BasicOperation> operation,
                                                                             const Lock& /*lock*/)
{
    if (m_walkDepth > 0) {
        m_retired.push_back(std::move(operation));
    }
    return operation;
}

void OperationExecutor::beginRemovals(std::size_t count, const Lock& /*lock*/)
{
    const std::lock_guard removals(m_removalMutex);
    m_removing += count;
}

void OperationExecutor::endRemovals(std::size_t count)
{
    // Told under the mutex: a stop that sees none left may end the executor at once.
    const std::lock_guard removals(m_removalMutex);
    m_removing -= count;
    m_removalsEnded.notify_all();
}

void OperationExecutor::runConsumers(const fundamentals::Optional<std::chrono::milliseconds>& waitTime)
{
    // Declared before the locks, so that what the walk removed is destroyed (and its producer
    // waited for) once they are let go, and counted as gone after that.
    struct EndedRemovals {
        OperationExecutor& executor;
        std::size_t count = 0;
        ~EndedRemovals()
        {
            if (count > 0) {
                executor.endRemovals(count);
            }
        }
    } endedRemovals{*this};
    std::vector<std::unique_ptr<BasicOperation>> retired;
    std::unique_lock<std::recursive_mutex> tryLock(m_mutex, std::try_to_lock);
    // Skipped while another thread is inside the executor, and when a consumer polls again.
    if (!tryLock.owns_lock() || m_walkDepth > 0) {
        return;
    }
    const Lock lock(m_mutex);
    const std::chrono::milliseconds wait = waitTime ? *waitTime : consumerExecutionProducerWaitTimeOut;

    // Consumers may abort or add operations: walk a snapshot of the ids and look each one up again.
    std::vector<Poco::UUID> ids;
    const bool onlyReady = m_slots == Slots::FreedWhenProducerReturns && wait.count() <= 0;
    if (onlyReady) {
        {
            const std::lock_guard readyLock(m_ready->mutex);
            ids.swap(m_ready->ids);
        }
        std::sort(ids.begin(), ids.end());
    } else {
        // This walk sees every operation, the ready ones too.
        if (m_slots == Slots::FreedWhenProducerReturns) {
            const std::lock_guard readyLock(m_ready->mutex);
            m_ready->ids.clear();
        }
        ids.reserve(m_executing.size());
        for (const auto& entry : m_executing) {
            ids.push_back(entry.first);
        }
    }
    ++m_walkDepth;
    std::size_t visited = 0;
    try {
        for (; visited < ids.size(); ++visited) {
            const auto found = findExecuting(ids[visited], lock);
            if (found != m_executing.end()) {
                found->second->runConsumer(wait);
            }
        }
    } catch (...) {
        --m_walkDepth;
        retired.swap(m_retired);
        beginRemovals(retired.size(), lock);
        endedRemovals.count = retired.size();
        if (onlyReady) {
            // The one that threw (finished, removed by the next poll) and those not reached yet.
            const std::lock_guard readyLock(m_ready->mutex);
            m_ready->ids.insert(m_ready->ids.end(), ids.begin() + static_cast<std::ptrdiff_t>(visited), ids.end());
        }
        throw;
    }
    --m_walkDepth;
    retired.swap(m_retired);
    beginRemovals(retired.size(), lock);
    endedRemovals.count = retired.size();

    if (onlyReady) {
        for (const auto& id : ids) {
            const auto found = findExecuting(id, lock);
            if (found != m_executing.end() && found->second->isFinished()) {
                m_executing.erase(found);
            }
        }
    } else {
        std::erase_if(m_executing, [](const auto& entry) { return entry.second->isFinished(); });
    }

    while (m_executing.size() < m_maxExecuting && !m_pending.empty()) {
        std::unique_ptr<BasicOperation> operation = std::move(m_pending.front());
        m_pending.pop_front();
        Logger::ChannelDebug(operationExecutorChannel,
                             "The executor '{}' is starting postponed operation '{}' ({}). There remain {} pending "
                             "operations.",
                             m_name, operation->name(), operation->id().toString(), m_pending.size());
        operation->start();
        const Poco::UUID id = operation->id();
        m_executing.emplace(id, std::move(operation));
    }
}

bool OperationExecutor::abort(const Poco::UUID& id, const fundamentals::AbortReason& reason)
{
    // Destroyed after the lock is let go: its producer is waited for there, and may be calling
    // into this executor meanwhile.
    std::unique_ptr<BasicOperation> removed;
    {
        const Lock lock(m_mutex);
        std::unique_ptr<BasicOperation> operation;
        if (const auto pending = findPending(id, lock); pending != m_pending.end()) {
            Logger::ChannelDebug(operationExecutorChannel, "Aborting pending operation '{}'.", id.toString());
            operation = std::move(*pending);
            m_pending.erase(pending);
        } else if (const auto executing = findExecuting(id, lock); executing != m_executing.end()) {
            Logger::ChannelDebug(operationExecutorChannel, "Aborting executing operation '{}'.", id.toString());
            operation = std::move(executing->second);
            m_executing.erase(executing);
        } else {
            return false;
        }
        operation->abort(reason);
        removed = retire(std::move(operation), lock);
        if (removed) {
            beginRemovals(1, lock);
        }
    }
    if (removed) {
        removed.reset();
        endRemovals(1);
    }
    return true;
}

void OperationExecutor::shutdown()
{
    Executing executing;
    Pending pending;
    {
        const Lock lock(m_mutex);
        m_shuttingDown = true;
        // Every running producer is told first, so that those which wait for a thread find it free
        // and go without running.
        for (auto& entry : m_executing) {
            if (!entry.second->isAborted()) {
                entry.second->abort(fundamentals::AbortReason::ClientShutdown);
            }
        }
        executing.swap(m_executing);
        pending.swap(m_pending);
        beginRemovals(executing.size(), lock);
    }
    // Never started: nothing to wait for.
    pending.clear();
    // The waits hold no lock: a producer that calls into the executor meanwhile is refused at once
    // instead of waiting for this wait.
    const auto began = std::chrono::steady_clock::now();
    const auto until = began + shutdownTimeOut;
    for (auto& entry : executing) {
        if (!entry.second->waitForProducer(until)) {
            Logger::Warning("The executor '{}' stops, but the producer of operation '{}' ({}) has not returned "
                            "within {}ms of the stop.",
                            m_name, entry.second->name(), entry.first.toString(), shutdownTimeOut.count());
            entry.second->producerOutlasted(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began));
        }
    }
    {
        // Destroyed after the lock is let go: a producer still running is waited for there.
        std::vector<std::unique_ptr<BasicOperation>> removed;
        const Lock lock(m_mutex);
        for (auto& entry : executing) {
            if (auto operation = retire(std::move(entry.second), lock)) {
                removed.push_back(std::move(operation));
            }
        }
    }
    // Those a poll keeps until its walk has finished are counted by that poll.
    endRemovals(executing.size());
    // What another thread took out (an abort, a poll, an earlier stop) is waited for as well: the
    // thread that destroys it says what it waits for, and in the process's last stop ends it.
    std::unique_lock removals(m_removalMutex);
    m_removalsEnded.wait(removals, [this] { return m_removing == 0; });
}

void OperationExecutor::setOnProducerFinished(std::function<void()> onFinished)
{
    m_threads->setOnPublished(std::move(onFinished));
}

bool OperationExecutor::empty() const
{
    const Lock lock(m_mutex);
    return m_executing.empty() && m_pending.empty();
}

std::size_t OperationExecutor::pendingCount() const
{
    const Lock lock(m_mutex);
    return m_pending.size();
}

std::size_t OperationExecutor::executingCount() const
{
    const Lock lock(m_mutex);
    return m_executing.size();
}

std::size_t OperationExecutor::size() const
{
    const Lock lock(m_mutex);
    return m_pending.size() + m_executing.size();
}

bool OperationExecutor::hasOperation(const Poco::UUID& id) const
{
    const Lock lock(m_mutex);
    return findExecuting(id, lock) != m_executing.end() || findPending(id, lock) != m_pending.end();
}

bool OperationExecutor::isPending(const Poco::UUID& id) const
{
    const Lock lock(m_mutex);
    return findPending(id, lock) != m_pending.end();
}

bool OperationExecutor::isExecuting(const Poco::UUID& id) const
{
    const Lock lock(m_mutex);
    return findExecuting(id, lock) != m_executing.end();
}

OperationExecutor::Executing::iterator OperationExecutor::findExecuting(const Poco::UUID& id, const Lock& /*lock*/)
{
    return m_executing.find(id);
}

OperationExecutor::Executing::const_iterator OperationExecutor::findExecuting(const Poco::UUID& id,
                                                                              const Lock& /*lock*/) const
{
    return m_executing.find(id);
}

OperationExecutor::Pending::iterator OperationExecutor::findPending(const Poco::UUID& id, const Lock& /*lock*/)
{
    return std::find_if(m_pending.begin(), m_pending.end(),
                        [&id](const auto& operation) { return operation->id() == id; });
}

OperationExecutor::Pending::const_iterator OperationExecutor::findPending(const Poco::UUID& id,
                                                                          const Lock& /*lock*/) const
{
    return std::find_if(m_pending.begin(), m_pending.end(),
                        [&id](const auto& operation) { return operation->id() == id; });
}

std::string OperationExecutor::text() const
{
    const Lock lock(m_mutex);
    std::vector<std::string> executing;
    for (const auto& entry : m_executing) {
        executing.push_back(toText(*entry.second));
    }
    std::vector<std::string> pending;
    for (const auto& operation : m_pending) {
        pending.push_back(toText(*operation));
    }
    return fmt::format("Executor '{}':\nExecuting Operations:\n\t{}\nPending Operations:\n\t{}", m_name,
                       fundamentals::string_algorithms::join(executing, "\n\t"),
                       fundamentals::string_algorithms::join(pending, "\n\t"));
}

std::string toText(const OperationExecutor::BasicOperation& operation)
{
    return fmt::format("{} ({}) -- Is{} Finished -- Is{} Aborted", operation.name(), operation.id().toString(),
                       operation.isFinished() ? "" : " Not", operation.isAborted() ? "" : " Not");
}

std::ostream& operator<<(std::ostream& stream, const Poco::UUID& id)
{
    return stream << id.toString();
}

std::ostream& operator<<(std::ostream& stream, const OperationExecutor& executor)
{
    return stream << executor.text();
}

std::ostream& operator<<(std::ostream& stream, const OperationExecutor::BasicOperation& operation)
{
    return stream << toText(operation);
}

}  // namespace tolvan::scheduling

fmt::format_context::iterator
fmt::formatter<tolvan::scheduling::OperationExecutor>::format(const tolvan::scheduling::OperationExecutor& executor,
                                                              fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(executor.text(), context);
}

fmt::format_context::iterator fmt::formatter<tolvan::scheduling::OperationExecutor::BasicOperation>::format(
    const tolvan::scheduling::OperationExecutor::BasicOperation& operation, fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(tolvan::scheduling::toText(operation), context);
}
