/*
 * Checks the byte accounting and progress arithmetic of `FileDownloaderProgress`, and the pacing
 * of `ProgressThrottle`, without any download, disk or real waiting. Two small builder functions
 * make a game file and a diff patch whose sizes differ, so a mixed-up counter shows in the result.
 * The tests register such files with `addFile`, which sets the totals, then report finished or
 * failed bytes and compare either the streamed counters or the `ProgressUpdate` from `calculate`.
 * Files are registered before any bytes are reported, because the counters are capped at the
 * totals. The throttle test moves a manual clock by hand.
 */
#include "content_system/internals/downloader/FileDownloaderProgress.h"
#include "content_system_base/ProductContentFile.h"
#include "service_library/LogCapture.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

using content_system_base::DiffPatchFile;
using content_system_base::GameFile;
using scheduling::ProductOperationPhase;

// A game file of 100 compressed bytes (one chunk) unpacking to 250.
std::unique_ptr<GameFile> progressGameFile()
{
    auto file = std::make_unique<GameFile>("game.bin", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                           content_system_base::InstallFileAttributes::None);
    // The 100 is what the download and hash counters work with, while the 250 surfaces only in
    // `totalUncompressedSize`.
    file->addChunk("u", "c", 100, "h", 250, 0, 0);
    return file;
}

// A diff patch of 40 compressed bytes.
std::unique_ptr<DiffPatchFile> progressPatchFile()
{
    auto patch =
        std::make_unique<DiffPatchFile>("pm", fundamentals::nullOpt, "sm", "game.bin", "tm", "game.bin",
                                        content_system_base::DiffPatchAlgorithm::Xdelta3, fundamentals::nullOpt);
    // Both the download and the patch totals take the 40 from here. The 60 counts only towards the
    // uncompressed size, so patch progress is measured in compressed bytes.
    patch->addChunk("u", "c", 40, "h", 60, 0, 0);
    return patch;
}

// Reduces the streamed progress to its byte counters by cutting at " | Hashing", so the expected
// strings need not repeat what follows. If that marker were absent, `find` would give `npos` and
// the whole text would be compared, failing the test visibly.
std::string progressCounters(const FileDownloaderProgress& progress)
{
    std::ostringstream text;
    text << progress;
    const auto text_ = text.str();
    return text_.substr(0, text_.find(" | Hashing"));
}

TEST(DownloadProgressTest, EachActionCountsTheFileAsItsTableSays)
{
    const auto game = progressGameFile();
    const auto patch = progressPatchFile();
    // One row: a file added under an action, and the totals expected right after. `file` is a
    // borrowed pointer, so `game` and `patch` have to outlive the table.
    struct Case {
        RequestedFileAction action;
        const content_system_base::PhysicalFile* file;
        const char* counters;
        std::uint64_t uncompressed;
    };
    // Actions whose download is already behind them start with full counters: `Complete` begins at
    // 100 of 100 downloaded and hashed. The Sfc actions add nothing to the download totals or the
    // uncompressed size, yet a patch still adds its 40 bytes to the patch total.
    const std::vector<Case> cases = {
        {RequestedFileAction::Download, game.get(),
         "Total download=100, downloaded=0, hashed=0 | Total patch=0, patched=0, verified=0", 250},
        {RequestedFileAction::Download, patch.get(),
         "Total download=40, downloaded=0, hashed=0 | Total patch=40, patched=0, verified=0", 60},
        {RequestedFileAction::UnpackFromSfc, game.get(),
         "Total download=0, downloaded=0, hashed=0 | Total patch=0, patched=0, verified=0", 0},
        {RequestedFileAction::UnpackFromSfc, patch.get(),
         "Total download=0, downloaded=0, hashed=0 | Total patch=40, patched=0, verified=0", 0},
        {RequestedFileAction::Complete, game.get(),
         "Total download=100, downloaded=100, hashed=100 | Total patch=0, patched=0, verified=0", 250},
        {RequestedFileAction::ApplyDiffPatch, patch.get(),
         "Total download=40, downloaded=40, hashed=40 | Total patch=40, patched=0, verified=0", 60},
        {RequestedFileAction::DiffPatchApplied, patch.get(),
         "Total download=40, downloaded=40, hashed=40 | Total patch=40, patched=40, verified=0", 60},
        {RequestedFileAction::ApplySfcDiffPatch, patch.get(),
         "Total download=0, downloaded=0, hashed=0 | Total patch=40, patched=0, verified=0", 0},
        {RequestedFileAction::SfcDiffPatchApplied, patch.get(),
         "Total download=0, downloaded=0, hashed=0 | Total patch=40, patched=40, verified=0", 0},
    };
    for (const auto& entry : cases) {
        // `addFile` accumulates, so each row needs its own object or its numbers would include the
        // rows before it.
        FileDownloaderProgress progress(0.55F);
        progress.addFile(*entry.file, entry.action);
        EXPECT_EQ(progressCounters(progress), entry.counters) << toText(entry.action);
        EXPECT_EQ(progress.totalUncompressedSize(), entry.uncompressed) << toText(entry.action);
    }
    // These actions leave no work to count for either kind of file, so both can go into one object
    // and the sums must still be zero.
    for (const auto action : {RequestedFileAction::Skip, RequestedFileAction::DiffPatchTarget,
                              RequestedFileAction::UnpackedFromSfc, RequestedFileAction::CreateEmpty}) {
        FileDownloaderProgress progress(0.55F);
        progress.addFile(*game, action);
        progress.addFile(*patch, action);
        EXPECT_EQ(progressCounters(progress),
                  "Total download=0, downloaded=0, hashed=0 | Total patch=0, patched=0, verified=0")
            << toText(action);
    }
    // 10 is accepted and 11 is not, which pins the upper end of the range. The cast gets a bad
    // value past the conversion function to show that `addFile` rejects it as well. An action
    // added to the enumeration has to be reflected here.
    FileDownloaderProgress progress(0.55F);
    EXPECT_EQ(test_support::logicErrorOf([&] { progress.addFile(*game, static_cast<RequestedFileAction>(11)); }),
              "Unrecognized action: 11");
    EXPECT_EQ(test_support::logicErrorOf([] { requestedFileActionFromNumber(200); }), "Unrecognized action: 200");
    EXPECT_EQ(requestedFileActionFromNumber(10), RequestedFileAction::SfcDiffPatchApplied);
}

