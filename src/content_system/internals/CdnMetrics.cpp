/*
 * Collects the figures of one download run in memory: a record for each CDN, plus the run's type,
 * builds, bandwidth limit, timers and outcome. A run is created through the install, update or
 * goody factory, whose arguments the main constructor validates. CDNs are then registered by name,
 * and their records are changed through the handle that the non-const operator[] returns. One
 * mutex in CdnMetrics guards the run and its CDN records, so the locking methods must not be
 * called by a thread that still holds such a handle. The outcome starts as Unknown and can be set
 * a single time.
 */
#include "content_system/internals/CdnMetrics.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::content_system::internals {
namespace {

// Lets a member initialiser list set up a stopwatch on which reset() has already been called,
// since a list has no room for the separate statement.
fundamentals::Stopwatch cdnMetricsResetStopwatch(const fundamentals::Stopwatch::Clock& clock)
{
    fundamentals::Stopwatch stopwatch(clock);
    stopwatch.reset();
    return stopwatch;
}

// Supplies the word for the download type in the constructor's error messages, so one message text
// serves both Install and Update.
std::string cdnMetricsTypeName(DownloadType type)
{
    return fundamentals::enum_traits::EnumTraits<DownloadType>::toValueName(type);
}

}  // namespace

// The three enum operators hand over to the shared enum writer, which finds the names through the
// EnumTraits specialisations in the header.
std::ostream& operator<<(std::ostream& stream, const CdnFailure& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const DownloadResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const DownloadType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// Both stopwatches run on the same clock, so download time and paused time can be compared. The
// byte and sub-chunk counters start at zero through their member initialisers.
CdnMetric::CdnMetric(const Clock& clock, std::uint32_t priority, std::uint32_t maximumFailureCount,
                     std::vector<std::uint8_t> supportedGenerations)
    : m_priority(priority), m_maximumFailureCount(maximumFailureCount),
      m_supportedGenerations(std::move(supportedGenerations)), m_downloadTime(cdnMetricsResetStopwatch(clock)),
      m_pausedTime(cdnMetricsResetStopwatch(clock))
{
}

// Counts one sub-chunk per call, whatever its size: calls with 100 and then 50 bytes leave 2
// sub-chunks and 150 bytes. A call with 0 bytes still raises the sub-chunk count.
void CdnMetric::addDownloaded(std::uint64_t bytes)
{
    ++m_fetchedSubChunks;
    m_fetchedBytes += bytes;
}

// Keeps failures in the order they happened, and their bytes apart from the fetched ones. The
// status is optional because a failure such as a timeout may come without an HTTP response. The
// number of entries is not compared with the maximum failure count here.
void CdnMetric::addFailure(CdnFailure kind, std::uint64_t bytes, fundamentals::Optional<http::HttpStatusCode> status)
{
    m_failures.emplace_back(kind, status);
    m_failedBytes += bytes;
}

// A field added to CdnMetric has to be added here by hand if it is to count for equality.
bool operator==(const CdnMetric& left, const CdnMetric& right)
{
    return left.priority() == right.priority() && left.maximumFailureCount() == right.maximumFailureCount() &&
           left.supportedGenerations() == right.supportedGenerations() &&
           left.fetchedSubChunks() == right.fetchedSubChunks() && left.fetchedBytes() == right.fetchedBytes() &&
           left.downloadTime() == right.downloadTime() && left.failures() == right.failures() &&
           left.failedBytes() == right.failedBytes();
}

CdnMetrics::CdnMetrics(const Clock& clock, DownloadType type, fundamentals::ProductId productId,
                       fundamentals::Optional<Build> sourceBuild, fundamentals::Optional<Build> targetBuild,
                       fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount,
                       fundamentals::Optional<client_base::ExtrasId> goody)
    : m_bandwidthLimit(bandwidthLimit), m_type(type), m_clock(clock), m_downloadTime(cdnMetricsResetStopwatch(clock)),
      m_productId(std::move(productId)), m_sourceBuild(std::move(sourceBuild)), m_targetBuild(std::move(targetBuild)),
      m_threadCount(threadCount), m_goody(std::move(goody)), m_pausedTime(cdnMetricsResetStopwatch(clock))
{
    // The type decides which of the optional arguments must be present and which must be absent. A
    // throw from here leaves no object behind, so code holding a CdnMetrics can rely on the
    // combination that its type demands.
    switch (m_type) {
    case DownloadType::Goodies:
        if (m_sourceBuild) {
            throw error_handling::TracedError("A goody download cannot have a source build.");
        }
        if (m_targetBuild) {
            throw error_handling::TracedError("A goody download cannot have a target build.");
        }
        if (!m_goody) {
            throw error_handling::TracedError("A goody download must have a Goody ID.");
        }
        // The ID carries its own product, so the two product IDs could disagree when this
        // constructor is called directly. The goody factory takes one from the other and always
        // passes this check.
        if (m_goody->productId() != m_productId) {
            throw error_handling::TracedError("A goody's Product ID must match the CDN metrics Product ID.");
        }
        return;
    case DownloadType::Update:
        if (!m_sourceBuild) {
            throw error_handling::TracedError(
                fmt::format("A(n) {} download must have a source build.", cdnMetricsTypeName(m_type)));
        }
        // An update needs all that an install needs, and a source build on top. An Update with a
        // source but no target therefore passes the check above and is rejected by the next one.
        [[fallthrough]];
    case DownloadType::Install:
        if (!m_targetBuild) {
            throw error_handling::TracedError(
                fmt::format("A(n) {} download must have a target build.", cdnMetricsTypeName(m_type)));
        }
        if (m_goody) {
            throw error_handling::TracedError(
                fmt::format("A(n) {} download cannot have a Goody ID.", cdnMetricsTypeName(m_type)));
        }
        if (m_productId.empty()) {
            throw error_handling::TracedError(
                fmt::format("A(n) {} download must have a non-empty Product ID.", cdnMetricsTypeName(m_type)));
        }
        return;
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer. The
    // number is printed because such a value has no name.
    throw error_handling::TracedError(
        fmt::format("Unknown download type supplied, {}.", static_cast<std::uint32_t>(m_type)));
}

// The temporary lock lives until the delegated constructor has finished, so the other object stays
// locked while all its members are copied. Locking in the body would be too late, as the members
// are initialised before it runs.
CdnMetrics::CdnMetrics(const CdnMetrics& other) : CdnMetrics(other, std::unique_lock(other.m_mutex)) {}

// The unnamed guard only shows that the caller holds the other object's mutex. The new object gets
// a fresh, unlocked mutex of its own, and its clock reference points to the same clock.
CdnMetrics::CdnMetrics(const CdnMetrics& other, const std::unique_lock<std::mutex>&)
    : m_bandwidthLimit(other.m_bandwidthLimit), m_type(other.m_type),
      m_bandwidthLimitChanged(other.m_bandwidthLimitChanged), m_result(other.m_result),
      m_failureReason(other.m_failureReason), m_clock(other.m_clock), m_downloadTime(other.m_downloadTime),
      m_metrics(other.m_metrics), m_productId(other.m_productId), m_sourceBuild(other.m_sourceBuild),
      m_targetBuild(other.m_targetBuild), m_threadCount(other.m_threadCount), m_goody(other.m_goody),
      m_pausedTime(other.m_pausedTime)
{
}

// A mutex cannot be moved, so this makes a locked copy and leaves the source unchanged.
CdnMetrics::CdnMetrics(CdnMetrics&& other) noexcept : CdnMetrics(static_cast<const CdnMetrics&>(other)) {}

CdnMetrics::~CdnMetrics() = default;

CdnMetrics CdnMetrics::install(const Clock& clock, fundamentals::ProductId productId, Build targetBuild,
                               fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount)
{
    return CdnMetrics(clock, DownloadType::Install, std::move(productId), fundamentals::nullOpt, std::move(targetBuild),
                      bandwidthLimit, threadCount, fundamentals::nullOpt);
}

CdnMetrics CdnMetrics::update(const Clock& clock, fundamentals::ProductId productId, Build sourceBuild,
                              Build targetBuild, fundamentals::Optional<std::uint64_t> bandwidthLimit,
                              std::uint16_t threadCount)
{
    return CdnMetrics(clock, DownloadType::Update, std::move(productId), std::move(sourceBuild), std::move(targetBuild),
                      bandwidthLimit, threadCount, fundamentals::nullOpt);
}

// The product ID comes from the extras ID, so the two cannot differ. Both builds stay absent, as
// the constructor demands for this type.
CdnMetrics CdnMetrics::goody(const Clock& clock, const client_base::ExtrasId& extrasId,
                             fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount)
{
    return CdnMetrics(clock, DownloadType::Goodies, extrasId.productId(), fundamentals::nullOpt, fundamentals::nullOpt,
                      bandwidthLimit, threadCount, extrasId);
}

// Lookup and insertion share one lock, so two threads adding the same name cannot both succeed:
// the later one gets the exception and the first record is kept.
void CdnMetrics::addCdn(const std::string& name, std::uint32_t priority, std::uint32_t maximumFailureCount,
                        const std::vector<std::uint8_t>& supportedGenerations)
{
    const std::lock_guard guard(m_mutex);
    if (m_metrics.contains(name)) {
        throw error_handling::TracedError("The CDN '" + name + "' has already been added.");
    }
    m_metrics.emplace(name, CdnMetric(m_clock, priority, maximumFailureCount, supportedGenerations));
}

bool CdnMetrics::addCdnIfMissing(const std::string& name, std::uint32_t priority, std::uint32_t maximumFailureCount,
                                 const std::vector<std::uint8_t>& supportedGenerations)
{
    const std::lock_guard guard(m_mutex);
    // try_emplace builds a record only for a new name. If "a" was added with priority 1, a second
    // call with priority 5 returns false and leaves priority 1 and the collected counters as they
    // were.
    return m_metrics.try_emplace(name, m_clock, priority, maximumFailureCount, supportedGenerations).second;
}

bool CdnMetrics::hasCdn(const std::string& name) const
{
    const std::lock_guard guard(m_mutex);
    return m_metrics.contains(name);
}

// For callers that already hold this object's mutex, for example through LockedCdnMetric::guard().
// The other overload would lock the non-recursive mutex a second time on the same thread. The
// guard is not examined, so passing the right one is the caller's duty.
bool CdnMetrics::hasCdn(const std::string& name, const std::unique_lock<std::mutex>&) const
{
    return m_metrics.contains(name);
}

// Returns a copy made under the lock, so later changes to the record do not show in it. An unknown
// name is an error here and does not create a record, unlike std::map's own operator[].
CdnMetric CdnMetrics::operator[](const std::string& name) const
{
    const std::lock_guard guard(m_mutex);
    try {
        return m_metrics.at(name);
    } catch (const std::out_of_range& e) {
        throw error_handling::TracedError("Constant CDN metric access failure for '" + name + "'.", e);
    }
}

// The lock moves into the returned handle and outlives this call. Other threads wait on the object
// until the handle is destroyed, so it should be kept only briefly.
CdnMetrics::LockedCdnMetric CdnMetrics::operator[](const std::string& name)
{
    auto guard = std::make_unique<std::unique_lock<std::mutex>>(m_mutex);
    try {
        return LockedCdnMetric(m_metrics.at(name), std::move(guard));
    } catch (const std::out_of_range& e) {
        // Releases the mutex before the error is built and thrown. If the lock had already moved
        // into the constructor's argument, unwinding has released it and this reset does nothing.
        guard.reset();
        throw error_handling::TracedError("CDN metric access failure for '" + name + "'.", e);
    }
}

// Starts the run's own stopwatch only. Each CDN's stopwatch is started separately through its
// record, whereas stop() ends the run and all CDNs together.
void CdnMetrics::start()
{
    const std::lock_guard guard(m_mutex);
    m_downloadTime.start();
}

void CdnMetrics::stop()
{
    const std::lock_guard guard(m_mutex);
    m_downloadTime.stop();
    for (auto& [name, metric] : m_metrics) {
        metric.stop();
    }
}

// The download stopwatches keep running during a pause; the paused time is measured beside them
// and not subtracted here. CDNs that are not downloading at this moment are skipped, so they
// collect no paused time.
void CdnMetrics::pause()
{
    const std::lock_guard guard(m_mutex);
    m_pausedTime.start();
    for (auto& [name, metric] : m_metrics) {
        if (metric.downloadTime().isTracking()) {
            metric.pause();
        }
    }
}

// Ends the pause only for CDNs that pause() marked. One whose download started during the pause
// was never marked and is passed over.
void CdnMetrics::unpause()
{
    const std::lock_guard guard(m_mutex);
    for (auto& [name, metric] : m_metrics) {
        if (metric.isPaused()) {
            metric.unpause();
        }
    }
    m_pausedTime.stop();
}

bool CdnMetrics::isPaused() const
{
    const std::lock_guard guard(m_mutex);
    return m_pausedTime.isTracking();
}

void CdnMetrics::changedBandwidthLimit(fundamentals::Optional<std::uint64_t> limit)
{
    const std::lock_guard guard(m_mutex);
    m_bandwidthLimit = limit;
    // The flag is never cleared. A limit that goes from 500 to 800 and back to 500 still counts as
    // changed, even though the value matches the first one.
    m_bandwidthLimitChanged = true;
}

// All checks come before the first assignment, so a rejected call leaves result and reason
// untouched. Failed needs a non-empty reason, Succeeded accepts none, not even an empty string,
// and Aborted may come with or without one.
void CdnMetrics::setResult(DownloadResult result, fundamentals::Optional<std::string> reason)
{
    const std::lock_guard guard(m_mutex);
    if (result == DownloadResult::Failed && (!reason || reason->empty())) {
        throw error_handling::TracedError("The result of the CDN metrics failure must have a failure reason.");
    }
    if (result == DownloadResult::Succeeded && reason) {
        throw error_handling::TracedError("The result of the CDN metrics success cannot have a failure reason.");
    }
    if (result == DownloadResult::Unknown) {
        throw error_handling::TracedError("Cannot set the result of the CDN metrics to unknown.");
    }
    // The first result is final: setting Failed after Succeeded throws, and so does setting the
    // same value twice.
    if (m_result != DownloadResult::Unknown) {
        throw error_handling::TracedError("Cannot reset the result of the CDN metrics.");
    }
    m_result = result;
    m_failureReason = std::move(reason);
}

// Generates getters that copy one member under the lock. A return type with a comma, such as
// std::map<std::string, CdnMetric>, would be split into two macro arguments, so metrics() and
// result() are written out below.
#define TOLVAN_CDN_METRICS_GETTER(Type, name, member)                                                                  \
    Type CdnMetrics::name() const                                                                                      \
    {                                                                                                                  \
        const std::lock_guard guard(m_mutex);                                                                          \
        return member;                                                                                                 \
    }

TOLVAN_CDN_METRICS_GETTER(DownloadType, type, m_type)
TOLVAN_CDN_METRICS_GETTER(bool, isBandwidthLimitChanged, m_bandwidthLimitChanged)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Optional<std::uint64_t>, bandwidthLimit, m_bandwidthLimit)
TOLVAN_CDN_METRICS_GETTER(fundamentals::ProductId, productId, m_productId)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Optional<CdnMetrics::Build>, sourceBuild, m_sourceBuild)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Optional<CdnMetrics::Build>, targetBuild, m_targetBuild)
TOLVAN_CDN_METRICS_GETTER(std::uint16_t, threadCount, m_threadCount)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Optional<client_base::ExtrasId>, goody, m_goody)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Stopwatch, downloadTime, m_downloadTime)
TOLVAN_CDN_METRICS_GETTER(fundamentals::Stopwatch, pausedTime, m_pausedTime)

