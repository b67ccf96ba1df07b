#include "content_system/internals/CdnMetricsReport.h"

#include "content_system/internals/CdnMetrics.h"
#include "fundamentals/GameReleaseKey.h"

#include <Poco/JSON/Array.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>

namespace tolvan::content_system::internals {
namespace {

using CdnReportObjectPtr = Poco::JSON::Object::Ptr;

// Whole units per interval, summed; a running interval ends now.
template <typename Unit>
std::int64_t cdnReportLength(const fundamentals::Stopwatch& stopwatch, const fundamentals::Stopwatch::Clock& clock)
{
    std::int64_t total = 0;
    const auto& starts = stopwatch.starts();
    const auto& stops = stopwatch.stops();
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const auto end = index < stops.size() ? stops[index] : clock.now();
        total += std::chrono::duration_cast<Unit>(end - starts[index]).count();
    }
    return total;
}

std::int64_t cdnReportMilliseconds(const fundamentals::Stopwatch& stopwatch,
                                   const fundamentals::Stopwatch::Clock& clock)
{
    return cdnReportLength<std::chrono::milliseconds>(stopwatch, clock);
}

std::string cdnReportReleaseKey(const fundamentals::ProductId& productId)
{
    return fundamentals::GameReleaseKey(productId).str();
}

struct CdnCounters {
    std::uint64_t subChunks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t failures = 0;
    std::uint64_t failedBytes = 0;
    std::map<CdnFailure, std::uint64_t> byKind;
    std::map<int, std::uint64_t> byStatus;
};

struct MetricsTotals {
    CdnCounters overall;
    std::int64_t timeMilliseconds = 0;
    std::map<std::string, CdnCounters> perCdn;
};

MetricsTotals cdnReportTotals(const std::map<std::string, CdnMetric>& records, const CdnMetrics::Clock& clock)
{
    MetricsTotals totals;
    for (const auto& [name, record] : records) {
        CdnCounters& cdn = totals.perCdn[name];
        cdn.subChunks = record.fetchedSubChunks();
        cdn.bytes = record.fetchedBytes();
        totals.overall.subChunks += cdn.subChunks;
        totals.overall.bytes += cdn.bytes;
        totals.timeMilliseconds +=
            cdnReportMilliseconds(record.downloadTime(), clock) - cdnReportMilliseconds(record.pausedTime(), clock);
        cdn.failures = record.failures().size();
        cdn.failedBytes = record.failedBytes();
        totals.overall.failures += cdn.failures;
        totals.overall.failedBytes += cdn.failedBytes;
        for (const auto& [kind, status] : record.failures()) {
            if (kind == CdnFailure::ErrorResponse && status) {
                ++totals.overall.byStatus[static_cast<int>(*status)];
                ++cdn.byStatus[static_cast<int>(*status)];
            } else {
                ++totals.overall.byKind[kind];
                ++cdn.byKind[kind];
            }
        }
    }
    return totals;
}

CdnReportObjectPtr cdnReportStats(const CdnCounters& counters, double timeSeconds)
{
    CdnReportObjectPtr stats = new Poco::JSON::Object;
    CdnReportObjectPtr fetched = new Poco::JSON::Object;
    fetched->set("count", counters.subChunks);
    fetched->set("size_bytes", counters.bytes);
    stats->set("fetched_subchunks", fetched);
    stats->set("time_seconds", timeSeconds);
    CdnReportObjectPtr failures = new Poco::JSON::Object;
    failures->set("count", counters.failures);
    failures->set("size_bytes", counters.failedBytes);
    Poco::JSON::Array::Ptr items = new Poco::JSON::Array;
    for (const auto& [kind, count] : counters.byKind) {
        CdnReportObjectPtr item = new Poco::JSON::Object;
        item->set("type", fundamentals::enum_traits::EnumTraits<CdnFailure>::toValueName(kind));
        item->set("count", count);
        items->add(item);
    }
    for (const auto& [status, count] : counters.byStatus) {
        CdnReportObjectPtr item = new Poco::JSON::Object;
        item->set("type", std::string("error_response"));
        item->set("response_code", std::to_string(status));
        item->set("count", count);
        items->add(item);
    }
    failures->set("items", items);
    stats->set("failures", failures);
    return stats;
}

CdnReportObjectPtr buildToJson(const CdnMetrics::Build& build)
{
    CdnReportObjectPtr result = new Poco::JSON::Object;
    if (build.buildId) {
        result->set("build_id", std::to_string(*build.buildId));
    }
    if (build.language) {
        result->set("language", build.language->code());
    }
    if (build.selectedDlcs) {
        Poco::JSON::Array::Ptr dlcs = new Poco::JSON::Array;
        for (const fundamentals::ProductId& dlc : *build.selectedDlcs) {
            dlcs->add(cdnReportReleaseKey(dlc));
        }
        result->set("dlcs", dlcs);
    }
    return result;
}

void fillDownloadEnvironment(const CdnMetrics& metrics, CdnReportObjectPtr root)
{
    const CdnMetrics::Clock& clock = metrics.clock();
    root->set("platform", std::string("qov"));
    root->set("release_key", cdnReportReleaseKey(metrics.productId()));
    if (const auto source = metrics.sourceBuild()) {
        root->set("source_build", buildToJson(*source));
    }
    if (const auto target = metrics.targetBuild()) {
        root->set("target_build", buildToJson(*target));
    }
    if (const auto goody = metrics.goody()) {
        root->set("goodie_id", goody->goodyId());
    }
    root->set("download_type", fundamentals::enum_traits::EnumTraits<DownloadType>::toValueName(metrics.type()));
    CdnReportObjectPtr settings = new Poco::JSON::Object;
    const bool changed = metrics.isBandwidthLimitChanged();
    const auto limit = metrics.bandwidthLimit();
    settings->set("bandwidth_limit_type", std::string(changed ? "changed" : limit ? "limited" : "unlimited"));
    if (limit) {
        settings->set("bandwidth_limit_value_kbps", static_cast<std::uint64_t>(*limit >> 10));
    }
    settings->set("thread_count", static_cast<unsigned>(metrics.threadCount()));
    root->set("download_settings", settings);
    CdnReportObjectPtr status = new Poco::JSON::Object;
    const auto [result, reason] = metrics.result();
    status->set("result", fundamentals::enum_traits::EnumTraits<DownloadResult>::toValueName(result));
    if (reason && result != DownloadResult::Succeeded) {
        status->set("failure_reason", *reason);
    }
    root->set("download_status", status);
    root->set("download_time_seconds",
              static_cast<double>(cdnReportMilliseconds(metrics.downloadTime(), clock)) / 1000.0);
    root->set("pause_time_seconds", static_cast<double>(cdnReportMilliseconds(metrics.pausedTime(), clock)) / 1000.0);
}

void fillCdnTotals(CdnReportObjectPtr cdnInfo, const MetricsTotals& totals)
{
    // The totals carry the statistics under the same member name as each CDN's item, so readers of
    // the document take both with one path.
    CdnReportObjectPtr totalsObject = new Poco::JSON::Object;
    totalsObject->set("download_stats",
                      cdnReportStats(totals.overall, static_cast<double>(totals.timeMilliseconds) / 1000.0));
    cdnInfo->set("totals", totalsObject);
}

void fillCdnItems(CdnReportObjectPtr cdnInfo, const std::map<std::string, CdnMetric>& records,
                  const MetricsTotals& totals, const CdnMetrics::Clock& clock)
{
    Poco::JSON::Array::Ptr items = new Poco::JSON::Array;
    for (const auto& [name, record] : records) {
        CdnReportObjectPtr item = new Poco::JSON::Object;
        item->set("cdn", name);
        CdnReportObjectPtr config = new Poco::JSON::Object;
        config->set("priority", record.priority());
        config->set("failure_max_count", record.maximumFailureCount());
        Poco::JSON::Array::Ptr generations = new Poco::JSON::Array;
        for (const std::uint8_t generation : record.supportedGenerations()) {
            generations->add(static_cast<unsigned>(generation));
        }
        config->set("supported_generations", generations);
        item->set("config", config);
        const std::int64_t milliseconds =
            cdnReportMilliseconds(record.downloadTime(), clock) - cdnReportMilliseconds(record.pausedTime(), clock);
        item->set("download_stats", cdnReportStats(totals.perCdn.at(name), static_cast<double>(milliseconds) / 1000.0));
        items->add(item);
    }
    cdnInfo->set("items", items);
}

std::string cdnReportWholeSeconds(const fundamentals::Stopwatch& stopwatch, const fundamentals::Stopwatch::Clock& clock)
{
    return std::to_string(cdnReportLength<std::chrono::seconds>(stopwatch, clock)) + "s";
}

template <typename Range, typename Write>
std::string cdnReportList(const Range& range, Write write)
{
    std::string text = "[";
    bool first = true;
    for (const auto& entry : range) {
        if (!first) {
            text += ", ";
        }
        first = false;
        text += write(entry);
    }
    return text + "]";
}

std::string cdnReportBuildText(const fundamentals::Optional<CdnMetrics::Build>& build)
{
    if (!build) {
        return "<NULL>";
    }
    std::ostringstream text;
    text << *build;
    return text.str();
}

}  // namespace