TEST(DownloadProgressTest, CountersStayWithinTheirTotalsAndAboveZero)
{
    const auto game = progressGameFile();
    const auto patch = progressPatchFile();
    FileDownloaderProgress progress(0.55F);
    progress.addFile(*game, RequestedFileAction::Download);
    progress.addFile(*patch, RequestedFileAction::ApplySfcDiffPatch);
    // Reports beyond the total are capped: 70 + 70 stops at 100, 500 hashed bytes at 100, 30 + 30
    // patched at 40 and 41 verified at 40.
    progress.successfulDownload(70);
    progress.successfulDownload(70);
    progress.successfulHashing(500);
    progress.successfulPatching(30);
    progress.successfulPatching(30);
    progress.successfulVerification(41);
    EXPECT_EQ(progressCounters(progress),
              "Total download=100, downloaded=100, hashed=100 | Total patch=40, patched=40, verified=40");
    // Subtraction stops at zero instead of wrapping around: 100 - 60 leaves 40, and the second 60
    // leaves 0. The hashed counter is independent and stays at 100.
    progress.failedDownload(60);
    progress.failedDownload(60);
    // The first argument comes off the patched bytes (40 - 10 = 30), the second off the patch
    // total (40 - 15 = 25). Verified bytes are untouched.
    progress.failedPatching(10, 15);
    EXPECT_EQ(progressCounters(progress),
              "Total download=100, downloaded=0, hashed=100 | Total patch=25, patched=30, verified=40");
    // Both amounts exceed what is left, 30 patched and a total of 25, so each ends at zero.
    progress.failedPatching(100, 100);
    EXPECT_EQ(progressCounters(progress),
              "Total download=100, downloaded=0, hashed=100 | Total patch=0, patched=0, verified=40");
}

