#include "test_support/MainDatabaseTest.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "file_system/Volumes.h"
#include "product_storage/DiskSizeEntity.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::product_storage {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using sql_fundamentals::DatabaseOperationResult;

namespace {

class DiskSizeEntityTest : public test_support::MainDatabaseTest {
protected:
    DiskSizeEntityTest() : m_changes(communication::MessageQueueId::GameDataChanged) {}

    // A base game 1 at <tmp>/G with installed downloadable content 2 and 3; chunks of 100, 20 and 3.
    void installOwnGame()
    {
        std::filesystem::create_directories(gameFolder());
        execute("INSERT INTO Products (id) VALUES (1); INSERT INTO Products (id, parentId) VALUES (2, 1), (3, 1); "
                "INSERT INTO InstalledProducts (productId) VALUES (1), (2), (3);");
        addBase(1, gameFolder(), 1);
        addChunk(1, "a", 100);
        addChunk(2, "b", 20);
        addChunk(3, "c", 3);
    }

    void addBase(int productId, const std::string& path, int installationId)
    {
        sql_fundamentals::WriteStatement statement(session());
        statement << "INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                     "installationId) VALUES (?, 2, 15, ?, ?)",
            Poco::Data::Keywords::bind(productId), Poco::Data::Keywords::bind(path),
            Poco::Data::Keywords::bind(installationId), sql_fundamentals::now;
    }

    void addChunk(int productId, const std::string& file, Poco::Int64 size)
    {
        sql_fundamentals::WriteStatement statement(session());
        statement << "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES (?, ?, 'h', 0); "
                     "INSERT INTO GameFileChunkHashes VALUES (last_insert_rowid(), 'm', 1, 'm', ?, 0, 0);",
            Poco::Data::Keywords::bind(file), Poco::Data::Keywords::bind(productId), Poco::Data::Keywords::bind(size),
            sql_fundamentals::now;
    }

    std::string gameFolder() const { return (m_folder.path() / "G").string(); }

    std::size_t pushesFor(const GameReleaseKey& key)
    {
        std::size_t count = 0;
        while (auto event = m_changes.queue()->tryPop()) {
            count += event->gameReleaseKeys.count(key) != 0 &&
                     event->reasons.count(client_base::GameDataChangedReason::LocalSizeChanged) != 0;
        }
        return count;
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_changes;
};

}  // namespace

TEST_F(DiskSizeEntityTest, AnOwnGameIsTheSumOfItsAndItsContentsChunksOnTheDriveOfTheBaseGame)
{
    DiskSizeEntity empty(GameReleaseKey("qov_1"));
    EXPECT_EQ(empty.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_FALSE(empty.diskSize());
    EXPECT_FALSE(empty.diskDrive());

    installOwnGame();
    const std::string drive = file_system::determineDeviceName(gameFolder());
    const auto sizes = allDiskSizes(session());
    ASSERT_EQ(sizes.size(), 1u);
    const DiskSizeEntity& own = sizes.at(GameReleaseKey("qov_1"));
    EXPECT_EQ(own.diskSize(), Optional<std::uint64_t>(123));
    EXPECT_EQ(own.diskDrive(), Optional<std::string>(drive));

    DiskSizeEntity one(GameReleaseKey("qov_1"));
    session() >> one;
    EXPECT_TRUE(one == own);
    EXPECT_FALSE(one.exists(session()));
    one.remove(session());

    // A stored row for an installed own game loses against the computed one.
    execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('qov_1'), ('qov_9'); INSERT INTO DiskSizes VALUES "
            "('qov_1', 1, "
            "NULL), ('qov_9', 9, NULL)");
    const auto mixed = allDiskSizes(session());
    EXPECT_EQ(mixed.at(GameReleaseKey("qov_1")).diskSize(), Optional<std::uint64_t>(123));
    EXPECT_EQ(mixed.at(GameReleaseKey("qov_9")).diskSize(), Optional<std::uint64_t>(9));
}

