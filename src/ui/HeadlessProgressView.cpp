#include "ui/HeadlessProgressView.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "scheduling/JobActions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iterator>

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

// What a phase counts in bytes: done and total in the measure the user knows, and the compressed
// download beside it where that differs. A phase without bytes of its own counts none.
struct HeadlessProgressMeasure {
    double done = 0;
    double total = 0;
    std::uint64_t download = 0;
};

fundamentals::Optional<HeadlessProgressMeasure> headlessProgressBytes(const scheduling::JobProgress& progress)
{
    const auto fraction = [](float value) { return std::clamp(static_cast<double>(value), 0.0, 1.0); };
    const auto measure = [](double part, std::uint64_t size, std::uint64_t download = 0) {
        const auto total = static_cast<double>(size);
        return HeadlessProgressMeasure{part * total, total, download == size ? 0 : download};
    };
    switch (progress.phase) {
    case ProductOperationPhase::DownloadingFiles:
        // The game's size (what the files come to unpacked) with the download beside it; the
        // download alone while the unpacked size is not known.
        if (progress.uncompressedSize > 0) {
            return measure(fraction(progress.progress.phaseProgress), progress.uncompressedSize, progress.downloadSize);
        }
        if (progress.downloadSize > 0) {
            return measure(fraction(progress.progress.phaseProgress), progress.downloadSize);
        }
        return {};
    case ProductOperationPhase::ApplyingDiffPatches:
        if (progress.patchingSize > 0) {
            return measure(fraction(progress.progress.patchingProgress), progress.patchingSize);
        }
        return {};
    case ProductOperationPhase::VerifyingPatchedFiles:
        if (progress.verificationSize > 0) {
            return measure(fraction(progress.progress.verificationProgress), progress.verificationSize);
        }
        return {};
    default:
        return {};
    }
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

std::string pauseNote(const fundamentals::PauseState& pause, const std::vector<std::string>& gamesRunning)
{
    if (!pause.isSet()) {
        return {};
    }
    std::vector<std::string> others;
    for (const auto reason : pause) {
        if (reason != fundamentals::PauseReason::GameLaunched) {
            others.push_back(fmt::format("{}", reason));
        }
    }
    std::string note = "paused";
    if (pause.count(fundamentals::PauseReason::GameLaunched) != 0) {
        const std::string games =
            gamesRunning.empty() ? std::string("a game") : fmt::format("{}", fmt::join(gamesRunning, ", "));
        note += fmt::format(" while {} {} (setting pauseDownloadsWhenPlaying)", games,
                            gamesRunning.size() > 1 ? "run" : "runs");
    }
    if (!others.empty()) {
        note += fmt::format(" ({})", fmt::join(others, ", "));
    }
    return note;
}

std::string progressLine(const std::string& game, const scheduling::JobProgress& progress,
                         fundamentals::Optional<double> bytesPerSecond, std::string_view pauseNote)
{
    const std::string paused = pauseNote.empty() ? std::string() : fmt::format("  {}", pauseNote);
    // Rounded down, so that 100% means done; the small allowance keeps a float's 0.42 at 42%.
    const double percent =
        std::floor(std::clamp(static_cast<double>(progress.progress.overallProgress), 0.0, 1.0) * 100.0 + 1e-3);
    // A wait for the network says why nothing moves, which a retry alone does not.
    const std::string retrying =
        progress.waitingForNetwork
            ? fmt::format("  waiting for the network: no CDN answered for {} s", progress.secondsWithoutAnswer)
        : progress.retrying ? std::string("  retrying")
                            : std::string();
    // What the job waits for before it changes the game's files.
    const std::string held = progress.heldBy.empty() ? std::string() : "  waits: " + progress.heldBy;
    // The files are all in place: what is left is the content service's answer, which the line
    // names with its wait instead of a download that no longer moves.
    if (progress.secondsWaitingForContentService) {
        return fmt::format("{}  finishing: waiting for the content service, {} s{}{}", game,
                           *progress.secondsWaitingForContentService, held, paused);
    }
    const auto measure = headlessProgressBytes(progress);
    if (!measure) {
        return fmt::format("{}  {}  {:.0f}%{}{}{}", game, phaseText(progress.phase), percent, retrying, held, paused);
    }
    std::string rate = "-- MiB/s";
    std::string left = "--";
    if (bytesPerSecond) {
        // A stalled download shows its rate of 0; the time left is then not known.
        rate = fmt::format("{:.1f} MiB/s", std::max(*bytesPerSecond, 0.0) / headlessProgressMebibyte);
        if (*bytesPerSecond > 0) {
            left = headlessProgressDuration(std::max(measure->total - measure->done, 0.0) / *bytesPerSecond);
        }
    }
    const std::string download =
        measure->download == 0
            ? std::string()
            : fmt::format(" (download {:.1f} MiB)", static_cast<double>(measure->download) / headlessProgressMebibyte);
    return fmt::format("{}  {}  {:.0f}%  {:.1f} of {:.1f} MiB{}  {}  {} left{}{}{}", game, phaseText(progress.phase),
                       percent, measure->done / headlessProgressMebibyte, measure->total / headlessProgressMebibyte,
                       download, rate, left, retrying, held, paused);
}

namespace {

// The columns a terminal draws the character in, as the C library's table of its Unicode version
// says (two for East Asian wide characters and emoji such as U+2728, none for combining marks and
// joiners). wcwidth reads the thread's LC_CTYPE, so it is asked under a UTF-8 locale of this
// thread's own: the process may run in the "C" locale, where nothing beyond ASCII is printable. A
// character it calls unprintable counts as one column.
std::size_t columnsOf(char32_t character)
{
    // The C library's own UTF-8 locale goes by "C.UTF-8" on Linux and by "UTF-8" on macOS, which has
    // no "C.UTF-8"; a system with neither still has a UTF-8 locale of a language.
    static const locale_t utf8 = [] {
        for (const char* name : {"C.UTF-8", "UTF-8", "en_US.UTF-8"}) {
            if (const locale_t found = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
                found != static_cast<locale_t>(nullptr)) {
                return found;
            }
        }
        return static_cast<locale_t>(nullptr);
    }();
    if (utf8 == static_cast<locale_t>(nullptr)) {
        return 1;
    }
    const locale_t previous = ::uselocale(utf8);
    const int columns = ::wcwidth(static_cast<wchar_t>(character));
    ::uselocale(previous);
    return columns < 0 ? 1 : static_cast<std::size_t>(columns);
}

// Walks the line by whole characters (a byte that starts no character is one), handing each one's
// offset, byte size and columns to `visit` until it answers false.
template <typename Visit>
void forEachCharacter(const std::string& line, Visit visit)
{
    std::size_t at = 0;
    while (at < line.size()) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80U              ? 1
                                   : (lead & 0xE0U) == 0xC0U ? 2
                                   : (lead & 0xF0U) == 0xE0U ? 3
                                   : (lead & 0xF8U) == 0xF0U ? 4
                                                             : 1;
        char32_t character = length == 1 ? lead : lead & (0x7FU >> length);
        std::size_t size = 1;
        while (size < length && at + size < line.size() &&
               (static_cast<unsigned char>(line[at + size]) & 0xC0U) == 0x80U) {
            character = (character << 6) | (static_cast<unsigned char>(line[at + size]) & 0x3FU);
            ++size;
        }
        // An overlong form, a surrogate or a value past U+10FFFF is no character: a terminal ends it
        // at its first byte and draws a replacement for each byte that follows.
        static constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (size == length && length > 1 &&
            (character < smallestOfLength[length] || (character >= 0xD800 && character <= 0xDFFF) ||
             character > 0x10FFFF)) {
            size = 1;
        }
        // A byte of 0x80 or more alone is no character either (not Latin-1's of that number).
        const bool whole = size == length && (length > 1 || lead < 0x80U);
        if (!visit(at, whole ? columnsOf(character) : std::size_t{1})) {
            return;
        }
        at += size;
    }
}

}  // namespace

