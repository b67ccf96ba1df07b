#include "product_storage/DiskSizeEntity.h"

#include "error_handling/TracedError.h"
#include "file_system/Volumes.h"
#include "fundamentals/ProductId.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Nullable.h>
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace tolvan::product_storage {

using namespace Poco::Data::Keywords;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

bool isOwnGame(const GameReleaseKey& key)
{
    return key.platform() == fundamentals::known_platform::Qov;
}

void validateKey(const GameReleaseKey& key)
{
    if (!isOwnGame(key) && !fundamentals::isValidExternalPlatform(key.platform())) {
        throw error_handling::TracedError(
            fmt::format("Disk size entity supports only QOV and external games, supplied GRK: {}", key));
    }
}

Optional<std::uint64_t> sizeOfRow(Poco::Data::Row& row, const std::string& column)
{
    return sql_fundamentals::optionals::readNullableColumn<std::uint64_t>(row, column);
}

Optional<std::string> volumeOf(const Optional<std::string>& location)
{
    if (!location) {
        return {};
    }
    return file_system::determineDeviceName(*location);
}

// The volume of a stored location for the bulk read: a location that is no absolute path (such as
// the placeholder of an installation not migrated yet) or whose volume cannot be asked leaves the
// drive absent.
Optional<std::string> volumeOrWarning(const Optional<std::string>& location, const GameReleaseKey& key)
{
    if (!location) {
        return {};
    }
    if (!std::filesystem::path(*location).is_absolute()) {
        service_library::Logger::Warning("Disk drive of '{}' is unknown: its location is not a path.", key);
        return {};
    }
    try {
        return file_system::determineDeviceName(*location);
    } catch (const std::exception& error) {
        service_library::Logger::Warning("Disk drive of '{}' is unknown: {}", key,
                                         error_handling::shortErrorMessage(error));
        return {};
    }
}

Poco::Nullable<Poco::UInt64> nullableDiskSize(const Optional<std::uint64_t>& size)
{
    return size ? Poco::Nullable<Poco::UInt64>(Poco::UInt64{*size}) : Poco::Nullable<Poco::UInt64>();
}

Poco::Nullable<std::string> nullableDiskDrive(const Optional<std::string>& drive)
{
    return drive ? Poco::Nullable<std::string>(*drive) : Poco::Nullable<std::string>();
}

}  // namespace

DiskSizeEntity::DiskSizeEntity(GameReleaseKey key) : DiskSizeEntity(std::move(key), {}, {}) {}

DiskSizeEntity::DiskSizeEntity(GameReleaseKey key, Optional<std::uint64_t> diskSize, Optional<std::string> diskDrive)
    : m_key(std::move(key)), m_diskSize(std::move(diskSize)), m_diskDrive(std::move(diskDrive))
{
    validateKey(m_key);
}

DiskSizeEntity::DiskSizeEntity(const DiskSizeEntity& other) = default;
DiskSizeEntity& DiskSizeEntity::operator=(const DiskSizeEntity& other) = default;
DiskSizeEntity::~DiskSizeEntity() = default;

