/*
 * Creates the metrics for a product download, keeps their bandwidth limit current and passes the
 * finished record to the metrics message queue. Two functions come as pairs: the short overload
 * reads the clock, preferences or configuration and calls the longer one, which depends only on
 * its arguments. Build details and limits that are not known travel as absent optionals.
 */
#include "content_system/internals/CdnMetricsOfDownload.h"

#include "communication/MessageQueuesRegistry.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/CdnMetricsReport.h"
#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"

namespace tolvan::content_system::internals {

CdnMetrics::Build cdnMetricsBuildOf(const ProductContents& contents)
{
    CdnMetrics::Build build;
    // A build ID of 0 is treated as unknown and left absent, as is an unknown language below. The
    // DLC list is handed over without such a check.
    if (contents.buildId() != 0) {
        build.buildId = contents.buildId();
    }
    if (contents.language().qovLanguage() != fundamentals::language::UnknownQovLanguage) {
        build.language = contents.language();
    }
    build.selectedDlcs = contents.dlcIds();
    return build;
}

// Reads the preferences on every call, so a change made during a download is picked up by the next
// check. No value means no limit applies, either because limiting is off or because no limit value
// is available.
fundamentals::Optional<std::uint64_t> currentBandwidthLimit()
{
    const preferences::Preferences& settings = preferences::Preferences::Instance();
    if (!settings.limitBandwidth()) {
        return fundamentals::nullOpt;
    }
    const auto value = settings.bandwidthLimitValue();
    if (!value) {
        return fundamentals::nullOpt;
    }
    return value->bytesPs();
}

CdnMetrics makeCdnMetrics(const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
                          const ProductContents& installed, const fundamentals::Optional<ProductContents>& target)
{
    return makeCdnMetrics(fundamentals::stdChronoClock, productId, strategy, installed, target, currentBandwidthLimit(),
                          preferences::ConfigurationProvider::instance().downloadParallelization());
}

CdnMetrics makeCdnMetrics(const CdnMetrics::Clock& clock, const fundamentals::ProductId& productId,
                          BuildSelectionStrategy strategy, const ProductContents& installed,
                          const fundamentals::Optional<ProductContents>& target,
                          fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount)
{
    // Without a target this is a present Build whose three fields are absent. It therefore
    // satisfies the CdnMetrics constructor, which only asks whether a target build was given.
    const CdnMetrics::Build targetBuild = target ? cdnMetricsBuildOf(*target) : CdnMetrics::Build{};
    // Every strategy other than Install counts as an update, with the installed contents as its
    // source build. For Install the installed contents are ignored.
    if (strategy != BuildSelectionStrategy::Install) {
        return CdnMetrics::update(clock, productId, cdnMetricsBuildOf(installed), targetBuild, bandwidthLimit,
                                  threadCount);
    }
    return CdnMetrics::install(clock, productId, targetBuild, bandwidthLimit, threadCount);
}

void updateChangedBandwidthLimit(CdnMetrics& metrics)
{
    updateChangedBandwidthLimit(metrics, currentBandwidthLimit());
}

void updateChangedBandwidthLimit(CdnMetrics& metrics, fundamentals::Optional<std::uint64_t> currentLimit)
{
    // Setting the limit also marks it as changed for good, so an equal value must not get through.
    // Two absent limits are equal, while 500 against no limit is a change.
    if (metrics.bandwidthLimit() != currentLimit) {
        metrics.changedBandwidthLimit(currentLimit);
    }
}

void enqueueSendCdnMetricData(const CdnMetrics& metrics)
{
    std::shared_ptr<communication::MessageQueuesRegistry::Queue<Poco::JSON::Object>> queue;
    try {
        // The registry gives out a weak reference. Locking it keeps the queue alive for the rest
        // of this function, or yields null if the queue is already gone.
        queue = communication::MessageQueuesRegistry::Instance()
                    .queue<Poco::JSON::Object>(communication::MessageQueueId::Metrics)
                    .lock();
    } catch (const error_handling::TracedError&) {
        // Not registered (any more): the record is dropped.
        return;
    }
    // The data is built only when there is a queue to take it. The queue receives the finished
    // JSON object and not the metrics, so later changes to them do not affect what was queued.
    if (queue) {
        queue->emplace(cdnMetricsData(metrics));
    }
}

}  // namespace tolvan::content_system::internals