std::string cutToColumns(const std::string& line, std::size_t columns)
{
    // By whole characters: a cut inside one would leave the terminal a broken sequence.
    std::size_t used = 0;
    std::size_t end = line.size();
    forEachCharacter(line, [&](std::size_t at, std::size_t width) {
        if (used + width > columns) {
            end = at;
            return false;
        }
        used += width;
        return true;
    });
    return line.substr(0, end);
}

std::size_t columnsOfLine(const std::string& line)
{
    std::size_t used = 0;
    forEachCharacter(line, [&used](std::size_t, std::size_t width) {
        used += width;
        return true;
    });
    return used;
}

std::string finalJobLine(const std::string& game, scheduling::JobType type, scheduling::JobState state,
                         std::chrono::duration<double> took, const scheduling::JobProgress& sizes,
                         const std::string& logFile, const std::string& reason)
{
    if (state != scheduling::JobState::Completed) {
        // One line on the terminal, whatever the reason's text holds.
        std::string said;
        // The reason alone: an error's trace is the log's.
        for (const char character : error_handling::withoutTraces(reason)) {
            said += static_cast<unsigned char>(character) < 0x20 || character == 0x7f ? ' ' : character;
        }
        const std::string because = said.empty() ? std::string() : ": " + said;
        return logFile.empty() ? fmt::format("{} failed{} (see the client's log)", game, because)
                               : fmt::format("{} failed{} (log: {})", game, because, logFile);
    }
    const auto mib = [](std::uint64_t bytes) { return static_cast<double>(bytes) / headlessProgressMebibyte; };
    if (type == scheduling::JobType::ProductUpdate) {
        // What the update fetched and what it patched; an update with neither changed nothing. A
        // patch of a few bytes reads in KiB rather than as 0.0 MiB.
        if (sizes.downloadSize == 0 && sizes.patchingSize == 0) {
            return fmt::format("{} is up to date", game);
        }
        const auto size = [&mib](std::uint64_t bytes) {
            return bytes < headlessProgressMebibyte / 10
                       ? fmt::format("{:.1f} KiB", static_cast<double>(bytes) / 1024.0)
                       : fmt::format("{:.1f} MiB", mib(bytes));
        };
        std::string what;
        if (sizes.downloadSize > 0) {
            what = "fetched " + size(sizes.downloadSize);
        }
        if (sizes.patchingSize > 0) {
            what += (what.empty() ? "patched " : ", patched ") + size(sizes.patchingSize);
        }
        return fmt::format("{} updated in {:.1f} s ({})", game, took.count(), what);
    }
    std::string_view done = "done";
    std::uint64_t bytes = sizes.downloadSize;
    if (type == scheduling::JobType::ProductInstall) {
        // The game's size, as the summary of an install names it, not its compressed download.
        done = "installed";
        bytes = sizes.uncompressedSize > 0 ? sizes.uncompressedSize : sizes.downloadSize;
    } else if (type == scheduling::JobType::ExtrasDownload) {
        done = "extras downloaded";
    }
    return fmt::format("{} {} in {:.1f} s ({:.1f} MiB)", game, done, took.count(), mib(bytes));
}

