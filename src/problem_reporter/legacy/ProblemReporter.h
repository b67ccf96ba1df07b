#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Poco {
class Exception;
}

namespace tolvan::problem_reports {
class LegacyProblemReport;
}

namespace tolvan::problem_reporter::legacy {

// The members a report operation adds to its "Arguments": texts, and flags, numbers, null and
// arrays kept as the JSON text the message builder writes for them.
class ReportArguments {
public:
    ReportArguments& text(const std::string& name, const std::string& value);
    ReportArguments& flag(const std::string& name, bool value);
    ReportArguments& signedNumber(const std::string& name, long long value);
    ReportArguments& unsignedNumber(const std::string& name, unsigned long long value);
    // null when absent.
    ReportArguments& nullableSignedNumber(const std::string& name, const fundamentals::Optional<long long>& value);
    // An array of strings in the set's (ascending) order.
    ReportArguments& textArray(const std::string& name, const std::set<std::string>& values);

    const std::map<std::string, std::string>& texts() const { return m_texts; }
    const std::map<std::string, std::string>& jsonMembers() const { return m_jsonMembers; }

private:
    std::map<std::string, std::string> m_texts;
    std::map<std::string, std::string> m_jsonMembers;
};

// The process-wide reporter of the older, form-based problem reports. Each kind (type text) is
// sent at most once per 600 seconds; while disabled reports are dropped. Reports go through
// ProblemReportSender, whose transport builds the form and its log snippet. Thread-safe: the
// cool-down table and the enabled flag share one lock, as reports come from every thread.
class ProblemReporter {
public:
    static ProblemReporter& Instance();
    // Creates the process-wide reporter (at start-up, before the first report).
    static void initialize();
    // Creates it when missing, then disables it.
    static void initializeDisabled();

    // Sends one report unless disabled or within the cool-down of its type (both logged): the
    // members, the log files (names in the logs folder or absolute paths) whose tails go with it
    // and the details that head its log snippet. Never throws for a report that cannot be sent.
    void sendProblemReport(const std::string& type, const ReportArguments& arguments, std::vector<std::string> logFiles,
                           const std::string& details);

    // The client's storage folder, whose drive the database reports look at: asked of the source
    // that start-up installs (the preferences' folder, which lives in a layer above this one) each
    // time, so that a folder changed later is the one looked at; empty while none is installed.
    void setStoragePathSource(std::function<std::string()> source);
    // A fixed folder, for tests.
    void setStoragePath(std::string path);
    std::string storagePath() const;

    // "Database-Session-Access-Error" with "sessionName", "operation" and "error".
    void databaseSessionAccessError(const std::string& sessionName, const std::string& operation,
                                    const std::string& error);
    // "Database-Session-Finalisation-Failed" with "sessionName" and "error".
    void databaseSessionFinalisationFailed(const std::string& sessionName, const std::string& error);

    // "Critical-Error-During-Client-Task": the description "{text} ({message} ({code}))" of the
    // exception, "taskId" and "productId".
    void criticalErrorDuringClientTask(const Poco::Exception& error, const std::string& taskId,
                                       const std::string& productId);
    // "Unhandled-Queue-Thread-Exception" with "threadName" and the error text.
    void unhandledQueueThreadException(const std::string& threadName, const std::string& errorText);
    // "Page-Token-Loop-Detected" with "context": the (masked) address of the paged request.
    void pageTokenLoopDetected(const std::string& url);
    // "Unknown-Platform" with the "platform" of an answer that named one the client cannot form a
    // release of, and the "context" of that answer.
    void unknownPlatform(const std::string& platform, const std::string& context);
    // "GamesDb-Request-Error" with the "releaseKey" the games database answered with the error
    // "statusCode".
    void errorWhileRequestingFromGamesDb(const std::string& releaseKey, int statusCode);
    // "Failed-Data-Migration" with "error" and "migratedFrom", the version the data came from.
    void failedDataMigration(const std::string& message, const std::string& migratedFrom);
    // "Campaign-Payload-Failure" with the text as its details.
    void campaignPayloadFailure(const std::string& details);
    // "Parsing-FronEnd-Response-Failed" with the "context" where a page's message failed and the
    // "message" itself, which the caller has masked where it names a secret.
    void frontEndResponseParsingError(const std::string& message, const std::string& context);
    // "Rendered-Restarts-Exceeded" with the "frameName" that had the focus and the "trayState" text:
    // a page's renderer crashed too often within a minute.
    void rendererRestartsExceeded(const std::string& frameName, const std::string& trayState);
    // "Rendered-Process-Crashed" with the "crashReason" text of a renderer that ended.
    void rendererProcessCrashedOrTerminated(const std::string& reason);
    // A report named by the type (at most its first 128 bytes, never cut inside a character), with
    // the page's "context" and "error".
    void frontEndProblemReport(const std::string& type, const std::string& context, const std::string& error);
    // The reports of the content system below. As every report of this class, each type is sent
    // at most once per 600 seconds; one within the cool-down of its type is logged and discarded.

