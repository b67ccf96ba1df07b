/*
 * Keeps the record of one installed base product, in memory and in the database. Rows reach it in
 * two ways, retrieve() for one product and EntityTrait for a full listing; both fill
 * InstalledProductColumns and let installedProductFromColumns() add the DLCs, settings and
 * configuration. store() picks insert() or update() inside a savepoint, and both use insertDlcs()
 * to enter the DLCs. The base product's own row lies in InstalledBaseProducts, while
 * InstalledProducts lists the base and its DLCs alike, with the link from DLC to base held in
 * Products.parentId.
 */
#include "product_management/InstalledProduct.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/internals/ProductRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::product_management {

using fundamentals::Optional;
using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

// updatedTo(), overwrittenByExternalInstallation() and store() refuse this language, while the
// constructors let it pass.
bool isUnknownInstalledLanguage(const fundamentals::language::Language& language)
{
    return language == fundamentals::language::Language(fundamentals::language::UnknownQovLanguage);
}

// Installation ids are positive signed 64-bit numbers, unique among the installed base products.
fundamentals::RandomNumberGenerator<long long>& installationIdGenerator()
{
    // The range starts at 1, so a drawn id cannot be mistaken for the 0 that the constructor
    // without an id puts in. The upper bound keeps the number within SQLite's signed 64-bit
    // integers.
    static fundamentals::RandomNumberGenerator<long long> generator(1, std::numeric_limits<long long>::max());
    return generator;
}

Optional<Poco::Int64> installationDateSeconds(const Optional<InstalledProduct::InstallationDate>& date)
{
    if (!date) {
        return {};
    }
    // Whole seconds since the epoch, as DATETIME(..., 'unixepoch') in the insert and update
    // statements expects: one and a half minutes after the epoch is 90.
    return static_cast<Poco::Int64>(date->time_since_epoch().count());
}

// "= :name" with a build id (whose value the caller binds), "IS NULL" without one.
std::string installedLanguageBuildCondition(const ProductBuildIdentification& build, const char* parameterName)
{
    // In SQL, "= NULL" matches no row, so a missing build needs a condition of its own. With a
    // build and ":buildIdLang" the text is "= :buildIdLang"; without one it is "IS NULL" and holds
    // no placeholder.
    return build.buildId ? std::string("= ") + parameterName : std::string("IS NULL");
}

// The product, its build (when it has one) and the language code of the language sub-select.
void bindInstalledLanguageLookup(sql_fundamentals::WriteStatement& statement, const ProductBuildIdentification& build)
{
    statement, bind(build.productId.asNumber());
    // This test must agree with installedLanguageBuildCondition(): a build bound without its
    // placeholder, or left out where there is one, would shift the later values to the wrong
    // parameters.
    if (build.buildId) {
        statement, bind(static_cast<std::uint64_t>(*build.buildId));
    }
    statement, bind(build.language.code());
}

// The insert and the update both list these three columns next to each other in this order. An
// absent value is bound as NULL, and DATETIME() of NULL is NULL too, so an unknown date stays
// unknown.
void bindInstalledBuildBranchAndDate(sql_fundamentals::WriteStatement& statement,
                                     const ProductBuildIdentification& build,
                                     const Optional<InstalledProduct::InstallationDate>& date)
{
    statement, sql_fundamentals::optionals::bindNullableValue(build.buildId, "buildId"),
        sql_fundamentals::optionals::bindNullableValue(build.branch, "branch"),
        sql_fundamentals::optionals::bindNullableValue(installationDateSeconds(date), "installationDate");
}

