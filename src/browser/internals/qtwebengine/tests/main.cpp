#include "backend_apis/ClientConventions.h"
#include "browser/CefClientApp.h"
#include "browser/PageResource.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/internals/qtwebengine/tests/StorageChild.h"
#include "test_support/IsolatedEnvironment.h"
#include "test_support/TestCertificates.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tolvan::browser::internals::qtwebengine::testing_support {

std::string engineTestCacheRoot()
{
    return std::string(std::getenv("HOME")) + "/engine-web-cache";
}

namespace {

std::unique_ptr<QtProfile>& engineTestProfileSlot()
{
    static std::unique_ptr<QtProfile> profile;
    return profile;
}

class EngineTestProfileEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        engineTestProfileSlot() = QtProfile::common(engineTestCacheRoot(), backend_apis::qovUserAgent());
    }
    void TearDown() override { engineTestProfileSlot().reset(); }
};

}  // namespace

QtProfile& engineTestProfile()
{
    return *engineTestProfileSlot();
}

QtBrowser::Options openBridgeOptions()
{
    QtBrowser::Options options;
    options.bridgeForEveryPage = true;
    return options;
}

std::string engineTestPageUrl(const std::string& name, const std::string& html)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/pages";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name, std::ios::trunc) << html;
    // The test pages are the client's own: their folder is the web folder, which holds the four
    // pages of the client (empty ones unless a test writes them).
    for (const char* page : {"login.html", "main.html", "notifications.html", "overlay.html"}) {
        if (!std::filesystem::exists(folder + "/" + page)) {
            std::ofstream(folder + "/" + page) << "<html><body></body></html>";
        }
    }
    page_resource::setWebResDirectoryForTesting(folder);
    return "file://" + folder + "/" + name;
}

}  // namespace tolvan::browser::internals::qtwebengine::testing_support

// Chromium deletes some of its objects through a base of another size, which the address checker
// of the test build reports inside libQt6WebEngineCore: that one check is off for this program.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// The real engine offscreen over software GL, started once for all cases of the process; the
// engine's profile and cache live below the process's isolated home. A child run for the storage
// case ("--storage-child=write|read") runs one page and exits.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_BROWSER_ENGINE_TEST_ROOT", [&argc, argv] {
        using namespace tolvan::browser::internals;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        engine::EngineSettings settings;
        settings.trustedRootCertificateFile = tolvan::test_support::TestCertificates::trusted().caCertificateFile();
        settings.logSeverity = engine::LogSeverity::Disable;
        engine::CommandLine switches;
        switches.appendSwitch("disable-gpu");
        switches.appendSwitch("enable-aggressive-domstorage-flushing");
        qtwebengine::QtEngine::initialize(settings, switches);
        QApplication application(argc, argv);
        for (int index = 1; index < argc; ++index) {
            if (std::strncmp(argv[index], "--storage-child=", 16) == 0) {
                return qtwebengine::testing_support::runStorageChild(argv[index] + 16);
            }
        }
        ::testing::InitGoogleMock(&argc, argv);
        ::testing::AddGlobalTestEnvironment(new qtwebengine::testing_support::EngineTestProfileEnvironment);
        return RUN_ALL_TESTS();
    });
}