    // "Exception-During-Deserialize-FileChunks" with "details": the install path of the file whose
    // stored chunks do not form a valid chunk list.
    void tolvanDbInvalidDuringDeserialization(const std::string& details);
    // "Root-Manifest-Failed-Parsing" with "productId": a builds list answer that is no JSON object.
    void buildsListFailedParsing(const std::string& productId);
    // "Depot-Manifest-URL-Fetch-Failed" with "url", "httpStatus" and "isRedist" ("true"/"false").
    void depotManifestUrlFetchFailed(const std::string& url, int httpStatus, bool isRedist);
    // "Failed-Getting-File-URL" with "productId", "url" and "httpStatus".
    void failedGettingFileUrl(const std::string& productId, const std::string& url, int statusCode);
    // "CDN-Removed-From-MultiCDN-Pool" with "productId" and "cdn".
    void cdnRemovedFromMultiCdnPool(const std::string& productId, const std::string& endpointName);
    // "Received-MultiCDN-Response" with "productId", "installPath", "url" and "httpStatus".
    void receivedResponseErrorForMultiCdn(const std::string& productId, const std::string& installPath,
                                          const std::string& url, int statusCode);
    // "Permanent-Download-Failure" with "productId" and "reason" ("url: …\nfilePath: …\n" in the log).
    void permanentDownloadFailure(const std::string& productId, const std::string& filePath, const std::string& url,
                                  const std::string& reason);
    // "Permanent-Decompression-Failure" with "productId".
    void permanentDecompressionError(const std::string& productId, const std::string& filePath, const std::string& url);
    // "Diff-Patch-Failed" with "productId", "targetPath", "targetHash" and "reason".
    void diffPatchFailed(const std::string& productId, const std::string& targetPath, const std::string& targetHash,
                         const std::string& reason);
    // "Extras-Download-Corrupt-XML" with "productId", "goodyId" and "url".
    void extrasDownloadCorruptXml(const std::string& productId, const std::string& goodyId, const std::string& url);

    // Reports of placing a game's files and running its installers, cooled down as those above.
    // "Failed-Creating-Symbolic-Link" with "fileName", "version" (the build id) and "language".
    void failedCreatingSymbolicLink(const std::string& fileName, const std::string& buildId,
                                    const std::string& languageName);
    // "Dependency-Installation-Failure" with "error".
    void dependencyInstallationFailure(const std::string& message);
    // "MiniManifest-Failed-Parsing" with "contents": the text of a mini-manifest that is no JSON
    // object, its secrets already masked by the caller.
    void miniManifestFailedParsing(const std::string& filePath, const std::string& contents);
    // "MiniManifestContents-Invalid" with "productId" and "problems" (a JSON array of texts).
    void miniManifestContentsInvalid(const std::string& productId, const std::string& installationPath,
                                     const std::set<std::string>& problems);

    // "ExternalAchievements-Upload-Error" with "productId": the release key text of a game whose
    // imported achievements could not be uploaded; cooled down as those above.
    void externalAchievementsUploadFailure(const std::string& releaseKey);
    // "Migration-Missing" with "migrationName": a data migration that should have run has not.
    void migrationMissing(const std::string& migrationName);
    // "Missing-Installed-Base-Product" with "productId" and "state": a product with a state but no
    // installed record.
    void missingInstalledBaseProduct(const std::string& productId, const std::string& state);