// The columns of one installed base product's row, read by the statement of a single product or of
// them all.
struct InstalledProductColumns {
    fundamentals::ProductId productId;
    std::uint8_t generation = 0;
    // Code of the language, looked up in Languages through the row's languageId.
    std::string code;
    std::string installPath;
    std::uint64_t installationId = 0;
    fundamentals::Optional<std::uint64_t> buildId;
    fundamentals::Optional<std::string> branch;
    // Comes from ImportedLatestBuildIds, not from the base product's own row; empty when that
    // table has no entry.
    fundamentals::Optional<std::uint64_t> latestBuildId;
    fundamentals::Optional<InstalledProduct::InstallationDate> installationDate;
};

// The record of the row with its contents, settings and configuration.
InstalledProduct installedProductFromColumns(InstalledProductColumns columns, DatabaseSession& session)
{
    using fundamentals::ProductId;
    // Refers into columns, so columns.productId must not be moved from before the last use below.
    const ProductId& productId = columns.productId;
    const fundamentals::language::Language language(columns.code);
    std::set<ProductId> dlcs;
    {
        // Read for every installed product loaded or stored: a statement compiled once per session.
        static const std::string sql = "SELECT ip.productId AS dlcId FROM InstalledProducts AS ip INNER JOIN Products "
                                       "AS p ON ip.productId = p.id WHERE p.parentId = ?;";
        auto& query = session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId.asNumber());
        // Products supplies the parent and InstalledProducts the fact of being installed; a DLC
        // known only in Products is left out.
        while (query.step()) {
            dlcs.insert(ProductId(query.readUInt64("dlcId")));
        }
    }
    ProductSettings settings =
        ProductSettings::storedSettingsOrDefault(fundamentals::GameReleaseKey(productId), session);
    ProductConfiguration configuration(productId);
    // Without a stored entry the configuration stays as its constructor made it for this product.
    if (sql_fundamentals::hasEntry(session, configuration)) {
        session >> configuration;
    }
    // std::uint64_t and unsigned long long can be different types of the same size, depending on
    // the platform, so the Optional is rebuilt around the converted value.
    auto toBuild = [](const fundamentals::Optional<std::uint64_t>& value) {
        return value ? fundamentals::Optional<unsigned long long>(*value)
                     : fundamentals::Optional<unsigned long long>();
    };
    // This constructor runs validate(), so a row with an empty path or a generation that is too
    // high throws here instead of becoming a record.
    return InstalledProduct(ProductBuildIdentification(productId, toBuild(columns.buildId), std::move(dlcs), language,
                                                       columns.branch, toBuild(columns.latestBuildId)),
                            columns.generation, std::move(columns.installPath), std::move(settings),
                            std::move(configuration), columns.installationId, std::move(columns.installationDate));
}

}  // namespace

// Does not run validate(). Such a record serves as a key: update() creates one from the product id
// and lets the session fill in the rest.
InstalledProduct::InstalledProduct(const ProductId& productId)
    : buildIdentification(productId), settings(fundamentals::GameReleaseKey(productId)), configuration(productId)
{
}

// An installation id of 0 stands for a record without a drawn number; insert() replaces it.
InstalledProduct::InstalledProduct(ProductBuildIdentification buildIdentification, unsigned char generation,
                                   std::string installPath, ProductSettings settings,
                                   ProductConfiguration configuration, Optional<InstallationDate> installationDate)
    : InstalledProduct(std::move(buildIdentification), generation, std::move(installPath), std::move(settings),
                       std::move(configuration), 0, std::move(installationDate))
{
}

InstalledProduct::InstalledProduct(ProductBuildIdentification buildIdentification, unsigned char generation,
                                   std::string installPath, ProductSettings settings,
                                   ProductConfiguration configuration, unsigned long long installationId,
                                   Optional<InstallationDate> installationDate)
    : buildIdentification(std::move(buildIdentification)), settings(std::move(settings)),
      configuration(std::move(configuration)), m_installationId(installationId), m_generation(generation),
      m_installPath(std::move(installPath)), m_installationDate(std::move(installationDate))
{
    // Works on the members, as the parameters have been moved from.
    validate();
}

