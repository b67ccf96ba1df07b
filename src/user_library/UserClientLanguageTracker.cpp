#include "user_library/UserClientLanguageTracker.h"

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineStateMonitor.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "user_library/UserRecentClientLanguage.h"
#include "user_library/internals/RecentClientLanguagesWriteLock.h"
#include "website_data/UserDataMonitor.h"

#include <fmt/format.h>

namespace tolvan::user_library {

namespace {

using fundamentals::language::Language;
using service_library::Logger;

bool isUnsuitableTrackedLanguage(const Language& language)
{
    return language == Language::NeutralLanguage || language == Language(fundamentals::language::UnknownQovLanguage);
}

}  // namespace

UserClientLanguageTracker::UserClientLanguageTracker()
    : UserClientLanguageTracker(preferences::Preferences::Instance().language(), fundamentals::systemChronoClock)
{
}

UserClientLanguageTracker::UserClientLanguageTracker(Language currentLanguage, const Clock& clock)
    : m_currentLanguage(currentLanguage), m_clock(clock)
{
}

UserClientLanguageTracker::~UserClientLanguageTracker() = default;

void UserClientLanguageTracker::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

template <typename Work>
void UserClientLanguageTracker::guardedVisit(std::string_view handler, const Work& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        Logger::Error("{} failed: {}", handler, error_handling::shortErrorMessage(error));
    }
}

void UserClientLanguageTracker::visit(const authentication::ClientAuthenticatedAction& /*action*/)
{
    guardedVisit("UserClientLanguageTracker::visit(ClientAuthenticatedAction)",
                 [this] { updateUserRecentClientLanguage("Client authenticated"); });
}

void UserClientLanguageTracker::visit(const communication::QovLogoutUserAction& /*action*/)
{
    guardedVisit("UserClientLanguageTracker::visit(QovLogoutUserAction)",
                 [this] { updateUserRecentClientLanguage("user is logging out"); });
}

void UserClientLanguageTracker::visit(const communication::LanguageCodeChangedAction& action)
{
    guardedVisit("UserClientLanguageTracker::visit(LanguageCodeChangedAction)", [this, &action] {
        updateUserRecentClientLanguage("user selected different language");
        // A code that names no language throws here and the old language stays.
        m_currentLanguage = Language(action.newValue());
        updateUserRecentClientLanguage("user selected the language");
    });
}

void UserClientLanguageTracker::shutdown()
{
    updateUserRecentClientLanguage("Client is shutting down");
}

void UserClientLanguageTracker::updateUserRecentClientLanguage(const std::string_view& reason) const
{
    if (isUnsuitableTrackedLanguage(m_currentLanguage)) {
        Logger::Warning("Not storing user recent Client language {}: unsuitable language.", m_currentLanguage);
        return;
    }
    if (!authentication::OnlineStateMonitor::Instance().isUserLoggedIn()) {
        Logger::Warning("Not storing user recent Client language {}: no logged in user.", m_currentLanguage);
        return;
    }
    const unsigned long long userId = website_data::UserDataMonitor::Instance().userId();
    if (userId == 0) {
        // Signed in, but the user's id has not reached the user data yet: nothing to record it for.
        Logger::Warning("Not storing user recent Client language {}: the signed-in user's ID is not known yet.",
                        m_currentLanguage);
        return;
    }
    try {
        const UserRecentClientLanguage entry(m_currentLanguage, userId,
                                             std::chrono::time_point_cast<std::chrono::seconds>(m_clock.now()));
        Logger::Info("Updating recently used Client language {} - {}.", entry, reason);
        product_storage::tolvan_db::TolvanDb database("UserClientLanguageTracker::updateUserRecentClientLanguage");
        // The store reads before it writes: the file's write lock comes first, so that another
        // connection's write makes this one wait instead of failing.
        sql_fundamentals::DatabaseSessionLockGuard guard("UserClientLanguageTracker store", database.session());
        internals::takeDatabaseFileWriteLock(database.session());
        database.session() << entry;
        // A commit that fails is a failed store, not a success.
        guard.release();
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failed to store recent Client language {}: {}.", m_currentLanguage,
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::user_library