TEST_F(DiskSizeEntityTest, AnExternalSizeIsStoredOnceAndPushedOnlyWhenItChanged)
{
    const GameReleaseKey steam("steam_7");
    session() << DiskSizeEntity(steam, 10, {});
    EXPECT_EQ(pushesFor(steam), 1u);
    EXPECT_EQ(storeLocked(DiskSizeEntity(steam, 10, {})), DatabaseOperationResult::AlreadyUpToDate);
    session() << DiskSizeEntity(steam, 10, {});
    EXPECT_EQ(pushesFor(steam), 0u);
    EXPECT_EQ(storeLocked(DiskSizeEntity(GameReleaseKey("steam_9"), 1, {})), DatabaseOperationResult::Inserted);
    session() << DiskSizeEntity(steam, 11, {});
    EXPECT_EQ(pushesFor(steam), 1u);
    EXPECT_EQ(storeLocked(DiskSizeEntity(steam, 11, {})), DatabaseOperationResult::AlreadyUpToDate);
    session() << DiskSizeEntity(GameReleaseKey("steam_8"), {}, {});
    EXPECT_EQ(pushesFor(GameReleaseKey("steam_8")), 1u);
    EXPECT_EQ(rows("SELECT gameReleaseKey, IFNULL(diskSize, 'none'), IFNULL(diskDrive, 'none') FROM DiskSizes ORDER "
                   "BY gameReleaseKey"),
              (std::vector<std::string>{"steam_7|11|none", "steam_8|none|none", "steam_9|1|none"}));

    // A stored location is kept as given, and read back as its volume; storing it again changes nothing.
    const std::string location = m_folder.path().string();
    EXPECT_EQ(storeLocked(DiskSizeEntity(steam, 11, location)), DatabaseOperationResult::Updated);
    EXPECT_EQ(storeLocked(DiskSizeEntity(steam, 11, location)), DatabaseOperationResult::AlreadyUpToDate);
    DiskSizeEntity read(steam);
    session() >> read;
    EXPECT_EQ(read.diskDrive(), Optional<std::string>(file_system::determineDeviceName(location)));

    EXPECT_EQ(storeLocked(DiskSizeEntity(GameReleaseKey("qov_1"), 5, {})), DatabaseOperationResult::InvalidData);
    try {
        session() << DiskSizeEntity(GameReleaseKey("qov_1"), 5, {});
        ADD_FAILURE() << "stored";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("Storing of disk size is only possible for external games."),
                  std::string::npos);
    }
    for (const std::string key : {"generic_1", "unknown_1"}) {
        try {
            DiskSizeEntity refused{GameReleaseKey(key)};
            ADD_FAILURE() << key;
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error_handling::shortErrorMessage(error),
                      "Disk size entity supports only QOV and external games, supplied GRK: " + key);
        }
    }

    sql_fundamentals::deleteEntry(session(), DiskSizeEntity(steam));
    EXPECT_EQ(pushesFor(steam), 1u);
    EXPECT_FALSE(DiskSizeEntity(steam).exists(session()));
    DiskSizeEntity(steam).remove(session());
}

TEST_F(DiskSizeEntityTest, ABadRowCostsOnlyItsOwnEntryOrDriveWithOneWarningEach)
{
    installOwnGame();
    execute("INSERT INTO Products (id) VALUES (5); INSERT INTO InstalledProducts (productId) VALUES (5);");
    addBase(5, "Will be set upon data migration.", 5);
    addChunk(5, "d", 7);
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('generic_4'); INSERT INTO DiskSizes VALUES ('generic_4', 4, "
            "NULL)");
    const service_library::LogCapture capture(4);
    const auto sizes = allDiskSizes(session());
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.at(GameReleaseKey("qov_1")).diskSize(), Optional<std::uint64_t>(123));
    EXPECT_TRUE(sizes.at(GameReleaseKey("qov_1")).diskDrive());
    EXPECT_EQ(sizes.at(GameReleaseKey("qov_5")).diskSize(), Optional<std::uint64_t>(7));
    EXPECT_FALSE(sizes.at(GameReleaseKey("qov_5")).diskDrive());
    EXPECT_EQ(capture.count("qov_5"), 1u);
    EXPECT_EQ(capture.count("generic_4"), 1u);
    EXPECT_EQ(capture.lines().size(), 2u);
}

}  // namespace tolvan::product_storage
