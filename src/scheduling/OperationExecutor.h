#pragma once

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "scheduling/internals/ProducerThreads.h"

#include <Poco/UUID.h>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan::scheduling {

// Runs producers on threads of their own, at most `maxExecuting` at a time, and hands their results
// to consumers on whichever thread polls runConsumers() (normally the owner's periodic step). Each
// running producer has a thread to itself; the executor keeps those threads for its later
// operations instead of starting one per operation.
// Later operations wait in arrival order. By default an operation holds its place until a poll has
// run its consumer; an executor made with Slots::FreedWhenProducerReturns starts every operation
// at once and lets at most `maxExecuting` producers run, so that a thread whose producer returned
// takes the next waiting one without waiting for the poll (its consumer still runs in a poll). Every public operation
// may be called from any thread; consumers and error handlers run on the polling thread with the executor's recursive
// mutex held, so they may call back into the same executor. Producers must not call their executor: what a producer
// found that calls for more work goes back as its result, and its consumer starts that work. No wait for a producer
// holds the mutex. The stop (shutdown(), and the destructor) waits for the aborted producers; producers use their
// owner (they capture it), so one is never left running while its owner goes on to its end. In the process's own last
// stop (fundamentals::theProcessEnds()) a producer that has not returned within shutdownTimeOut of the stop ends the
// process at once instead, which destroys nothing it uses; in any other stop it is waited for, said every
// producerWaitWarningTimeOut.
class OperationExecutor {
    template <typename F>
    struct IsStdFunction : std::false_type {
    };
    template <typename F>
    struct IsStdFunction<std::function<F>> : std::true_type {
    };

public:
    using ErrorHandler = std::function<void(const std::exception&)>;

    // When an operation gives its place to the next one: once its consumer ran, or once its
    // producer returned.
    enum class Slots { HeldUntilConsumed, FreedWhenProducerReturns };

    // The id runProducer returns when it refuses an operation: the nil UUID.
    static const Poco::UUID NoOperationId;
    // The result of producers that have none; their consumer is usually noOp.
    static void* const NoProducerReturnValue;
    static constexpr std::chrono::milliseconds consumerExecutionProducerWaitTimeOut{5};
    // How long the stop waits for the producers it aborted, all of them together, before it says
    // which still run (and, in the process's last stop, ends the process).
    static constexpr std::chrono::milliseconds shutdownTimeOut{5000};
    // How often a wait for an aborted producer says that it still waits (and, once the process's
    // last stop has begun, ends the process instead).
    static constexpr std::chrono::milliseconds producerWaitWarningTimeOut{5000};

    // One operation of an executor: its id, name, abort signal and whether its result was seen.
    class BasicOperation {
    public:
        BasicOperation(Poco::UUID id, std::string name);
        virtual ~BasicOperation();
        BasicOperation(const BasicOperation&) = delete;
        BasicOperation& operator=(const BasicOperation&) = delete;

        virtual void start() = 0;
        // The threads start() runs the producer on; without them it starts a thread of its own.
        // Where the threads may keep a started producer waiting for one of them, a producer whose
        // operation was aborted meanwhile is not run at all.
        // `onReady` is called on the producer's thread once its outcome is there.
        void useThreads(std::shared_ptr<internals::ProducerThreads> threads, bool mayWait = false,
                        std::function<void()> onReady = nullptr)
        {
            m_threads = std::move(threads);
            m_skipWhenAbortedFirst = mayWait;
            m_onReady = std::move(onReady);
        }
        // Waits up to `waitTime` for the producer's result; once it is there, marks the operation
        // finished and hands the result to the consumer (or the failure to the error handler)
        // unless the operation was aborted.
        virtual void runConsumer(const std::chrono::milliseconds& waitTime) = 0;
        // Waits until the producer has returned (true; also when it never started) or `until`
        // has come (false).
        virtual bool waitForProducer(std::chrono::steady_clock::time_point until) = 0;
        // Its producer has not returned after `waited`: says so, and in the process's last stop
        // ends the process, since its owner would otherwise go under it.
        void producerOutlasted(std::chrono::milliseconds waited) const;

        void abort(const fundamentals::AbortReason& reason);
        bool isFinished() const { return m_finished.load(); }
        bool isAborted() const { return static_cast<bool>(*m_abortSignal); }
        const Poco::UUID& id() const { return m_id; }
        const std::string& name() const { return m_name; }

    protected:
        void markFinished() { m_finished = true; }

        // Shared with the producer's thread, which holds it for as long as it runs.
        const std::shared_ptr<fundamentals::AbortSignal> m_abortSignal;
        std::shared_ptr<internals::ProducerThreads> m_threads;
        bool m_skipWhenAbortedFirst = false;
        std::function<void()> m_onReady;

