/*
 * Turns focus, notification, tray and title-bar actions into settled focus and blur signals, each
 * with its reason. handleAction() lets the action pick its visit() overload; the overloads record
 * what happened and when, and processData() later emits what has stood long enough, so nothing
 * settles unless it is called again and again. sendMetricsEvent() is the shared exit: it attaches
 * the stored reason and resets it, so that one reason explains one signal. All times are
 * milliseconds on the same stopwatch and can be compared directly.
 */
#include "client_metrics/ApplicationFocusMetricsProcessor.h"

#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"
#include "ui/UiActions.h"

#include <algorithm>

namespace tolvan::client_metrics {

using client_base::FocusState;
using fundamentals::metrics::ClientFocusTriggerType;
using fundamentals::metrics::UserActionType;
using std::chrono::milliseconds;

namespace {
// How long a focus change must stand before it is reported.
constexpr milliseconds focusChangeSettleTime{200};
// How long a title-bar press explains the next blur.
constexpr milliseconds windowManipulationLifetime{400};
}  // namespace

ApplicationFocusMetricsProcessor::ApplicationFocusMetricsProcessor()
    : ApplicationFocusMetricsProcessor(fundamentals::stdChronoClock)
{
}

// The stopwatch is built from m_clock, which works because the header declares m_clock before
// m_stopwatch; keep that order.
ApplicationFocusMetricsProcessor::ApplicationFocusMetricsProcessor(const Clock& clock)
    : m_clock(clock), m_stopwatch(m_clock)
{
}

ApplicationFocusMetricsProcessor::~ApplicationFocusMetricsProcessor() = default;

void ApplicationFocusMetricsProcessor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void ApplicationFocusMetricsProcessor::visit(const communication::ApplicationFocusStateChangedAction& action)
{
    const auto state = action.focusState();
    // A second change to a state still pending reports the earlier one at once, before its time is
    // overwritten. With a focus at 1000 and another at 1100, the first goes out at 1100 although
    // only 100 ms old, and the second falls due after 1300.
    if (const auto* pending = pendingChange(state)) {
        sendMetricsEvent(state, pending->second);
    }
    const auto time = now();
    auto entry = std::find_if(m_pendingChanges.begin(), m_pendingChanges.end(),
                              [state](const PendingChange& change) { return change.first == state; });
    if (entry == m_pendingChanges.end()) {
        m_pendingChanges.emplace_back(state, time);
    } else {
        entry->second = time;
    }
}

void ApplicationFocusMetricsProcessor::visit(const desktop_notifications::DesktopNotificationTriggeredAction&)
{
    // Unlike a title-bar press, this reason has no time limit: it stays until the next reported
    // focus uses it up.
    m_triggerType = ClientFocusTriggerType::Notification;
}

void ApplicationFocusMetricsProcessor::visit(const communication::TrayStateChangedAction& action)
{
    m_trayState = action.trayState();
}

void ApplicationFocusMetricsProcessor::visit(const ui::WindowManipulationAction& action)
{
    if (action.buttonId == fundamentals::constants::ui::closeWindowCommand) {
        m_userAction = UserActionType::WindowClosed;
    } else if (action.buttonId == fundamentals::constants::ui::minimizeWindowCommand) {
        m_userAction = UserActionType::Minimized;
    }
    m_lastWindowManipulation = now();
}

void ApplicationFocusMetricsProcessor::processData()
{
    const auto time = now();
    // The entries that fall due are removed only after the whole pass: a blur and the focus that
    // overtook it may fall due in one pass, and the focus, handled first, must still be pending
    // when the blur is looked at, or the blur would be reported after it.
    std::vector<FocusState> reported;
    for (auto entry = m_pendingChanges.rbegin(); entry != m_pendingChanges.rend(); ++entry) {
        // The comparison is strict: a change made at 1000 is still held at 1200 and goes out from
        // 1201 on.
        if (entry->second + focusChangeSettleTime < time) {
            sendMetricsEvent(entry->first, entry->second);
            reported.push_back(entry->first);
        }
    }
    std::erase_if(m_pendingChanges, [&reported](const PendingChange& change) {
        return std::find(reported.begin(), reported.end(), change.first) != reported.end();
    });
    // This runs after the reports above, so a late pass still gives a blur its reason. With a
    // press at 1000, a blur at 1010 and the next pass at 1450, the blur goes out with the button's
    // reason and only then does the reason lapse.
    if (m_userAction != UserActionType::Switch && m_lastWindowManipulation + windowManipulationLifetime < time) {
        m_userAction = UserActionType::Switch;
    }
}

void ApplicationFocusMetricsProcessor::sendMetricsEvent(const FocusState& state, const milliseconds& time)
{
    switch (state) {
    case FocusState::Focused:
        emit sendClientFocused(m_triggerType);
        m_triggerType = ClientFocusTriggerType::Manual;
        m_trayState = fundamentals::TrayState::Unknown;
        return;
    case FocusState::Unfocused: {
        const auto* focus = pendingChange(FocusState::Focused);
        // A focus with the same time stamp also cancels the blur. The early return leaves
        // m_userAction as it is, to be used by a later blur or to lapse in processData().
        if (focus != nullptr && focus->second >= time) {
            return;
        }
        emit sendClientBlurred(m_userAction);
        m_userAction = UserActionType::Switch;
        return;
    }
    // Such a state only gives a warning; processData() still removes its entry, so the warning
    // does not come back on each pass.
    default:
        service_library::Logger::Warning("App is in unhandled focus state: {}.", state);
    }
}

// The result points into m_pendingChanges, so it must not be used after an entry is added or
// removed.
const ApplicationFocusMetricsProcessor::PendingChange*
ApplicationFocusMetricsProcessor::pendingChange(FocusState state) const
{
    auto entry = std::find_if(m_pendingChanges.begin(), m_pendingChanges.end(),
                              [state](const PendingChange& change) { return change.first == state; });
    return entry == m_pendingChanges.end() ? nullptr : &*entry;
}

}  // namespace tolvan::client_metrics
