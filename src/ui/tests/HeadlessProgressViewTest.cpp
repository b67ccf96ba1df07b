#include "ui/HeadlessProgressView.h"

#include "communication/Actions.h"
#include "scheduling/JobActions.h"
#include "test_support/ManualClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using scheduling::JobPresentationData;
using scheduling::JobProgress;
using scheduling::JobState;
using scheduling::JobType;
using scheduling::ProductOperationPhase;
using namespace std::chrono_literals;

constexpr std::uint64_t progressViewMiB = 1024 * 1024;

JobProgress downloading(double fraction, std::uint64_t size, double overall)
{
    JobProgress progress;
    progress.phase = ProductOperationPhase::DownloadingFiles;
    progress.downloadSize = size;
    progress.progress.phaseProgress = static_cast<float>(fraction);
    progress.progress.overallProgress = static_cast<float>(overall);
    return progress;
}

std::shared_ptr<const JobPresentationData> progressViewJob(std::uint32_t id, JobState state, const std::string& path,
                                                           JobProgress progress, const std::string& gameName = "")
{
    localization::LocalizedMessage message("game_status_installing");
    if (!gameName.empty()) {
        message.withArgument("gameName", gameName);
    }
    return std::make_shared<const JobPresentationData>(JobPresentationData{
        id, scheduling::JobClassification(JobType::ProductInstall, fundamentals::ProductId(std::to_string(1700 + id))),
        state, message, path, progress});
}

