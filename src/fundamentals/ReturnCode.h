#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {

// Result codes of the client and the processes around it (updater, client service, crash reporter,
// instances that hand their command line over). 0 is success, positive codes are outcomes that are
// not failures, negative codes are failures or hand-offs to another instance.
enum class ReturnCode : std::int8_t {
    AuthenticationRequired = -56,
    UnknownFailure = -55,
    CompatibilityFlagsRemoved = -54,
    LaunchingMigrationFailed = -53,
    NotificationsRendererAlreadyRunning = -52,
    NeedElevation = -51,
    UnsupportedFilesystem = -50,
    SetUpTolvanDirectoriesFailed = -49,
    RollbackCleanUpFailed = -48,
    VerificationFailed = -47,
    UpdateDeclined = -46,
    UpdateNotSupported = -45,
    ErrorWaitingForExit = -44,
    DBError = -43,
    ComponentForUpdateRunning = -42,
    FailedInitializingCore = -41,
    OfflineProductNotFound = -40,
    FailedServiceUninstall = -39,
    TestFailed = -37,
    FailedDownloadFirewallSuspected = -36,
    RequestedCleanup = -35,
    ProcessPrefetched = -34,
    PrefetchFailed = -33,
    GameAlreadyInstalled = -32,
    NeedDeelevation = -31,
    OSVersionTooLow = -30,
    LaunchingUpdater = -27,
    CouldntStartService = -25,
    CouldntInstallService = -24,
    WinXpRequireAdmin = -23,
    NonPrivilegedProcess = -22,
    FailedMovingFiles = -21,
    FailedDownloadingFiles = -20,
    FailedParsingMetadata = -19,
    FailedDownloadMetadata = -18,
    UpdaterAlreadyRunning = -17,
    InvalidParams = -16,
    ServiceAlreadyRunning = -14,
    InvalidData = -13,
    LaunchedAsApplication = -12,
    CrInstallationFailed = -11,
    UpdaterPreventLaunch = -10,
    ClientAlreadyRunning = -9,
    MessageNotSentNoClient = -8,
    UnknownProductId = -7,
    UpdaterPreventShutdown = -6,
    ServiceDisallowRun = -5,
    BusyMutex = -4,
    UnknownArgument = -3,
    AskedForShutdown = -2,
    SentMessage = -1,
    Successful = 0,
    UpdatePending = 1,
    TerminatedViaSignal = 2,
    UpdateNotNeeded = 3,
};

// The code with that number; throws std::logic_error "Unrecognized ReturnCode value: <number>" for
// a number that is no code.
ReturnCode toReturnCode(std::int8_t number);

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<ReturnCode> {
    static constexpr std::string_view typeName = "ReturnCode";
    static std::string toValueName(const ReturnCode& code);
    static std::string toDescription(const ReturnCode& code);
    static Optional<ReturnCode> tryFromValueName(const std::string_view& text);
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const ReturnCode& code);

}  // namespace tolvan::fundamentals