    // The cool-downs read this clock from now on (nullptr: the steady clock) and start afresh.
    void setCoolDownClockForTesting(const fundamentals::SimpleClock<std::chrono::steady_clock>* clock);
    // Every type may be sent again at once: the sender calls it when its transport is replaced,
    // as what was raised before went nowhere (and each test's reports start afresh).
    void clearCoolDowns();
    // The free-space check of database reports asks this instead of the drives (empty: the drives),
    // so tests of those reports do not depend on how full the test machine's disk is.
    void setAvailableSpaceForTesting(std::function<std::uintmax_t(const std::string&)> probe);
    // The bytes available on the drive of the path, through the probe set for testing if any.
    std::uintmax_t availableSpaceOf(const std::string& path) const;
    // "Fetching-Product-Configuration-Failed" with "productId", "responseCode" and the details
    // "url: {url}\nerror: {error}\n".
    void fetchingProductConfigurationFailed(const std::string& productId, const std::string& url, int responseCode,
                                            const std::string& error);
    // "Parsing-Product-Configuration-Failed" with "productId" and the "content" that did not parse.
    void parsingProductConfigurationFailed(const std::string& productId, const std::string& content);

    // Reports of the application shell.
    // "Pusher-Notification-Parsing-Fails" with "rawType", "error" and "rawContent": at most the
    // first 256 bytes of the content (cut at a character boundary), which may hold chat texts and
    // user ids.
    void pusherNotificationParsingFailure(const std::string& rawType, const std::string& rawContent,
                                          const std::string& error);
    // "Launching-Updater-Failed" with "message" and "failureReason".
    void launchingUpdaterFailed(const std::string& message, const std::string& failureReason);
    // "Error-Response-From-Communication-Service" with "requestName", "responseCode" and
    // "description": a request of the link was answered with a failure code.
    void errorResponseFromCommunicationService(const std::string& requestName, unsigned responseCode,
                                               const std::string& description);
    // "Reconnecting-To-Communication-Service-Failed" with "message", cooled down as those above.
    void reconnectingToCommunicationServiceFailed(const std::string& message);
    // "Exception-During-Service-Calls" with "message", cooled down: a fault of the main-loop step
    // may repeat on every tick.
    void exceptionDuringServiceCalls(const std::string& message);
    // "Start-Up-Failed" with "arguments" (masked) and "reason".
    void startUpFailed(const std::string& arguments, const std::string& reason);

    // Reports of game launches: "PlayTask-File-NotFound" and "PlayTask-WorkingDir-NotFound" with the
    // platform-qualified "productId", "path", "buildId" (0 when unknown) and the language's English
    // name; "Short-Game-Session" with the release key, build, launch category and executable path.
    void playtaskFileDirNotFound(const std::string& productId, const std::string& path, unsigned long long buildId,
                                 const std::string& language);
    void workingDirNotFound(const std::string& productId, const std::string& path, unsigned long long buildId,
                            const std::string& language);
    void shortGameSession(const std::string& releaseKey, unsigned long long buildId, const std::string& category,
                          const std::string& path);
    // "Attaching-Overlay-Failed" with the "game", the game process's "processCommand", "elevated"
    // ("true"/"false") and the "error" text.
    void attachingOverlayFailed(const std::string& game, const std::string& processCommand, bool elevated,
                                const std::string& error);
    // "Cloud-Saves-Sync-Failed" with the "productId" and the "details" of what went wrong.
    void cloudSavesSyncFailed(const std::string& productId, const std::string& details);

