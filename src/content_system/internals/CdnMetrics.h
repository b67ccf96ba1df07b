/*
 * Declares a thread-shared record of a download run and the enums that classify it. CdnMetrics
 * owns the mutex and a map from CDN name to CdnMetric, which has no lock of its own. Writers
 * register a CDN first and then reach its record through LockedCdnMetric, which carries the lock
 * with it; readers get copies. The EnumTraits specialisations supply the texts with which the
 * enums are written out.
 */
#pragma once

#include "client_base/ExtrasId.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Stopwatch.h"
#include "http/HttpStatusCode.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::content_system::internals {

// Why a request to a CDN failed.
enum class CdnFailure : std::uint32_t {
    FailedToConnect = 0,
    Timeout = 1,
    ErrorResponse = 2,
    InvalidResponse = 3,
    CrcMismatch = 4,
    FailedToUncompress = 5,
    Aborted = 6,
};

// A run begins as Unknown, and setResult() replaces that once with one of the other three.
enum class DownloadResult : std::uint32_t { Unknown = 0, Aborted = 1, Failed = 2, Succeeded = 3 };

// Selects what a CdnMetrics must contain: Goodies needs a goody ID and no builds, Install needs a
// target build, Update needs a source and a target build. Install and Update also refuse a goody
// ID and an empty product ID.
enum class DownloadType : std::uint32_t { Goodies = 0, Install = 1, Update = 2 };

}  // namespace tolvan::content_system::internals

