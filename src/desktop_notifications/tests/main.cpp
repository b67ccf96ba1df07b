#include "browser/PageResource.h"
#include "desktop_notifications/tests/NotificationsTestSupport.h"
#include "test_support/BuiltPaths.h"
#include "test_support/IsolatedEnvironment.h"

#ifdef TOLVAN_BROWSER_QTWEBENGINE
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "test_support/TestCertificates.h"
#endif

#ifdef TOLVAN_BROWSER_QTWEBENGINE
#include <QApplication>
using NotificationsTestApplication = QApplication;
#else
#include <QGuiApplication>
using NotificationsTestApplication = QGuiApplication;
#endif
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvan::desktop_notifications::testing_support {

std::string notificationsWebFolder()
{
    return std::string(std::getenv("HOME")) + "/web";
}

std::string notificationsTestPage(const std::string& name, const std::string& html)
{
    std::ofstream(notificationsWebFolder() + "/" + name, std::ios::trunc) << html;
    return "file://" + notificationsWebFolder() + "/" + name;
}

}  // namespace tolvan::desktop_notifications::testing_support

#ifdef TOLVAN_BROWSER_QTWEBENGINE
// Chromium deletes some of its objects through a base of another size, which the address checker
// of the test build reports inside libQt6WebEngineCore: that one check is off for this program.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

// The notifications page of the client's web folder in the real engine offscreen, on one screen of
// 1440 x 900 points; the engine and the folders live below the process's isolated home.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(
        argv, "TOLVAN_DESKTOP_NOTIFICATIONS_TEST_ROOT", [&argc, argv] {
            namespace support = tolvan::desktop_notifications::testing_support;
            const std::string home = std::getenv("HOME");
            std::filesystem::create_directories(home);
            const std::string screens = home + "/offscreen-screens.json";
            std::ofstream(screens) << R"({"screens":[{"name":"primary","x":0,"y":0,"width":1440,"height":900,)"
                                      R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
            ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            std::filesystem::create_directories(support::notificationsWebFolder());
            std::filesystem::copy(TOLVAN_WEB_SOURCE_DIR, support::notificationsWebFolder(),
                                  std::filesystem::copy_options::recursive);
            tolvan::browser::page_resource::setWebResDirectoryForTesting(support::notificationsWebFolder());
#ifdef TOLVAN_BROWSER_QTWEBENGINE
            using namespace tolvan::browser::internals;
            engine::EngineSettings settings;
            settings.logSeverity = engine::LogSeverity::Disable;
            // The cards' images come from stand-ins of the web on loopback, under the tests' authority.
            settings.trustedRootCertificateFile = tolvan::test_support::TestCertificates::trusted().caCertificateFile();
            engine::CommandLine switches;
            switches.appendSwitch("disable-gpu");
            qtwebengine::QtEngine::initialize(settings, switches);
#endif
            NotificationsTestApplication application(argc, argv);
            ::testing::InitGoogleMock(&argc, argv);
            return RUN_ALL_TESTS();
        });
}