    // Reports of self-update, privileges, file operations and start-up; see ProblemReportCatalogue.cpp
    // for the type, members, snippet head and log files of each.
    void selfUpdateParsingError(const std::string& componentName, const std::string& json);
    void updaterElevationFailed(const std::string& finalParams);
    void fixClientDirPrivilegesFailed();
    void selfUpdateFailedHashMismatch(const std::string& filepath, const std::string& params);
    void selfUpdateFailedLocking(const std::string& filepath, const std::string& params);
    void selfUpdateServerError(const std::string& details, long long responseCode);
    void processRequireElevationFailure(const std::string& executable, const std::string& arguments,
                                        const std::string& workingDir);
    void received5XXResponse(const std::string& productId, const std::string& file, const std::string& url,
                             long long httpStatus);
    void failedCreatingDirectoriesForPath(const std::string& downloadPath, const std::string& exceptionMessage);
    void failedMovingFiles(const std::string& path, const std::string& exception, const std::string& exceptionMessage);
    void failedRemovingFiles(const std::string& path, const std::string& exception,
                             const std::string& exceptionMessage);
    void extractingFailedForFile(const std::string& path, const std::string& extractPath);
    void fixDirectoryPrivilegesFailed(const std::string& details);
    void preferencesInitializationFailed(const std::string& details);
    void dependencyInstallationNonZero(const std::string& path, long long returnCode, bool wasElevated);
    void invalidSelfUpdateManifestSignature(const std::string& manifestSignatureFileName);
    void updateFailedClientStillRunning();
    void plugInCrashed(const std::string& pluginId);
    void versionUpdateFailure(const std::string& context, const fundamentals::Optional<long long>& errorCode);
    // The flag attaches the client service log; the short form heads the snippet with nothing.
    void registryOperationFailed(const std::string& error, bool attachServiceLog);
    void registryOperationFailed(const std::string& error, bool attachServiceLog, const std::string& details);
    void unsupportedFilesystemDetected(const std::string& filesystem);
    void invalidExecutableChecksum(const std::string& path, const std::string& md5);
    void requestFromUntrustedSender(unsigned long long messageType, const std::string& sendersPath,
                                    const std::string& senderMd5, unsigned long long messageProtocol);
    void externalPlatformOperationFails(const std::string& platform, const std::string& operation);
    // These two attach only the plug-in logs of the platform they name.
    void externalPlatformDirtyDisconnect(const std::string& platform, const std::string& pluginId,
                                         const std::string& pluginVersion, const std::string& reason,
                                         const std::string& clientInstanceId);
    void externalPlatformSilentLoginAttempt(const std::string& platform, const std::string& pluginId,
                                            const std::string& pluginVersion, const std::string& clientInstanceId,
                                            bool isSuccess);
    void plugInDownloadFailure(const std::string& pluginId);
    void externalAccountDisconnectFailed(const std::string& platform);
    void setUpTolvanDirectoriesFailed();
    void unexpectedElevationRequired(const std::string& filename, const std::string& command,
                                     const std::string& arguments);

    // While disabled (an anonymous user or the user's opt-out) the reports are dropped with an Info
    // line. Enabling while the user has opted out (ProblemReportSender::userOptedOut) leaves the
    // reporter disabled.
    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    ProblemReporter() = default;

    // The one way out of every operation: dropped while disabled, discarded within 600 s of its type.
    void sendCooledDown(const std::string& type, std::map<std::string, std::string> properties);
    void sendCooledDown(const problem_reports::LegacyProblemReport& report);

    mutable std::mutex m_mutex;
    bool m_enabled = true;
    std::function<std::string()> m_storagePathSource;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_coolDownClock = nullptr;
    // When each cooled-down type was last sent; kept for the life of the process.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastSent;
    std::function<std::uintmax_t(const std::string&)> m_spaceProbe;
};

// Whether a database failure of the session is worth a report: when the drives of the storage
// folder and of the temporary folder both have more than 1 GiB free, or else only when the
// database could not be found at all (`unknownDatabase`, which the database layer determines).
bool shouldSendDbProblemReport(const std::string& sessionName, const std::exception& error, bool unknownDatabase);

// The bytes available to the process on the drive of the path; 0 when it cannot be read.
std::uintmax_t availableSpace(const std::string& path);

// The updater's log files: "TolvanClient.log", the client service log, then every
// "TolvanUpdater*.log" directly in the logs folder (names only), in the order found.
std::vector<std::string> updaterFailureLogNames();
// The full paths of the plug-in logs of the platform ("*": of every platform) directly in the
// logs folder, in the order found.
std::vector<std::string> findPluginLogFilePaths(const std::string& platform);

}  // namespace tolvan::problem_reporter::legacy
