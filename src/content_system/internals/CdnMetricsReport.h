#pragma once

#include <Poco/JSON/Object.h>

namespace tolvan::content_system::internals {

class CdnMetrics;

// The document of a finished run, posted as "product_download_finished": environment, settings,
// status, times and per-CDN statistics with their totals.
Poco::JSON::Object cdnMetricsData(const CdnMetrics& metrics);

}  // namespace tolvan::content_system::internals