TEST(ProgressLineTest, ShowsGamePhasePercentSizesRateAndTimeLeft)
{
    JobProgress patching;
    patching.phase = ProductOperationPhase::ApplyingDiffPatches;
    patching.downloadSize = 512 * progressViewMiB;
    patching.patchingSize = 40 * progressViewMiB;
    patching.progress.patchingProgress = 0.25F;
    patching.progress.overallProgress = 0.9F;
    JobProgress unsized;
    unsized.phase = ProductOperationPhase::GettingFileList;
    JobProgress retrying = downloading(0.1, 100 * progressViewMiB, 0.1);
    retrying.retrying = true;
    // Every CDN stopped answering: the line says why nothing moves, instead of the retry.
    JobProgress waiting = retrying;
    waiting.waitingForNetwork = true;
    waiting.secondsWithoutAnswer = 30;
    // A fresh install: the game's 512 MiB come in a compressed download of 102.4 MiB.
    JobProgress compressed = downloading(0.5, 1024 * progressViewMiB / 10, 0.42);
    compressed.uncompressedSize = 512 * progressViewMiB;
    JobProgress sameSizes = downloading(0.25, 8 * progressViewMiB, 0.25);
    sameSizes.uncompressedSize = 8 * progressViewMiB;
    // Phases without bytes of their own show none, whatever sizes the job knows.
    const auto afterTheDownload = [&compressed](ProductOperationPhase phase, float overall) {
        JobProgress later = compressed;
        later.phase = phase;
        later.progress.phaseProgress = 0;
        later.progress.overallProgress = overall;
        return later;
    };
    JobProgress verifying;
    verifying.phase = ProductOperationPhase::VerifyingPatchedFiles;
    verifying.verificationSize = 20 * progressViewMiB;
    verifying.progress.verificationProgress = 0.5F;
    verifying.progress.overallProgress = 0.95F;
    JobProgress patchingUnsized = afterTheDownload(ProductOperationPhase::ApplyingDiffPatches, 0.9F);
    // Every file is in place; the install waits for the content service before it finishes.
    JobProgress finishing = downloading(0.59, 100 * progressViewMiB, 0.59);
    finishing.secondsWaitingForContentService = 42;
    JobProgress held;
    held.heldBy = "a process has its working folder in /games/Harbour Lights: bash, pid 12";

    struct Row {
        const char* name;
        JobProgress progress;
        fundamentals::Optional<double> rate;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"download with a rate", downloading(0.5, 512 * progressViewMiB, 0.42), 64.0 * progressViewMiB,
         "Harbour Lights  downloading  42%  256.0 of 512.0 MiB  64.0 MiB/s  0:04 left"},
        {"rate not known yet",
         downloading(0.0, 512 * progressViewMiB, 0.0),
         {},
         "Harbour Lights  downloading  0%  0.0 of 512.0 MiB  -- MiB/s  -- left"},
        {"stalled download", downloading(0.1, 100 * progressViewMiB, 0.1), 0.0,
         "Harbour Lights  downloading  10%  10.0 of 100.0 MiB  0.0 MiB/s  -- left"},
        {"stalled download sending a request again", retrying, 0.0,
         "Harbour Lights  downloading  10%  10.0 of 100.0 MiB  0.0 MiB/s  -- left  retrying"},
        {"download waiting for the network", waiting, 0.0,
         "Harbour Lights  downloading  10%  10.0 of 100.0 MiB  0.0 MiB/s  -- left  waiting for the network: no CDN "
         "answered for 30 s"},
        {"hours left", downloading(0.0, 3600 * progressViewMiB, 0.0), 1.0 * progressViewMiB,
         "Harbour Lights  downloading  0%  0.0 of 3600.0 MiB  1.0 MiB/s  1:00:00 left"},
        {"patching counts the patch bytes", patching, 10.0 * progressViewMiB,
         "Harbour Lights  patching  90%  10.0 of 40.0 MiB  10.0 MiB/s  0:03 left"},
        {"fractions past the end are clamped",
         downloading(1.5, 8 * progressViewMiB, 1.2),
         {},
         "Harbour Lights  downloading  100%  8.0 of 8.0 MiB  -- MiB/s  -- left"},
        {"phase before the sizes are known", unsized, {}, "Harbour Lights  getting file list  0%"},
        {"the game's size with its compressed download", compressed, 64.0 * progressViewMiB,
         "Harbour Lights  downloading  42%  256.0 of 512.0 MiB (download 102.4 MiB)  64.0 MiB/s  0:04 left"},
        {"a download as large as the files names one size",
         sameSizes,
         {},
         "Harbour Lights  downloading  25%  2.0 of 8.0 MiB  -- MiB/s  -- left"},
        {"moving files shows no bytes", afterTheDownload(ProductOperationPhase::MovingFiles, 0.97F),
         32.0 * progressViewMiB, "Harbour Lights  moving files  97%"},
        {"finalizing shows no bytes",
         afterTheDownload(ProductOperationPhase::Finalizing, 0.99F),
         {},
         "Harbour Lights  finalizing  99%"},
        {"syncing saves shows no bytes", afterTheDownload(ProductOperationPhase::SyncingCloudStorage, 1.0F),
         1033.0 * progressViewMiB, "Harbour Lights  syncing saves  100%"},
        {"verifying counts the verified bytes",
         verifying,
         {},
         "Harbour Lights  verifying  95%  10.0 of 20.0 MiB  -- MiB/s  -- left"},
        {"patching without a patch size shows no bytes", patchingUnsized, {}, "Harbour Lights  patching  90%"},
        {"a finished download waiting for the content service", finishing, 0.0,
         "Harbour Lights  finishing: waiting for the content service, 42 s"},
        {"waiting for what holds the game's folder",
         held,
         {},
         "Harbour Lights  waiting  0%  waits: a process has its working folder in /games/Harbour Lights: bash, pid 12"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(progressLine("Harbour Lights", row.progress, row.rate), row.expected) << row.name;
    }
}

class HeadlessProgressViewTest : public testing::Test {
protected:
    HeadlessProgressView makeView(ProgressOutput output)
    {
        return HeadlessProgressView(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock);
    }

    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point{} + 1h};
    std::vector<std::string> writes;
};