HeadlessProgressView::HeadlessProgressView(ProgressOutput output, Writer writer, const SteadyClock& clock,
                                           std::string logFile, GameNamer gameNamer, TerminalWidth width)
    : m_output(output), m_writer(std::move(writer)), m_clock(clock), m_logFile(std::move(logFile)),
      m_gameNamer(std::move(gameNamer)), m_width(std::move(width))
{
}

HeadlessProgressView::~HeadlessProgressView() = default;

std::unique_ptr<HeadlessProgressView> HeadlessProgressView::onStandardOutput(const SteadyClock& clock,
                                                                             std::string logFile, GameNamer gameNamer)
{
    const ProgressOutput output = ::isatty(STDOUT_FILENO) == 1 ? ProgressOutput::Terminal : ProgressOutput::Plain;
    return std::make_unique<HeadlessProgressView>(
        output,
        [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        },
        clock, std::move(logFile), std::move(gameNamer),
        []() -> std::size_t {
            winsize size{};
            return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
        });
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
    std::vector<std::string> ended;
    for (const auto& job : jobs) {
        if (job == nullptr) {
            continue;
        }
        const auto known =
            std::find_if(m_jobs.begin(), m_jobs.end(), [&job](const auto& entry) { return entry.first == job->jobId; });
        if (job->state == scheduling::JobState::Completed || job->state == scheduling::JobState::Failed) {
            if (known != m_jobs.end()) {
                // The sizes as its progress last showed them, or as the ended job still tells them.
                const Tracked& last = known->second;
                scheduling::JobProgress sizes = last.progress;
                sizes.downloadSize = std::max(sizes.downloadSize, job->progress.downloadSize);
                sizes.patchingSize = std::max(sizes.patchingSize, job->progress.patchingSize);
                sizes.uncompressedSize = std::max(sizes.uncompressedSize, job->progress.uncompressedSize);
                addFinalLine(ended, last.game, job->state, last.ran,
                             finalJobLine(last.game, last.type, job->state, now - last.started, sizes, m_logFile,
                                          job->failureReason));
                m_reported.insert(job->jobId);
            } else if (job->state == scheduling::JobState::Failed && m_listSeen &&
                       m_reported.insert(job->jobId).second) {
                // A job that failed before any list showed it (its build could not be chosen) has its
                // line too, once; a failed job of the first list is one of before this view.
                const std::string game = headlessProgressGame(*job);
                addFinalLine(ended, game, job->state, false,
                             finalJobLine(game, job->classification.jobType(), job->state,
                                          std::chrono::duration<double>::zero(), job->progress, m_logFile,
                                          job->failureReason));
            }
            if (!m_listSeen) {
                m_reported.insert(job->jobId);
            }
            continue;
        }
        // A job waiting for its turn is followed too: one that fails before it runs (its build cannot
        // be chosen) ends with its line as well.
        if (job->state != scheduling::JobState::Running && job->state != scheduling::JobState::Scheduled) {
            continue;
        }
        Tracked tracked = known != m_jobs.end() ? std::move(known->second) : Tracked{};
        // Its time counts from when it starts to run.
        const bool runs = job->state == scheduling::JobState::Running;
        if (known == m_jobs.end() || (runs && !tracked.running)) {
            tracked.started = now;
        }
        tracked.running = runs;
        tracked.ran = tracked.ran || runs;
        tracked.type = job->classification.jobType();
        tracked.game = headlessProgressGame(*job);
        tracked.productId = job->classification.productId();
        // A new phase counts other bytes (or counts again from the start): its rate starts afresh.
        if (tracked.progress.phase != job->progress.phase) {
            tracked.samples.clear();
        }
        tracked.progress = job->progress;
        const auto measure = headlessProgressBytes(job->progress);
        const double done = measure ? measure->done : 0.0;
        if (!tracked.samples.empty() && done < tracked.samples.back().bytesDone) {
            tracked.samples.clear();
        }
        addSample(tracked, now, done);
        running.emplace_back(job->jobId, std::move(tracked));
    }
    m_jobs = std::move(running);
    m_listSeen = true;
    writeEnded(ended);
}