InstalledProduct::InstalledProduct(const InstalledProduct& other) = default;
InstalledProduct::InstalledProduct(InstalledProduct&& other) noexcept = default;

InstalledProduct& InstalledProduct::operator=(const InstalledProduct& other)
{
    if (this != &other) {
        // The copy is made before anything in this object changes, so an exception while copying
        // leaves the old record whole; the move assignment that follows is noexcept.
        InstalledProduct copy(other);
        *this = std::move(copy);
    }
    return *this;
}

InstalledProduct& InstalledProduct::operator=(InstalledProduct&& other) noexcept
{
    // Needed for more than speed: with the same object on both sides, settings would be destroyed
    // and then built from its own remains.
    if (this == &other) {
        return *this;
    }
    buildIdentification = std::move(other.buildIdentification);
    // The settings' own assignment keeps a key it has; a record takes every field of the other.
    std::destroy_at(&settings);
    // Until this call returns, settings is not a living object, so nothing that uses it or leaves
    // the method may be put between the two calls.
    std::construct_at(&settings, std::move(other.settings));
    configuration = std::move(other.configuration);
    m_installationId = other.m_installationId;
    m_generation = other.m_generation;
    m_installPath = std::move(other.m_installPath);
    m_installationDate = std::move(other.m_installationDate);
    return *this;
}

InstalledProduct::~InstalledProduct() = default;

// Checks the rules that tie the parts together. The settings and the configuration each carry a
// product id of their own, and both must name the product of the build identification. Public
// members such as settings can be changed afterwards without passing through here.
void InstalledProduct::validate() const
{
    if (m_generation > latestGeneration) {
        throw error_handling::TracedError(
            fmt::format("The generation for '{}' cannot be greater than the latest "
                        "generation. The supplied generation is {}, but the latest is {}.",
                        productId().str(), m_generation, latestGeneration));
    }
    if (m_installPath.empty()) {
        throw error_handling::TracedError("The path to '" + productId().str() + "' cannot be empty.");
    }
    const ProductId settingsProductId(settings.key().platformProductId());
    if (settingsProductId != productId()) {
        throw error_handling::TracedError("An installed product cannot have two different settings product IDs '" +
                                          productId().str() + "' to '" + settingsProductId.str() + "'.");
    }
    if (configuration.productId() != productId()) {
        throw error_handling::TracedError("An installed product cannot two different configuration product IDs '" +
                                          productId().str() + "' to '" + configuration.productId().str() + "'.");
    }
}

// Applies validate()'s generation rule before assigning, so a rejected value leaves the old
// generation in place. The latest generation itself is allowed.
void InstalledProduct::setGeneration(const unsigned char& generation)
{
    if (generation > latestGeneration) {
        throw error_handling::TracedError(
            fmt::format("The generation for '{}' cannot be greater than the latest "
                        "generation. The supplied generation is {}, but the latest is {}.",
                        productId().str(), generation, latestGeneration));
    }
    m_generation = generation;
}

// An empty Optional clears the date, which is then stored as NULL.
void InstalledProduct::setInstallationDate(Optional<InstallationDate> installationDate)
{
    m_installationDate = std::move(installationDate);
}

// Takes over the path, build, DLCs, language and branch of the target, in memory only until the
// record is stored. Both checks come before the first assignment, so a refused target leaves the
// record unchanged. The generation, installation date, installation id and latest known build id
// keep their values.
void InstalledProduct::updatedTo(const ProductModificationTarget& target, bool autoUpdateGames)
{
    const ProductBuildIdentification& build = target.buildIdentification;
    if (isUnknownInstalledLanguage(build.language)) {
        throw error_handling::TracedError("The installed product, '" + productId().str() +
                                          "', cannot update to an unknown language.");
    }
    if (build.productId != productId()) {
        throw error_handling::TracedError("An installed product cannot update from product ID '" + productId().str() +
                                          "' to '" + build.productId.str() + "'.");
    }
    m_installPath = target.installationPath;
    buildIdentification.buildId = build.buildId;
    buildIdentification.dlcs = build.dlcs;
    buildIdentification.language = build.language;
    buildIdentification.branch = build.branch;
    // When both flags are on, the selected build is left alone; if either is off, the record is
    // pinned to the build just taken over. For example, autoUpdateEnabled true, autoUpdateGames
    // false and build 7 give a selectedBuildId of 7. The pinning path needs a target that has a
    // build id.
    if (settings.autoUpdateEnabled && autoUpdateGames) {
        return;
    }
    settings.selectedBuildId = static_cast<std::uint64_t>(build.buildId.value());
}