Poco::JSON::Object cdnMetricsData(const CdnMetrics& metrics)
{
    const std::map<std::string, CdnMetric> records = metrics.metrics();
    const MetricsTotals totals = cdnReportTotals(records, metrics.clock());
    CdnReportObjectPtr root = new Poco::JSON::Object;
    fillDownloadEnvironment(metrics, root);
    CdnReportObjectPtr cdnInfo = new Poco::JSON::Object;
    fillCdnTotals(cdnInfo, totals);
    fillCdnItems(cdnInfo, records, totals, metrics.clock());
    root->set("cdn_info", cdnInfo);
    return *root;
}

std::ostream& operator<<(std::ostream& stream, const CdnMetric& metric)
{
    // The record carries no clock of its own; a running interval is measured up to its last stop.
    static const struct : fundamentals::Stopwatch::Clock {
        std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    } steadyNow;
    const std::string generations = cdnReportList(metric.supportedGenerations(),
                                                  [](std::uint8_t generation) { return std::to_string(generation); });
    const std::string failures = cdnReportList(metric.failures(), [](const CdnMetric::Failure& failure) {
        return "(" + fundamentals::enum_traits::EnumTraits<CdnFailure>::toValueName(failure.first) + ", " +
               (failure.second ? fmt::format("{0:c} - {0:m}", *failure.second) : std::string("<NULL>")) + ")";
    });
    return stream << fmt::format(
               "priority={}, max failure count={}, supported generations={}, fetched sub-chunks={}, fetched "
               "bytes={}, download time={}, paused time={} s, failures={}, failed bytes={}",
               metric.priority(), metric.maximumFailureCount(), generations, metric.fetchedSubChunks(),
               metric.fetchedBytes(), cdnReportWholeSeconds(metric.downloadTime(), steadyNow),
               cdnReportWholeSeconds(metric.pausedTime(), steadyNow), failures, metric.failedBytes());
}

