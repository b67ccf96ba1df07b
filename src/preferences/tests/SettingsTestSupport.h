/*
 * Gives settings tests a fixture that starts from empty folders, plus direct access to the text
 * and mode of the files and a captured log. A test typically writes a file, runs the code under
 * test, then compares the file and the log.
 */
#pragma once

#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::preferences::testing_support {

// The main window's frame as the window layer reads it: "x y width height maximised positionSet".
inline std::string windowPlacementText(Preferences& preferences)
{
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    // Starts as true, so a "false" in the result can only have been set by the call.
    bool maximized = true;
    preferences.windowPlacement(x, y, width, height, maximized);
    return fmt::format("{} {} {} {} {} {}", x, y, width, height, maximized, preferences.isWindowPositionSet());
}

// Every test starts without settings files: both roots (inside the test process's temporary
// folder) are emptied before and after it.
class SettingsFilesTest : public ::testing::Test {
public:
    static void wipeRoots()
    {
        // The overload with an error code does not throw, which matters because the destructor
        // calls this too. A folder that does not exist is no error.
        std::error_code ignored;
        std::filesystem::remove_all(fundamentals::constants::userRootPath, ignored);
        std::filesystem::remove_all(fundamentals::constants::rootPath, ignored);
    }

    static const std::string& userFile() { return fundamentals::constants::userConfigurationFilePath; }
    static const std::string& systemFile() { return fundamentals::constants::globalConfigurationFilePath; }
    static const std::string& environmentFile() { return fundamentals::constants::environmentFilePath; }

    static void writeText(const std::string& path, const std::string& text)
    {
        // The fixture removes the folders themselves, so they are made again before the stream
        // opens the file.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is closed at the end of the statement, so the text can be read back
        // at once.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    static std::string readText(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    static unsigned modeOf(const std::string& path)
    {
        struct stat status {};
        // The mask drops the file type and keeps the permission bits, so 0100644 gives 0644; a
        // failed stat gives 0.
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

protected:
    SettingsFilesTest()
    {
        wipeRoots();
        // Tests in one process reuse the same keys and files, so without this a count of warnings
        // would depend on the tests run before.
        internals::forgetUnreadableSettingsTold();
    }
    ~SettingsFilesTest() override { wipeRoots(); }

    service_library::LogCapture m_log{8};
};

}  // namespace tolvan::preferences::testing_support
