#pragma once

#include <string_view>

namespace tolvan::data_migration {

// The window shown while the data of an earlier version is migrated: one message, one
// informative text and one button, "Begin". show() is modal: the migration starts when it
// returns. This build has no native alert, so the default logs the texts and returns at once; a
// desktop shell derives its own window.
class MigrationWindow {
public:
    static constexpr std::string_view messageText = "QOV Tolvan Data Migration";
    static constexpr std::string_view informativeText =
        "The application will migrate data from the previous version. This may take a few minutes.";
    static constexpr std::string_view buttonTitle = "Begin";

    MigrationWindow();
    virtual ~MigrationWindow();
    MigrationWindow(const MigrationWindow&) = delete;
    MigrationWindow& operator=(const MigrationWindow&) = delete;

    virtual void show();
    // Does nothing: the window goes when the object goes.
    virtual void hide();
};

}  // namespace tolvan::data_migration