// Replaces the contents with those of the other record after the same two checks as updatedTo().
// The installation id is not taken over, in line with update(), whose statement does not write
// that column.
void InstalledProduct::overwrittenByExternalInstallation(const InstalledProduct& other)
{
    if (isUnknownInstalledLanguage(other.buildIdentification.language)) {
        throw error_handling::TracedError("The installed product, '" + productId().str() +
                                          "', cannot be overwritten to an unknown language.");
    }
    if (other.productId() != productId()) {
        throw error_handling::TracedError(fmt::format("An installed product cannot be overwritten from product ID "
                                                      "'{}' to '{}'.",
                                                      productId().str(), other.productId().str()));
    }
    buildIdentification = other.buildIdentification;
    settings = other.settings;
    configuration = other.configuration;
    m_generation = other.m_generation;
    m_installPath = other.m_installPath;
    // The time of the takeover, not the other record's date. It is cut to whole seconds, the
    // precision in which the date is bound and read back: 12:00:05.8 is held as 12:00:05 and so
    // compares equal after a reload.
    m_installationDate =
        std::chrono::time_point_cast<std::chrono::seconds>(fundamentals::chrono_algorithms::epochNow());
}

// update() skips its writes when this returns true, so a new persistent field has to take part
// here. The installation id counts too: a record built without one (0) differs from its stored
// row, and update() then writes even if all else is equal.
bool InstalledProduct::operator==(const InstalledProduct& other) const
{
    return m_installationId == other.m_installationId && m_generation == other.m_generation &&
           buildIdentification == other.buildIdentification && settings == other.settings &&
           configuration == other.configuration && m_installPath == other.m_installPath &&
           m_installationDate == other.m_installationDate;
}

// Looks in InstalledBaseProducts, so a product that is listed in InstalledProducts only, as
// insertDlcs() does for a DLC, does not count.
bool InstalledProduct::exists(DatabaseSession& session) const
{
    // Asked by every store of an installed product: a statement compiled once per session.
    static const char* const sql = "SELECT COUNT(*) FROM InstalledBaseProducts WHERE productId = ? LIMIT 1;";
    return internals::productHasRows(session, sql, productId());
}