    private:
        const Poco::UUID m_id;
        const std::string m_name;
        std::atomic<bool> m_finished{false};
    };

    // An operation whose result travels as a pointer to a heap copy: the threads, futures and
    // hand-over are the same code for every result type, compiled once here instead of once per
    // type in every file that runs a producer.
    class ErasedOperation : public BasicOperation {
    public:
        using Result = std::shared_ptr<void>;
        using ErasedProducer = std::function<Result(const fundamentals::AbortSignal&)>;
        // Moves the result out of the pointer it is given.
        using ErasedConsumer = std::function<void(Result&)>;

        ErasedOperation(Poco::UUID id, std::string name, ErasedProducer producer, ErasedConsumer consumer,
                        ErrorHandler errorHandler);
        // A producer still running is waited for (see producerOutlasted).
        ~ErasedOperation() override;

        // The producer moves to its thread: what it captured (often the bytes it works on) is not
        // copied, and is gone once it has returned.
        void start() override;
        void runConsumer(const std::chrono::milliseconds& waitTime) override;
        bool waitForProducer(std::chrono::steady_clock::time_point until) override;

    private:
        std::future<Result> m_future;
        // Moved out by start().
        ErasedProducer m_producer;
        const ErasedConsumer m_consumer;
        const ErrorHandler m_errorHandler;
    };

    template <typename T>
    class Operation final : public ErasedOperation {
    public:
        using Producer = std::function<T(const fundamentals::AbortSignal&)>;
        using Consumer = std::function<void(T&&)>;

        Operation(Poco::UUID id, std::string name, Producer producer, Consumer consumer, ErrorHandler errorHandler)
            : ErasedOperation(
                  std::move(id), std::move(name),
                  [producer = std::move(producer)](const fundamentals::AbortSignal& signal) -> Result {
                      return std::make_shared<T>(producer(signal));
                  },
                  [consumer = std::move(consumer)](Result& result) {
                      consumer(std::move(*static_cast<T*>(result.get())));
                  },
                  std::move(errorHandler))
        {
        }
    };

    // How the executor's threads wait between producers (ProducerThreads::Idle).
    using Idle = internals::ProducerThreads::Idle;
    OperationExecutor(std::string name, std::uint8_t maxExecuting, Slots slots = Slots::HeldUntilConsumed,
                      Idle idle = Idle::Sleeps);
    ~OperationExecutor();
    OperationExecutor(const OperationExecutor&) = delete;
    OperationExecutor& operator=(const OperationExecutor&) = delete;

    // Starts the operation, or postpones it behind earlier ones; NoOperationId, without calling
    // any of the functions, once the executor is shutting down.
    template <typename T>
    Poco::UUID runProducer(std::string name, std::function<T(const fundamentals::AbortSignal&)> producer,
                           std::type_identity_t<std::function<void(T&&)>> consumer, ErrorHandler errorHandler)
    {
        if (m_shuttingDown) {
            logDropped(name);
            return NoOperationId;
        }
        Poco::UUID id = m_ids.next();
        return enqueue(std::make_unique<Operation<T>>(std::move(id), std::move(name), std::move(producer),
                                                      std::move(consumer), std::move(errorHandler)));
    }

    // The same with the result type taken from the producer.
    template <typename Producer, typename Consumer, typename Handler>
    requires(std::is_invocable_v<Producer&, const fundamentals::AbortSignal&> &&
             !IsStdFunction<std::decay_t<Producer>>::value) Poco::UUID
        runProducer(std::string name, Producer&& producer, Consumer&& consumer, Handler&& errorHandler)
    {
        using T = std::invoke_result_t<Producer&, const fundamentals::AbortSignal&>;
        return runProducer<T>(std::move(name),
                              std::function<T(const fundamentals::AbortSignal&)>(std::forward<Producer>(producer)),
                              std::function<void(T &&)>(std::forward<Consumer>(consumer)),
                              ErrorHandler(std::forward<Handler>(errorHandler)));
    }

    // The poll step: runs the consumers of finished producers, removes them and starts postponed
    // operations. Returns at once when another thread is inside the executor. Without a wait time
    // each executing operation is waited for up to consumerExecutionProducerWaitTimeOut.
    void runConsumers(const fundamentals::Optional<std::chrono::milliseconds>& waitTime = {});
    // Aborts and removes the operation; an executing one is waited for, outside the executor's
    // mutex. False when there is none.
    bool abort(const Poco::UUID& id, const fundamentals::AbortReason& reason);
    // Refuses new operations from now on, drops the pending ones, aborts the executing ones and
    // waits for their producers, outside the mutex; one that has not returned within
    // shutdownTimeOut of the call is named, and in the process's last stop ends the process (its
    // work is lost to this run: whatever must survive the stop is stored in transactions before,
    // or found again by the next start). A second call finds nothing to wait for.
    void shutdown();

