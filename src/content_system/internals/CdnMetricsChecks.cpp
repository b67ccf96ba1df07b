/*
 * Runs a file retrieval while a timer keeps its metrics in step with the pause signal and the
 * bandwidth setting, then records how the run ended and queues the metrics for sending. The timer
 * and the retrieval work on the same CdnMetrics from different threads and rely on its mutex. The
 * result is set before queueing, because the data is built from the metrics at that point.
 */
#include "content_system/internals/CdnMetricsChecks.h"

#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/CdnMetricsOfDownload.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "scheduling/Timer.h"

#include <memory>

namespace tolvan::content_system::internals {

namespace {

using CdnChecksClock = fundamentals::SimpleClock<std::chrono::steady_clock>;

// What the timer shares with the retrieval: when the bandwidth limit was last looked at.
struct CdnCheckRecord {
    // Counts from construction, so the first look at the bandwidth limit comes after a full
    // interval and not on the first tick.
    explicit CdnCheckRecord(const CdnChecksClock& clock) : clock(clock), lastBandwidthCheck(clock.now()) {}

    const CdnChecksClock& clock;
    std::chrono::steady_clock::time_point lastBandwidthCheck;
    const std::chrono::seconds checkInterval{20};
};

class CdnMetricsChecks {
public:
    // The timer is the last member, so everything check() uses exists before the callback can run,
    // and the timer is destroyed before the rest. The callback captures this, so the object must
    // stay at its address; the caller keeps it in a unique_ptr.
    CdnMetricsChecks(CdnMetrics& metrics, const fundamentals::PauseSignal& pause)
        : m_record(scheduling::internals::defaultClock()), m_metrics(metrics), m_pause(pause),
          m_timer(
              "CDN metrics checks", std::chrono::milliseconds(100), [this] { check(); }, std::chrono::milliseconds(0))
    {
    }

    void stop() { m_timer.stop(); }

private:
    // Runs on the timer's thread; the metrics lock themselves and the pause signal is only read.
    void check()
    {
        const auto now = m_record.clock.now();
        // The cast drops fractions: 19.9 s counts as 19 and waits, 20.0 s triggers the refresh.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - m_record.lastBandwidthCheck) >=
            m_record.checkInterval) {
            updateChangedBandwidthLimit(m_metrics);
            m_record.lastBandwidthCheck = now;
        }
        // Acts only when signal and metrics disagree, so a pause lasting many ticks starts the
        // paused stopwatch once and not every 100 ms.
        if (m_pause && !m_metrics.isPaused()) {
            m_metrics.pause();
        } else if (!m_pause && m_metrics.isPaused()) {
            m_metrics.unpause();
        }
    }

    CdnCheckRecord m_record;
    CdnMetrics& m_metrics;
    const fundamentals::PauseSignal& m_pause;
    scheduling::MillisecondsTimer m_timer;
};

}  // namespace

// If setResult() throws, for instance because a result is already set, nothing is queued.
void queueFailedCdnMetrics(CdnMetrics& metrics, const std::exception& error)
{
    metrics.setResult(DownloadResult::Failed, error_handling::shortErrorMessage(error));
    enqueueSendCdnMetricData(metrics);
}

void downloadWithCdnMetrics(FileDownloader& downloader, const ProductContents& contents, CdnMetrics& metrics,
                            const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
{
    std::unique_ptr<CdnMetricsChecks> checks;
    try {
        checks = std::make_unique<CdnMetricsChecks>(metrics, pause);
    } catch (const std::exception& error) {
        // A run whose timer could not be created is still reported as failed, although the
        // retrieval never began.
        queueFailedCdnMetrics(metrics, error);
        throw;
    }
    try {
        downloader.retrieve(contents, metrics);
    } catch (const std::exception& error) {
        checks->stop();
        queueFailedCdnMetrics(metrics, error);
        throw;
    }
    checks->stop();
    // The abort signal is read after retrieve() has returned normally, so an abort raised during
    // the retrieval gives Aborted even though no exception was thrown.
    metrics.setResult(abort ? DownloadResult::Aborted : DownloadResult::Succeeded, fundamentals::nullOpt);
    enqueueSendCdnMetricData(metrics);
}

}  // namespace tolvan::content_system::internals