TEST_F(HeadlessProgressViewTest, TerminalRewritesOneLinePerRunningJobInPlace)
{
    auto view = makeView(ProgressOutput::Terminal);
    const auto size = 512 * progressViewMiB;
    // The game is named by the job's status message, else by its folder, else by its product.
    view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(0.0, size, 0.0)),
                   progressViewJob(2, JobState::Scheduled, "/games/Tiny Lantern", downloading(0.0, size, 0.0)),
                   progressViewJob(3, JobState::Running, "", downloading(0.0, size, 0.0)),
                   progressViewJob(4, JobState::Running, "/games", downloading(0.0, size, 0.0), "Tiny Lantern")});
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], "\x1b[2KHarbour Lights  downloading  0%  0.0 of 512.0 MiB  -- MiB/s  -- left\n"
                         "\x1b[2Kproduct 1703  downloading  0%  0.0 of 512.0 MiB  -- MiB/s  -- left\n"
                         "\x1b[2KTiny Lantern  downloading  0%  0.0 of 512.0 MiB  -- MiB/s  -- left\n"
                         "\x1b[J");

    // Two seconds and 64 MiB later: 32 MiB/s, 448 MiB to go. The job that ended leaves no line.
    clock.advance(2s);
    view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(0.125, size, 0.1))});
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1], "\x1b[3F"
                         "\x1b[2KHarbour Lights  downloading  10%  64.0 of 512.0 MiB  32.0 MiB/s  0:14 left\n"
                         "\x1b[J");

    // The last running job completed: its final line takes the place of its progress line and
    // stays, and an empty list after that writes nothing.
    view.showJobs({progressViewJob(1, JobState::Completed, "/games/Harbour Lights", downloading(1.0, size, 1.0))});
    view.showJobs({});
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[2], "\x1b[1F\x1b[2KHarbour Lights installed in 2.0 s (512.0 MiB)\n\x1b[J");
}

// A 40-column terminal: each running job's line is cut to 39 columns, so that none wraps and the
// next rewrite goes back over exactly the rows it wrote; a final line stays whole.
TEST_F(HeadlessProgressViewTest, ATerminalsRunningLinesAreCutToItsWidth)
{
    std::size_t columns = 40;
    HeadlessProgressView view(
        ProgressOutput::Terminal, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/logs/x.log",
        {}, [&columns] { return columns; });
    const auto size = 512 * progressViewMiB;
    view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour L\xC3\xADghts", downloading(0.0, size, 0.0)),
                   progressViewJob(3, JobState::Running, "", downloading(0.0, size, 0.0))});
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], "\x1b[2KHarbour L\xC3\xADghts  downloading  0%  0.0 of\n"
                         "\x1b[2Kproduct 1703  downloading  0%  0.0 of 5\n"
                         "\x1b[J");
    // Resized to 20 columns, then one job failed: the two lines of 39 columns now take two rows
    // each, all four gone back over; the final line is whole, the other's is cut.
    columns = 20;
    view.showJobs({progressViewJob(1, JobState::Failed, "/games/Harbour L\xC3\xADghts", downloading(0.0, size, 0.0)),
                   progressViewJob(3, JobState::Running, "", downloading(0.0, size, 0.0))});
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1], "\x1b[4F\x1b[2KHarbour L\xC3\xADghts failed (log: /logs/x.log)\n"
                         "\x1b[2Kproduct 1703  downl\n"
                         "\x1b[J");
    // Resized to 7 columns: the line of 19 columns takes three rows now.
    columns = 7;
    view.showJobs({progressViewJob(3, JobState::Running, "", downloading(0.0, size, 0.0))});
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[2], "\x1b[3F\x1b[2Kproduc\n\x1b[J");
    // A terminal of one column gets one column of the line, never the whole line; the line of six
    // columns written before takes six rows there.
    columns = 1;
    view.showJobs({progressViewJob(3, JobState::Running, "", downloading(0.0, size, 0.0))});
    ASSERT_EQ(writes.size(), 4U);
    EXPECT_EQ(writes[3], "\x1b[6F\x1b[2Kp\n\x1b[J");
    // Not known: nothing is cut.
    EXPECT_EQ(cutToColumns("abc", 3), "abc");
    EXPECT_EQ(cutToColumns("a\xC3\xAD"
                           "bc",
                           2),
              "a\xC3\xAD");
}

