#include "ui/HeadlessProgressView.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tolvan::ui {

namespace {

using scheduling::ProductOperationPhase;

constexpr double headlessProgressMebibyte = 1024.0 * 1024.0;

std::string_view phaseText(ProductOperationPhase phase)
{
    switch (phase) {
    case ProductOperationPhase::None:
        return "waiting";
    case ProductOperationPhase::InstallStarted:
        return "starting";
    case ProductOperationPhase::ScanningInstalledFiles:
        return "scanning files";
    case ProductOperationPhase::GettingFileList:
        return "getting file list";
    case ProductOperationPhase::AllocatingDiskSpace:
        return "allocating space";
    case ProductOperationPhase::DownloadingFiles:
        return "downloading";
    case ProductOperationPhase::ApplyingDiffPatches:
        return "patching";
    case ProductOperationPhase::VerifyingPatchedFiles:
        return "verifying";
    case ProductOperationPhase::MovingFiles:
        return "moving files";
    case ProductOperationPhase::ExecutingSetup:
        return "running setup";
    case ProductOperationPhase::Finalizing:
        return "finalizing";
    case ProductOperationPhase::SyncingCloudStorage:
        return "syncing saves";
    case ProductOperationPhase::InstallComplete:
        return "complete";
    }
    return "working";
}

// The bytes done and the bytes of the phase: the patching and verification phases count their own
// sizes when the job gives them, every other phase the download's.
std::pair<double, double> headlessProgressBytes(const scheduling::JobProgress& progress)
{
    const auto fraction = [](float value) { return std::clamp(static_cast<double>(value), 0.0, 1.0); };
    if (progress.phase == ProductOperationPhase::ApplyingDiffPatches && progress.patchingSize > 0) {
        const auto total = static_cast<double>(progress.patchingSize);
        return {fraction(progress.progress.patchingProgress) * total, total};
    }
    if (progress.phase == ProductOperationPhase::VerifyingPatchedFiles && progress.verificationSize > 0) {
        const auto total = static_cast<double>(progress.verificationSize);
        return {fraction(progress.progress.verificationProgress) * total, total};
    }
    const auto total = static_cast<double>(progress.downloadSize);
    return {fraction(progress.progress.phaseProgress) * total, total};
}

std::string headlessProgressDuration(double seconds)
{
    const auto whole = static_cast<long long>(std::ceil(seconds));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long rest = whole % 60;
    if (hours > 0) {
        return fmt::format("{}:{:02}:{:02}", hours, minutes, rest);
    }
    return fmt::format("{}:{:02}", minutes, rest);
}

std::string headlessProgressGame(const scheduling::JobPresentationData& job)
{
    // The status message names the game; else the folder, which an installed game's is named after.
    const auto& parameters = job.statusMessage.parameters();
    if (const auto name = parameters.find("gameName"); name != parameters.end() && !name->second.empty()) {
        return name->second;
    }
    const std::string folder = std::filesystem::path(job.installPath).filename().string();
    if (!folder.empty()) {
        return folder;
    }
    return "product " + job.classification.productId().str();
}

}  // namespace

std::string progressLine(const std::string& game, const scheduling::JobProgress& progress,
                         fundamentals::Optional<double> bytesPerSecond)
{
    const auto [done, total] = headlessProgressBytes(progress);
    // Rounded down, so that 100% means done; the small allowance keeps a float's 0.42 at 42%.
    const double percent =
        std::floor(std::clamp(static_cast<double>(progress.progress.overallProgress), 0.0, 1.0) * 100.0 + 1e-3);
    std::string rate = "-- MiB/s";
    std::string left = "--";
    if (bytesPerSecond && *bytesPerSecond > 0) {
        rate = fmt::format("{:.1f} MiB/s", *bytesPerSecond / headlessProgressMebibyte);
        left = headlessProgressDuration(std::max(total - done, 0.0) / *bytesPerSecond);
    }
    return fmt::format("{}  {}  {:.0f}%  {:.1f} of {:.1f} MiB  {}  {} left", game, phaseText(progress.phase), percent,
                       done / headlessProgressMebibyte, total / headlessProgressMebibyte, rate, left);
}

