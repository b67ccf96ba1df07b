#pragma once

#include "client_base/ExtrasId.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "localization/LocalizedMessage.h"
#include "scheduling/JobType.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::scheduling {

// The state of a job of the job queue.
enum class JobState : std::int32_t {
    Scheduled = 0,
    Running = 1,
    Completed = 2,
    Failed = 3,
    Stopping = 4,
    Deleting = 5,
    Removed = 6,
};

// The outcome of adding a job.
enum class JobAddingCode : std::int32_t {
    Success = 0,
    ErrorDuplicateJob = 1,
    ErrorSingleGameMode = 2,
};

// The phase of a product operation. The job list stores each phase under its own number (toWeak).
enum class ProductOperationPhase : std::int32_t {
    None = 0,
    InstallStarted = 1,
    ScanningInstalledFiles = 2,
    GettingFileList = 3,
    AllocatingDiskSpace = 4,
    DownloadingFiles = 5,
    ApplyingDiffPatches = 6,
    VerifyingPatchedFiles = 7,
    MovingFiles = 8,
    ExecutingSetup = 9,
    Finalizing = 10,
    SyncingCloudStorage = 11,
    InstallComplete = 12,
};

}  // namespace tolvan::scheduling

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<scheduling::JobState> : ValueNameTable<scheduling::JobState> {
    using E = scheduling::JobState;
    static constexpr std::string_view typeName = "JobState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Scheduled, "Scheduled"}, {E::Running, "Running"},   {E::Completed, "Completed"}, {E::Failed, "Failed"},
        {E::Stopping, "Stopping"},   {E::Deleting, "Deleting"}, {E::Removed, "Removed"},
    };
};

template <>
struct EnumTraits<scheduling::JobAddingCode> : ValueNameTable<scheduling::JobAddingCode> {
    using E = scheduling::JobAddingCode;
    static constexpr std::string_view typeName = "JobAddingCode";
    static constexpr ValueName<E> valueNames[] = {
        {E::Success, "Success"},
        {E::ErrorDuplicateJob, "ErrorDuplicateJob"},
        {E::ErrorSingleGameMode, "ErrorSingleGameMode"},
    };
};

template <>
struct EnumTraits<scheduling::ProductOperationPhase> : ValueNameTable<scheduling::ProductOperationPhase> {
    using E = scheduling::ProductOperationPhase;
    static constexpr std::string_view typeName = "ProductOperationPhase";
    static constexpr ValueName<E> valueNames[] = {
        {E::None, "None"},
        {E::InstallStarted, "InstallStarted"},
        {E::ScanningInstalledFiles, "ScanningInstalledFiles"},
        {E::GettingFileList, "GettingFileList"},
        {E::AllocatingDiskSpace, "AllocatingDiskSpace"},
        {E::DownloadingFiles, "DownloadingFiles"},
        {E::ApplyingDiffPatches, "ApplyingDiffPatches"},
        {E::VerifyingPatchedFiles, "VerifyingPatchedFiles"},
        {E::MovingFiles, "MovingFiles"},
        {E::ExecutingSetup, "ExecutingSetup"},
        {E::Finalizing, "Finalizing"},
        {E::SyncingCloudStorage, "SyncingCloudStorage"},
        {E::InstallComplete, "InstallComplete"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::scheduling {

std::ostream& operator<<(std::ostream& stream, const JobState& state);
std::ostream& operator<<(std::ostream& stream, const JobAddingCode& code);
std::ostream& operator<<(std::ostream& stream, const ProductOperationPhase& phase);

// The number under which the job list stores the phase; throws std::logic_error for a number that
// is no phase.
std::int32_t toWeak(ProductOperationPhase phase);
// The phase stored under the number; throws std::logic_error "Unrecognised ProductOperationPhase,
// <n>, to enumeration mapping." for a number that stands for none.
ProductOperationPhase toProductOperationPhase(std::int32_t stored);

// The result of adding a job: its id on success, else the refusal.
struct JobAddingResult {
    explicit JobAddingResult(JobAddingCode code) : code(code) {}
    explicit JobAddingResult(std::uint32_t jobId) : jobId(jobId), code(JobAddingCode::Success) {}

    fundamentals::Optional<std::uint32_t> jobId;
    JobAddingCode code;
};

// Progress of the current phase and of the whole operation (fractions of 1 in most phases).
struct PhaseProgress {
    float phaseProgress = 0;
    float patchingProgress = 0;
    float verificationProgress = 0;
    float overallProgress = 0;

    friend bool operator==(const PhaseProgress&, const PhaseProgress&) = default;
};

// The recent progress of one job.
struct JobProgress {
    PhaseProgress progress;
    std::uint64_t downloadSize = 0;
    std::uint64_t patchingSize = 0;
    std::uint64_t verificationSize = 0;
    ProductOperationPhase phase = ProductOperationPhase::None;
    // Whether the download retries a request that failed or timed out, without its answer yet.
    bool retrying = false;
    // What the files fetched come to once unpacked: a fresh install's game size (the download is
    // compressed); 0 while not known.
    std::uint64_t uncompressedSize = 0;
    // Whether the download waits for the network, every CDN having stopped answering, and how
    // long no CDN has answered then (whole seconds).
    bool waitingForNetwork = false;
    std::uint32_t secondsWithoutAnswer = 0;
    // What holds the game's folder while the job waits for it (a process, in the user's words);
    // empty when nothing does.
    std::string heldBy = {};
    // How long the job, its files all in place, has waited for the content service's answer
    // before it finishes (whole seconds); empty while it does not wait for it.
    fundamentals::Optional<std::uint32_t> secondsWaitingForContentService = {};

    friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

// What a job does: its type, its product, the extras item of an extras download and the game the
// product belongs to when it is part of another game.
class JobClassification {
public:
    JobClassification(JobType jobType, fundamentals::ProductId productId,
                      fundamentals::Optional<fundamentals::GameReleaseKey> parentGameReleaseKey = {});
    JobClassification(JobType jobType, fundamentals::ProductId productId,
                      fundamentals::Optional<client_base::ExtrasId> extrasId,
                      fundamentals::Optional<fundamentals::GameReleaseKey> parentGameReleaseKey);

    JobType jobType() const { return m_jobType; }
    const fundamentals::ProductId& productId() const { return m_productId; }
    const fundamentals::Optional<client_base::ExtrasId>& extrasId() const { return m_extrasId; }
    const fundamentals::Optional<fundamentals::GameReleaseKey>& parentGameReleaseKey() const
    {
        return m_parentGameReleaseKey;
    }

    // "ProductInstall (42)".
    std::string toDebugString() const;

    friend bool operator==(const JobClassification& left, const JobClassification& right);

private:
    JobType m_jobType;
    fundamentals::ProductId m_productId;
    fundamentals::Optional<client_base::ExtrasId> m_extrasId;
    fundamentals::Optional<fundamentals::GameReleaseKey> m_parentGameReleaseKey;
};

// One job as the job list shows it. Shared between threads and never changed after construction.
struct JobPresentationData {
    std::uint32_t jobId;
    JobClassification classification;
    JobState state;
    localization::LocalizedMessage statusMessage;
    std::string installPath;
    JobProgress progress;
    // Why a Failed job failed, in words; empty otherwise.
    std::string failureReason = {};
    // The folder an install job installs into (its game's folder goes inside); empty for others.
    std::string installationPrefix = {};

    // "ProductInstall (42) id: 7 state: Running".
    std::string toDebugString() const;
};

}  // namespace tolvan::scheduling