// A game's name may be written in wide characters (two columns each) or carry combining marks
// (none): the line is cut by the columns a terminal draws, never inside a character, so that a
// name in Japanese does not wrap the line it was cut for.
TEST(CutToColumnsTest, CutsByTheColumnsATerminalDraws)
{
    struct Row {
        const char* line;
        std::size_t columns;
        const char* cut;
    };
    const std::vector<Row> rows = {
        {"abcdef", 4, "abcd"},
        {"abc", 0, ""},
        // U+6E2F U+306E U+706F: two columns each.
        {"\xE6\xB8\xAF\xE3\x81\xAE\xE7\x81\xAF  10%", 4, "\xE6\xB8\xAF\xE3\x81\xAE"},
        {"\xE6\xB8\xAF\xE3\x81\xAE\xE7\x81\xAF  10%", 5, "\xE6\xB8\xAF\xE3\x81\xAE"},
        {"\xE6\xB8\xAF\xE3\x81\xAE\xE7\x81\xAF  10%", 7, "\xE6\xB8\xAF\xE3\x81\xAE\xE7\x81\xAF "},
        // A Hangul syllable and a full-width letter.
        {"\xEA\xB0\x80\xEF\xBC\xA1x", 3, "\xEA\xB0\x80"},
        // "e" and a combining acute accent: one column, kept whole.
        {"e\xCC\x81tude", 2, "e\xCC\x81t"},
        // An emoji: two columns.
        {"\xF0\x9F\x8E\xAE go", 2, "\xF0\x9F\x8E\xAE"},
        {"\xF0\x9F\x8E\xAE go", 1, ""},
        // Symbols drawn two columns wide: U+2728, U+2B50, U+2705, U+274C, U+26A1, U+26D4.
        {"\xE2\x9C\xA8 new", 2, "\xE2\x9C\xA8"},
        {"\xE2\x9C\xA8 new", 1, ""},
        {"\xE2\xAD\x90\xE2\x9C\x85\xE2\x9D\x8C", 5, "\xE2\xAD\x90\xE2\x9C\x85"},
        {"\xE2\x9A\xA1\xE2\x9B\x94!", 4, "\xE2\x9A\xA1\xE2\x9B\x94"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cutToColumns(row.line, row.columns), row.cut) << row.line << " in " << row.columns;
    }
    for (const char* symbol : {"\xE2\x9C\xA8", "\xE2\xAD\x90", "\xE2\x9C\x85", "\xE2\x9D\x8C", "\xE2\x9A\xA1",
                               "\xE2\x9B\x94", "\xF0\x9F\x8E\xAE", "\xE6\xB8\xAF"}) {
        EXPECT_EQ(columnsOfLine(symbol), 2U) << symbol;
    }
    EXPECT_EQ(columnsOfLine("e\xCC\x81tude"), 5U);
    EXPECT_EQ(columnsOfLine("a\xFF"), 2U);
}

// Bytes that are no character a terminal draws as one replacement each, as it ends a sequence at
// its first byte that cannot continue it: an overlong form (even of NUL), a surrogate and a value
// past U+10FFFF take a column per byte, a sequence cut short one column, and none counts as none.
TEST(CutToColumnsTest, InvalidUtf8TakesTheColumnsOfItsReplacements)
{
    struct Row {
        const char* line;
        std::size_t columns;
    };
    const std::vector<Row> rows = {
        {"a\xC0\x80", 3},
        {"\xE0\x80\xAF", 3},
        {"\xED\xA0\x80", 3},
        {"\xF4\x90\x80\x80", 4},
        {"\xF0\x80\x80\x80", 4},
        {"\xE2\x9C"
         "A",
         2},
        {"\xF7\xBF\xBF\xBF", 4},
        {"\x80\xAD\xFF", 3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(columnsOfLine(row.line), row.columns) << ::testing::PrintToString(std::string(row.line));
    }
    EXPECT_EQ(cutToColumns("\xC0\x80z", 1), "\xC0");
}

TEST_F(HeadlessProgressViewTest, AStalledJobsRateFallsToZeroWithoutANewList)
{
    auto view = makeView(ProgressOutput::Terminal);
    const auto size = 512 * progressViewMiB;
    view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(0.0, size, 0.0))});
    clock.advance(1s);
    view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(0.125, size, 0.1))});
    ASSERT_EQ(writes.size(), 2U);
    // No list comes while the bytes stand still: the main loop's refreshes show the standstill.
    view.refresh();
    EXPECT_EQ(writes.size(), 2U) << "nothing to show at once";
    for (int second = 0; second < 7; ++second) {
        clock.advance(1s);
        view.refresh();
    }
    ASSERT_GT(writes.size(), 2U);
    EXPECT_NE(writes.back().find("Harbour Lights  downloading  10%  64.0 of 512.0 MiB  0.0 MiB/s  -- left"),
              std::string::npos)
        << writes.back();
}

