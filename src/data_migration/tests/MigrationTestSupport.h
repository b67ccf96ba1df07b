#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "data_migration/ApplicationMigrationPlan.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "offline_products/tests/OfflineProductsTestSupport.h"
#include "product_management/InstalledProducts.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::data_migration::testing_support {

using offline_products::testing_support::RecordedReports;

// A storage folder of the test's own with the real main database and ETag database, the
// installed-products set loaded from it, the reports sent and the lines logged.
class MigrationStorageTest : public test_support::MainDatabaseTest {
protected:
    MigrationStorageTest()
    {
        etags_caching::createOrUpgradeETagsDbIfNeeded(fundamentals::constants::clientETagsDbFilenameSuffix);
        product_management::InstalledProducts::Instance().resetForTesting();
    }

    // Commits the test's rows and loads the installed products from them.
    void commitRows()
    {
        reopenDatabase();
        product_management::InstalledProducts::Instance().resetForTesting();
    }

    // Product `id` installed at `path` in English, with the installed DLCs given.
    void installProduct(const std::string& id, const std::string& path, const std::vector<std::string>& dlcs = {})
    {
        execute("INSERT OR IGNORE INTO Products (id) VALUES (" + id + ")");
        execute("INSERT INTO InstalledProducts (productId) VALUES (" + id + ")");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT " +
                id + ", 2, id, '" + path + "', " + id + " FROM Languages WHERE code = 'en-US'");
        for (const std::string& dlc : dlcs) {
            execute("INSERT OR IGNORE INTO Products (id, parentId) VALUES (" + dlc + ", " + id + ")");
            execute("INSERT INTO InstalledProducts (productId) VALUES (" + dlc + ")");
        }
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    RecordedReports m_reports;
    service_library::LogCapture m_log;
};

// A plan whose steps, upgrade and check only record their calls, in order.
class RecordingPlan : public ApplicationMigrationPlan {
public:
    RecordingPlan(std::vector<VersionMigration> pre, file_system::Path storage, std::vector<VersionMigration> post,
                  std::vector<std::string>& calls, bool upgradeNeeded = true)
        : ApplicationMigrationPlan(std::move(pre), std::move(storage), std::move(post)), m_calls(calls),
          m_upgradeNeeded(upgradeNeeded)
    {
    }

    bool shouldUpgradeDatabase() const override { return m_upgradeNeeded; }
    void upgradeDatabases() const override { m_calls.push_back("upgradeDatabases"); }
    void verifyDatabases() const override { m_calls.push_back("verifyDatabases"); }

private:
    std::vector<std::string>& m_calls;
    bool m_upgradeNeeded;
};

inline VersionMigration recordingStep(const char* version, std::string name, std::vector<std::string>& calls)
{
    return VersionMigration{fundamentals::Version(version), [&calls, name] { calls.push_back(name); },
                            fundamentals::nullOpt};
}

}  // namespace tolvan::data_migration::testing_support
