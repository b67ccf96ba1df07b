#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Language.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <string_view>

namespace tolvan::user_library {

// Records, for the signed-in user, when each client language was last in use: at sign-in, at a
// change of the language, at log-out and at shut-down. Lives on the main thread, where the
// registry delivers actions; a failed record is logged and never reaches the registry.
class UserClientLanguageTracker : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::system_clock>;

    // Starts with the client's language setting and the system clock.
    UserClientLanguageTracker();
    // `clock` must outlive the tracker.
    UserClientLanguageTracker(fundamentals::language::Language currentLanguage, const Clock& clock);
    ~UserClientLanguageTracker() override;

    fundamentals::language::Language currentLanguage() const { return m_currentLanguage; }

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const authentication::ClientAuthenticatedAction& action) override;
    void visit(const communication::QovLogoutUserAction& action) override;
    void visit(const communication::LanguageCodeChangedAction& action) override;

    void shutdown();
    void updateUserRecentClientLanguage(const std::string_view& reason) const;

private:
    // Runs one visit's work; a standard exception is logged as the handler's failure.
    template <typename Work>
    void guardedVisit(std::string_view handler, const Work& work);

    fundamentals::language::Language m_currentLanguage;
    const Clock& m_clock;
};

}  // namespace tolvan::user_library
