/*
 * Counts the bytes of a download run and turns them into progress fractions, a phase and log
 * lines. Planning first adds files to the totals according to their chosen action; later reports
 * of downloaded, hashed, patched and verified bytes raise the done counters against those totals.
 * That order matters, because an increase is cut off at the total known at that moment. The
 * counters share one mutex, and helpers that take a Lock expect the caller to hold it already. A
 * separate throttle uses a steady clock to limit how often updates go out.
 */
#include "content_system/internals/downloader/FileDownloaderProgress.h"

#include "content_system_base/ProductContentFile.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace tolvan::content_system::internals {

namespace {

using service_library::Logger;

constexpr std::string_view downloaderProgressChannel = "ProductFilesDownloader";

// A total of 0 gives 0 instead of a division by zero, and the result is held at 1 even if `done`
// exceeds `total`. For example, 50 of 200 gives 0.25.
float progressFraction(std::uint64_t done, std::uint64_t total)
{
    return total == 0 ? 0.0F : std::min(1.0F, static_cast<float>(done) / static_cast<float>(total));
}

// Adds only what still fits: with counter 90, bytes 25 and total 100 it adds 10. A counter at or
// above the total stays put, which also keeps the unsigned subtraction from wrapping.
void addCapped(std::uint64_t& counter, std::uint64_t bytes, std::uint64_t total)
{
    counter += std::min(bytes, total > counter ? total - counter : 0);
}

// Stops at 0 instead of wrapping round: counter 30 minus 50 bytes leaves 0.
void subtractFloored(std::uint64_t& counter, std::uint64_t bytes)
{
    counter -= std::min(bytes, counter);
}

}  // namespace

// The upper bound is the enumerator SfcDiffPatchApplied, so an action numbered after it is
// rejected until this test is changed too.
RequestedFileAction requestedFileActionFromNumber(std::uint8_t number)
{
    if (number > static_cast<std::uint8_t>(RequestedFileAction::SfcDiffPatchApplied)) {
        throw std::logic_error("Unrecognized action: " + std::to_string(number));
    }
    return static_cast<RequestedFileAction>(number);
}

// There is no default case, so compilers can warn when an enumerator is added without a name. The
// throw after the switch handles values outside the enumeration.
std::string toText(RequestedFileAction action)
{
    switch (action) {
    case RequestedFileAction::Download:
        return "Download";
    case RequestedFileAction::Skip:
        return "Skip";
    case RequestedFileAction::DiffPatchTarget:
        return "DiffPatchTarget";
    case RequestedFileAction::UnpackFromSfc:
        return "UnpackFromSfc";
    case RequestedFileAction::Complete:
        return "Complete";
    case RequestedFileAction::UnpackedFromSfc:
        return "UnpackedFromSfc";
    case RequestedFileAction::CreateEmpty:
        return "CreateEmpty";
    case RequestedFileAction::ApplyDiffPatch:
        return "ApplyDiffPatch";
    case RequestedFileAction::DiffPatchApplied:
        return "DiffPatchApplied";
    case RequestedFileAction::ApplySfcDiffPatch:
        return "ApplySfcDiffPatch";
    case RequestedFileAction::SfcDiffPatchApplied:
        return "SfcDiffPatchApplied";
    }
    throw std::logic_error("Unrecognized action: " + std::to_string(static_cast<unsigned>(action)));
}

FileDownloaderProgress::FileDownloaderProgress(float hashingWeight) : m_hashingWeight(hashingWeight) {}

// The unnamed Lock parameter makes callers show that they hold the mutex. It is not locked again
// here, since std::mutex is not recursive.
void FileDownloaderProgress::addRequestedFile(const content_system_base::PhysicalFile& file, const Lock& /*lock*/)
{
    m_totalUncompressedSize += file.fileSize();
    m_totalDownloadSize += file.compressedFileSize();
}

void FileDownloaderProgress::addDiffPatchFile(const content_system_base::DiffPatchFile& file, const Lock& /*lock*/)
{
    m_totalDiffPatchSize += file.compressedFileSize();
}

