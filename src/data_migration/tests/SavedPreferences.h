/*
 * Takes a snapshot of twelve preferences when it is constructed and writes the same twelve back
 * when restore() is called. It has to be constructed before the step under test runs, or it would
 * save the rewritten values. There is no destructor that restores, so the test must make the call
 * itself.
 */
#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "preferences/Preferences.h"

#include <string>
#include <vector>

namespace tolvan::data_migration::testing_support {

// The preferences the pre-1.2 step rewrites, as they were when this was made; other tests of the
// process read them, so a test of the step puts them back with restore().
class SavedPreferences {
public:
    // Changes nothing in the snapshot, so it can be called more than once. A preference added to
    // the members below needs its setter here too.
    void restore() const
    {
        preferences::Preferences& preferences = preferences::Preferences::Instance();
        preferences.setUsername(m_username);
        preferences.setUserId(m_userId);
        preferences.setLanguage(m_language);
        preferences.setStartingPage(m_startingPage);
        preferences.setSupportPath(m_supportPath);
        preferences.setLibraryPath(m_libraryPath);
        preferences.setStoragePath(m_storagePath);
        preferences.setProblemReportsDisallowed(m_problemReportsDisallowed);
        preferences.setFeatureOverlay(m_overlay);
        preferences.setPublicBetasEnabled(m_publicBetas);
        preferences.setExtrasDirectoryPath(m_extras);
        preferences.setLaunchParams(m_launchParams);
    }

private:
    // Must stay the first member: members are initialised in the order of their declaration, and
    // each one below reads through this reference.
    preferences::Preferences& m_preferences = preferences::Preferences::Instance();
    // Held by value, so the setters the step calls later cannot change what was saved.
    const std::string m_username = m_preferences.username();
    const std::string m_userId = m_preferences.userId();
    const fundamentals::language::Language m_language = m_preferences.language();
    const std::string m_startingPage = m_preferences.startingPage();
    const std::string m_supportPath = m_preferences.supportPath();
    const std::string m_libraryPath = m_preferences.libraryPath();
    const std::string m_storagePath = m_preferences.storagePath();
    const bool m_problemReportsDisallowed = m_preferences.problemReportsDisallowed();
    const bool m_overlay = m_preferences.featureOverlay();
    const bool m_publicBetas = m_preferences.publicBetasEnabled();
    const fundamentals::Optional<std::string> m_extras = m_preferences.extrasDirectoryPath();
    const std::vector<std::string> m_launchParams = m_preferences.launchParams();
};

}  // namespace tolvan::data_migration::testing_support