// Replaces the whole record, but only at the end: a missing row or an exception during the reads
// leaves the object as it was. The inner scope finishes with the prepared statement before
// installedProductFromColumns() runs its own queries.
sql_fundamentals::DatabaseOperationOutcome InstalledProduct::retrieve(DatabaseSession& session)
{
    // Read before every store of an installed product: a statement compiled once per session.
    static const std::string sql =
        "SELECT ibp.productId, ibp.generation, (SELECT code FROM Languages AS l WHERE l.id = ibp.languageId) AS "
        "code, ibp.installationPath, ibp.installationId, ibp.buildId, ibp.branch, CAST(STRFTIME('%s', "
        "ibp.installationDate) AS INTEGER) AS installationDate, (SELECT buildId FROM ImportedLatestBuildIds AS ilbi "
        "WHERE ibp.productId = ilbi.productId) AS latestBuildId FROM InstalledBaseProducts AS ibp WHERE "
        "ibp.productId = ?;";
    InstalledProductColumns columns;
    {
        auto& query = session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId().asNumber());
        if (!query.step()) {
            return {DatabaseOperationResult::MissingEntity,
                    "The installed base product was not found for '" + productId().str() + "'."};
        }
        // Keeps NULL apart from a number, so that a missing build id and a build id of 0 do not
        // become the same value.
        const auto optionalNumber = [&query](std::string_view name) -> fundamentals::Optional<std::uint64_t> {
            const auto column = query.column(name);
            return query.isNull(column) ? fundamentals::Optional<std::uint64_t>() : query.readUInt64(column);
        };
        columns.productId = fundamentals::ProductId(query.readText("productId"));
        columns.generation = query.readUInt8("generation");
        columns.code = query.readText("code");
        columns.installPath = query.readText("installationPath");
        columns.installationId = query.readUInt64("installationId");
        columns.buildId = optionalNumber("buildId");
        if (!query.isNull("branch")) {
            columns.branch = query.readText("branch");
        }
        columns.latestBuildId = optionalNumber("latestBuildId");
        // STRFTIME('%s') yields text, which the SQL casts to an integer, so the seconds can be
        // read as a number here.
        if (!query.isNull("installationDate")) {
            columns.installationDate =
                InstallationDate(std::chrono::seconds(query.readInt64(query.column("installationDate"))));
        }
    }
    *this = installedProductFromColumns(std::move(columns), session);
    return {DatabaseOperationResult::Retrieved, {}};
}

