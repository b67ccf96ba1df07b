/*
 * Maps result codes to their names and descriptions and back, all from one constant table. Lookups
 * by code go through find, which reports a missing entry as null; toReturnCode and findOrThrow
 * turn that null into their own exceptions, while the search by name answers with an empty
 * optional. Two descriptions are stored as markers and become full sentences only in
 * toDescription. The table never changes after compilation, so lookups need no lock.
 */
#include "fundamentals/ReturnCode.h"

#include "fundamentals/Constants.h"
#include "fundamentals/ToString.h"

#include <array>
#include <stdexcept>

namespace tolvan::fundamentals {

namespace {

// One row of the table. The views own nothing; they point at string literals, which live as long
// as the program, so rows can be constant expressions.
struct CodeText {
    ReturnCode code;
    std::string_view name;
    std::string_view description;
};

// The two descriptions that name other constants are put together when asked for.
constexpr std::string_view applicationNameMarker = "@applicationName";
// A marker is recognised by comparing its whole text, so no ordinary description may be equal to
// one, and a new marker needs its own branch in toDescription.
constexpr std::string_view clientServiceNameMarker = "@clientServiceName";

// A code missing here counts as unrecognised even if the enumeration declares it, so both must be
// extended together, along with the size. Too small a size does not compile. Too large a size
// does: the spare rows are zero-filled, which makes them read as Successful (0) with an empty
// name, and an empty text would then parse as Successful.
constexpr std::array<CodeText, 55> codeTexts = {{
    {ReturnCode::AuthenticationRequired, "AuthenticationRequired", "Authentication is required."},
    {ReturnCode::UnknownFailure, "UnknownFailure", "Unknown failure."},
    {ReturnCode::CompatibilityFlagsRemoved, "CompatibilityFlagsRemoved",
     "Compatibility flags were removed for the current process. Restart required."},
    {ReturnCode::LaunchingMigrationFailed, "LaunchingMigrationFailed", "Launching migration Client failed."},
    {ReturnCode::NotificationsRendererAlreadyRunning, "NotificationsRendererAlreadyRunning",
     "Notifications renderer is already running."},
    {ReturnCode::NeedElevation, "NeedElevation", "Privilege elevation is required."},
    {ReturnCode::UnsupportedFilesystem, "UnsupportedFilesystem", "The filesystem is unsupported."},
    {ReturnCode::SetUpTolvanDirectoriesFailed, "SetUpTolvanDirectoriesFailed",
     "Set-up of Tolvan directories and files failed."},
    {ReturnCode::RollbackCleanUpFailed, "RollbackCleanUpFailed", "Update rollback failed."},
    {ReturnCode::VerificationFailed, "VerificationFailed", "Hash verification failed."},
    {ReturnCode::UpdateDeclined, "UpdateDeclined", "Update was declined by the user."},
    {ReturnCode::UpdateNotSupported, "UpdateNotSupported", "Update is not supported from that version."},
    {ReturnCode::ErrorWaitingForExit, "ErrorWaitingForExit", "Error while waiting for process to exit."},
    {ReturnCode::DBError, "DBError", "Database access problem."},
    {ReturnCode::ComponentForUpdateRunning, "ComponentForUpdateRunning",
     "One of the Tolvan components is running. Update cannot be continued."},
    {ReturnCode::FailedInitializingCore, "FailedInitializingCore", "Failed to initialize Tolvan"},
    {ReturnCode::OfflineProductNotFound, "OfflineProductNotFound", "No products found at specified location"},
    {ReturnCode::FailedServiceUninstall, "FailedServiceUninstall",
     "The client was unable to delete a previously registered service installation."},
    {ReturnCode::TestFailed, "TestFailed", "Test failed"},
    {ReturnCode::FailedDownloadFirewallSuspected, "FailedDownloadFirewallSuspected",
     "The updater could not download the update metadata. Please make sure TolvanUpdater.exe is allowed in your "
     "firewall settings."},
    {ReturnCode::RequestedCleanup, "RequestedCleanup", "Requested clean-up, exiting."},
    {ReturnCode::ProcessPrefetched, "ProcessPrefetched", "Process pre-fetched, will be executed again."},
    {ReturnCode::PrefetchFailed, "PrefetchFailed", "Process pre-fetch failed."},
    {ReturnCode::GameAlreadyInstalled, "GameAlreadyInstalled", "ProductId passed in argument is already installed."},
    {ReturnCode::NeedDeelevation, "NeedDeelevation", "Privilege de-elevation is needed."},
    {ReturnCode::OSVersionTooLow, "OSVersionTooLow", applicationNameMarker},
    {ReturnCode::LaunchingUpdater, "LaunchingUpdater", "Launching Updater; exiting."},
    {ReturnCode::CouldntStartService, "CouldntStartService", "Could not start service."},
    {ReturnCode::CouldntInstallService, "CouldntInstallService", "Could not install service."},
    {ReturnCode::WinXpRequireAdmin, "WinXpRequireAdmin", "Service require privileged account."},
    {ReturnCode::NonPrivilegedProcess, "NonPrivilegedProcess", "Updater has been launched by non-privileged user."},
    {ReturnCode::FailedMovingFiles, "FailedMovingFiles", "Updater failed moving files"},
    {ReturnCode::FailedDownloadingFiles, "FailedDownloadingFiles", "Updater failed downloading files"},
    {ReturnCode::FailedParsingMetadata, "FailedParsingMetadata", "Updater could not parse update metadata."},
    {ReturnCode::FailedDownloadMetadata, "FailedDownloadMetadata", "Updater could not download update metadata."},
    {ReturnCode::UpdaterAlreadyRunning, "UpdaterAlreadyRunning", "Another instance of Updater is already running."},
    {ReturnCode::InvalidParams, "InvalidParams", "Parameters passed to Updater are invalid."},
    {ReturnCode::ServiceAlreadyRunning, "ServiceAlreadyRunning", "Another instance of Service is already running."},
    {ReturnCode::InvalidData, "InvalidData", "Provided data was invalid."},
    {ReturnCode::LaunchedAsApplication, "LaunchedAsApplication",
     "Service has been launched as application, not a service."},
    {ReturnCode::CrInstallationFailed, "CrInstallationFailed", "Crash reporter has not been initialized properly."},
    {ReturnCode::UpdaterPreventLaunch, "UpdaterPreventLaunch", "Client could not start because updater is running."},
    {ReturnCode::ClientAlreadyRunning, "ClientAlreadyRunning",
     "Client could not start because another instance is running."},
    {ReturnCode::MessageNotSentNoClient, "MessageNotSentNoClient",
     "Client did not send message, because there is no client to receive message."},
    {ReturnCode::UnknownProductId, "UnknownProductId", "ProductId passed in argument is not recognized."},
    {ReturnCode::UpdaterPreventShutdown, "UpdaterPreventShutdown",
     "Could not send shutdown message to another client, because ClientUpdater is running."},
    {ReturnCode::ServiceDisallowRun, "ServiceDisallowRun", clientServiceNameMarker},
    {ReturnCode::BusyMutex, "BusyMutex", "Client could not start because previous instance has not been closed yet."},
    {ReturnCode::UnknownArgument, "UnknownArgument", "Command passed in argument is not supported."},
    {ReturnCode::AskedForShutdown, "AskedForShutdown", "Client asked another client to shutdown gracefully."},
    {ReturnCode::SentMessage, "SentMessage",
     "Message passed in argument has been sent successfully to another client."},
    {ReturnCode::Successful, "Successful", "Returned successfully."},
    {ReturnCode::UpdatePending, "UpdatePending", "Update pending"},
    {ReturnCode::TerminatedViaSignal, "TerminatedViaSignal", "Terminated via signal"},
    {ReturnCode::UpdateNotNeeded, "UpdateNotNeeded", "Update is not needed. Everything is up-to-date."},
}};

// Scans the table from the front and returns a pointer into it, valid for the whole run, or null
// when no row has the code. The scan is linear, which is cheap for a table this small.
const CodeText* find(ReturnCode code)
{
    for (const CodeText& entry : codeTexts) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// For callers that need a row to read from: the returned reference points into the constant table,
// so it never dangles.
const CodeText& findOrThrow(const ReturnCode& code)
{
    const CodeText* entry = find(code);
    if (entry == nullptr) {
        // A ReturnCode can hold a number without an enumerator, for example after a cast from -38.
        // The dereference below relies on this call not returning.
        enum_traits::throwUnrecognisedEnumerator(code);
    }
    return *entry;
}

}  // namespace

// The table decides which numbers are valid, not the range between the lowest and highest code.
// The numbering has gaps: -37 gives TestFailed and -39 gives FailedServiceUninstall, but -38
// throws.
ReturnCode toReturnCode(std::int8_t number)
{
    // Casting before the check is well defined, because the enumeration has std::int8_t as its
    // fixed underlying type and can hold each of its values.
    const auto code = static_cast<ReturnCode>(number);
    if (find(code) == nullptr) {
        // std::to_string promotes the 8-bit number to int, so the message shows digits such as -38
        // and not a character.
        throw std::logic_error("Unrecognized ReturnCode value: " + std::to_string(number));
    }
    return code;
}

// Shares the common enumeration writer, so the text follows the traits below and not a format of
// its own.
std::ostream& operator<<(std::ostream& stream, const ReturnCode& code)
{
    return enum_traits::writeTo(stream, code);
}

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

// Copies the name out of the table, so the caller owns the result; a code without a row throws
// through findOrThrow.
std::string EnumTraits<ReturnCode>::toValueName(const ReturnCode& code)
{
    return std::string(findOrThrow(code).name);
}

// Returns the stored sentence, except for the two marker rows, whose text is assembled on each
// call. The markers themselves never reach the caller. A code without a row throws.
std::string EnumTraits<ReturnCode>::toDescription(const ReturnCode& code)
{
    const std::string_view description = findOrThrow(code).description;
    // Taken for OSVersionTooLow, the one row holding this marker; the result is the application
    // name followed by the fixed ending.
    if (description == applicationNameMarker) {
        return string_algorithms::toString(constants::applicationName) + " does not support this OS version.";
    }
    // Taken for ServiceDisallowRun, with the service name placed in the middle of the sentence.
    if (description == clientServiceNameMarker) {
        return "Client could not start because " + constants::clientServiceName + " disallowed to run.";
    }
    return std::string(description);
}

// The reverse of toValueName. The match is exact and case-sensitive: "DBError" gives the code -43,
// while "dberror" or a description gives an empty result. Unlike the lookups by code, it does not
// throw for unknown input.
Optional<ReturnCode> EnumTraits<ReturnCode>::tryFromValueName(const std::string_view& text)
{
    for (const CodeText& entry : codeTexts) {
        if (entry.name == text) {
            return entry.code;
        }
    }
    return nullOpt;
}

}  // namespace tolvan::fundamentals::enum_traits