TEST_F(HeadlessProgressViewTest, AJobThatEndsLeavesItsFinalLineOnEveryOutput)
{
    for (const auto output : {ProgressOutput::Terminal, ProgressOutput::Plain}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/logs/TolvanClient.log");
        const auto size = 8 * progressViewMiB;
        view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(0.5, size, 0.5)),
                       progressViewJob(2, JobState::Running, "/games/Tiny Lantern", downloading(0.5, size, 0.5))});
        clock.advance(1500ms);
        // One failed, one still runs; a job never seen running leaves no line.
        view.showJobs({progressViewJob(1, JobState::Failed, "/games/Harbour Lights", downloading(0.5, size, 0.5)),
                       progressViewJob(2, JobState::Running, "/games/Tiny Lantern", downloading(0.75, size, 0.75)),
                       progressViewJob(3, JobState::Completed, "/games/Other", downloading(1.0, size, 1.0))});
        std::string shown;
        for (const auto& text : writes) {
            shown += text;
        }
        EXPECT_NE(shown.find("Harbour Lights failed (log: /logs/TolvanClient.log)\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Other"), std::string::npos) << shown;
        clock.advance(1s);
        view.showJobs({progressViewJob(2, JobState::Completed, "/games/Tiny Lantern", downloading(1.0, size, 1.0))});
        EXPECT_EQ(writes.back().find("Tiny Lantern installed in 2.5 s (8.0 MiB)\n") == std::string::npos, false)
            << writes.back();
    }
}

// A job that fails while it waits for its turn (its build cannot be chosen) ends with its line too,
// on every output, and a waiting job has no progress line of its own.
TEST_F(HeadlessProgressViewTest, AJobThatFailsBeforeItRunsLeavesItsFinalLine)
{
    for (const auto output : {ProgressOutput::Terminal, ProgressOutput::Plain}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/logs/TolvanClient.log");
        view.showJobs({progressViewJob(1, JobState::Scheduled, "/games/Harbour Lights", JobProgress{})});
        view.refresh();
        EXPECT_TRUE(writes.empty()) << writes.front();
        auto failed = std::make_shared<JobPresentationData>(
            *progressViewJob(1, JobState::Failed, "/games/Harbour Lights", JobProgress{}));
        failed->failureReason = "no build to select for build 5002";
        view.showJobs({failed});
        std::string shown;
        for (const auto& text : writes) {
            shown += text;
        }
        EXPECT_NE(
            shown.find("Harbour Lights failed: no build to select for build 5002 (log: /logs/TolvanClient.log)\n"),
            std::string::npos)
            << shown;
    }
}

// A job that failed before any list showed it waiting has its line too, once, however often the
// lists show it; a job the first list shows failed ended before the view, and has none.
TEST_F(HeadlessProgressViewTest, AJobFirstSeenFailedAfterTheFirstListLeavesItsLineOnce)
{
    for (const auto output : {ProgressOutput::Terminal, ProgressOutput::Plain}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/l.log");
        const auto failed = [](std::uint32_t id, const std::string& path) {
            auto job =
                std::make_shared<JobPresentationData>(*progressViewJob(id, JobState::Failed, path, JobProgress{}));
            job->failureReason = "no build to select";
            return std::shared_ptr<const JobPresentationData>(job);
        };
        view.showJobs({failed(1, "/games/Old Game")});
        view.showJobs({failed(1, "/games/Old Game"), failed(2, "/games/Harbour Lights")});
        view.showJobs({failed(1, "/games/Old Game"), failed(2, "/games/Harbour Lights")});
        std::string shown;
        for (const auto& text : writes) {
            shown += text;
        }
        EXPECT_EQ(shown.find("Old Game"), std::string::npos) << shown;
        const std::string line = "Harbour Lights failed: no build to select (log: /l.log)\n";
        ASSERT_NE(shown.find(line), std::string::npos) << shown;
        EXPECT_EQ(shown.find(line, shown.find(line) + 1), std::string::npos) << shown;
    }
}