void HeadlessProgressView::visit(const scheduling::JobSchedulingFailedAction& action)
{
    std::vector<std::string> ended;
    addFinalLine(ended, action.game(), scheduling::JobState::Failed, false,
                 finalJobLine(action.game(), scheduling::JobType::ProductInstall, scheduling::JobState::Failed,
                              std::chrono::duration<double>::zero(), {}, m_logFile, action.reason()));
    writeEnded(ended);
}

void HeadlessProgressView::visit(const scheduling::JobPauseStateChangedAction& action)
{
    if (action.pauseState() == m_pause) {
        return;
    }
    m_pause = action.pauseState();
    showPause();
}

void HeadlessProgressView::visit(const communication::SendGameSessionAction& action)
{
    const bool changed =
        action.started() ? m_gamesRunning.insert(action.key()).second : m_gamesRunning.erase(action.key()) != 0;
    if (changed && m_pause.count(fundamentals::PauseReason::GameLaunched) != 0) {
        showPause();
    }
}

void HeadlessProgressView::showPause()
{
    if (m_output == ProgressOutput::Terminal) {
        rewriteTerminal({});
        return;
    }
    if (writePlainLines()) {
        m_lastPlainWrite = m_clock.now();
    }
}

std::string HeadlessProgressView::gameName(const fundamentals::GameReleaseKey& key) const
{
    if (const auto productId = fundamentals::tryToProductId(key)) {
        for (const auto& [jobId, job] : m_jobs) {
            if (job.productId && *job.productId == *productId) {
                return job.game;
            }
        }
    }
    if (m_gameNamer) {
        if (std::string name = m_gameNamer(key); !name.empty()) {
            return name;
        }
    }
    return key.str();
}

