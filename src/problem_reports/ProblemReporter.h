#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace Poco {
class Exception;
}

namespace tolvan::problem_reports {

// The process-wide reporter of the older, property-based problem reports. Reports go through
// ProblemReportSender. Thread-safe.
class ProblemReporter {
public:
    static ProblemReporter& Instance();
    // Creates the process-wide reporter (at start-up, before the first report).
    static void initialize();

    // The client's storage folder, whose drive the database reports look at; set at start-up.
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
    // "Plug-In-Download-Failure" with the "pluginId" text of the plug-in whose download failed.
    void plugInDownloadFailure(const std::string& pluginId);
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
    // The reports of the content system below are sent at most once per 600 seconds per report
    // type; a report within the cool-down of its type is logged and discarded.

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

    // While disabled (an anonymous user) the cooled-down reports are dropped with an Info line.
    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    ProblemReporter() = default;

    // Sends the report unless its type was sent less than 600 seconds ago.
    void sendCooledDown(const std::string& type, std::map<std::string, std::string> properties);

    mutable std::mutex m_mutex;
    bool m_enabled = true;
    std::string m_storagePath;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_coolDownClock = nullptr;
    // When each cooled-down type was last sent; kept for the life of the process.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastSent;
};

// Whether a database failure of the session is worth a report: when the drives of the storage
// folder and of the temporary folder both have more than 1 GiB free, or else only when the
// database could not be found at all (`unknownDatabase`, which the database layer determines).
bool shouldSendDbProblemReport(const std::string& sessionName, const std::exception& error, bool unknownDatabase);

// The bytes available to the process on the drive of the path; 0 when it cannot be read.
std::uintmax_t availableSpace(const std::string& path);

}  // namespace tolvan::problem_reports