// The service gone: the install fails with its reason, then the client resumes it by itself in a
// job of its own, whose set-up fails at once, without a reason. One failed line, the first; a job of
// the game that runs and fails again, or one of another game, has its line.
TEST_F(HeadlessProgressViewTest, AGameFailingAgainWithoutRunningHasNoSecondFailedLine)
{
    for (const auto output : {ProgressOutput::Terminal, ProgressOutput::Plain}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/l.log");
        const auto job = [](std::uint32_t id, JobState state, const std::string& path, const std::string& reason) {
            auto made = std::make_shared<JobPresentationData>(*progressViewJob(id, state, path, JobProgress{}));
            made->failureReason = reason;
            return std::shared_ptr<const JobPresentationData>(made);
        };
        view.showJobs({job(1, JobState::Running, "/games/Harbour Lights", "")});
        view.showJobs({job(1, JobState::Failed, "/games/Harbour Lights", "Server problem")});
        view.showJobs({job(2, JobState::Scheduled, "/games/Harbour Lights", "")});
        view.showJobs({job(2, JobState::Failed, "/games/Harbour Lights", "")});
        view.showJobs({job(3, JobState::Failed, "/games/Harbour Lights", "")});
        view.showJobs({job(4, JobState::Failed, "/games/Tiny Lantern", "")});
        std::string shown;
        for (const auto& text : writes) {
            shown += text;
        }
        const std::string first = "Harbour Lights failed: Server problem (log: /l.log)\n";
        ASSERT_NE(shown.find(first), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Harbour Lights failed (log"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Tiny Lantern failed (log: /l.log)\n"), std::string::npos) << shown;

        // A job that ran and failed is a new outcome.
        writes.clear();
        view.showJobs({job(5, JobState::Running, "/games/Harbour Lights", "")});
        view.showJobs({job(5, JobState::Failed, "/games/Harbour Lights", "Disk full")});
        shown.clear();
        for (const auto& text : writes) {
            shown += text;
        }
        EXPECT_NE(shown.find("Harbour Lights failed: Disk full (log: /l.log)\n"), std::string::npos) << shown;
    }
}

TEST(HeadlessFinalJobLineTest, AFailedJobNamesItsReasonOnOneLine)
{
    struct Row {
        std::string reason;
        std::string log;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"", "/logs/TolvanClient.log", "Harbour Lights failed (log: /logs/TolvanClient.log)"},
        {"Could not create directories '/ro/Harbour Lights': Read-only file system", "/l.log",
         "Harbour Lights failed: Could not create directories '/ro/Harbour Lights': Read-only file system (log: "
         "/l.log)"},
        {"first\nsecond\r\x1b[2J", "", "Harbour Lights failed: first second  [2J (see the client's log)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(finalJobLine("Harbour Lights", scheduling::JobType::ProductInstall, JobState::Failed,
                               std::chrono::seconds(1), {}, row.log, row.reason),
                  row.line);
    }
}

// A completed job's line names what the user knows of it: an install the game's size (not its
// compressed download), an update what it fetched and what it patched, and an update that had
// nothing to do says that the game is up to date.
TEST(HeadlessFinalJobLineTest, ACompletedJobNamesTheGamesSizeOrWhatTheUpdateFetchedAndPatched)
{
    const auto sizes = [](std::uint64_t download, std::uint64_t patching, std::uint64_t uncompressed) {
        JobProgress progress;
        progress.downloadSize = download;
        progress.patchingSize = patching;
        progress.uncompressedSize = uncompressed;
        return progress;
    };
    struct Row {
        const char* name;
        JobType type;
        JobProgress sizes;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"install", JobType::ProductInstall, sizes(1024 * progressViewMiB / 10, 0, 512 * progressViewMiB),
         "Harbour Lights installed in 1.5 s (512.0 MiB)"},
        {"install whose unpacked size is not known", JobType::ProductInstall, sizes(8 * progressViewMiB, 0, 0),
         "Harbour Lights installed in 1.5 s (8.0 MiB)"},
        {"update by a diff patch", JobType::ProductUpdate,
         sizes(progressViewMiB + progressViewMiB / 5, 3 * progressViewMiB + 2 * progressViewMiB / 5, 0),
         "Harbour Lights updated in 1.5 s (fetched 1.2 MiB, patched 3.4 MiB)"},
        {"update of whole files", JobType::ProductUpdate, sizes(2 * progressViewMiB, 0, 4 * progressViewMiB),
         "Harbour Lights updated in 1.5 s (fetched 2.0 MiB)"},
        {"update of a few bytes", JobType::ProductUpdate, sizes(12 * 1024, 40 * 1024, 0),
         "Harbour Lights updated in 1.5 s (fetched 12.0 KiB, patched 40.0 KiB)"},
        {"update with nothing to do", JobType::ProductUpdate, sizes(0, 0, 0), "Harbour Lights is up to date"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(finalJobLine("Harbour Lights", row.type, JobState::Completed, std::chrono::milliseconds(1500),
                               row.sizes, "/l.log"),
                  row.line)
            << row.name;
    }
}