DatabaseOperationOutcome DiskSizeEntity::retrieve(DatabaseSession& session)
{
    if (isOwnGame(m_key)) {
        // The drive is that of the base game's installation, as in allDiskSizes.
        sql_fundamentals::ReadStatement statement(session);
        // The files of the product and its contents first, then their chunks by the chunk table's
        // index: a scan of every chunk row per call would grow with the whole library.
        statement >> "SELECT SUM(c.size) AS size, (SELECT installationPath FROM InstalledBaseProducts WHERE productId "
                     "= :productId) AS installationPath FROM GameFiles f CROSS JOIN GameFileChunkHashes c ON "
                     "c.productFileId = f.id WHERE f.productId = :productId OR f.productId IN (SELECT id FROM "
                     "Products WHERE parentId = :productId)",
            bind(m_key.platformProductId()), sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        m_diskSize = sizeOfRow(records.row(0), "size");
        m_diskDrive = m_diskSize ? volumeOf(sql_fundamentals::optionals::readNullableColumn<std::string>(
                                       records.row(0), "installationPath"))
                                 : Optional<std::string>();
        return {DatabaseOperationResult::Retrieved, {}};
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT diskSize, diskDrive FROM DiskSizes WHERE gameReleaseKey = :grk", bind(m_key.str()),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity, fmt::format("No disk size is stored for '{}'.", m_key)};
    }
    m_diskSize = sizeOfRow(records.row(0), "diskSize");
    m_diskDrive = volumeOf(sql_fundamentals::optionals::readNullableColumn<std::string>(records.row(0), "diskDrive"));
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome DiskSizeEntity::store(DatabaseSession& session) const
{
    if (isOwnGame(m_key)) {
        return {DatabaseOperationResult::InvalidData, "Storing of disk size is only possible for external games."};
    }
    const std::string key = m_key.str();
    sql_fundamentals::internals::Savepoint savepoint(session, "store_disk_size");
    std::uint32_t changes = 0;
    DatabaseOperationOutcome outcome;
    if (exists(session)) {
        // Compared with the stored columns: a retrieved entity holds the volume of the stored
        // location, not the location itself.
        sql_fundamentals::ReadStatement read(session);
        read >> "SELECT diskSize, diskDrive FROM DiskSizes WHERE gameReleaseKey = :grk", bind(key),
            sql_fundamentals::now;
        Poco::Data::RecordSet records = read.records();
        const DiskSizeEntity stored(
            m_key, sizeOfRow(records.row(0), "diskSize"),
            sql_fundamentals::optionals::readNullableColumn<std::string>(records.row(0), "diskDrive"));
        if (stored == *this) {
            savepoint.release();
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "UPDATE DiskSizes SET diskSize = :diskSize, diskDrive = :diskDrive WHERE gameReleaseKey = :grk; "
                     "SELECT CHANGES();",
            bind(nullableDiskSize(m_diskSize)), bind(nullableDiskDrive(m_diskDrive)), bind(key), into(changes),
            sql_fundamentals::now;
        outcome = changes != 0 ? DatabaseOperationOutcome{DatabaseOperationResult::Updated, {}}
                               : DatabaseOperationOutcome{
                                     DatabaseOperationResult::NoRecordsModified,
                                     fmt::format("No records modified when updating disk size for game '{}'.", key)};
    } else {
        const DatabaseOperationOutcome release = sql_fundamentals::GameReleaseKeySerialisation(m_key).store(session);
        if (sql_fundamentals::isFailure(release.first)) {
            return release;
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO DiskSizes (gameReleaseKey, diskSize, diskDrive) VALUES(:grk, :diskSize, "
                     ":diskDrive); SELECT CHANGES();",
            bind(key), bind(nullableDiskSize(m_diskSize)), bind(nullableDiskDrive(m_diskDrive)), into(changes),
            sql_fundamentals::now;
        outcome =
            changes != 0
                ? DatabaseOperationOutcome{DatabaseOperationResult::Inserted, {}}
                : DatabaseOperationOutcome{DatabaseOperationResult::NoRecordsModified,
                                           fmt::format("No records inserted when adding disk sizes for '{}'", key)};
    }
    if (sql_fundamentals::isSuccess(outcome.first)) {
        savepoint.release();
    }
    return outcome;
}

void DiskSizeEntity::remove(DatabaseSession& session) const
{
    if (!exists(session)) {
        return;
    }
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM DiskSizes WHERE gameReleaseKey = :grk; SELECT CHANGES();", bind(m_key.str()),
        into(changes), sql_fundamentals::now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format("Failed to delete disk size entity for '{}'.", m_key));
    }
}

bool DiskSizeEntity::exists(DatabaseSession& session) const
{
    if (isOwnGame(m_key)) {
        return false;
    }
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM DiskSizes WHERE gameReleaseKey = :grk", bind(m_key.str()), into(count),
        sql_fundamentals::now;
    return count != 0;
}

std::function<void()> DiskSizeEntity::changeAnnouncement() const
{
    return [key = m_key] { communication::message_queues::pushLocalSizeChangedForGrk(key); };
}

bool operator==(const DiskSizeEntity& left, const DiskSizeEntity& right)
{
    return left.key() == right.key() && left.diskSize() == right.diskSize() && left.diskDrive() == right.diskDrive();
}

std::unordered_map<GameReleaseKey, DiskSizeEntity> allDiskSizes(DatabaseSession& session)
{
    std::unordered_map<GameReleaseKey, DiskSizeEntity> sizes;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "WITH sums AS (SELECT f.productId AS productId, SUM(c.size) AS size FROM GameFiles f JOIN "
                     "GameFileChunkHashes c ON c.productFileId = f.id GROUP BY f.productId) SELECT ibp.productId AS "
                     "baseProductId, SUM(s.size) AS size, ibp.installationPath AS installationPath FROM "
                     "InstalledProducts ip JOIN Products p ON p.id = ip.productId JOIN InstalledBaseProducts ibp ON "
                     "ibp.productId = p.id OR ibp.productId = p.parentId JOIN sums s ON s.productId = p.id GROUP BY "
                     "ibp.productId",
            sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        for (auto& row : records) {
            const GameReleaseKey key(
                fundamentals::ProductId(sql_fundamentals::readColumn<std::uint64_t>(row, "baseProductId")));
            Optional<std::string> drive = volumeOrWarning(
                sql_fundamentals::optionals::readNullableColumn<std::string>(row, "installationPath"), key);
            sizes.try_emplace(key, key, sizeOfRow(row, "size"), std::move(drive));
        }
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT gameReleaseKey, diskSize, diskDrive FROM DiskSizes", sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    for (auto& row : records) {
        const std::string text = sql_fundamentals::readColumn<std::string>(row, "gameReleaseKey");
        try {
            const GameReleaseKey key(text);
            validateKey(key);
            if (sizes.find(key) != sizes.end()) {
                continue;
            }
            Optional<std::string> drive =
                volumeOrWarning(sql_fundamentals::optionals::readNullableColumn<std::string>(row, "diskDrive"), key);
            sizes.try_emplace(key, key, sizeOfRow(row, "diskSize"), std::move(drive));
        } catch (const error_handling::TracedError& error) {
            service_library::Logger::Warning("Skipped the stored disk size of '{}': {}", text,
                                             error_handling::shortErrorMessage(error));
        }
    }
    return sizes;
}

}  // namespace tolvan::product_storage
