#pragma once

#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tolvan::external_platforms::testing_support {

// The client's preferences over the per-user settings file of the test's own home folder, which
// each case starts without. restart() reads the file anew, as the next run of the client does.
class UserPreferences {
public:
    UserPreferences()
    {
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::userConfigurationFilePath, ignored);
        restart();
    }
    ~UserPreferences()
    {
        m_preferences.reset();
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::userConfigurationFilePath, ignored);
    }

    // A fresh preferences object, with the settings file first replaced by `userFileText` if given.
    void restart(const std::string& userFileText = {})
    {
        m_preferences.reset();
        if (!userFileText.empty()) {
            std::filesystem::create_directories(
                std::filesystem::path(fundamentals::constants::userConfigurationFilePath).parent_path());
            std::ofstream(fundamentals::constants::userConfigurationFilePath, std::ios::trunc) << userFileText;
        }
        m_preferences = preferences::Preferences::createForTesting();
        m_preferences->initialize(preferences::SkipUserSettings::No, fundamentals::nullOpt);
    }

    preferences::Preferences& operator*() { return *m_preferences; }
    preferences::Preferences* operator->() { return m_preferences.get(); }

private:
    std::unique_ptr<preferences::Preferences> m_preferences;
};

}  // namespace tolvan::external_platforms::testing_support