HeadlessProgressView::HeadlessProgressView(ProgressOutput output, Writer writer, const SteadyClock& clock)
    : m_output(output), m_writer(std::move(writer)), m_clock(clock)
{
}

HeadlessProgressView::~HeadlessProgressView() = default;

std::unique_ptr<HeadlessProgressView> HeadlessProgressView::onStandardOutput(const SteadyClock& clock)
{
    const ProgressOutput output = ::isatty(STDOUT_FILENO) == 1 ? ProgressOutput::Terminal : ProgressOutput::Plain;
    return std::make_unique<HeadlessProgressView>(
        output,
        [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        },
        clock);
}

void HeadlessProgressView::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void HeadlessProgressView::visit(const scheduling::JobQueueStateChanged& action)
{
    showJobs(action.jobs());
}

void HeadlessProgressView::showJobs(const scheduling::JobPresentationList& jobs)
{
    const auto now = m_clock.now();
    std::vector<std::pair<std::uint32_t, Tracked>> running;
    for (const auto& job : jobs) {
        if (job == nullptr || job->state != scheduling::JobState::Running) {
            continue;
        }
        const auto known =
            std::find_if(m_jobs.begin(), m_jobs.end(), [&job](const auto& entry) { return entry.first == job->jobId; });
        Tracked tracked = known != m_jobs.end() ? std::move(known->second) : Tracked{};
        tracked.game = headlessProgressGame(*job);
        // A new phase counts other bytes (or counts again from the start): its rate starts afresh.
        if (tracked.progress.phase != job->progress.phase) {
            tracked.samples.clear();
        }
        tracked.progress = job->progress;
        const double done = headlessProgressBytes(job->progress).first;
        if (!tracked.samples.empty() && done < tracked.samples.back().bytesDone) {
            tracked.samples.clear();
        }
        tracked.samples.push_back(Sample{now, done});
        // The oldest sample kept is the last one at or before the window's start, so that the
        // rate always spans the whole window once the job has run that long.
        while (tracked.samples.size() > 2 && now - tracked.samples[1].time >= rateWindow) {
            tracked.samples.pop_front();
        }
        running.emplace_back(job->jobId, std::move(tracked));
    }
    m_jobs = std::move(running);
    if (m_output == ProgressOutput::Terminal) {
        rewriteTerminal();
    } else {
        refresh();
    }
}

void HeadlessProgressView::refresh()
{
    if (m_output != ProgressOutput::Plain || m_jobs.empty()) {
        return;
    }
    const auto now = m_clock.now();
    if (m_lastPlainWrite && now - *m_lastPlainWrite < plainInterval) {
        return;
    }
    m_lastPlainWrite = now;
    writePlainLines();
}

fundamentals::Optional<double> HeadlessProgressView::rateOf(const Tracked& job) const
{
    if (job.samples.size() < 2) {
        return {};
    }
    const Sample& first = job.samples.front();
    const Sample& last = job.samples.back();
    const std::chrono::duration<double> elapsed = last.time - first.time;
    if (elapsed.count() <= 0) {
        return {};
    }
    return (last.bytesDone - first.bytesDone) / elapsed.count();
}

std::vector<std::string> HeadlessProgressView::currentLines() const
{
    std::vector<std::string> lines;
    lines.reserve(m_jobs.size());
    for (const auto& [jobId, job] : m_jobs) {
        lines.push_back(progressLine(job.game, job.progress, rateOf(job)));
    }
    return lines;
}

void HeadlessProgressView::rewriteTerminal()
{
    // Back to the first line written last time, each line cleared and written again, and whatever
    // is left below (the lines of jobs that stopped running) cleared.
    const auto lines = currentLines();
    if (lines.empty() && m_linesOnTerminal == 0) {
        return;
    }
    std::string text;
    if (m_linesOnTerminal > 0) {
        text += fmt::format("\x1b[{}F", m_linesOnTerminal);
    }
    for (const auto& line : lines) {
        text += "\x1b[2K" + line + "\n";
    }
    text += "\x1b[J";
    m_linesOnTerminal = lines.size();
    m_writer(text);
}

void HeadlessProgressView::writePlainLines()
{
    std::string text;
    for (const auto& line : currentLines()) {
        text += line + "\n";
    }
    m_writer(text);
}

}  // namespace tolvan::ui
