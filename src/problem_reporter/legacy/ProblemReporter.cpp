/*
 * Decides which problem reports leave the client and builds many of them. The public report
 * methods collect their values as text properties or ReportArguments, wrap them in a
 * LegacyProblemReport and end in sendCooledDown. That checks the switch and the time its type was
 * last sent, notes the new time and passes the report to ProblemReportSender. The switch,
 * cool-down table, test clock, storage path source and space probe belong to one shared instance
 * and are guarded by m_mutex. Apart from this path, shouldSendDbProblemReport judges from free
 * disk space whether a database error deserves a report.
 */
#include "problem_reporter/legacy/ProblemReporter.h"

#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/StdChronoClock.h"
#include "problem_reporter/legacy/internals/LogFileSets.h"
#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

#include <filesystem>
#include <system_error>

namespace tolvan::problem_reporter::legacy {

using internals::LogSet;
using problem_reports::LegacyProblemReport;
using problem_reports::ProblemReportSender;

namespace {

// In bytes: 1024 * 1024 * 1024, or 1 GiB. Both drives must have more than this before a database
// error counts as worth reporting whatever the database.
constexpr std::uintmax_t reportSpaceThreshold = 1073741824;
// Counted per report type from the last report that was passed on, not from the last attempt.
constexpr std::chrono::seconds problemReportCoolDown(600);

// Poco's what() is only the exception's name; its display text also has the message.
std::string errorText(const std::exception& error)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing, which
    // leads to the plain what() below.
    const auto* poco = dynamic_cast<const Poco::Exception*>(&error);
    return poco != nullptr ? poco->displayText() : std::string(error.what());
}

// Push messages carry chat texts and user ids: a report keeps only their start.
constexpr std::size_t problemReporterPushContentLimit = 256;
// The most report types within their cool-down at once; a report of a further type waits until
// one of them has cooled down. The client's own operations send fewer than a hundred.
constexpr std::size_t problemReporterMaxCoolingTypes = 1024;
// The longest report type a page may name, in bytes.
constexpr std::size_t problemReporterPageTypeLimit = 128;

// At most `limit` bytes of the text, never ending inside a UTF-8 sequence.
std::string problemReporterUtf8Prefix(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    // From here on the text is longer than the limit, so text[end] is a valid byte: the first one
    // that would be dropped.
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a character. If the first dropped byte is one, the cut
    // would split that character, so it moves back to the lead byte and drops the character whole.
    // With a limit of 256 and a three-byte character at 254 to 256, end goes from 256 to 254 and
    // 254 bytes are kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

// The static is initialised once, even when several threads make the first call together.
ProblemReporter& ProblemReporter::Instance()
{
    // Never destroyed: reports may still be sent while static objects go away at exit.
    static auto* reporter = new ProblemReporter();
    return *reporter;
}

// Takes a function rather than a path, so the path is asked for on each use and may change later.
// A new source replaces the former one; an empty function makes storagePath return an empty
// string.
void ProblemReporter::setStoragePathSource(std::function<std::string()> source)
{
    const std::lock_guard lock(m_mutex);
    m_storagePathSource = std::move(source);
}

// Wraps the fixed path in a source that owns its copy, so storagePath has a single way to get its
// answer.
void ProblemReporter::setStoragePath(std::string path)
{
    setStoragePathSource([path = std::move(path)] { return path; });
}

std::string ProblemReporter::storagePath() const
{
    std::function<std::string()> source;
    {
        const std::lock_guard lock(m_mutex);
        // Works on a copy, so that another thread may replace the source while this one is being
        // called.
        source = m_storagePathSource;
    }
    // Asked outside the lock: the source takes locks of its own.
    return source ? source() : std::string();
}

// The session is a property, not part of the cool-down key: an error in a second session within
// 600 s of the first is discarded.
void ProblemReporter::databaseSessionAccessError(const std::string& sessionName, const std::string& operation,
                                                 const std::string& error)
{
    sendCooledDown(LegacyProblemReport("Database-Session-Access-Error",
                                       {{"sessionName", sessionName}, {"operation", operation}, {"error", error}}));
}

void ProblemReporter::databaseSessionFinalisationFailed(const std::string& sessionName, const std::string& error)
{
    sendCooledDown(
        LegacyProblemReport("Database-Session-Finalisation-Failed", {{"sessionName", sessionName}, {"error", error}}));
}

// The message is sent under the name "error", as in the database reports.
void ProblemReporter::failedDataMigration(const std::string& message, const std::string& migratedFrom)
{
    sendCooledDown(
        LegacyProblemReport("Failed-Data-Migration", {{"error", message}, {"migratedFrom", migratedFrom}}, {},
                            internals::logFiles({LogSet::Service, LogSet::Initialization, LogSet::Updater})));
}

void ProblemReporter::criticalErrorDuringClientTask(const Poco::Exception& error, const std::string& taskId,
                                                    const std::string& productId)
{
    // For an error with the display text "Not found: a.db", the message "a.db" and the code 5, the
    // description reads "Not found: a.db (a.db (5))".
    sendCooledDown(LegacyProblemReport(
        "Critical-Error-During-Client-Task",
        {{"description", error.displayText() + " (" + error.message() + " (" + std::to_string(error.code()) + "))"},
         {"taskId", taskId},
         {"productId", productId}}));
}

void ProblemReporter::unhandledQueueThreadException(const std::string& threadName, const std::string& errorText)
{
    sendCooledDown(
        LegacyProblemReport("Unhandled-Queue-Thread-Exception", {{"threadName", threadName}, {"error", errorText}}));
}

// Only builds the shared instance early; without this call the first use of Instance() does it.
void ProblemReporter::initialize()
{
    Instance();
}

void ProblemReporter::initializeDisabled()
{
    // With false, setEnabled does not ask the sender about the opt-out at all.
    Instance().setEnabled(false);
}

// Plain texts are kept apart from the other members, which hold finished JSON. Setting a name
// again replaces its value. The returned reference allows chaining; when the chain starts from a
// temporary, it is valid only until the end of that full expression.
ReportArguments& ReportArguments::text(const std::string& name, const std::string& value)
{
    m_texts[name] = value;
    return *this;
}

// Stored as JSON text among the JSON members, so it is not sent as a string like the values given
// to text().
ReportArguments& ReportArguments::flag(const std::string& name, bool value)
{
    m_jsonMembers[name] = fundamentals::JsonMessageBuilder::JsonBoolean(value).toString();
    return *this;
}

ReportArguments& ReportArguments::signedNumber(const std::string& name, long long value)
{
    m_jsonMembers[name] = fundamentals::JsonMessageBuilder::JsonNumericSigned(value).toString();
    return *this;
}

// Separate from signedNumber, so that values above the signed 64-bit maximum do not turn negative.
ReportArguments& ReportArguments::unsignedNumber(const std::string& name, unsigned long long value)
{
    m_jsonMembers[name] = fundamentals::JsonMessageBuilder::JsonNumericUnsigned(value).toString();
    return *this;
}

ReportArguments& ReportArguments::nullableSignedNumber(const std::string& name,
                                                       const fundamentals::Optional<long long>& value)
{
    // The value is read only after hasValue(). Without one the member is written as null, not left
    // out.
    m_jsonMembers[name] =
        value.hasValue() ? fundamentals::JsonMessageBuilder::JsonNumericSigned(*value).toString() : std::string("null");
    return *this;
}

// The set makes the entries unique and sorted, so equal problems give equal text. An empty set
// gives [].
ReportArguments& ReportArguments::textArray(const std::string& name, const std::set<std::string>& values)
{
    // Compact, as the builder writes objects.
    std::string text = "[";
    for (const auto& value : values) {
        // Only the opening bracket is in the text before the first value, so a size above 1 means
        // that a comma is due. The set {a, b} thus becomes ["a","b"].
        text += (text.size() > 1 ? "," : "") + fundamentals::JsonMessageBuilder::JsonString(value).toString();
    }
    m_jsonMembers[name] = text + "]";
    return *this;
}

// Unpacks the arguments into the two maps a LegacyProblemReport takes. The report and its list of
// log files are complete before the cool-down is checked, so a discarded report has cost that work
// too.
void ProblemReporter::sendProblemReport(const std::string& type, const ReportArguments& arguments,
                                        std::vector<std::string> logFiles, const std::string& details)
{
    sendCooledDown(LegacyProblemReport(type, arguments.texts(), arguments.jsonMembers(), details, std::move(logFiles)));
}

void ProblemReporter::frontEndProblemReport(const std::string& type, const std::string& context,
                                            const std::string& error)
{
    // The page chooses the type: a bounded one cannot grow what is kept per type without limit.
    sendCooledDown(LegacyProblemReport(problemReporterUtf8Prefix(type, problemReporterPageTypeLimit),
                                       {{"context", context}, {"error", error}}, {},
                                       internals::logFiles({LogSet::AllPlugins})));
}

void ProblemReporter::frontEndResponseParsingError(const std::string& message, const std::string& context)
{
    // The type is fixed here, unlike in frontEndProblemReport, so it needs no shortening.
    sendCooledDown(
        LegacyProblemReport("Parsing-FronEnd-Response-Failed", {{"context", context}, {"message", message}}));
}

void ProblemReporter::pageTokenLoopDetected(const std::string& url)
{
    // The url is sent under the name "context".
    sendCooledDown(LegacyProblemReport("Page-Token-Loop-Detected", {{"context", url}}));
}

void ProblemReporter::rendererRestartsExceeded(const std::string& frameName, const std::string& trayState)
{
    sendCooledDown(LegacyProblemReport("Rendered-Restarts-Exceeded",
                                       {{"frameName", frameName}, {"trayState", trayState}}, {},
                                       internals::logFiles({LogSet::Browser})));
}

void ProblemReporter::rendererProcessCrashedOrTerminated(const std::string& reason)
{
    sendCooledDown(LegacyProblemReport("Rendered-Process-Crashed", {{"crashReason", reason}}, {},
                                       internals::logFiles({LogSet::Browser})));
}

void ProblemReporter::unknownPlatform(const std::string& platform, const std::string& context)
{
    sendCooledDown(LegacyProblemReport("Unknown-Platform", {{"platform", platform}, {"context", context}}));
}

// The status becomes text because this constructor takes text properties only; signedNumber is for
// the route through sendProblemReport.
void ProblemReporter::errorWhileRequestingFromGamesDb(const std::string& releaseKey, int statusCode)
{
    sendCooledDown(LegacyProblemReport("GamesDb-Request-Error",
                                       {{"releaseKey", releaseKey}, {"statusCode", std::to_string(statusCode)}}));
}

void ProblemReporter::campaignPayloadFailure(const std::string& details)
{
    sendCooledDown(LegacyProblemReport("Campaign-Payload-Failure", {{"details", details}}));
}

void ProblemReporter::externalAchievementsUploadFailure(const std::string& releaseKey)
{
    // The release key is sent under the name "productId".
    sendCooledDown("ExternalAchievements-Upload-Error", {{"productId", releaseKey}});
}

// The clock is not owned and must outlive its use here; null brings back the real one. The table
// is emptied in the same step, since times taken from one clock cannot be compared with another's.
void ProblemReporter::setCoolDownClockForTesting(const fundamentals::SimpleClock<std::chrono::steady_clock>* clock)
{
    const std::lock_guard lock(m_mutex);
    m_coolDownClock = clock;
    m_lastSent.clear();
}

// Lets each type be sent again at once. The switch and the clock stay as they are.
void ProblemReporter::clearCoolDowns()
{
    const std::lock_guard lock(m_mutex);
    m_lastSent.clear();
}

// An empty function restores the real measurement.
void ProblemReporter::setAvailableSpaceForTesting(std::function<std::uintmax_t(const std::string&)> probe)
{
    const std::lock_guard lock(m_mutex);
    m_spaceProbe = std::move(probe);
}

std::uintmax_t ProblemReporter::availableSpaceOf(const std::string& path) const
{
    std::function<std::uintmax_t(const std::string&)> probe;
    {
        const std::lock_guard lock(m_mutex);
        // Copied under the lock and called after it is released, so a slow probe or drive does not
        // hold up other reports.
        probe = m_spaceProbe;
    }
    // Comes before the probe, so an unknown path counts as no space under test as well.
    if (path.empty()) {
        return 0;
    }
    return probe ? probe(path) : availableSpace(path);
}

void ProblemReporter::errorResponseFromCommunicationService(const std::string& requestName, unsigned responseCode,
                                                            const std::string& description)
{
    sendCooledDown(LegacyProblemReport(
        "Error-Response-From-Communication-Service",
        {{"requestName", requestName}, {"responseCode", std::to_string(responseCode)}, {"description", description}},
        {}, internals::logFiles({LogSet::CommunicationService})));
}

void ProblemReporter::reconnectingToCommunicationServiceFailed(const std::string& message)
{
    sendCooledDown(LegacyProblemReport("Reconnecting-To-Communication-Service-Failed", {{"message", message}}, {},
                                       internals::logFiles({LogSet::CommunicationService})));
}

// Uses the short form of sendCooledDown, which has room for properties only, so no log files are
// attached.
void ProblemReporter::exceptionDuringServiceCalls(const std::string& message)
{
    sendCooledDown("Exception-During-Service-Calls", {{"message", message}});
}

// Attaches four log sets, as start-up can fail in any of several stages and the reason alone may
// not show which.
void ProblemReporter::startUpFailed(const std::string& arguments, const std::string& reason)
{
    sendCooledDown(LegacyProblemReport("Start-Up-Failed", {{"arguments", arguments}, {"reason", reason}}, {},
                                       internals::logFiles({LogSet::Updater, LogSet::CommunicationService,
                                                            LogSet::ServiceInstallation, LogSet::Initialization})));
}

// Passing true does not override the user's opt-out. The opt-out is read only during this call, so
// a later change of it takes effect here with the next setEnabled.
void ProblemReporter::setEnabled(bool enabled)
{
    // Both reporters honour the one opt-out the start-up gave the current sender.
    const bool allowed = enabled && !ProblemReportSender::instance().userOptedOut();
    const std::lock_guard lock(m_mutex);
    m_enabled = allowed;
}

bool ProblemReporter::isEnabled() const
{
    const std::lock_guard lock(m_mutex);
    return m_enabled;
}

// Shorthand for reports without log files or details; the checks are in the overload below.
void ProblemReporter::sendCooledDown(const std::string& type, std::map<std::string, std::string> properties)
{
    sendCooledDown(LegacyProblemReport(type, std::move(properties)));
}

// The one gate that the report methods pass through. A report is dropped, not queued, when
// reporting is disabled, when its type is still cooling down or when the table of types is full.
void ProblemReporter::sendCooledDown(const LegacyProblemReport& report)
{
    const std::string& type = report.type();
    {
        // One lock covers both the check and the noting of the time. If they were apart, two
        // threads with the same type could both find it free and both send.
        const std::lock_guard lock(m_mutex);
        // Checked before the table is touched, so a report refused here starts no cool-down.
        if (!m_enabled) {
            service_library::Logger::Info("Not sending problem report as the user has disabled it.");
            return;
        }
        const auto now = m_coolDownClock != nullptr ? m_coolDownClock->now() : fundamentals::stdChronoClock.now();
        const auto last = m_lastSent.find(type);
        // A type sent at 100 s is discarded at 699 s, as 599 is below 600, and passes again at 700
        // s. Discarding leaves the noted time alone, so a fault that keeps recurring is still
        // reported about every ten minutes.
        if (last != m_lastSent.end() && now - last->second < problemReportCoolDown) {
            service_library::Logger::Info(
                "Discarding problem report because {}s elapsed since last sending of {} problem.",
                std::chrono::duration_cast<std::chrono::seconds>(now - last->second).count(), type);
            return;
        }
        // Applies to new types only. A type already in the table replaces its own entry and cannot
        // make it larger.
        if (last == m_lastSent.end() && m_lastSent.size() >= problemReporterMaxCoolingTypes) {
            // A type whose ten minutes are over is as good as one never sent: only those are
            // forgotten, so that pages naming ever new types cannot grow the table or the
            // uploads without end.
            std::erase_if(m_lastSent, [&](const auto& entry) { return now - entry.second >= problemReportCoolDown; });
            // Still full after the sweep means that 1024 types were sent within the last 600 s.
            // The new one is dropped without being noted, so it may pass as soon as an entry has
            // expired.
            if (m_lastSent.size() >= problemReporterMaxCoolingTypes) {
                service_library::Logger::Info(
                    "Discarding problem report of type {}: {} other types were sent in the last 600 s.", type,
                    m_lastSent.size());
                return;
            }
        }
        // Noted before the report is handed over, so the type cools down whatever becomes of the
        // upload.
        m_lastSent[type] = now;
    }
    // Runs after the lock is released, so other threads can report, or change the switch, while
    // this call lasts.
    ProblemReportSender::instance().sendLegacy(report);
}

void ProblemReporter::tolvanDbInvalidDuringDeserialization(const std::string& details)
{
    sendCooledDown("Exception-During-Deserialize-FileChunks", {{"details", details}});
}

void ProblemReporter::buildsListFailedParsing(const std::string& productId)
{
    sendCooledDown("Root-Manifest-Failed-Parsing", {{"productId", productId}});
}

// The flag is sent as the text "true" or "false", since the property map holds only strings.
void ProblemReporter::depotManifestUrlFetchFailed(const std::string& url, int httpStatus, bool isRedist)
{
    sendCooledDown(
        "Depot-Manifest-URL-Fetch-Failed",
        {{"url", url}, {"httpStatus", std::to_string(httpStatus)}, {"isRedist", isRedist ? "true" : "false"}});
}

void ProblemReporter::failedGettingFileUrl(const std::string& productId, const std::string& url, int statusCode)
{
    sendCooledDown("Failed-Getting-File-URL",
                   {{"productId", productId}, {"url", url}, {"httpStatus", std::to_string(statusCode)}});
}

void ProblemReporter::cdnRemovedFromMultiCdnPool(const std::string& productId, const std::string& endpointName)
{
    sendCooledDown("CDN-Removed-From-MultiCDN-Pool", {{"productId", productId}, {"cdn", endpointName}});
}

// The cool-down does not look at the url or the status, so a burst of failing requests yields one
// report in ten minutes.
void ProblemReporter::receivedResponseErrorForMultiCdn(const std::string& productId, const std::string& installPath,
                                                       const std::string& url, int statusCode)
{
    sendCooledDown("Received-MultiCDN-Response", {{"productId", productId},
                                                  {"installPath", installPath},
                                                  {"url", url},
                                                  {"httpStatus", std::to_string(statusCode)}});
}

// Url and file path are joined into one "details" property, each on a labelled line, while
// productId and reason stay separate.
void ProblemReporter::permanentDownloadFailure(const std::string& productId, const std::string& filePath,
                                               const std::string& url, const std::string& reason)
{
    sendCooledDown(
        "Permanent-Download-Failure",
        {{"productId", productId}, {"reason", reason}, {"details", "url: " + url + "\nfilePath: " + filePath + "\n"}});
}

void ProblemReporter::permanentDecompressionError(const std::string& productId, const std::string& filePath,
                                                  const std::string& url)
{
    sendCooledDown("Permanent-Decompression-Failure",
                   {{"productId", productId}, {"details", "url: " + url + "\nfilePath: " + filePath + "\n"}});
}

void ProblemReporter::diffPatchFailed(const std::string& productId, const std::string& targetPath,
                                      const std::string& targetHash, const std::string& reason)
{
    sendCooledDown(
        "Diff-Patch-Failed",
        {{"productId", productId}, {"targetPath", targetPath}, {"targetHash", targetHash}, {"reason", reason}});
}

void ProblemReporter::extrasDownloadCorruptXml(const std::string& productId, const std::string& goodyId,
                                               const std::string& url)
{
    sendCooledDown("Extras-Download-Corrupt-XML", {{"productId", productId}, {"goodyId", goodyId}, {"url", url}});
}

// The error text goes into "details" next to the url; the response code is a property of its own.
void ProblemReporter::fetchingProductConfigurationFailed(const std::string& productId, const std::string& url,
                                                         int responseCode, const std::string& error)
{
    sendCooledDown(LegacyProblemReport("Fetching-Product-Configuration-Failed",
                                       {{"productId", productId},
                                        {"responseCode", std::to_string(responseCode)},
                                        {"details", "url: " + url + "\nerror: " + error + "\n"}}));
}

void ProblemReporter::parsingProductConfigurationFailed(const std::string& productId, const std::string& content)
{
    sendCooledDown(
        LegacyProblemReport("Parsing-Product-Configuration-Failed", {{"productId", productId}, {"content", content}}));
}

// Only the start of the content is sent: 300 bytes of plain ASCII are cut to 256, and up to three
// bytes more go when a character lies across the cut. The cut text may therefore no longer parse.
void ProblemReporter::pusherNotificationParsingFailure(const std::string& rawType, const std::string& rawContent,
                                                       const std::string& error)
{
    sendCooledDown(
        LegacyProblemReport("Pusher-Notification-Parsing-Fails",
                            {{"rawType", rawType},
                             {"rawContent", problemReporterUtf8Prefix(rawContent, problemReporterPushContentLimit)},
                             {"error", error}}));
}

// The message and the reason for the failure are separate properties, and four log sets are
// attached to cover the updater and what was installed or started before it.
void ProblemReporter::launchingUpdaterFailed(const std::string& message, const std::string& failureReason)
{
    sendCooledDown(LegacyProblemReport("Launching-Updater-Failed",
                                       {{"message", message}, {"failureReason", failureReason}}, {},
                                       internals::logFiles({LogSet::Updater, LogSet::ServiceInstallation,
                                                            LogSet::Initialization, LogSet::Redistributable})));
}

void ProblemReporter::migrationMissing(const std::string& migrationName)
{
    sendCooledDown("Migration-Missing", {{"migrationName", migrationName}});
}

void ProblemReporter::missingInstalledBaseProduct(const std::string& productId, const std::string& state)
{
    sendCooledDown("Missing-Installed-Base-Product", {{"productId", productId}, {"state", state}});
}

// Does not throw when the drive cannot be read: an error counts as 0 bytes, the same as a full
// drive. The figure is what an unprivileged process may use, which can be less than the free
// space.
std::uintmax_t availableSpace(const std::string& path)
{
    if (path.empty()) {
        return 0;
    }
    std::error_code error;
    const auto space = std::filesystem::space(path, error);
    return error ? 0 : space.available;
}

// Lack of disk space can itself cause SQLite errors, so an error on a nearly full drive is
// reported only for an unknown database. The function only answers; it sends nothing.
bool shouldSendDbProblemReport(const std::string& sessionName, const std::exception& error, bool unknownDatabase)
{
    std::error_code tempError;
    // The overload with an error code does not throw, so a missing temporary folder cannot replace
    // the database error being handled.
    const auto tempFolder = std::filesystem::temp_directory_path(tempError);
    auto& reporter = ProblemReporter::Instance();
    // storagePath and availableSpaceOf each take the lock briefly for themselves. With no path
    // source set, the path is empty and the result is 0.
    const std::uintmax_t databaseDriveSpace = reporter.availableSpaceOf(reporter.storagePath());
    // A temporary folder that could not be found counts as a full drive.
    const std::uintmax_t tempDriveSpace = tempError ? 0 : reporter.availableSpaceOf(tempFolder.string());
    service_library::Logger::Warning(
        "Checking if the SQLite problem report should be sent for the session '{}'. The db drive has {}B of available "
        "space left and the tmp drive has {}B left. Error: {}.",
        sessionName, databaseDriveSpace, tempDriveSpace, errorText(error));
    // Both must be strictly above the limit; exactly 1073741824 bytes is too little. With 5 GiB on
    // the database drive and 500 MiB on the temporary one, unknownDatabase decides.
    if (databaseDriveSpace > reportSpaceThreshold && tempDriveSpace > reportSpaceThreshold) {
        return true;
    }
    return unknownDatabase;
}

// The game-launch reports of the older form-based channel; each type is cooled down on its own.
void ProblemReporter::playtaskFileDirNotFound(const std::string& productId, const std::string& path,
                                              unsigned long long buildId, const std::string& language)
{
    // The build id is turned into decimal text, as the properties are strings.
    sendCooledDown(
        "PlayTask-File-NotFound",
        {{"productId", productId}, {"path", path}, {"buildId", std::to_string(buildId)}, {"language", language}});
}

void ProblemReporter::workingDirNotFound(const std::string& productId, const std::string& path,
                                         unsigned long long buildId, const std::string& language)
{
    sendCooledDown(
        "PlayTask-WorkingDir-NotFound",
        {{"productId", productId}, {"path", path}, {"buildId", std::to_string(buildId)}, {"language", language}});
}

// The release key is sent as "gameReleaseKey" here, not as "productId". How short a session must
// be is for the caller to decide; no length is passed or checked.
void ProblemReporter::shortGameSession(const std::string& releaseKey, unsigned long long buildId,
                                       const std::string& category, const std::string& path)
{
    sendCooledDown(
        "Short-Game-Session",
        {{"gameReleaseKey", releaseKey}, {"buildId", std::to_string(buildId)}, {"category", category}, {"path", path}});
}

// Whether the game ran elevated is sent as text, and the overlay and redistributable logs go along
// with the error.
void ProblemReporter::attachingOverlayFailed(const std::string& game, const std::string& processCommand, bool elevated,
                                             const std::string& error)
{
    sendCooledDown(LegacyProblemReport("Attaching-Overlay-Failed",
                                       {{"game", game},
                                        {"processCommand", processCommand},
                                        {"elevated", elevated ? "true" : "false"},
                                        {"error", error}},
                                       {}, internals::logFiles({LogSet::Overlay, LogSet::Redistributable})));
}

void ProblemReporter::cloudSavesSyncFailed(const std::string& productId, const std::string& details)
{
    sendCooledDown(LegacyProblemReport("Cloud-Saves-Sync-Failed", {{"productId", productId}, {"details", details}}, {},
                                       internals::logFiles({LogSet::CommunicationService})));
}

}  // namespace tolvan::problem_reporter::legacy
