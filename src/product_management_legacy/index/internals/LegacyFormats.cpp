#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/LegacyProductsSettings.h"
#include "product_management/ProductSettings.h"
#include "product_management_legacy/index/IndexAccessError.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_management_legacy/index/internals/IndexStatements.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <functional>
#include <string>
#include <utility>

// The readers of the index formats 4 to 9. Each reads only the tables and columns its format
// had; formats 4 to 6 also carry the settings they kept into the main database.
namespace tolvan::product_management_legacy::index::internals {

using content_system::legacy::AvailableProductLanguages;
using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using product_management::ProductBuildIdentification;
using product_management::ProductSettings;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using sql_fundamentals::readColumn;
using sql_fundamentals::optionals::readNullableColumn;
using namespace Poco::Data::Keywords;

namespace {

constexpr const char* legacyLocalEndpoint = "local";
constexpr const char* legacyRemoteEndpoint = "remote";

// How the build identifications of one format are kept.
struct LegacySyncFormat {
    LanguageConversion language;
    // Format 5 wrote 0 for "no build"; later formats keep 0 as a build id.
    bool zeroMeansNoBuild;
    // Formats 4 and 5 listed DLCs in Revisions, the product's own id among them.
    bool dlcsInRevisions;
    bool hasLatestBuildId;
};

Optional<ProductBuildIdentification> readLegacySyncInfoIdentification(Poco::Data::Session& session,
                                                                      const std::string& productId,
                                                                      const std::string& endpoint,
                                                                      const LegacySyncFormat& format)
{
    ProductBuildIdentification identification(ProductId(productId), fundamentals::nullOpt, {},
                                              Language::NeutralLanguage, fundamentals::nullOpt, fundamentals::nullOpt);
    const std::string columns = format.hasLatestBuildId ? "endpoint, language, branch, version, versionWhenImported"
                                                        : "endpoint, language, branch, version";
    Poco::Data::RecordSet syncRows = runIndexQuery(
        session, "SELECT " + columns + " FROM SyncInfo WHERE productId=? AND endpoint=?;", {productId, endpoint});
    if (syncRows.rowCount() == 0) {
        return fundamentals::nullOpt;
    }
    // Every row counts, a later one overriding an earlier one.
    for (auto& row : syncRows) {
        identification.language = format.language(readColumn<std::string>(row, "language"));
        identification.branch = readNullableColumn<std::string>(row, "branch");
        if (format.zeroMeansNoBuild) {
            const auto version = static_cast<unsigned long long>(readColumn<Poco::UInt64>(row, "version"));
            identification.buildId =
                version == 0 ? Optional<unsigned long long>() : Optional<unsigned long long>(version);
        } else {
            identification.buildId = readNullableBuildId(row, "version");
        }
        if (format.hasLatestBuildId) {
            identification.latestBuildId = readNullableBuildId(row, "versionWhenImported");
        }
    }
    if (format.dlcsInRevisions) {
        Poco::Data::RecordSet revisions =
            runIndexQuery(session, "SELECT endpoint, revision FROM Revisions WHERE productId=? AND endpoint=?;",
                          {productId, endpoint});
        for (auto& row : revisions) {
            const std::string revision = readProductIdColumn(row, "revision", "a DLC");
            if (revision != productId) {
                identification.dlcs.insert(ProductId(revision));
            }
        }
    } else {
        Poco::Data::RecordSet dlcs = runIndexQuery(
            session, "SELECT endpoint, dlcId FROM DLCs WHERE productId=? AND endpoint=?;", {productId, endpoint});
        for (auto& row : dlcs) {
            identification.dlcs.insert(ProductId(readProductIdColumn(row, "dlcId", "a DLC")));
        }
    }
    return identification;
}

Optional<ProductBuildIdentification> readFormat5SyncInfoIdentification(Poco::Data::Session& session,
                                                                       const std::string& productId,
                                                                       const std::string& endpoint)
{
    return readLegacySyncInfoIdentification(session, productId, endpoint,
                                            {&Language::fromEnglishNameGeneration1, true, true, false});
}

Optional<ProductBuildIdentification> readFormat6SyncInfoIdentification(Poco::Data::Session& session,
                                                                       const std::string& productId,
                                                                       const std::string& endpoint)
{
    return readLegacySyncInfoIdentification(session, productId, endpoint, {&languageFromCode, false, false, false});
}

Optional<ProductBuildIdentification> readFormat7SyncInfoIdentification(Poco::Data::Session& session,
                                                                       const std::string& productId,
                                                                       const std::string& endpoint)
{
    return readFormat6SyncInfoIdentification(session, productId, endpoint);
}

Optional<ProductBuildIdentification> readFormat8SyncInfoIdentification(Poco::Data::Session& session,
                                                                       const std::string& productId,
                                                                       const std::string& endpoint)
{
    return readLegacySyncInfoIdentification(session, productId, endpoint, {&languageFromCode, false, false, true});
}

ProductInstallationState readInstallationState(Poco::Data::Row& row)
{
    return static_cast<ProductInstallationState>(readColumn<Poco::Int16>(row, "installationState"));
}

ProductOperationState readOperationState(Poco::Data::Row& row)
{
    return static_cast<ProductOperationState>(readColumn<Poco::Int16>(row, "operationState"));
}

// The settings a format kept, stored for the product's release key in a main-database session of
// their own, committed at once.
void storeCarriedSettings(const ProductSettings& settings, const std::string& sessionName)
{
    product_storage::tolvan_db::TolvanDb database(sessionName);
    database.session() << settings;
    database.release();
}

// Runs one reader; database-library errors become the format's IndexAccessError, every other
// error passes unchanged.
std::vector<ProductIndexEntry> readLegacyFormat(const std::string& failure,
                                                const std::function<std::vector<ProductIndexEntry>()>& read)
{
    try {
        return read();
    } catch (const Poco::Exception& error) {
        throw IndexAccessError(failure, error);
    }
}

using SyncReader = Optional<ProductBuildIdentification> (*)(Poco::Data::Session&, const std::string&,
                                                            const std::string&);

// Formats 5 to 9: one row of Products per entry, both builds read by the format's own reader.
struct LegacyProductsFormat {
    std::string productsSql;
    SyncReader syncReader;
    LanguageConversion language;
    bool hasInstallationId;
    // Formats 5 and 6 kept settings in Products; empty for the later ones.
    std::function<ProductSettings(Poco::Data::Row&, const ProductId&)> settings;
    std::string settingsSessionName;
};

std::vector<ProductIndexEntry> readProductsOfFormat(Poco::Data::Session& session, const LegacyProductsFormat& format)
{
    std::vector<ProductIndexEntry> entries;
    Poco::Data::RecordSet productRows = runIndexQuery(session, format.productsSql, {});
    entries.reserve(productRows.rowCount());
    for (auto& row : productRows) {
        const std::string productId = readProductIdColumn(row, "productId", "a product");
        Optional<ProductBuildIdentification> current = format.syncReader(session, productId, legacyLocalEndpoint);
        const ProductInstallationState installationState = readInstallationState(row);
        const ProductOperationState operationState = readOperationState(row);
        std::string localPath = readColumn<std::string>(row, "localpath");
        std::string downloadsPath = readColumn<std::string>(row, "downloadsPath");
        std::string supportPath = readColumn<std::string>(row, "supportPath");
        if (format.settings) {
            storeCarriedSettings(format.settings(row, ProductId(productId)), format.settingsSessionName);
        }
        Optional<std::uint64_t> installationId;
        if (format.hasInstallationId) {
            installationId = static_cast<std::uint64_t>(readColumn<Poco::UInt64>(row, "installationId"));
        }
        AvailableProductLanguages languages = readLanguageData(session, "productId", productId, format.language);
        Optional<ProductBuildIdentification> target = format.syncReader(session, productId, legacyRemoteEndpoint);
        if (!current) {
            throw fundamentals::BadOptionalAccess();
        }
        entries.emplace_back(std::move(*current), std::move(target), installationState, operationState,
                             std::move(languages), std::move(localPath), std::move(downloadsPath),
                             std::move(supportPath), fundamentals::nullOpt, fundamentals::nullOpt, installationId);
    }
    return entries;
}

Optional<std::uint64_t> readSelectedBuildId(Poco::Data::Row& row)
{
    return readNullableColumn<std::uint64_t>(row, "selectedTimestamp");
}

ProductSettings format5Settings(Poco::Data::Row& row, const ProductId& productId)
{
    return ProductSettings(fundamentals::GameReleaseKey(productId),
                           readColumn<Poco::UInt16>(row, "autoUpdateEnabled") != 0, true, true, false, false,
                           readSelectedBuildId(row), readNullableColumn<std::string>(row, "selectedBranch"),
                           readNullableColumn<std::string>(row, "branchPassword"));
}

ProductSettings format6Settings(Poco::Data::Row& row, const ProductId& productId)
{
    return ProductSettings(fundamentals::GameReleaseKey(productId), readColumn<bool>(row, "autoUpdateEnabled"), true,
                           true, readColumn<bool>(row, "desktopShortcut"), false, readSelectedBuildId(row),
                           readNullableColumn<std::string>(row, "selectedBranch"),
                           readNullableColumn<std::string>(row, "branchPassword"));
}

std::vector<ProductIndexEntry> readFormat4(Poco::Data::Session& session)
{
    std::vector<ProductIndexEntry> entries;
    Poco::Data::RecordSet productRows = runIndexQuery(
        session,
        "SELECT gid, timestamp, installationState, operationState, localpath, downloadsPath, supportPath, language "
        "FROM Products;",
        {});
    entries.reserve(productRows.rowCount());
    for (auto& row : productRows) {
        const std::string productId = readProductIdColumn(row, "gid", "a product");
        const auto timestamp = static_cast<unsigned long long>(readColumn<Poco::UInt64>(row, "timestamp"));
        const std::string language = readColumn<std::string>(row, "language");
        const ProductInstallationState installationState = readInstallationState(row);
        const ProductOperationState operationState = readOperationState(row);
        std::string localPath = readColumn<std::string>(row, "localpath");
        std::string downloadsPath = readColumn<std::string>(row, "downloadsPath");
        std::string supportPath = readColumn<std::string>(row, "supportPath");
        const ProductId id(productId);
        storeCarriedSettings(
            ProductSettings(fundamentals::GameReleaseKey(id), preferences::legacy::autoUpdateEnabledForProduct(id)),
            "internal::deserializeV4Index");
        AvailableProductLanguages languages =
            readLanguageData(session, "gid", productId, &Language::fromEnglishNameGeneration1);

        ProductBuildIdentification current(id, Optional<unsigned long long>(timestamp), {},
                                           Language::fromEnglishNameGeneration1(language), fundamentals::nullOpt,
                                           fundamentals::nullOpt);
        ProductBuildIdentification target(id, fundamentals::nullOpt, {}, Language::NeutralLanguage,
                                          fundamentals::nullOpt, fundamentals::nullOpt);
        bool targetPresent = false;
        Poco::Data::RecordSet syncRows =
            runIndexQuery(session, "SELECT endpoint, language FROM SyncInfo WHERE gid=?;", {productId});
        for (auto& syncRow : syncRows) {
            const std::string endpoint = readColumn<std::string>(syncRow, "endpoint");
            const Language syncLanguage =
                Language::fromEnglishNameGeneration1(readColumn<std::string>(syncRow, "language"));
            if (endpoint == legacyLocalEndpoint) {
                current.language = syncLanguage;
            } else if (endpoint == legacyRemoteEndpoint) {
                target.language = syncLanguage;
                targetPresent = true;
            }
        }
        Poco::Data::RecordSet revisions =
            runIndexQuery(session, "SELECT endpoint, revision FROM Revisions WHERE gid=?;", {productId});
        for (auto& revisionRow : revisions) {
            const std::string revision = readProductIdColumn(revisionRow, "revision", "a DLC");
            if (revision == productId) {
                continue;
            }
            const std::string endpoint = readColumn<std::string>(revisionRow, "endpoint");
            if (endpoint == legacyLocalEndpoint) {
                current.dlcs.insert(ProductId(revision));
            } else if (endpoint == legacyRemoteEndpoint) {
                target.dlcs.insert(ProductId(revision));
                targetPresent = true;
            }
        }
        entries.emplace_back(std::move(current),
                             targetPresent ? Optional<ProductBuildIdentification>(std::move(target))
                                           : Optional<ProductBuildIdentification>(),
                             installationState, operationState, std::move(languages), std::move(localPath),
                             std::move(downloadsPath), std::move(supportPath), fundamentals::nullOpt,
                             fundamentals::nullOpt, fundamentals::nullOpt);
    }
    return entries;
}

}  // namespace

std::vector<ProductIndexEntry> deserializeV4Index(Poco::Data::Session& session)
{
    return readLegacyFormat("ProductIndexInternal: legacy format 4 deserialization failed",
                            [&session] { return readFormat4(session); });
}

std::vector<ProductIndexEntry> deserializeV5Index(Poco::Data::Session& session)
{
    return readLegacyFormat("ProductIndexInternal: legacy format 5 deserialization failed", [&session] {
        return readProductsOfFormat(
            session, {"SELECT productId, installationState, operationState, localpath, downloadsPath, "
                      "supportPath,selectedTimestamp, selectedBranch, branchPassword, autoUpdateEnabled FROM Products;",
                      &readFormat5SyncInfoIdentification, &Language::fromEnglishNameGeneration1, false,
                      &format5Settings, "internal::deserializeV5Index"});
    });
}

std::vector<ProductIndexEntry> deserializeV6Index(Poco::Data::Session& session)
{
    return readLegacyFormat("ProductIndexInternal: legacy format 6 deserialization failed", [&session] {
        return readProductsOfFormat(
            session, {"SELECT productId, installationState, operationState, localpath, downloadsPath, supportPath, "
                      "selectedTimestamp, selectedBranch, branchPassword, autoUpdateEnabled, desktopShortcut FROM "
                      "Products;",
                      &readFormat6SyncInfoIdentification, &languageFromCode, false, &format6Settings,
                      "internal::deserializeV6Index"});
    });
}

std::vector<ProductIndexEntry> deserializeV7Index(Poco::Data::Session& session)
{
    return readLegacyFormat("ProductIndexInternal: deserializeIndex failed", [&session] {
        return readProductsOfFormat(session, {"\nSELECT productId, installationState, operationState, localpath, "
                                              "downloadsPath, supportPath\n\tFROM Products;\n\t\t\t",
                                              &readFormat7SyncInfoIdentification,
                                              &languageFromCode,
                                              false,
                                              {},
                                              ""});
    });
}

std::vector<ProductIndexEntry> deserializeV8Index(Poco::Data::Session& session)
{
    return readLegacyFormat("ProductIndexInternal: deserializeIndex failed", [&session] {
        return readProductsOfFormat(session, {"SELECT productId, installationState, operationState, localpath, "
                                              "downloadsPath, supportPath, installationId FROM Products;",
                                              &readFormat8SyncInfoIdentification,
                                              &languageFromCode,
                                              true,
                                              {},
                                              ""});
    });
}

std::vector<ProductIndexEntry> deserializeV9Index(Poco::Data::Session& session)
{
    return deserializeV8Index(session);
}

}  // namespace tolvan::product_management_legacy::index::internals