// Raises the total and both done counters by the same compressed size, so a file already on disk
// counts as downloaded and hashed. Uncapped addition is enough because both sides grow equally.
void FileDownloaderProgress::addCompletedFile(const content_system_base::PhysicalFile& file, const Lock& lock)
{
    addRequestedFile(file, lock);
    m_downloaded += file.compressedFileSize();
    m_hashed += file.compressedFileSize();
}

void FileDownloaderProgress::addAppliedDiffPatchFile(const content_system_base::DiffPatchFile& file, const Lock& lock)
{
    addDiffPatchFile(file, lock);
    m_patched += file.compressedFileSize();
}

// A patch file can count twice, as bytes to download and as bytes to apply. For a patch of 40
// compressed bytes, Download adds 40 to both totals, ApplyDiffPatch also marks 40 as downloaded
// and hashed, and DiffPatchApplied marks 40 as patched on top of that.
void FileDownloaderProgress::addFile(const content_system_base::PhysicalFile& file, RequestedFileAction action)
{
    const Lock held(m_mutex);
    const auto* patch = dynamic_cast<const content_system_base::DiffPatchFile*>(&file);
    // The detour through the number makes an out-of-range action throw before a counter changes;
    // the bare switch would ignore it silently.
    switch (requestedFileActionFromNumber(static_cast<std::uint8_t>(action))) {
    case RequestedFileAction::Download:
        addRequestedFile(file, held);
        if (patch != nullptr) {
            addDiffPatchFile(*patch, held);
        }
        return;
    // A container member adds nothing to the download totals, as it is not requested by itself.
    // Only the work of applying it, if it is a patch, is counted.
    case RequestedFileAction::UnpackFromSfc:
        if (patch != nullptr) {
            addDiffPatchFile(*patch, held);
        }
        return;
    case RequestedFileAction::Complete:
        addCompletedFile(file, held);
        return;
    case RequestedFileAction::ApplyDiffPatch:
        addCompletedFile(file, held);
        m_totalDiffPatchSize += file.compressedFileSize();
        return;
    case RequestedFileAction::DiffPatchApplied:
        addCompletedFile(file, held);
        m_totalDiffPatchSize += file.compressedFileSize();
        m_patched += file.compressedFileSize();
        return;
    // The two container patch actions touch the patch counters alone, so a run can have a patch
    // total above 0 with a download total of 0; calculateLocked has a branch for that.
    case RequestedFileAction::ApplySfcDiffPatch:
        m_totalDiffPatchSize += file.compressedFileSize();
        return;
    case RequestedFileAction::SfcDiffPatchApplied:
        m_totalDiffPatchSize += file.compressedFileSize();
        m_patched += file.compressedFileSize();
        return;
    case RequestedFileAction::Skip:
    case RequestedFileAction::DiffPatchTarget:
    case RequestedFileAction::UnpackedFromSfc:
    case RequestedFileAction::CreateEmpty:
        return;
    }
}

// Bytes reported before their file was added to the total are lost to the cap, so addFile must
// come first.
void FileDownloaderProgress::successfulDownload(std::uint64_t bytes)
{
    const Lock held(m_mutex);
    addCapped(m_downloaded, bytes, m_totalDownloadSize);
}

// Hashing is measured against the download total, so callers must report compressed sizes here,
// not the size of the unpacked data.
void FileDownloaderProgress::successfulHashing(std::uint64_t bytes)
{
    const Lock held(m_mutex);
    addCapped(m_hashed, bytes, m_totalDownloadSize);
}

void FileDownloaderProgress::successfulPatching(std::uint64_t bytes)
{
    const Lock held(m_mutex);
    addCapped(m_patched, bytes, m_totalDiffPatchSize);
}

// Verification shares the patch total with patching, so its bytes have to be given in the same
// measure.
void FileDownloaderProgress::successfulVerification(std::uint64_t bytes)
{
    const Lock held(m_mutex);
    addCapped(m_verified, bytes, m_totalDiffPatchSize);
}