namespace tolvan::fundamentals::enum_traits {
// A specialisation must stand in the namespace of its primary template, so the file leaves its own
// namespace for these three and opens it again afterwards.
template <>
struct EnumTraits<tolvan::content_system::internals::CdnFailure>
    : ValueNameTable<tolvan::content_system::internals::CdnFailure> {
    using E = tolvan::content_system::internals::CdnFailure;
    static constexpr std::string_view typeName = "CdnFailure";
    // The rows are tied to the enum by hand, so a new enumerator needs a row here as well.
    static constexpr ValueName<E> valueNames[] = {
        {E::FailedToConnect, "failed_to_connect"},
        {E::Timeout, "timeout"},
        {E::ErrorResponse, "error_response"},
        {E::InvalidResponse, "invalid_response"},
        {E::CrcMismatch, "crc_mismatch"},
        {E::FailedToUncompress, "failed_to_uncompress"},
        {E::Aborted, "Aborted"},
    };
};
template <>
struct EnumTraits<tolvan::content_system::internals::DownloadResult>
    : ValueNameTable<tolvan::content_system::internals::DownloadResult> {
    using E = tolvan::content_system::internals::DownloadResult;
    static constexpr std::string_view typeName = "DownloadResult";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "unknown"}, {E::Aborted, "aborted"}, {E::Failed, "failed"}, {E::Succeeded, "succeeded"}};
};
template <>
struct EnumTraits<tolvan::content_system::internals::DownloadType>
    : ValueNameTable<tolvan::content_system::internals::DownloadType> {
    using E = tolvan::content_system::internals::DownloadType;
    static constexpr std::string_view typeName = "DownloadType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Goodies, "goodies"}, {E::Install, "install"}, {E::Update, "update"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system::internals {

std::ostream& operator<<(std::ostream& stream, const CdnFailure& value);
std::ostream& operator<<(std::ostream& stream, const DownloadResult& value);
std::ostream& operator<<(std::ostream& stream, const DownloadType& value);

// What one CDN delivered during a download run and how it failed. Not locked: changed only through
// CdnMetrics::LockedCdnMetric and read as a copy.
class CdnMetric {
public:
    using Clock = fundamentals::Stopwatch::Clock;
    using Failure = std::pair<CdnFailure, fundamentals::Optional<http::HttpStatusCode>>;

    // The clock is handed to both stopwatches. In practice it is the clock of the owning
    // CdnMetrics, which passes its own when a CDN is added.
    CdnMetric(const Clock& clock, std::uint32_t priority, std::uint32_t maximumFailureCount,
              std::vector<std::uint8_t> supportedGenerations);
    // Declaring this suppresses the implicit move constructor, so even std::move on a record makes
    // a copy.
    CdnMetric(const CdnMetric& other) = default;

    std::uint32_t priority() const { return m_priority; }
    std::uint32_t maximumFailureCount() const { return m_maximumFailureCount; }
    // Getters that return a reference are valid only as long as the record. When it was reached
    // through a LockedCdnMetric, copy the value before the handle goes away, because other threads
    // may change the record afterwards.
    const std::vector<std::uint8_t>& supportedGenerations() const { return m_supportedGenerations; }
    std::uint32_t fetchedSubChunks() const { return m_fetchedSubChunks; }
    std::uint64_t fetchedBytes() const { return m_fetchedBytes; }
    const fundamentals::Stopwatch& downloadTime() const { return m_downloadTime; }
    const std::vector<Failure>& failures() const { return m_failures; }
    std::uint64_t failedBytes() const { return m_failedBytes; }
    const fundamentals::Stopwatch& pausedTime() const { return m_pausedTime; }

    void addDownloaded(std::uint64_t bytes);
    void addFailure(CdnFailure kind, std::uint64_t bytes, fundamentals::Optional<http::HttpStatusCode> status);
    void start() { m_downloadTime.start(); }
    void stop() { m_downloadTime.stop(); }
    // Leaves m_downloadTime running, so the download time of a CDN includes its pauses.
    void pause() { m_pausedTime.start(); }
    void unpause() { m_pausedTime.stop(); }
    // Derived from the stopwatch itself, so there is no separate flag that could disagree with it.
    bool isPaused() const { return m_pausedTime.isTracking(); }

private:
    std::uint32_t m_priority;
    // Stored for comparison and reading only; nothing in this class stops at it.
    std::uint32_t m_maximumFailureCount;
    std::vector<std::uint8_t> m_supportedGenerations;
    std::uint32_t m_fetchedSubChunks = 0;
    std::uint64_t m_fetchedBytes = 0;
    fundamentals::Stopwatch m_downloadTime;
    // Grows by one entry for each addFailure() call, while m_failedBytes keeps only the sum.
    std::vector<Failure> m_failures;
    std::uint64_t m_failedBytes = 0;
    fundamentals::Stopwatch m_pausedTime;
};

// Equal in everything but the paused time.
bool operator==(const CdnMetric& left, const CdnMetric& right);
std::ostream& operator<<(std::ostream& stream, const CdnMetric& metric);

// The metrics of one download run, shared by the retrieval, the downloader and the tracker. Every
// operation holds the object's mutex and returns copies.
class CdnMetrics {
public:
    using Clock = fundamentals::Stopwatch::Clock;

    // An absent field means the value is not known. That differs from a present but empty one: an
    // empty DLC list does not compare equal to a missing list.
    struct Build {
        fundamentals::Optional<std::uint64_t> buildId;
        fundamentals::Optional<fundamentals::language::Language> language;
        fundamentals::Optional<std::vector<fundamentals::ProductId>> selectedDlcs;

        friend bool operator==(const Build&, const Build&) = default;
    };

    // One CDN's record with the whole object locked until the handle is destroyed.
    class LockedCdnMetric {
    public:
        // The guard must already own the mutex of the CdnMetrics that holds the metric; this is
        // not checked. The unique_ptr makes the handle move-only, so the lock has one owner at a
        // time.
        LockedCdnMetric(CdnMetric& metric, std::unique_ptr<std::unique_lock<std::mutex>> guard)
            : m_metric(metric), m_guard(std::move(guard))
        {
        }
        // In metrics["a"]->addDownloaded(10) the handle is a temporary, so the lock lasts until
        // the end of that statement. The pointer must not be kept beyond the handle.
        CdnMetric* operator->() { return &m_metric; }
        CdnMetric& operator*() { return m_metric; }
        // Meant to be passed to the hasCdn() overload that takes a held guard. Unlocking through
        // it would leave the record unprotected while the handle still exists.
        std::unique_lock<std::mutex>& guard() { return *m_guard; }

    private:
        CdnMetric& m_metric;
        std::unique_ptr<std::unique_lock<std::mutex>> m_guard;
    };

    // Keeps a reference to the clock, which must outlive this object and every copy of it. Throws
    // a TracedError if the optional arguments do not fit the type.
    CdnMetrics(const Clock& clock, DownloadType type, fundamentals::ProductId productId,
               fundamentals::Optional<Build> sourceBuild, fundamentals::Optional<Build> targetBuild,
               fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount,
               fundamentals::Optional<client_base::ExtrasId> goody);
    // The copy is taken under the source's lock, so a copy made while others update the source is
    // consistent.
    CdnMetrics(const CdnMetrics& other);
    CdnMetrics(CdnMetrics&& other) noexcept;
    ~CdnMetrics();

    static CdnMetrics install(const Clock& clock, fundamentals::ProductId productId, Build targetBuild,
                              fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount);
    static CdnMetrics update(const Clock& clock, fundamentals::ProductId productId, Build sourceBuild,
                             Build targetBuild, fundamentals::Optional<std::uint64_t> bandwidthLimit,
                             std::uint16_t threadCount);
    static CdnMetrics goody(const Clock& clock, const client_base::ExtrasId& extrasId,
                            fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount);

    void addCdn(const std::string& name, std::uint32_t priority, std::uint32_t maximumFailureCount,
                const std::vector<std::uint8_t>& supportedGenerations);
    // Adds the CDN unless it is known already, in one step: downloads of several files register
    // the hosts of their links from their own threads.
    bool addCdnIfMissing(const std::string& name, std::uint32_t priority, std::uint32_t maximumFailureCount,
                         const std::vector<std::uint8_t>& supportedGenerations);
    bool hasCdn(const std::string& name) const;
    bool hasCdn(const std::string& name, const std::unique_lock<std::mutex>& heldGuard) const;
    // The constness of the object selects the overload. On a non-const object even a plain read
    // takes the locked handle; go through a const reference to get a copy instead.
    CdnMetric operator[](const std::string& name) const;
    LockedCdnMetric operator[](const std::string& name);

    void start();
    void stop();
    void pause();
    void unpause();
    bool isPaused() const;
    void changedBandwidthLimit(fundamentals::Optional<std::uint64_t> limit);
    // Throws when a result is already set or when the reason does not fit the result.
    void setResult(DownloadResult result, fundamentals::Optional<std::string> reason);

    DownloadType type() const;
    bool isBandwidthLimitChanged() const;
    fundamentals::Optional<std::uint64_t> bandwidthLimit() const;
    std::pair<DownloadResult, fundamentals::Optional<std::string>> result() const;
    fundamentals::ProductId productId() const;
    fundamentals::Optional<Build> sourceBuild() const;
    fundamentals::Optional<Build> targetBuild() const;
    std::uint16_t threadCount() const;
    fundamentals::Optional<client_base::ExtrasId> goody() const;
    fundamentals::Stopwatch downloadTime() const;
    fundamentals::Stopwatch pausedTime() const;
    // Copies the whole map, failure lists included, so use the const operator[] when a single CDN
    // is enough.
    std::map<std::string, CdnMetric> metrics() const;
    // Needs no lock, because the reference is bound in the constructor and cannot be rebound.
    const Clock& clock() const { return m_clock; }

private:
    CdnMetrics(const CdnMetrics& other, const std::unique_lock<std::mutex>& sourceGuard);

    // Mutable so that const getters, and copying from a const source, can lock it.
    mutable std::mutex m_mutex;
    fundamentals::Optional<std::uint64_t> m_bandwidthLimit;
    DownloadType m_type;
    bool m_bandwidthLimitChanged = false;
    DownloadResult m_result = DownloadResult::Unknown;
    fundamentals::Optional<std::string> m_failureReason;
    // This reference, like the mutex, rules out assignment: a CdnMetrics can be copied into a new
    // object but not assigned to.
    const Clock& m_clock;
    fundamentals::Stopwatch m_downloadTime;
    std::map<std::string, CdnMetric> m_metrics;
    fundamentals::ProductId m_productId;
    fundamentals::Optional<Build> m_sourceBuild;
    fundamentals::Optional<Build> m_targetBuild;
    std::uint16_t m_threadCount;
    fundamentals::Optional<client_base::ExtrasId> m_goody;
    fundamentals::Stopwatch m_pausedTime;
};

bool operator==(const CdnMetrics& left, const CdnMetrics& right);
bool operator!=(const CdnMetrics& left, const CdnMetrics& right);
std::ostream& operator<<(std::ostream& stream, const CdnMetrics& metrics);
std::ostream& operator<<(std::ostream& stream, const CdnMetrics::Build& build);

}  // namespace tolvan::content_system::internals
