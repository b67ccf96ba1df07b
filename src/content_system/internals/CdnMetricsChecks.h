#pragma once

#include <exception>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::content_system::internals {

class CdnMetrics;
class FileDownloader;

// Marks the metrics failed with the error's short text and queues them for sending.
void queueFailedCdnMetrics(CdnMetrics& metrics, const std::exception& error);

// Runs the download with the "CDN metrics checks" timer beside it (every 100 ms on its own thread:
// the metrics' pause state follows the pause signal, the bandwidth limit is refreshed every 20 s)
// and queues the metrics once with the outcome: aborted or succeeded, or failed and rethrown. The
// timer always stops before the result is set, so nothing touches a finished record.
void downloadWithCdnMetrics(FileDownloader& downloader, const ProductContents& contents, CdnMetrics& metrics,
                            const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);

}  // namespace tolvan::content_system::internals