// Takes back only downloaded bytes, so that a repeated download can credit them again; the hashed
// counter is untouched.
void FileDownloaderProgress::failedDownload(std::uint64_t bytes)
{
    const Lock held(m_mutex);
    subtractFloored(m_downloaded, bytes);
}

// Removes the failed patch from the total as well as its bytes from the done counter, so progress
// is measured over the remaining patches. With total 100 and 60 patched, failedPatching(10, 40)
// leaves 50 of 60.
void FileDownloaderProgress::failedPatching(std::uint64_t patchedBytes, std::uint64_t patchSize)
{
    const Lock held(m_mutex);
    subtractFloored(m_patched, patchedBytes);
    subtractFloored(m_totalDiffPatchSize, patchSize);
}

// The size getters lock separately, so values from successive calls may belong to different
// moments. They must not be called by a thread that already holds lock().
std::uint64_t FileDownloaderProgress::totalUncompressedSize() const
{
    const Lock held(m_mutex);
    return m_totalUncompressedSize;
}

std::uint64_t FileDownloaderProgress::totalDownloadSize() const
{
    const Lock held(m_mutex);
    return m_totalDownloadSize;
}

std::uint64_t FileDownloaderProgress::totalDiffPatchSize() const
{
    const Lock held(m_mutex);
    return m_totalDiffPatchSize;
}

float FileDownloaderProgress::calculateDownloadProgress(const Lock& /*lock*/) const
{
    return progressFraction(m_downloaded, m_totalDownloadSize);
}

float FileDownloaderProgress::calculateHashingProgress(const Lock& /*lock*/) const
{
    return progressFraction(m_hashed, m_totalDownloadSize);
}

// Blends the two fractions by weight. With a weight of 0.25, 80 of 100 bytes downloaded and 40
// hashed, the result is 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
float FileDownloaderProgress::calculateDownloadAndHashingProgress(const Lock& lock) const
{
    const float combined =
        (1.0F - m_hashingWeight) * calculateDownloadProgress(lock) + m_hashingWeight * calculateHashingProgress(lock);
    // Rounding of the weighted sum must not report more than everything.
    return std::clamp(combined, 0.0F, 1.0F);
}

float FileDownloaderProgress::calculatePatchingProgress(const Lock& /*lock*/) const
{
    return progressFraction(m_patched, m_totalDiffPatchSize);
}

float FileDownloaderProgress::calculatePostPatchVerificationProgress(const Lock& /*lock*/) const
{
    return progressFraction(m_verified, m_totalDiffPatchSize);
}

// Shared by calculate() and operator<<, which both hold the mutex already; locking here would
// deadlock. Fractions not assigned in the chosen branch keep the defaults of ProgressUpdate.
ProgressUpdate FileDownloaderProgress::calculateLocked(const Lock& lock) const
{
    ProgressUpdate update;
    const auto total = m_totalDownloadSize;
    const auto patches = m_totalDiffPatchSize;
    if (total > 0 && patches > 0) {
        update.downloadProgress = calculateDownloadAndHashingProgress(lock);
        update.patchingProgress = calculatePatchingProgress(lock);
        update.verificationProgress = calculatePostPatchVerificationProgress(lock);
        Logger::ChannelInfo(downloaderProgressChannel,
                            "Total download={}, downloaded={}, hashed={} | Total patch={}, patched={} verified={}",
                            total, m_downloaded, m_hashed, patches, m_patched, m_verified);
        Logger::ChannelInfo(downloaderProgressChannel,
                            "Download progress={}, hashing progress={} | download+hashing adjusted progress={}, "
                            "patching progress={}, verification progress={} | overall progress={}",
                            calculateDownloadProgress(lock), calculateHashingProgress(lock), update.downloadProgress,
                            update.patchingProgress, update.verificationProgress,
                            update.downloadProgress + update.patchingProgress + update.verificationProgress);
    } else if (total > 0) {
        update.downloadProgress = calculateDownloadAndHashingProgress(lock);
        Logger::ChannelInfo(downloaderProgressChannel, "Total download={}, downloaded={}, hashed={}", total,
                            m_downloaded, m_hashed);
        Logger::ChannelInfo(downloaderProgressChannel,
                            "Download progress={}, hashing progress={} | overall progress={}",
                            calculateDownloadProgress(lock), calculateHashingProgress(lock), update.downloadProgress);
    } else if (patches > 0) {
        // With nothing to download, progressFraction would report 0 for good, so the download part
        // is set to finished explicitly.
        update.downloadProgress = 1.0F;
        update.patchingProgress = calculatePatchingProgress(lock);
        update.verificationProgress = calculatePostPatchVerificationProgress(lock);
        Logger::ChannelInfo(downloaderProgressChannel, "Total patch={}, patched={}, verified{} | Overall progress={}",
                            patches, m_patched, update.verificationProgress,
                            update.patchingProgress + update.verificationProgress);
    } else {
        Logger::ChannelInfo(downloaderProgressChannel, "Total download and patch size 0. Returning 0 progress.");
    }
    update.phase = scheduling::ProductOperationPhase::DownloadingFiles;
    // A download total of 0 satisfies the equality at once, so a run with patches only starts in
    // the patching phase. With 100 of 100 hashed and 10 of 40 patched the phase is
    // ApplyingDiffPatches; at 40 of 40 it becomes VerifyingPatchedFiles. phase() applies the same
    // rule and has to be changed along with this.
    if (m_hashed == total && patches != 0) {
        update.phase = m_patched == patches ? scheduling::ProductOperationPhase::VerifyingPatchedFiles
                                            : scheduling::ProductOperationPhase::ApplyingDiffPatches;
    }
    return update;
}