void HeadlessProgressView::addFinalLine(std::vector<std::string>& ended, const std::string& game,
                                        scheduling::JobState state, bool ran, std::string line)
{
    if (state != scheduling::JobState::Failed) {
        m_gamesFailed.erase(game);
        ended.push_back(std::move(line));
        return;
    }
    if (!m_gamesFailed.insert(game).second && !ran) {
        return;
    }
    ended.push_back(std::move(line));
}

void HeadlessProgressView::writeEnded(const std::vector<std::string>& ended)
{
    if (m_output == ProgressOutput::Terminal) {
        rewriteTerminal(ended);
        return;
    }
    if (!ended.empty()) {
        std::string text;
        for (const auto& line : ended) {
            text += line + "\n";
        }
        m_writer(text);
    }
    refresh();
}

void HeadlessProgressView::addSample(Tracked& job, std::chrono::steady_clock::time_point now, double done)
{
    job.samples.push_back(Sample{now, done});
    // The oldest sample kept is the last one at or before the window's start, so that the rate
    // always spans the whole window once the job has run that long.
    while (job.samples.size() > 2 && now - job.samples[1].time >= rateWindow) {
        job.samples.pop_front();
    }
}

void HeadlessProgressView::refresh()
{
    if (m_jobs.empty()) {
        return;
    }
    const auto now = m_clock.now();
    // The core publishes the list when something changes: a job whose bytes stopped coming gets no
    // new list, so its standstill is sampled here and its rate falls to 0 within the window.
    bool stalled = false;
    for (auto& [jobId, job] : m_jobs) {
        if (!job.samples.empty() && now - job.samples.back().time >= stallSampleInterval) {
            addSample(job, now, job.samples.back().bytesDone);
            stalled = true;
        }
    }
    if (m_output == ProgressOutput::Terminal) {
        if (stalled) {
            rewriteTerminal({});
        }
        return;
    }
    if (m_lastPlainWrite && now - *m_lastPlainWrite < plainInterval) {
        return;
    }
    // Jobs that only wait have no line: the first running one's comes at once.
    if (writePlainLines()) {
        m_lastPlainWrite = now;
    }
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
    std::vector<std::string> games;
    for (const auto& key : m_gamesRunning) {
        games.push_back(gameName(key));
    }
    const std::string note = pauseNote(m_pause, games);
    std::vector<std::string> lines;
    lines.reserve(m_jobs.size());
    for (const auto& [jobId, job] : m_jobs) {
        if (job.running) {
            lines.push_back(progressLine(job.game, job.progress, rateOf(job), note));
        }
    }
    return lines;
}

void HeadlessProgressView::rewriteTerminal(const std::vector<std::string>& ended)
{
    // Back to the first line written last time, the final lines of the jobs that ended (which stay),
    // each running job's line cleared and written again, and whatever is left below cleared.
    const auto lines = currentLines();
    if (lines.empty() && m_columnsOnTerminal.empty() && ended.empty()) {
        return;
    }
    // The rows the lines written last time take at the terminal's width of the moment: a terminal
    // made narrower since wraps them onto more rows, every one of which is gone back over.
    const std::size_t width = m_width ? m_width() : 0;
    std::size_t rows = 0;
    for (const std::size_t columns : m_columnsOnTerminal) {
        rows += width == 0 || columns <= width ? 1 : (columns + width - 1) / width;
    }
    std::string text;
    if (rows > 0) {
        text += fmt::format("\x1b[{}F", rows);
    }
    for (const auto& line : ended) {
        text += "\x1b[2K" + line + "\n";
    }
    m_columnsOnTerminal.clear();
    for (const auto& line : lines) {
        // One column short of the width, so that the line never wraps; a terminal of one column
        // gets what fits in it.
        const std::string shown = width == 0 ? line : cutToColumns(line, std::max<std::size_t>(width - 1, 1));
        text += "\x1b[2K" + shown + "\n";
        m_columnsOnTerminal.push_back(columnsOfLine(shown));
    }
    text += "\x1b[J";
    m_writer(text);
}

bool HeadlessProgressView::writePlainLines()
{
    std::string text;
    for (const auto& line : currentLines()) {
        text += line + "\n";
    }
    if (text.empty()) {
        return false;
    }
    m_writer(text);
    return true;
}

}  // namespace tolvan::ui