TEST(DownloadProgressTest, TheTripleAndThePhaseFollowTheCounters)
{
    // The capture has to exist before the first `calculate`, since the test also checks the lines
    // logged by those calls.
    service_library::LogCapture capture(8, {"ProductFilesDownloader"});
    FileDownloaderProgress empty(0.55F);
    // With nothing to download or patch there is no total to divide by, so all three fractions are
    // 0 and the phase is the download one.
    EXPECT_EQ(empty.calculate(), (ProgressUpdate{ProductOperationPhase::DownloadingFiles, 0, 0, 0}));
    EXPECT_TRUE(capture.contains("Total download and patch size 0. Returning 0 progress."));

    const auto patch = progressPatchFile();
    FileDownloaderProgress onlyPatches(0.55F);
    onlyPatches.addFile(*patch, RequestedFileAction::ApplySfcDiffPatch);
    EXPECT_EQ(onlyPatches.phase(), ProductOperationPhase::ApplyingDiffPatches);
    onlyPatches.successfulPatching(10);
    // Without download bytes the download fraction is reported as 1, and 10 of 40 patched bytes
    // give 0.25.
    EXPECT_EQ(onlyPatches.calculate(), (ProgressUpdate{ProductOperationPhase::ApplyingDiffPatches, 1, 0.25F, 0}));
    onlyPatches.successfulPatching(30);
    onlyPatches.successfulVerification(20);
    // Once all 40 bytes are patched the phase moves on to verification, where 20 of 40 gives 0.5.
    // The overall 1.5 in the log is the patch fraction 1 plus that 0.5.
    EXPECT_EQ(onlyPatches.calculate(), (ProgressUpdate{ProductOperationPhase::VerifyingPatchedFiles, 1, 1, 0.5F}));
    EXPECT_TRUE(capture.contains("Total patch=40, patched=40, verified0.5 | Overall progress=1.5"));

    const auto game = progressGameFile();
    FileDownloaderProgress download(0.55F);
    download.addFile(*game, RequestedFileAction::Download);
    download.addFile(*patch, RequestedFileAction::ApplySfcDiffPatch);
    // Downloading alone cannot finish the phase. The constructor's 0.55 is the share of hashing,
    // so 100 downloaded and 0 hashed bytes give 1 - 0.55 = 0.45, and patching begins only after
    // the hashes are in.
    download.successfulDownload(100);
    const auto downloaded = download.calculate();
    EXPECT_EQ(downloaded.phase, ProductOperationPhase::DownloadingFiles);
    EXPECT_FLOAT_EQ(downloaded.downloadProgress, 0.45F);
    download.successfulHashing(100);
    EXPECT_EQ(download.calculate(), (ProgressUpdate{ProductOperationPhase::ApplyingDiffPatches, 1, 0, 0}));
    EXPECT_TRUE(capture.contains("Total download=100, downloaded=100, hashed=100 | Total patch=40, patched=0 "
                                 "verified=0"));
}

TEST(DownloadProgressTest, NoFractionEverPassesOne)
{
    // Totals and weights whose quotients round upward in single precision.
    for (const float weight : {0.55F, 0.1F, 0.3F, 0.7F, 0.9F}) {
        // The two large sizes need more than the 24 significant bits of a `float`; 33554431, for
        // instance, becomes 33554432 when converted.
        for (const std::uint64_t size : {3ULL, 7ULL, 33554431ULL, 1000000007ULL}) {
            auto file = std::make_unique<GameFile>("g", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                                   content_system_base::InstallFileAttributes::None);
            file->addChunk("u", "c", size, "h", size, 0, 0);
            FileDownloaderProgress progress(weight);
            progress.addFile(*file, RequestedFileAction::Download);
            for (std::uint64_t step = 0; step < 4; ++step) {
                // A third rounded up reaches the total by the third step at the latest: size 7
                // goes 3, 6, then 9 capped to 7. The fourth step reports bytes on a counter that
                // is already full.
                progress.successfulDownload(size / 3 + 1);
                progress.successfulHashing(size / 3 + 1);
                const auto update = progress.calculate();
                EXPECT_LE(update.downloadProgress, 1.0F) << weight << " " << size;
                EXPECT_GE(update.downloadProgress, 0.0F);
            }
            // The comparison is exact on purpose: a finished download has to yield 1 itself, not a
            // neighbouring value.
            EXPECT_EQ(progress.calculate().downloadProgress, 1.0F);
        }
    }
}

TEST(DownloadProgressTest, TheThrottleLetsAnUpdateThroughOnlyEvery300Milliseconds)
{
    test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
    ProgressThrottle throttle(clock);
    std::vector<std::chrono::milliseconds> admitted;
    for (int step = 0; step < 40; ++step) {
        if (throttle.admit()) {
            // Subtracting the clock's one-hour start leaves the milliseconds since the throttle
            // was made.
            admitted.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()) -
                               std::chrono::hours(1));
        }
        clock.advance(std::chrono::milliseconds(70));
    }
    // The interval runs from construction, so the call at 0 is refused. With 70 ms steps, 280 is
    // too early and 350 is the first time past 300. Each admission restarts the interval, which
    // gives multiples of 350. The last call is at 39 * 70 = 2730, short of 2800.
    EXPECT_EQ(admitted,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(350), std::chrono::milliseconds(700),
                                                      std::chrono::milliseconds(1050), std::chrono::milliseconds(1400),
                                                      std::chrono::milliseconds(1750), std::chrono::milliseconds(2100),
                                                      std::chrono::milliseconds(2450)}));
    clock.advance(std::chrono::milliseconds(299));
    // A new throttle counts from its own creation, whatever the clock already shows, so its
    // immediate first call is refused.
    EXPECT_FALSE(ProgressThrottle(clock).admit());
}

}  // namespace
}  // namespace tolvan::content_system::internals