std::ostream& operator<<(std::ostream& stream, const CdnMetrics::Build& build)
{
    const std::string id = build.buildId ? std::to_string(*build.buildId) : std::string("<NULL>");
    const std::string language = build.language ? build.language->code() : std::string("<NULL>");
    const std::string dlcs =
        build.selectedDlcs
            ? cdnReportList(*build.selectedDlcs, [](const fundamentals::ProductId& dlc) { return dlc.str(); })
            : std::string("<NULL>");
    return stream << fmt::format("ID={}, language='{}', selected DLCs={}", id, language, dlcs);
}

std::ostream& operator<<(std::ostream& stream, const CdnMetrics& metrics)
{
    const CdnMetrics::Clock& clock = metrics.clock();
    const auto limit = metrics.bandwidthLimit();
    const auto [result, reason] = metrics.result();
    const auto goody = metrics.goody();
    std::string records = "{";
    bool first = true;
    for (const auto& [name, record] : metrics.metrics()) {
        std::ostringstream text;
        text << record;
        records += (first ? "\"" : ", \"") + name + "\": " + text.str();
        first = false;
    }
    records += "}";
    return stream << fmt::format(
               "product ID={}, source build=({}), target build=({}), goody ID={}, thread count={}, bandwidth "
               "limit={}, is bandwidth limit changed={}, download time={}, download result={}, paused time={}, "
               "failure reason={}, metrics={}",
               metrics.productId().str(), cdnReportBuildText(metrics.sourceBuild()),
               cdnReportBuildText(metrics.targetBuild()), goody ? goody->goodyId() : std::string("<NULL>"),
               metrics.threadCount(), limit ? std::to_string(*limit >> 10) + " kb/s" : std::string("none"),
               metrics.isBandwidthLimitChanged() ? "true" : "false",
               cdnReportWholeSeconds(metrics.downloadTime(), clock),
               fundamentals::enum_traits::EnumTraits<DownloadResult>::toValueName(result),
               cdnReportWholeSeconds(metrics.pausedTime(), clock), reason ? *reason : std::string("<NULL>"), records);
}

}  // namespace tolvan::content_system::internals
