#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "offline_products/MiniManifestContents.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/InstalledProducts.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::offline_products::testing_support {

inline void writeTestFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

// A game bundle as the store installs it: `<root>/<name>`, its mini-manifests (file name to text)
// in "Contents/Resources", and its files (relative path to bytes).
inline std::filesystem::path writeBundle(const std::filesystem::path& root, const std::string& name,
                                         const std::map<std::string, std::string>& manifests,
                                         const std::map<std::string, std::string>& files = {})
{
    const std::filesystem::path bundle = root / name;
    for (const auto& [fileName, text] : manifests) {
        writeTestFile(bundle / "Contents" / "Resources" / fileName, text);
    }
    for (const auto& [relative, bytes] : files) {
        writeTestFile(bundle / relative, bytes);
    }
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    return bundle;
}

// A base game's mini-manifest with one primary play task on `primaryPath`; `extra` is added to its
// members as written (e.g. R"(, "buildId": 5)").
inline std::string baseManifest(const std::string& id, const std::string& name,
                                const std::string& primaryPath = "bin/g", const std::string& extra = "")
{
    return R"({"gameId": )" + id + R"(, "rootGameId": )" + id + R"(, "name": ")" + name +
           R"(", "language": "English", "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, )"
           R"("name": "Play )" +
           name + R"(", "path": ")" + primaryPath + R"("}])" + extra + "}";
}

inline std::string dlcManifest(const std::string& id, const std::string& rootId, const std::string& name)
{
    return R"({"gameId": )" + id + R"(, "rootGameId": )" + rootId + R"(, "name": ")" + name + R"("})";
}

// The reports of one test, collected by a real transport of the process-wide sender; the cool-downs
// start afresh so that every test's first report of a type is sent.
class RecordedReports {
public:
    RecordedReports()
    {
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_transport);
    }
    ~RecordedReports()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }
    RecordedReports(const RecordedReports&) = delete;
    RecordedReports& operator=(const RecordedReports&) = delete;

    std::vector<problem_reports::LegacyProblemReport> ofType(const std::string& type) const
    {
        std::vector<problem_reports::LegacyProblemReport> found;
        for (const auto& report : m_transport->reports()) {
            if (report.type() == type) {
                found.push_back(report);
            }
        }
        return found;
    }

    std::vector<problem_reports::SentProblemReport> typedOfType(const std::string& type) const
    {
        std::vector<problem_reports::SentProblemReport> found;
        for (const auto& report : m_transport->typedReports()) {
            if (report.type() == type) {
                found.push_back(report);
            }
        }
        return found;
    }

private:
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_transport =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

// A real main database of the test's own, an empty installed-products set loaded from it, the
// queue of changed game data the stores announce to, and folders for game bundles.
class OfflineProductsDatabaseTest : public test_support::MainDatabaseTest {
protected:
    OfflineProductsDatabaseTest() { product_management::InstalledProducts::Instance().resetForTesting(); }
    ~OfflineProductsDatabaseTest() override
    {
        for (const auto& id : {"1", "2", "3", "7", "9"}) {
            MiniManifestContents::removeFromCache(fundamentals::ProductId(id));
        }
    }

    static product_management::InstalledProducts& installedProducts()
    {
        return product_management::InstalledProducts::Instance();
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::TemporaryDirectory m_games;
};

}  // namespace tolvan::offline_products::testing_support