// Refuses an unknown language and a DLC before the savepoint is opened, so neither case writes a
// row. These refusals come back as an InvalidData outcome, not as an exception.
sql_fundamentals::DatabaseOperationOutcome InstalledProduct::store(DatabaseSession& session) const
{
    if (isUnknownInstalledLanguage(buildIdentification.language)) {
        return {DatabaseOperationResult::InvalidData,
                "An installed product build cannot have an unknown language when storing."};
    }
    // The first store of a product may find no row of it in Products yet; the insert creates it.
    sql_fundamentals::Product product(productId());
    // Looking for a product that may be missing can leave an error state in the session. It is
    // reset only when the session had no failure before, so that an error from an earlier
    // operation is not wiped out.
    const bool sessionHadFailure = session.errorType() != DatabaseOperationResult::None;
    session >> sql_fundamentals::noThrowMissingEntity >> product;
    if (!sessionHadFailure) {
        session.reset();
    }
    // A parent marks the product as a DLC. Those are entered through their base, by insertDlcs().
    if (product.parentId()) {
        return {DatabaseOperationResult::InvalidData,
                "An installed product build should be based upon a base product ID when storing."};
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_installed_product");
    sql_fundamentals::DatabaseOperationOutcome outcome = exists(session) ? update(session) : insert(session);
    // An outcome that isSuccess() rejects, like an exception, leaves the method without the
    // release.
    if (sql_fundamentals::isSuccess(outcome.first)) {
        savepoint.release();
    }
    return outcome;
}

// Makes each DLC known in Products and listed in InstalledProducts. It only adds or completes
// rows; update() deletes the entries of DLCs that are gone before calling it. Repeating it with
// the same set changes nothing.
void InstalledProduct::insertDlcs(DatabaseSession& session) const
{
    const std::uint64_t baseId = productId().asNumber();
    for (const ProductId& dlc : buildIdentification.dlcs) {
        // The set may name the base itself. Linking it like a DLC would make the product its own
        // parent, and store() would then refuse it.
        if (dlc == productId()) {
            continue;
        }
        if (!sql_fundamentals::hasEntry(session, sql_fundamentals::Product(dlc))) {
            session << sql_fundamentals::Product(dlc, {}, productId());
        } else {
            // A DLC row made before its base was known gets the base, so the DLC is found on reload.
            sql_fundamentals::WriteStatement statement(session);
            // A DLC that already has a parent keeps it, as the condition matches only a row
            // without one.
            statement << "UPDATE Products SET parentId = ? WHERE id = ? AND parentId IS NULL;", bind(baseId),
                bind(dlc.asNumber()), sql_fundamentals::now;
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO InstalledProducts (productId) VALUES (:productId);", bind(dlc.asNumber()),
            sql_fundamentals::now;
    }
}

// Writes the rows in Products and InstalledProducts first, then the base product's own row, and
// the configuration, settings and latest build once that row is in. The installation id is drawn
// here, so a caller can read it from the record only afterwards.
sql_fundamentals::DatabaseOperationOutcome InstalledProduct::insert(DatabaseSession& session) const
{
    const std::uint64_t id = productId().asNumber();
    if (!sql_fundamentals::hasEntry(session, sql_fundamentals::Product(productId()))) {
        session << sql_fundamentals::Product(productId());
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO InstalledProducts (productId) VALUES (:productId);", bind(id),
            sql_fundamentals::now;
    }
    insertDlcs(session);
    long long drawn = 0;
    // Draws until the number is not in use. If 57 is drawn and already has a row, the count is 1
    // and another number is drawn; a count of 0 ends the loop.
    for (;;) {
        drawn = installationIdGenerator()();
        unsigned count = 0;
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT COUNT(installationId) FROM InstalledBaseProducts WHERE installationId == :installationId;",
            bind(static_cast<Poco::Int64>(drawn)), into(count), sql_fundamentals::now;
        if (count == 0) {
            break;
        }
    }
    // Filled by the SELECT CHANGES() at the end of the statement text; it stays 0 if no row went
    // in.
    std::size_t changes = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << fmt::format(
            "INSERT INTO InstalledBaseProducts ( productId, generation, languageId, installationPath, installationId, "
            "buildId, branch, installationDate ) VALUES ( :productId, :generation, ( SELECT al.languageId FROM "
            "AvailableLanguages AS al INNER JOIN Languages AS l ON al.languageId = l.id WHERE al.productId = "
            ":productIdLang AND al.buildId {} AND l.code = :code ), :installationPath, :installationId, :buildId, "
            ":branch, DATETIME(:installationDate, 'unixepoch') ); SELECT CHANGES();",
            installedLanguageBuildCondition(buildIdentification, ":buildIdLang"));
        // Values are bound in the order of the placeholders: product, generation, language lookup,
        // path, installation id, build, branch, date. With a build these are ten values, without
        // one nine, since the lookup then takes no build while the buildId column still gets its
        // NULL.
        statement, bind(id), bind(static_cast<unsigned>(m_generation));
        bindInstalledLanguageLookup(statement, buildIdentification);
        statement, bind(m_installPath), bind(static_cast<Poco::Int64>(drawn));
        bindInstalledBuildBranchAndDate(statement, buildIdentification, m_installationDate);
        statement, into(changes), sql_fundamentals::now;
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified, "Inserting installed base product information failed for " +
                                                                toText(*this) + " when using the new installation ID " +
                                                                std::to_string(drawn) + "."};
    }
    // Set only after the row has been written, so a failed insert does not leave an id in the
    // record that the database lacks.
    m_installationId = static_cast<unsigned long long>(drawn);
    session << configuration << settings;
    if (buildIdentification.latestBuildId) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO ImportedLatestBuildIds (productId, buildId) VALUES (:productId, :buildId);", bind(id),
            bind(static_cast<std::uint64_t>(*buildIdentification.latestBuildId)), sql_fundamentals::now;
    }
    return {DatabaseOperationResult::Inserted, {}};
}

