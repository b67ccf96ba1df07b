/*
 * Turns faults that other parts of the client notice into problem reports, one sendProblemReport
 * call for each. The values that describe a fault travel as ReportArguments members or, as free
 * text, in the details string. sendProblemReport builds a LegacyProblemReport from them and hands
 * it to sendCooledDown, which drops it when reporting is disabled or when the same type was sent
 * less than 600 s ago. The methods return nothing, so a caller never learns whether its report
 * went out. They keep no state of their own; what they share is the reporter's switch and its
 * cool-down table.
 */
#include "problem_reporter/legacy/ProblemReporter.h"

#include "problem_reporter/legacy/internals/LogFileSets.h"

// The reports of self-update, privileges, file operations, start-up and the platform plug-ins.
// Each fixes its type text (the cool-down key), its members, the head of its log snippet and the
// log files whose tails explain it.
namespace tolvan::problem_reporter::legacy {

using internals::logFiles;
using internals::LogSet;

void ProblemReporter::selfUpdateParsingError(const std::string& componentName, const std::string& json)
{
    // Shares its type, and so its cool-down, with selfUpdateServerError.
    sendProblemReport("SelfUpdate-Server-Error",
                      ReportArguments().text("componentName", componentName).text("json", json),
                      logFiles({LogSet::Updater}), {});
}

// The parameters are a member here, not part of the details, so they stay a separate value in the
// report.
void ProblemReporter::updaterElevationFailed(const std::string& finalParams)
{
    sendProblemReport("Updater-Elevation-Failed", ReportArguments().text("finalParams", finalParams),
                      logFiles({LogSet::Updater}), {});
}

// Has no values to pass on: the two service log sets are all that tells one occurrence from
// another.
void ProblemReporter::fixClientDirPrivilegesFailed()
{
    sendProblemReport("Fix-Client-Dir-Privileges-Failed", ReportArguments(),
                      logFiles({LogSet::Service, LogSet::ServiceInstallation}), {});
}

// Path and parameters go into the details, one labelled line each, and the report has no members.
// The closing newline keeps whatever is put after the details on a line of its own.
void ProblemReporter::selfUpdateFailedHashMismatch(const std::string& filepath, const std::string& params)
{
    sendProblemReport("SelfUpdate-Hash-Mismatch", ReportArguments(), logFiles({LogSet::Updater}),
                      "filepath: " + filepath + "\nparams: " + params + "\n");
}

// Laid out like selfUpdateFailedHashMismatch but under its own type, so a hash mismatch just
// before does not hold back a locking failure.
void ProblemReporter::selfUpdateFailedLocking(const std::string& filepath, const std::string& params)
{
    sendProblemReport("SelfUpdate-Failed-Locking", ReportArguments(), logFiles({LogSet::Updater}),
                      "filepath: " + filepath + "\nparams: " + params + "\n");
}

// Because the type is shared, a parsing error sent at 0 s causes a server error at 300 s to be
// discarded. The members tell the two apart: responseCode here, componentName and json in
// selfUpdateParsingError.
void ProblemReporter::selfUpdateServerError(const std::string& details, long long responseCode)
{
    sendProblemReport("SelfUpdate-Server-Error", ReportArguments().signedNumber("responseCode", responseCode),
                      logFiles({LogSet::Updater}), details);
}

// The command line is split into labelled parts in the details, so an argument with spaces cannot
// be taken for part of the executable's path.
void ProblemReporter::processRequireElevationFailure(const std::string& executable, const std::string& arguments,
                                                     const std::string& workingDir)
{
    sendProblemReport("Process-Require-Elevation-Failure", ReportArguments(),
                      logFiles({LogSet::Service, LogSet::ServiceInstallation}),
                      "executable: " + executable + "\narguments: " + arguments + "\nworkingDir: " + workingDir);
}

// The status is sent as given, without a check that it lies in 500 to 599: the caller decides when
// this applies. File and url go into the details, while productId and httpStatus are members.
void ProblemReporter::received5XXResponse(const std::string& productId, const std::string& file, const std::string& url,
                                          long long httpStatus)
{
    sendProblemReport("Received-5XX-Response",
                      ReportArguments().text("productId", productId).signedNumber("httpStatus", httpStatus), {},
                      "file: " + file + "\nurl: " + url + "\n");
}

// The empty braces are the list of log files: the path and the exception's message are the whole
// explanation.
void ProblemReporter::failedCreatingDirectoriesForPath(const std::string& downloadPath,
                                                       const std::string& exceptionMessage)
{
    sendProblemReport("Failed-Creating-Directories-For-Path", ReportArguments(), {},
                      "downloadPath: " + downloadPath + "\nexceptionMessage: " + exceptionMessage + "\n");
}

// Exception and message are separate lines, as the message alone may not show which kind of error
// was thrown.
void ProblemReporter::failedMovingFiles(const std::string& path, const std::string& exception,
                                        const std::string& exceptionMessage)
{
    sendProblemReport("Failed-Moving-Files", ReportArguments(), {},
                      "path: " + path + "\nexception: " + exception + "\nexceptionMessage: " + exceptionMessage + "\n");
}

// Kept under a type apart from failedMovingFiles, so that each of the two has its own ten minutes.
void ProblemReporter::failedRemovingFiles(const std::string& path, const std::string& exception,
                                          const std::string& exceptionMessage)
{
    sendProblemReport("Failed-Removing-Files", ReportArguments(), {},
                      "path: " + path + "\nexception: " + exception + "\nexceptionMessage: " + exceptionMessage + "\n");
}

void ProblemReporter::extractingFailedForFile(const std::string& path, const std::string& extractPath)
{
    sendProblemReport("Extracting-Failed-For-File", ReportArguments(), {},
                      "path: " + path + "\nextractPath: " + extractPath + "\n");
}

// The caller's text is passed on unchanged as the details; nothing is added or cut here.
void ProblemReporter::fixDirectoryPrivilegesFailed(const std::string& details)
{
    sendProblemReport("Fix-Directory-Privileges-Failed", ReportArguments(), logFiles({LogSet::Service}), details);
}

// Sent without log files, so the details have to explain the failure by themselves.
void ProblemReporter::preferencesInitializationFailed(const std::string& details)
{
    sendProblemReport("Preferences-Initialization-Failed", ReportArguments(), {}, details);
}

// The code is not compared with zero here; the caller does that before calling. It is sent as a
// signed number, so a negative code such as -1 keeps its sign, and wasElevated becomes a JSON
// boolean instead of text.
void ProblemReporter::dependencyInstallationNonZero(const std::string& path, long long returnCode, bool wasElevated)
{
    sendProblemReport(
        "Dependency-Installation-Non-Zero",
        ReportArguments().text("path", path).signedNumber("returnCode", returnCode).flag("wasElevated", wasElevated),
        logFiles({LogSet::Service}), {});
}

// Only the name of the signature file is sent, not its content.
void ProblemReporter::invalidSelfUpdateManifestSignature(const std::string& manifestSignatureFileName)
{
    sendProblemReport("Invalid-Self-Update-Manifest-Signature",
                      ReportArguments().text("manifestSignatureFileName", manifestSignatureFileName),
                      logFiles({LogSet::Updater}), {});
}

void ProblemReporter::updateFailedClientStillRunning()
{
    sendProblemReport("Update-Failed-Client-Still-Running", ReportArguments(), logFiles({LogSet::Updater}), {});
}

// The cool-down goes by type and not by plug-in: if plug-in A crashes at 0 s and plug-in B at 60
// s, only A is reported. As no platform is given here, the whole plug-in log set is attached.
void ProblemReporter::plugInCrashed(const std::string& pluginId)
{
    sendProblemReport("Plug-In-Crashed-Error", ReportArguments().text("pluginId", pluginId),
                      logFiles({LogSet::AllPlugins}), {});
}

// A missing errorCode is sent as null and the member stays in the report, so "no code" differs
// from the code 0.
void ProblemReporter::versionUpdateFailure(const std::string& context,
                                           const fundamentals::Optional<long long>& errorCode)
{
    sendProblemReport("Version-Update-Failure",
                      ReportArguments().text("context", context).nullableSignedNumber("errorCode", errorCode),
                      logFiles({LogSet::Service}), {});
}

// Forwards with empty details, so both overloads build the same report and share one cool-down.
void ProblemReporter::registryOperationFailed(const std::string& error, bool attachServiceLog)
{
    registryOperationFailed(error, attachServiceLog, {});
}

void ProblemReporter::registryOperationFailed(const std::string& error, bool attachServiceLog,
                                              const std::string& details)
{
    // The conditional needs the spelled-out empty vector, since bare braces cannot be an operand
    // of it. With attachServiceLog false the report goes without log files.
    sendProblemReport("Registry-Operation-Failed", ReportArguments().text("error", error),
                      attachServiceLog ? logFiles({LogSet::Service}) : std::vector<std::string>(), details);
}

void ProblemReporter::unsupportedFilesystemDetected(const std::string& filesystem)
{
    sendProblemReport("Unsupported-Filesystem-Detected", ReportArguments().text("filesystem", filesystem),
                      logFiles({LogSet::Service}), {});
}

// Takes both initialization sets, the ordinary and the elevated one, as the method is not told
// which of them saw the checksum.
void ProblemReporter::invalidExecutableChecksum(const std::string& path, const std::string& md5)
{
    sendProblemReport("Tolvan-Executable-Invalid-Checksum", ReportArguments().text("path", path).text("md5", md5),
                      logFiles({LogSet::Initialization, LogSet::ElevatedInitialization}), {});
}

void ProblemReporter::requestFromUntrustedSender(unsigned long long messageType, const std::string& sendersPath,
                                                 const std::string& senderMd5, unsigned long long messageProtocol)
{
    // A named, changeable list, because one more file is added to the sets before it is moved into
    // the report. It must not be used after that move.
    auto files = logFiles({LogSet::Service, LogSet::Initialization, LogSet::ElevatedInitialization});
    files.emplace_back("TolvanClient.log");
    sendProblemReport("Request-From-Untrusted-Sender",
                      ReportArguments()
                          .unsignedNumber("messageType", messageType)
                          .text("sendersPath", sendersPath)
                          .text("senderMd5", senderMd5)
                          .unsignedNumber("messageProtocol", messageProtocol),
                      std::move(files), {});
}

// Platform and operation are members only; they do not choose the logs, so the set of all plug-ins
// is attached.
void ProblemReporter::externalPlatformOperationFails(const std::string& platform, const std::string& operation)
{
    sendProblemReport("External-Platform-Operation-Fails",
                      ReportArguments().text("platform", platform).text("operation", operation),
                      logFiles({LogSet::AllPlugins}), {});
}

// Here the platform also picks the log files, through findPluginLogFilePaths, instead of the set
// of all plug-ins.
void ProblemReporter::externalPlatformDirtyDisconnect(const std::string& platform, const std::string& pluginId,
                                                      const std::string& pluginVersion, const std::string& reason,
                                                      const std::string& clientInstanceId)
{
    sendProblemReport("External-Platform-Dirty-Disconnect",
                      ReportArguments()
                          .text("platform", platform)
                          .text("pluginId", pluginId)
                          .text("pluginVersion", pluginVersion)
                          .text("reason", reason)
                          .text("clientInstanceId", clientInstanceId),
                      findPluginLogFilePaths(platform), {});
}

// Reports successes as well as failures, told apart by isSuccess alone. Both have the same type,
// so within 600 s only the first attempt is sent, whatever its outcome.
void ProblemReporter::externalPlatformSilentLoginAttempt(const std::string& platform, const std::string& pluginId,
                                                         const std::string& pluginVersion,
                                                         const std::string& clientInstanceId, bool isSuccess)
{
    sendProblemReport("External-Platform-Silent-Login-Attempt",
                      ReportArguments()
                          .text("platform", platform)
                          .text("pluginId", pluginId)
                          .text("pluginVersion", pluginVersion)
                          .text("clientInstanceId", clientInstanceId)
                          .flag("isSuccess", isSuccess),
                      findPluginLogFilePaths(platform), {});
}

void ProblemReporter::plugInDownloadFailure(const std::string& pluginId)
{
    sendProblemReport("Plug-In-Download-Failure", ReportArguments().text("pluginId", pluginId),
                      logFiles({LogSet::AllPlugins}), {});
}

// The two pairs of braces are, in this order, no log files and empty details.
void ProblemReporter::externalAccountDisconnectFailed(const std::string& platform)
{
    sendProblemReport("External-Account-Disconnect-Failure", ReportArguments().text("platform", platform), {}, {});
}

void ProblemReporter::setUpTolvanDirectoriesFailed()
{
    sendProblemReport("Set-Up-Tolvan-Directories-Failed-Failed", ReportArguments(),
                      logFiles({LogSet::Service, LogSet::Initialization}), {});
}

// The three parts are members of their own, so no labels or line breaks are needed to separate
// them.
void ProblemReporter::unexpectedElevationRequired(const std::string& filename, const std::string& command,
                                                  const std::string& arguments)
{
    sendProblemReport(
        "Unexpected-Elevation-Required",
        ReportArguments().text("filename", filename).text("command", command).text("arguments", arguments),
        logFiles({LogSet::Service}), {});
}

}  // namespace tolvan::problem_reporter::legacy
