/*
 * Keeps the job list, download speed and pause state for the page's download list and sends them
 * as one complete JobQueueStateChanged snapshot. Actions enter through handleAction and reach a
 * visit overload, which stores the new state and then calls sendUpdate. Job list changes pass a
 * throttle first: mere progress is held back in m_heldBack until serviceCalls finds the interval
 * over. Until initialize has run, visits store state but send nothing. Commands from the page go
 * the other way and become publish calls or actions.
 */
#include "ui/internals/JobQueueHandler.h"

#include "backend_apis/EventReporter.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/StdChronoClock.h"
#include "http/DownloadSpeedChangedAction.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/JobType.h"
#include "service_library/Logger.h"
#include "ui/UiActions.h"
#include "ui/internals/PageArguments.h"
#include "ui/internals/ProgressCalculationStrategy.h"
#include "website_data/UserDataMonitor.h"
#include "json/FieldHelpers.h"
#include "json/JsonError.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace tolvan::ui::internals {

using frontend_communication::BrowserMessageFilter;
using frontend_communication::MessageFromBrowserCallbacks;
using fundamentals::JsonMessageBuilder;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using scheduling::JobState;
using service_library::Logger;

namespace {

template <typename E>
std::string jobListValueName(const E& value)
{
    return fundamentals::enum_traits::EnumTraits<E>::toValueName(value);
}

// Jobs in these two states stay in the list sent to the page but not in its sums. A running job of
// 100 bytes and a deleting one of 50 give two entries and a TotalSize of 100.
bool countsInJobTotals(JobState state)
{
    return state != JobState::Deleting && state != JobState::Removed;
}

// Builds the page's entry for one job and, in the same pass, adds its sizes to the two totals.
// They are added to, not set, so the caller must zero them before the first job.
std::shared_ptr<JsonMessageBuilder::JsonObject>
jobObject(const std::shared_ptr<const scheduling::JobPresentationData>& job, std::uint64_t& remainingTotal,
          std::uint64_t& sizeTotal)
{
    const auto strategy = makeProgressCalculationStrategy(job);
    const auto& progress = job->progress;
    const std::uint64_t remaining = strategy->calculateRemainingDownloadSize();
    if (countsInJobTotals(job->state)) {
        remainingTotal += remaining;
        sizeTotal += progress.downloadSize;
    }
    auto object = std::make_shared<JsonMessageBuilder::JsonObject>();
    auto progressObject = std::make_shared<JsonMessageBuilder::JsonObject>();
    progressObject->addProperty("PhaseProgressValue",
                                std::make_shared<JsonMessageBuilder::JsonFloat>(strategy->calculatePhaseProgress()));
    progressObject->addProperty("OverallProgressValue",
                                std::make_shared<JsonMessageBuilder::JsonFloat>(strategy->calculateOverallProgress()));
    // Name goes in as a literal because toJsonString already yields JSON; as a string property it
    // would be quoted a second time.
    object->addProperty("JobId", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(job->jobId))
        .addProperty("Name", std::make_shared<JsonMessageBuilder::JsonObjectLiteral>(job->statusMessage.toJsonString()))
        .addProperty("DownloadSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(progress.downloadSize))
        .addProperty("RemainingDownloadSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(remaining))
        .addProperty("PatchSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(progress.patchingSize))
        .addProperty("RemainingPatchSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(remainingOfSize(
                                               progress.patchingSize, progress.progress.patchingProgress)))
        .addProperty("VerificationSize",
                     std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(progress.verificationSize))
        .addProperty("RemainingVerificationSize",
                     std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(
                         remainingOfSize(progress.verificationSize, progress.progress.verificationProgress)))
        .addStringProperty("State", jobListValueName(job->state))
        .addStringProperty("Phase", jobListValueName(progress.phase))
        .addStringProperty("Type", fundamentals::string_algorithms::toString(job->classification.jobType()))
        .addProperty("Progress", progressObject)
        .addStringProperty("GameReleaseKey", fundamentals::GameReleaseKey(job->classification.productId()).str());
    // The property is left out for a job without a parent, so the page has to test for its
    // presence.
    if (const auto& parent = job->classification.parentGameReleaseKey()) {
        object->addStringProperty("ParentGameReleaseKey", parent->str());
    }
    return object;
}

// The conversion checks the range: 17 and "17" both give 17, while -1, 4294967296 or a missing
// value throws instead of wrapping to some other job's id.
std::uint32_t pageJobId(const Poco::Dynamic::Var& value)
{
    return value.convert<std::uint32_t>();
}

}  // namespace

JobQueueHandler::JobQueueHandler(frontend_communication::MessageSender& messageSender,
                                 fundamentals::PauseState pauseState)
    : JobQueueHandler(messageSender, std::move(pauseState), fundamentals::stdChronoClock)
{
}

// The first throttle interval counts from construction, not from initialize. Taking the time from
// the given clock lets a caller control the throttle.
JobQueueHandler::JobQueueHandler(frontend_communication::MessageSender& messageSender,
                                 fundamentals::PauseState pauseState, const Clock& clock)
    : CommandHandler(messageSender), m_pauseState(std::move(pauseState)), m_clock(clock), m_throttleStart(clock.now())
{
}

JobQueueHandler::~JobQueueHandler() = default;

void JobQueueHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    callbacks[BrowserMessageFilter::ForCommand("DownloadsChanged")] = [this](const JsonObjectPtr& arguments) {
        onDownloadsChanged(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListOrderChanged")] = [this](const JsonObjectPtr& arguments) {
        onDownloadsListOrderChanged(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListJobDeleted")] = [this](const JsonObjectPtr& arguments) {
        onDownloadsListJobDeleted(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListJobItemOpened")] = [this](const JsonObjectPtr& arguments) {
        onDownloadsListJobItemOpened(arguments);
    };
    // This command and the two after it carry no data, so their arguments are dropped and may be
    // null.
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListPauseAll")] = [this](const JsonObjectPtr&) {
        onDownloadsListPauseAll();
    };
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListResumeAll")] = [this](const JsonObjectPtr&) {
        onDownloadsListResumeAll();
    };
    callbacks[BrowserMessageFilter::ForCommand("DownloadsListClear")] = [this](const JsonObjectPtr&) {
        onDownloadsListClear();
    };
    callbacks[BrowserMessageFilter::ForCommand("TotalJobProgress")] = [this](const JsonObjectPtr& arguments) {
        onTotalJobProgress(arguments);
    };
}

void JobQueueHandler::handleAction(const communication::Action& action)
{
    // Double dispatch: the action calls back the visit overload for its own type, so no type
    // switch is needed here.
    action.execute(*this);
}

void JobQueueHandler::initialize()
{
    m_jobs = scheduling::JobStateMonitor::Instance().getRecentJobList();
    // A held-back list is older than the one just fetched and would overwrite it at the next
    // serviceCalls.
    m_heldBack.reset();
    sendUpdate("initialization");
    // Set last, so the handler stays uninitialized if the first update throws. sendUpdate does not
    // test the flag; that is left to the visit methods.
    m_initialized = true;
}

// Sends the complete state each time, not a difference, so the page can replace what it shows. The
// reason is passed on as text and does not affect the content.
void JobQueueHandler::sendUpdate(const std::string& reason)
{
    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> jobs;
    jobs.reserve(m_jobs.size());
    std::uint64_t remaining = 0;
    std::uint64_t total = 0;
    for (const auto& job : m_jobs) {
        jobs.push_back(jobObject(job, remaining, total));
    }
    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> pauseReasons;
    for (const auto reason : m_pauseState) {
        pauseReasons.push_back(std::make_shared<JsonMessageBuilder::JsonString>(jobListValueName(reason)));
    }
    JsonMessageBuilder builder;
    builder.makeCommand("JobQueueStateChanged")
        .addArrayProperty("Jobs", jobs)
        .addProperty("RemainingSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(remaining))
        .addProperty("TotalSize", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(total))
        .addProperty("Speed", std::make_shared<JsonMessageBuilder::JsonNumericUnsigned>(m_speed.bytesPs()))
        .addStringProperty("UpdateReason", reason)
        .addProperty("IsBandwidthLimitActive",
                     std::make_shared<JsonMessageBuilder::JsonBoolean>(m_bandwidthLimitActive))
        .addArrayProperty("PauseReasons", pauseReasons);
    messageSender().publishToJs(builder.toString());
}

bool JobQueueHandler::throttleExpired() const
{
    // The cast drops fractions of a millisecond, and the exact interval already counts as over.
    // With an interval of 500 ms, 499.9 ms is cut to 499 and still waits, while 500 ms passes.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_throttleStart) >= m_throttleInterval;
}

// Compares the new list with m_jobs and returns why it should be sent, or nothing if it can wait.
// It must run before m_jobs is replaced. It also has a side effect: an expired interval is
// restarted here, and then the list is sent even if nothing changed. The other reasons leave the
// interval running.
fundamentals::Optional<std::string>
JobQueueHandler::shouldSendUpdateOnStateChange(const scheduling::JobPresentationList& jobs)
{
    if (throttleExpired()) {
        m_throttleStart = m_clock.now();
        return std::string("timer expired");
    }
    // The loop below uses one index for both lists, so their sizes must be equal by then.
    if (jobs.size() != m_jobs.size()) {
        return fmt::format("job list changed: {}->{}", m_jobs.size(), jobs.size());
    }
    // Jobs are compared by position, so a new order shows up as a changed id: going from 4, 7 to
    // 7, 4 returns "job id changed: 4->7". The first difference found ends the search.
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const auto& before = *m_jobs[index];
        const auto& after = *jobs[index];
        if (before.jobId != after.jobId) {
            return fmt::format("job id changed: {}->{}", before.jobId, after.jobId);
        }
        if (before.state != after.state) {
            return fmt::format("job state changed: {}->{}", jobListValueName(before.state),
                               jobListValueName(after.state));
        }
        if (before.progress.phase != after.progress.phase) {
            return fmt::format("job sync phase changed: {}->{}", jobListValueName(before.progress.phase),
                               jobListValueName(after.progress.phase));
        }
    }
    return fundamentals::nullOpt;
}

void JobQueueHandler::visit(const scheduling::JobQueueStateChanged& action)
{
    const auto reason = shouldSendUpdateOnStateChange(action.jobs());
    if (!reason) {
        // Progress alone within the interval: kept for the next step once the interval is over.
        m_heldBack = action.jobs();
        return;
    }
    // The accepted list is newer than a held-back one, which must not be replayed over it.
    m_heldBack.reset();
    m_jobs = action.jobs();
    if (!m_initialized) {
        Logger::Warning("JobQueueHandler not yet initialized for handleJobQueueStateChanged");
        return;
    }
    sendUpdate(fmt::format("state changed: {}", *reason));
}

void JobQueueHandler::serviceCalls()
{
    if (!m_heldBack || !throttleExpired()) {
        return;
    }
    // The list moves into a local because visit resets m_heldBack while it still reads the jobs of
    // the action. With the interval over, visit then takes the "timer expired" path, restarts the
    // interval and sends.
    const scheduling::JobPresentationList jobs = std::move(*m_heldBack);
    m_heldBack.reset();
    scheduling::JobQueueStateChanged pending(jobs);
    visit(pending);
}

void JobQueueHandler::visit(const http::DownloadSpeedChangedAction& action)
{
    // The update below sends the job list too, so the interval starts again. It sends m_jobs; a
    // held-back list stays held until the new interval is over.
    m_throttleStart = m_clock.now();
    // Saved for the reason text: going from 1000 to 2500 gives "download speed update: 1000
    // bytes/s->2500 bytes/s".
    const http::BytesPerSecond previous = m_speed;
    m_speed = action.speed();
    m_bandwidthLimitActive = action.bandwidthLimitActive();
    if (!m_initialized) {
        Logger::Warning("JobQueueHandler not yet initialized for handleDownloadSpeedUpdate");
        return;
    }
    sendUpdate(fmt::format("download speed update: {} bytes/s->{} bytes/s", previous.bytesPs(), m_speed.bytesPs()));
}

void JobQueueHandler::visit(const scheduling::JobPauseStateChangedAction& action)
{
    // A repeated state must stop here, or the events below would be reported again for the same
    // pause.
    if (action.pauseState() == m_pauseState) {
        return;
    }
    // Events are reported even before initialize, for the jobs known by then; just the page update
    // waits for it.
    reportProductPauseStateChange(action.pauseState());
    m_pauseState = action.pauseState();
    if (!m_initialized) {
        Logger::Warning("JobQueueHandler not yet initialized for handlePauseStateChanged");
        return;
    }
    sendUpdate("pause/unpause");
}

void JobQueueHandler::reportProductPauseStateChange(const fundamentals::PauseState& pauseState)
{
    auto& reporter = backend_apis::EventReporter::Instance();
    for (const auto& job : m_jobs) {
        const auto& productId = job->classification.productId();
        // Jobs in other states, or of products that are not to be reported, produce no event.
        // Events are per job, so two running jobs of one product give two.
        if (!backend_apis::shouldReportEventsForProduct(productId) ||
            (job->state != JobState::Running && job->state != JobState::Stopping)) {
            continue;
        }
        const auto userId = website_data::UserDataMonitor::Instance().userId();
        if (pauseState.isSet()) {
            reporter.productInstallPaused(productId, userId);
        } else {
            reporter.productInstallResumed(productId, userId);
        }
    }
}

void JobQueueHandler::onDownloadsChanged(const JsonObjectPtr& arguments)
{
    constexpr std::string_view context = "DownloadsChanged";
    const auto& object = requiredPageArguments(arguments, "DownloadsChanged");
    const bool visible = json::extractField<bool, json::JsonError>(context, object, "isVisible");
    const auto count = json::extractField<std::uint32_t, json::JsonError>(context, object, "downloadsCount");
    publishAction(std::make_unique<DownloadsChangedAction>(visible, count));
}

void JobQueueHandler::onDownloadsListOrderChanged(const JsonObjectPtr& arguments)
{
    // getArray yields null both for a missing field and for one that is not an array, so the check
    // below covers both cases.
    const auto ids = requiredPageArguments(arguments, "DownloadsListOrderChanged").getArray("JobsIds");
    if (ids.isNull()) {
        throw Poco::NullPointerException("DownloadsListOrderChanged came without \"JobsIds\"");
    }
    // The ids keep the page's order and are converted before anything is published, so one bad id
    // drops the whole reordering.
    std::vector<unsigned> order;
    for (std::size_t index = 0; index < ids->size(); ++index) {
        order.push_back(pageJobId(ids->get(static_cast<unsigned>(index))));
    }
    publishJobReordering(order);
}

void JobQueueHandler::onDownloadsListJobDeleted(const JsonObjectPtr& arguments)
{
    // The id is not looked up in m_jobs, so one that is no longer listed is still published.
    publishJobRemovalRequested(pageJobId(requiredPageArguments(arguments, "DownloadsListJobDeleted").get("JobId")));
}

void JobQueueHandler::onDownloadsListJobItemOpened(const JsonObjectPtr& arguments)
{
    const auto jobId = pageJobId(requiredPageArguments(arguments, "DownloadsListJobItemOpened").get("JobId"));
    // The page sends just an id, so the path comes from the last accepted list. An unknown id ends
    // the loop without effect, and a job with an empty path is logged but not opened.
    for (const auto& job : m_jobs) {
        if (job->jobId != jobId) {
            continue;
        }
        Logger::Debug("onDownloadsListJobItemOpened, jobResultPath: '{}'", job->installPath);
        if (!job->installPath.empty()) {
            publishJobItemOpened(job->installPath);
        }
        return;
    }
}

void JobQueueHandler::onDownloadsListPauseAll()
{
    // Neither this nor the two handlers below change m_jobs or m_pauseState; those follow when the
    // matching action arrives at a visit overload.
    publishDownloadsListPauseAll();
}

void JobQueueHandler::onDownloadsListResumeAll()
{
    publishDownloadsListResumeAll();
}

void JobQueueHandler::onDownloadsListClear()
{
    publishDownloadsListClear();
}

void JobQueueHandler::onTotalJobProgress(const JsonObjectPtr& arguments)
{
    // Null arguments are logged here and the last progress stands, whereas handlers that use
    // requiredPageArguments throw.
    if (arguments.isNull()) {
        Logger::Error("Received 'TotalJobProgress' message with null arguments!");
        return;
    }
    const auto progress =
        json::extractOptionalField<double, json::JsonError>("TotalJobProgress", *arguments, "progress");
    if (!progress) {
        Logger::Warning("Received 'TotalJobProgress' message with null/missing progress. Assuming 0 progress.");
    }
    // A missing value is published as 0.0, and a given one goes on without clamping, so 1.7 stays
    // 1.7.
    publishAction(std::make_unique<scheduling::TotalJobProgressChangedAction>(progress.valueOr(0.0)));
}

}  // namespace tolvan::ui::internals