sql_fundamentals::DatabaseOperationOutcome InstalledProduct::update(DatabaseSession& session) const
{
    // store() has already found the row, so this read has something to fill the record with. The
    // whole stored record is needed, because DLCs, settings and configuration take part in the
    // comparison.
    InstalledProduct stored(productId());
    session >> stored;
    if (stored == *this) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    const std::uint64_t id = productId().asNumber();
    {
        // One placeholder per DLC to keep: three DLCs give "?, ?, ?".
        std::string kept;
        for (std::size_t index = 0; index < buildIdentification.dlcs.size(); ++index) {
            kept += index == 0 ? "?" : ", ?";
        }
        sql_fundamentals::WriteStatement statement(session);
        // Deletes the entries of this base's DLCs that the record no longer has. With 2 and 3
        // listed and only 3 in the record, 2 goes. Without any DLCs in the record the NOT IN part
        // is dropped and every listed DLC of the base goes. The base's own entry stays, because
        // store() has checked that its product has no parent.
        statement << "DELETE FROM InstalledProducts WHERE productId IN (SELECT ip.productId FROM InstalledProducts AS "
                     "ip INNER JOIN Products AS p ON ip.productId = p.id WHERE p.parentId = ?" +
                         (kept.empty() ? std::string() : " AND ip.productId NOT IN (" + kept + ")") + ");",
            bind(id);
        std::vector<std::uint64_t> keptNumbers;
        keptNumbers.reserve(buildIdentification.dlcs.size());
        for (const ProductId& dlc : buildIdentification.dlcs) {
            keptNumbers.push_back(dlc.asNumber());
        }
        // The base id was bound together with the statement text, so the ids to keep follow it,
        // matching the placeholder order.
        for (const std::uint64_t number : keptNumbers) {
            statement, bind(number);
        }
        statement, sql_fundamentals::now;
    }
    insertDlcs(session);
    session << configuration << settings;
    if (buildIdentification.latestBuildId) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO ImportedLatestBuildIds(productId, buildId) VALUES(:productId, :buildId);",
            bind(id), bind(static_cast<std::uint64_t>(*buildIdentification.latestBuildId)), sql_fundamentals::now;
    } else {
        // The row has to go when the latest build is unknown; otherwise the next read would bring
        // the old number back and differ from the record that was stored.
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM ImportedLatestBuildIds WHERE productId = :productId;", bind(id),
            sql_fundamentals::now;
    }
    std::size_t changes = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        // The installation date is written too, so that a record overwritten by an outside
        // installation reads back as it is held.
        statement << fmt::format(
            "UPDATE InstalledBaseProducts SET generation = :generation, languageId = ( SELECT al.languageId FROM "
            "AvailableLanguages AS al INNER JOIN Languages AS l ON al.languageId = l.id WHERE al.productId = "
            ":langProductId AND al.buildId {} AND l.code = :code ), installationPath = :installationPath, buildId = "
            ":buildId, branch = :branch, installationDate = DATETIME(:installationDate, 'unixepoch') WHERE productId = "
            ":productId; SELECT CHANGES();",
            installedLanguageBuildCondition(buildIdentification, ":langBuildId"));
        // The product id comes last here because it belongs to the WHERE clause: nine values with
        // a build, eight without. The installation id is not among the columns, so the row keeps
        // the number drawn when it was inserted.
        statement, bind(static_cast<unsigned>(m_generation));
        bindInstalledLanguageLookup(statement, buildIdentification);
        statement, bind(m_installPath);
        bindInstalledBuildBranchAndDate(statement, buildIdentification, m_installationDate);
        statement, bind(id), into(changes), sql_fundamentals::now;
    }
    // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
    // this product id.
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                "The installed base product '" + productId().str() + "' did not update any records."};
    }
    return {DatabaseOperationResult::Updated, {}};
}