TEST_F(HeadlessProgressViewTest, RateFollowsTheRecentWindowAndStartsAfreshWithANewPhase)
{
    auto view = makeView(ProgressOutput::Terminal);
    const auto size = 1000 * progressViewMiB;
    const auto show = [&](double fraction, ProductOperationPhase phase = ProductOperationPhase::DownloadingFiles) {
        auto progress = downloading(fraction, size, fraction);
        progress.phase = phase;
        // The verification counts bytes of its own.
        progress.verificationSize = size;
        view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", progress)});
        return writes.back();
    };
    show(0.0);
    // 50 MiB/s for the first ten seconds, then 10 MiB/s: five seconds later the rate shown is the
    // recent one, not the average since the start.
    for (int second = 1; second <= 10; ++second) {
        clock.advance(1s);
        show(0.05 * second);
    }
    EXPECT_NE(writes.back().find("50.0 MiB/s"), std::string::npos) << writes.back();
    for (int second = 1; second <= 5; ++second) {
        clock.advance(1s);
        show(0.5 + 0.01 * second);
    }
    EXPECT_NE(writes.back().find("10.0 MiB/s"), std::string::npos) << writes.back();

    clock.advance(1s);
    EXPECT_NE(show(0.0, ProductOperationPhase::VerifyingPatchedFiles).find("-- MiB/s"), std::string::npos);
}

TEST_F(HeadlessProgressViewTest, PlainOutputWritesEveryFiveSecondsWhileAJobRuns)
{
    auto view = makeView(ProgressOutput::Plain);
    const auto size = 100 * progressViewMiB;
    const auto running = [&](double fraction) {
        return scheduling::JobPresentationList{
            progressViewJob(1, JobState::Running, "/games/Harbour Lights", downloading(fraction, size, fraction))};
    };
    view.refresh();
    view.showJobs({progressViewJob(1, JobState::Scheduled, "/games/Harbour Lights", downloading(0, size, 0))});
    EXPECT_TRUE(writes.empty());

    view.showJobs(running(0.0));
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], "Harbour Lights  downloading  0%  0.0 of 100.0 MiB  -- MiB/s  -- left\n");

    clock.advance(2s);
    view.showJobs(running(0.2));
    clock.advance(2s);
    view.refresh();
    EXPECT_EQ(writes.size(), 1U);

    clock.advance(1s);
    view.refresh();
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1], "Harbour Lights  downloading  20%  20.0 of 100.0 MiB  10.0 MiB/s  0:08 left\n");
    view.refresh();
    EXPECT_EQ(writes.size(), 2U);

    view.showJobs({});
    clock.advance(10s);
    view.refresh();
    EXPECT_EQ(writes.size(), 2U);
}

TEST_F(HeadlessProgressViewTest, ShowsTheJobListOfThePublishedAction)
{
    auto view = makeView(ProgressOutput::Plain);
    view.handleAction(scheduling::JobQueueStateChanged(
        {progressViewJob(1, JobState::Running, "/games/Tiny Lantern", downloading(0.5, 2 * progressViewMiB, 0.5))}));
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], "Tiny Lantern  downloading  50%  1.0 of 2.0 MiB  -- MiB/s  -- left\n");
}