#undef TOLVAN_CDN_METRICS_GETTER

std::map<std::string, CdnMetric> CdnMetrics::metrics() const
{
    const std::lock_guard guard(m_mutex);
    return m_metrics;
}

std::pair<DownloadResult, fundamentals::Optional<std::string>> CdnMetrics::result() const
{
    // Both values are read under one lock, so a caller never sees a result paired with the reason
    // from before setResult().
    const std::lock_guard guard(m_mutex);
    return {m_result, m_failureReason};
}

// Each getter locks and unlocks by itself, so the two mutexes are never held together and opposite
// comparisons on two threads cannot deadlock. The fields are therefore read at different moments,
// and the answer is meaningful only while neither object changes. The run's paused time counts
// here, while that of the single CDNs does not.
bool operator==(const CdnMetrics& left, const CdnMetrics& right)
{
    if (&left == &right) {
        return true;
    }
    return left.type() == right.type() && left.bandwidthLimit() == right.bandwidthLimit() &&
           left.isBandwidthLimitChanged() == right.isBandwidthLimitChanged() && left.productId() == right.productId() &&
           left.sourceBuild() == right.sourceBuild() && left.targetBuild() == right.targetBuild() &&
           left.threadCount() == right.threadCount() && left.goody() == right.goody() &&
           left.result() == right.result() && left.downloadTime() == right.downloadTime() &&
           left.pausedTime() == right.pausedTime() && left.metrics() == right.metrics();
}

bool operator!=(const CdnMetrics& left, const CdnMetrics& right)
{
    return !(left == right);
}

}  // namespace tolvan::content_system::internals