// Deletes the InstalledProducts entries of the base and of the DLCs linked to it in one statement.
// With base 1 and its DLCs 2 and 3 listed, CHANGES() gives 3.
void InstalledProduct::remove(DatabaseSession& session) const
{
    const std::uint64_t id = productId().asNumber();
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM InstalledProducts WHERE productId = :productId OR productId IN (SELECT id FROM Products "
                 "WHERE parentId = :parentProductId); SELECT CHANGES();",
        bind(id), bind(id), into(changes), sql_fundamentals::now;
    // Nothing deleted means that neither the product nor a DLC of it was listed. The method
    // returns no outcome, so this is reported by an exception.
    if (changes == 0) {
        throw error_handling::TracedError("No installed product records found to delete, " + productId().str() + ".");
    }
}

std::function<void()> InstalledProduct::changeAnnouncement() const
{
    // The key is captured by value, so the returned function can be called after this record has
    // changed or is gone. Nothing is pushed until it is called.
    return [key = fundamentals::GameReleaseKey(productId())] {
        communication::message_queues::pushProductChangedForGrk(key);
    };
}

std::string toText(const InstalledProduct& product)
{
    // insert() uses this text in its failure message, where the installation ID still shows the
    // value from before the insert and the drawn number is named separately.
    return fmt::format("Product build=({}), Content System generation={}, installation path='{}', settings=({}), "
                       "configuration=({}), installation ID={}, installation date={}",
                       toText(product.buildIdentification), static_cast<unsigned>(product.generation()),
                       product.installPath(), toText(product.settings), toText(product.configuration),
                       product.installationId(), product.installationDate());
}

std::ostream& operator<<(std::ostream& stream, const InstalledProduct& product)
{
    return stream << toText(product);
}

}  // namespace tolvan::product_management

const std::string& tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::InstalledProduct>::allEntriesSql()
{
    // The column names are the contract with toEntity(), which reads them by name. The LEFT OUTER
    // JOIN keeps products without an imported latest build and yields NULL for it; the INNER JOIN
    // lists only rows whose languageId is found in Languages.
    static const std::string sql =
        "SELECT ibp.productId, ibp.generation, l.code, ibp.installationPath, ibp.installationId, ibp.buildId, "
        "ibp.branch, STRFTIME('%s', ibp.installationDate) AS installationDate, ilbi.buildId AS latestBuildId FROM "
        "InstalledBaseProducts AS ibp INNER JOIN Languages AS l ON ibp.languageId = l.id LEFT OUTER JOIN "
        "ImportedLatestBuildIds AS ilbi ON ibp.productId = ilbi.productId";
    return sql;
}

// Maps one row of allEntriesSql(). The DLCs, settings and configuration are not part of that row,
// so each product costs further queries in the given session through
// installedProductFromColumns().
tolvan::product_management::InstalledProduct
tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::InstalledProduct>::toEntity(Poco::Data::Row& row,
                                                                                              DatabaseSession& session)
{
    using namespace tolvan::product_management;
    using fundamentals::ProductId;
    using optionals::readNullableColumn;
    InstalledProductColumns columns;
    columns.productId = ProductId(readColumn<std::string>(row, "productId"));
    columns.generation = readColumn<Poco::UInt8>(row, "generation");
    columns.code = readColumn<std::string>(row, "code");
    columns.installPath = readColumn<std::string>(row, "installationPath");
    columns.installationId = readColumn<std::uint64_t>(row, "installationId");
    columns.buildId = readNullableColumn<std::uint64_t>(row, "buildId");
    columns.branch = readNullableColumn<std::string>(row, "branch");
    columns.latestBuildId = readNullableColumn<std::uint64_t>(row, "latestBuildId");
    // The column holds seconds since the epoch, hence the second type argument; a NULL gives an
    // empty date.
    columns.installationDate =
        readNullableColumn<InstalledProduct::InstallationDate, std::chrono::seconds>(row, "installationDate");
    return installedProductFromColumns(std::move(columns), session);
}

fmt::format_context::iterator fmt::formatter<tolvan::product_management::InstalledProduct>::format(
    const tolvan::product_management::InstalledProduct& product, fmt::format_context& context) const
{
    // Goes through toText(), so formatted and streamed output show the same text.
    const std::string text = tolvan::product_management::toText(product);
    return std::copy(text.begin(), text.end(), context.out());
}