ProgressUpdate FileDownloaderProgress::calculate() const
{
    const Lock held(m_mutex);
    return calculateLocked(held);
}

// Gives the phase without computing fractions or writing the log lines that calculate() produces.
scheduling::ProductOperationPhase FileDownloaderProgress::phase() const
{
    const Lock held(m_mutex);
    if (m_hashed != m_totalDownloadSize || m_totalDiffPatchSize == 0) {
        return scheduling::ProductOperationPhase::DownloadingFiles;
    }
    return m_patched == m_totalDiffPatchSize ? scheduling::ProductOperationPhase::VerifyingPatchedFiles
                                             : scheduling::ProductOperationPhase::ApplyingDiffPatches;
}

// Holds the mutex for the whole output, so the printed counters and fractions belong to one
// moment. Because it goes through calculateLocked, printing also writes to the progress log
// channel.
std::ostream& operator<<(std::ostream& stream, const FileDownloaderProgress& progress)
{
    const FileDownloaderProgress::Lock held(progress.m_mutex);
    const auto update = progress.calculateLocked(held);
    return stream << "Total download=" << progress.m_totalDownloadSize << ", downloaded=" << progress.m_downloaded
                  << ", hashed=" << progress.m_hashed << " | Total patch=" << progress.m_totalDiffPatchSize
                  << ", patched=" << progress.m_patched << ", verified=" << progress.m_verified
                  << " | Hashing factor=" << progress.m_hashingWeight
                  << " | Download progress=" << update.downloadProgress
                  << ", patching progress=" << update.patchingProgress
                  << ", verification progress=" << update.verificationProgress;
}

// Keeps a reference to the clock, which must outlive the throttle. Time counts from construction,
// so an update arriving within the first interval is refused.
ProgressThrottle::ProgressThrottle(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                   std::chrono::milliseconds interval)
    : m_clock(clock), m_interval(interval), m_lastEmission(clock.now())
{
}

// With an interval of 300 ms and the last emission at 1000 ms, a call at 1200 is refused and one
// at 1300 is admitted. A refusal leaves the noted time alone, so frequent calls cannot postpone
// the next admission.
bool ProgressThrottle::admit()
{
    const auto now = m_clock.now();
    if (now - m_lastEmission < m_interval) {
        return false;
    }
    m_lastEmission = now;
    return true;
}

// For updates sent without asking admit(); without this call a throttled update could follow one
// of them immediately.
void ProgressThrottle::noteEmission()
{
    m_lastEmission = m_clock.now();
}

}  // namespace tolvan::content_system::internals