TEST_F(HeadlessProgressViewTest, AJobThatCouldNotBeMadeEndsWithItsFailedLineAboveTheRunningOnes)
{
    for (const auto output : {ProgressOutput::Terminal, ProgressOutput::Plain}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/logs/TolvanClient.log");
        view.showJobs(
            {progressViewJob(2, JobState::Running, "/games/Tiny Lantern", downloading(0.5, 2 * progressViewMiB, 0.5))});
        view.handleAction(scheduling::JobSchedulingFailedAction("Harbour Lights", "HTTP status 500\nagain"));
        ASSERT_FALSE(writes.empty());
        const std::string& last = writes.back();
        EXPECT_NE(last.find("Harbour Lights failed: HTTP status 500 again (log: /logs/TolvanClient.log)\n"),
                  std::string::npos)
            << last;
        // The running job's line stays (is written again) on a terminal.
        EXPECT_EQ(last.find("Tiny Lantern  downloading") != std::string::npos, output == ProgressOutput::Terminal)
            << last;
    }
}

}  // namespace
}  // namespace tolvan::ui

namespace tolvan::ui {
namespace {

// A pause of the downloads shows at once on the running jobs' lines with its reason: the games
// whose play holds it by name (from the job list, else from the namer, else their key), any other
// reason by its name; the note goes when the pause does.
TEST_F(HeadlessProgressViewTest, APauseNamesItsReasonAndTheGameThatHoldsIt)
{
    const fundamentals::GameReleaseKey other(fundamentals::ProductId("1900"));
    const fundamentals::GameReleaseKey unnamed(fundamentals::ProductId("1950"));
    const fundamentals::GameReleaseKey itself(fundamentals::ProductId("1701"));
    JobProgress moving;
    moving.phase = ProductOperationPhase::MovingFiles;
    const std::string line = "Harbour Lights  moving files  0%";
    const auto byGame = [](const std::string& games) {
        return "  paused while " + games + " (setting pauseDownloadsWhenPlaying)";
    };
    using Reason = fundamentals::PauseReason;
    struct Row {
        const char* what;
        std::function<void(HeadlessProgressView&)> event;
        std::string shown;
    };
    const std::vector<Row> rows{
        {"a game starts", [&](auto& view) { view.handleAction(communication::SendGameSessionAction(other, true)); },
         line},
        {"its play pauses the downloads",
         [&](auto& view) { view.handleAction(scheduling::JobPauseStateChangedAction({Reason::GameLaunched})); },
         line + byGame("Tiny Lantern runs")},
        {"the installed game itself starts too",
         [&](auto& view) { view.handleAction(communication::SendGameSessionAction(itself, true)); },
         line + byGame("Harbour Lights, Tiny Lantern run")},
        {"both end",
         [&](auto& view) {
             view.handleAction(communication::SendGameSessionAction(itself, false));
             view.handleAction(communication::SendGameSessionAction(other, false));
         },
         line + byGame("a game runs")},
        {"a game without a name",
         [&](auto& view) { view.handleAction(communication::SendGameSessionAction(unnamed, true)); },
         line + byGame("qov_1950 runs")},
        {"the user pauses too",
         [&](auto& view) {
             view.handleAction(scheduling::JobPauseStateChangedAction({Reason::GameLaunched, Reason::RequestedByUser}));
         },
         line + byGame("qov_1950 runs") + " (RequestedByUser)"},
        {"only the user's pause",
         [&](auto& view) { view.handleAction(scheduling::JobPauseStateChangedAction({Reason::RequestedByUser})); },
         line + "  paused (RequestedByUser)"},
        {"the pause ends", [&](auto& view) { view.handleAction(scheduling::JobPauseStateChangedAction({})); }, line},
    };
    for (const auto output : {ProgressOutput::Plain, ProgressOutput::Terminal}) {
        writes.clear();
        HeadlessProgressView view(
            output, [this](std::string_view text) { writes.emplace_back(text); }, clock, "/l.log",
            [&other](const fundamentals::GameReleaseKey& key) { return key == other ? "Tiny Lantern" : ""; });
        view.showJobs({progressViewJob(1, JobState::Running, "/games/Harbour Lights", moving)});
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            writes.emplace_back();
            row.event(view);
            // Written at once, not at the next plain interval; a game's start alone changes nothing.
            const std::string& shown = writes.back();
            if (row.shown == line && std::string(row.what) == "a game starts") {
                EXPECT_EQ(shown, "");
                continue;
            }
            EXPECT_NE(shown.find(row.shown + "\n"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace tolvan::ui
