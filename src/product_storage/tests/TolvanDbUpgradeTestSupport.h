#pragma once

#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/internals/TolvanDbUpgrader.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "test_support/BuiltPaths.h"

#include <filesystem>
#include <sstream>
#include <utility>

namespace tolvan::product_storage::tolvan_db::testing_support {

// Runs step `step` of the chain as the chain runs it: built, prepared, done, completed, destroyed.
template <unsigned... Steps>
void runTolvanDbStepOf(sql_fundamentals::DatabaseSession& session, unsigned step,
                       std::integer_sequence<unsigned, Steps...>)
{
    const auto runIf = [&session, step]<unsigned N>(std::integral_constant<unsigned, N>) {
        if (N != step) {
            return;
        }
        sql::internals::TolvanDbUpgrader<N> upgrader(session);
        upgrader.pre();
        upgrader.upgrade();
        upgrader.post();
    };
    (runIf(std::integral_constant<unsigned, Steps + 1>{}), ...);
}

inline void runTolvanDbStep(sql_fundamentals::DatabaseSession& session, unsigned step)
{
    runTolvanDbStepOf(session, step, std::make_integer_sequence<unsigned, currentTolvanDbSchema - 1>{});
}

// A main database file at version 1, made by the test script, which the steps bring further.
class TolvanDbUpgradeTest : public TolvanDbTest {
protected:
    TolvanDbUpgradeTest()
    {
        auto session = rawSession("version 1");
        std::istringstream script(readFile(std::string(TOLVAN_PRODUCT_STORAGE_TEST_DATA) + "/tolvan-version-1.sql"));
        for (std::string line; std::getline(script, line);) {
            if (!line.empty() && !line.starts_with("--")) {
                execute(session, line);
            }
        }
    }

    // Puts the version-1 file of the script, brought to `target` by the chain and holding no rows,
    // in place. The chain runs once per test run; every version it passes is kept for later tests.
    void upgradeEmptyFileTo(unsigned target)
    {
        static const test_support::TemporaryDirectory versions;
        const auto versionFile = [](unsigned version) {
            return versions / ("version-" + std::to_string(version) + ".db");
        };
        if (!std::filesystem::exists(versionFile(target))) {
            std::filesystem::copy_file(databasePath(), versionFile(1),
                                       std::filesystem::copy_options::overwrite_existing);
            for (unsigned step = 1; step < currentTolvanDbSchema; ++step) {
                {
                    TolvanDb db("version files");
                    runTolvanDbStep(db.session(), step);
                }
                std::filesystem::copy_file(databasePath(), versionFile(step + 1),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        for (const char* companion : {"-wal", "-shm"}) {
            std::filesystem::remove(databasePath() + companion);
        }
        std::filesystem::copy_file(versionFile(target), databasePath(),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Runs the steps from the stored version up to (not including) `target` on one main-database
    // session, as the start-up check would.
    void upgradeTo(unsigned target)
    {
        TolvanDb db("upgrade test");
        const unsigned stored = static_cast<unsigned>(number(db.session(), "PRAGMA user_version"));
        for (unsigned step = stored; step < target; ++step) {
            runTolvanDbStep(db.session(), step);
        }
    }

    void executeAll(std::initializer_list<std::string> statements)
    {
        TolvanDb db("test rows");
        for (const std::string& sql : statements) {
            execute(db.session(), sql);
        }
        db.release();
    }

    // Rows that only a connection without foreign keys could have written.
    void executeUnchecked(std::initializer_list<std::string> statements)
    {
        auto session = rawSession("unchecked rows");
        for (const std::string& sql : statements) {
            execute(session, sql);
        }
    }

    std::vector<std::string> rowsOf(const std::string& sql)
    {
        auto session = rawSession("reader");
        return column(session, sql);
    }

    long long storedVersion()
    {
        auto session = rawSession("version reader");
        return number(session, "PRAGMA user_version");
    }
};

}  // namespace tolvan::product_storage::tolvan_db::testing_support
