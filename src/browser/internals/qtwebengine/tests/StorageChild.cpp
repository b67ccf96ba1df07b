/*
 * Opens a generated page in a browser on a profile of its own, waits for the one message the page
 * sends back, and prints it once browser and profile are released.
 */
#include "browser/internals/qtwebengine/tests/StorageChild.h"

#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace tolvan::browser::internals::qtwebengine::testing_support {

int runStorageChild(const std::string& mode)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/storage-page";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/storage.html";
    // The temporary stream closes with this statement, so the page is complete on disk before it
    // is loaded. The mode arrives as the URL's fragment: "write" gives "#write", any other reads,
    // and a missing key reports "stored=null".
    std::ofstream(file, std::ios::trunc) << R"(<html><body><script>
if (location.hash === '#write') { localStorage.setItem('kept', 'v-123'); sendToClient('stored=written'); }
else { sendToClient('stored=' + localStorage.getItem('kept')); }
</script></body></html>)";
    std::string answer;
    {
        // Declared before the browser, so this reference is released after the browser's.
        const std::unique_ptr<QtProfile> profile =
            QtProfile::common(engineTestCacheRoot() + "-children", "storage child");
        const std::shared_ptr<QtBrowser> browser = QtBrowser::create(*profile, openBridgeOptions());
        browser->setMessageHandler([&answer](const engine::BrowserMessage& message) {
            if (message.message.name() == "messageClient") {
                answer = message.message.getString(2);
            }
        });
        browser->load("file://" + file + "#" + mode);
        // Empty means no answer yet; the page's "stored=" prefix keeps even an empty value
        // distinct.
        if (!pumpUntil([&answer] { return !answer.empty(); })) {
            std::cout << "no answer from the page" << std::endl;
            return 1;
        }
    }
    std::cout << answer << std::endl;
    return 0;
}

}  // namespace tolvan::browser::internals::qtwebengine::testing_support
