#pragma once

#include "content_system/BuildSelectionStrategy.h"
#include "content_system/internals/CdnMetrics.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>

namespace tolvan::content_system {
class ProductContents;
}

// The metrics record around one retrieval: made for an install or an update, told of bandwidth
// limit changes while the download runs, and queued for the metrics sender at the end.
namespace tolvan::content_system::internals {

// The build as the metrics describe it: no id for build 0, no language for the unresolved one.
CdnMetrics::Build cdnMetricsBuildOf(const ProductContents& contents);

// The user's limit in bytes per second while limiting is switched on; otherwise none.
fundamentals::Optional<std::uint64_t> currentBandwidthLimit();

// Install metrics for the install strategy (the installed contents are not used), update metrics
// otherwise, with the user's bandwidth limit and the configured parallelism on the steady clock.
CdnMetrics makeCdnMetrics(const fundamentals::ProductId& productId, BuildSelectionStrategy strategy,
                          const ProductContents& installed, const fundamentals::Optional<ProductContents>& target);
CdnMetrics makeCdnMetrics(const CdnMetrics::Clock& clock, const fundamentals::ProductId& productId,
                          BuildSelectionStrategy strategy, const ProductContents& installed,
                          const fundamentals::Optional<ProductContents>& target,
                          fundamentals::Optional<std::uint64_t> bandwidthLimit, std::uint16_t threadCount);

// Records the current limit when it differs from the record's.
void updateChangedBandwidthLimit(CdnMetrics& metrics);
void updateChangedBandwidthLimit(CdnMetrics& metrics, fundamentals::Optional<std::uint64_t> currentLimit);

// Appends the record's document to the metrics queue (id 2); without that queue nothing happens.
void enqueueSendCdnMetricData(const CdnMetrics& metrics);

}  // namespace tolvan::content_system::internals