    // Called on a producer's thread once its result is there for runConsumers(): the owner's step
    // can wait for this instead of polling. It must not call the executor.
    void setOnProducerFinished(std::function<void()> onFinished);

    bool empty() const;
    std::size_t pendingCount() const;
    std::size_t executingCount() const;
    std::size_t size() const;
    bool hasOperation(const Poco::UUID& id) const;
    bool isPending(const Poco::UUID& id) const;
    bool isExecuting(const Poco::UUID& id) const;

    const std::string& name() const { return m_name; }
    // "Executor '{}':\nExecuting Operations:\n\t{}\nPending Operations:\n\t{}".
    std::string text() const;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    using Executing = std::map<Poco::UUID, std::unique_ptr<BasicOperation>>;
    using Pending = std::deque<std::unique_ptr<BasicOperation>>;

    // Random (version 4) UUIDs made from a seed drawn once per executor: a new id costs a few
    // multiplications instead of reading the system's random source, which the install path did
    // for every chunk. Distinct within the executor; across executors and processes as unlikely to
    // meet as any random ids.
    class OperationIds {
    public:
        OperationIds();
        Poco::UUID next();

    private:
        const std::uint64_t m_seedHigh;
        const std::uint64_t m_seedLow;
        std::atomic<std::uint64_t> m_count{0};
    };

    void logDropped(const std::string& operationName) const;
    Poco::UUID enqueue(std::unique_ptr<BasicOperation> operation);
    // Keeps a removed operation until the running poll has finished its walk, since a consumer of
    // that poll may be the one that removed it (or may belong to it); otherwise hands it back, for
    // the caller to destroy once it has let go of the mutex.
    std::unique_ptr<BasicOperation> retire(std::unique_ptr<BasicOperation> operation, const Lock& lock);
    // `count` operations are taken out (under the mutex) and will be destroyed outside it; then
    // they are gone.
    void beginRemovals(std::size_t count, const Lock& lock);
    void endRemovals(std::size_t count);

    Executing::iterator findExecuting(const Poco::UUID& id, const Lock& lock);
    Executing::const_iterator findExecuting(const Poco::UUID& id, const Lock& lock) const;
    Pending::iterator findPending(const Poco::UUID& id, const Lock& lock);
    Pending::const_iterator findPending(const Poco::UUID& id, const Lock& lock) const;

    // The ids of operations whose producer has returned, told by their threads: where places are
    // freed on return many operations wait for their consumer, and a poll without a wait looks
    // only at these instead of at every one of them.
    struct ReadyIds {
        std::mutex mutex;
        std::vector<Poco::UUID> ids;
    };

    const std::uint8_t m_maxExecuting;
    const Slots m_slots;
    const std::shared_ptr<ReadyIds> m_ready = std::make_shared<ReadyIds>();
    const std::string m_name;
    OperationIds m_ids;
    // Declared before the operations, so that it outlives every one of them.
    const std::shared_ptr<internals::ProducerThreads> m_threads;
    Executing m_executing;
    Pending m_pending;
    mutable std::recursive_mutex m_mutex;
    std::atomic<bool> m_shuttingDown{false};
    // Polls in progress on the thread that holds the mutex, and what was removed during them.
    int m_walkDepth = 0;
    std::vector<std::unique_ptr<BasicOperation>> m_retired;
    // Operations taken out (by abort, a poll's consumers or the stop) whose producers are waited
    // for outside the mutex, counted from their taking out under it: every stop, and the end, waits
    // until none is left, so that none returns while a producer of this executor still runs.
    // A mutex of its own, never held while the recursive one is taken.
    std::mutex m_removalMutex;
    std::condition_variable m_removalsEnded;
    std::size_t m_removing = 0;
};

// The consumer of operations whose result is NoProducerReturnValue.
void noOp(void* const& value);

// "{name} ({id}) -- Is[ Not] Finished -- Is[ Not] Aborted".
std::string toText(const OperationExecutor::BasicOperation& operation);

std::ostream& operator<<(std::ostream& stream, const Poco::UUID& id);
std::ostream& operator<<(std::ostream& stream, const OperationExecutor& executor);
std::ostream& operator<<(std::ostream& stream, const OperationExecutor::BasicOperation& operation);

}  // namespace tolvan::scheduling

template <>
struct fmt::formatter<tolvan::scheduling::OperationExecutor> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::scheduling::OperationExecutor& executor,
                                         fmt::format_context& context) const;
};

template <>
struct fmt::formatter<tolvan::scheduling::OperationExecutor::BasicOperation> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::scheduling::OperationExecutor::BasicOperation& operation,
                                         fmt::format_context& context) const;
};
