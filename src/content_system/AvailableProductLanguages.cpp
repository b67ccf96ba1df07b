/*
 * Keeps the languages available for a base product and its DLCs in one build, or without a build,
 * and moves them between memory and the AvailableLanguages table. The questions about accepted
 * languages use only the map in memory, which comes from the constructor or from retrieve(). The
 * database methods work on the session they are given and start by checking for an empty base ID.
 * A missing build ID is a case of its own throughout, because SQL does not match NULL with "=".
 */
#include "content_system/AvailableProductLanguages.h"

#include "product_management/ProductBuildIdentification.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <ostream>
#include <stdexcept>

namespace tolvan::content_system {

using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// The build condition of the reading statements.
std::string availableLanguagesStatement(const char* text, const Optional<unsigned long long>& buildId)
{
    std::string statement(text);
    // Gives "al.buildId = :buildId" or "al.buildId IS NULL". The text must contain "{}", otherwise
    // find() returns npos and replace() throws.
    statement.replace(statement.find("{}"), 2, buildId ? "= :buildId" : "IS NULL");
    return statement;
}

std::string languageNameForLog(const Language& language)
{
    // The name is wanted only for a log line, so a language without one must not turn a refusal
    // into an exception.
    try {
        return language.englishName();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// Values are bound by position: the base ID once for :id and once for :parentId, then the build.
// The third value must be bound exactly when the statement was made with a build ID, so both calls
// need the same buildId.
template <typename Statement>
void bindFamilyOfBuild(Statement& statement, const ProductId& baseId, const Optional<unsigned long long>& buildId)
{
    statement, Poco::Data::Keywords::bind(baseId.asNumber()), Poco::Data::Keywords::bind(baseId.asNumber());
    if (buildId) {
        statement, Poco::Data::Keywords::bind(static_cast<std::uint64_t>(*buildId));
    }
}

// The condition covers the base product and the products whose parent it is. The inner joins leave
// out rows whose product or language is not in its own table.
const char* const availableLanguagesCountText =
    "SELECT COUNT (languageId) FROM AvailableLanguages AS al INNER JOIN Products as p ON p.id = al.productId "
    "INNER JOIN Languages as l ON al.languageId = l.id WHERE (p.id = :id OR p.parentId = :parentId) AND "
    "al.buildId {};";

// Gives one row for each product and language; retrieve() gathers them into sets.
const char* const availableLanguagesReadText =
    "SELECT al.productId, l.code FROM AvailableLanguages AS al INNER JOIN Products as p ON p.id = al.productId "
    "INNER JOIN Languages as l ON al.languageId = l.id WHERE (p.id = :id OR p.parentId = :parentId) AND "
    "al.buildId {};";

}  // namespace

namespace internals {

// A null pointer and an empty set mean opposite things: null is a product without an entry and is
// refused, while an empty set sets no limit and accepts every language. Otherwise the set has to
// contain the language or the neutral one, so a set with only the neutral language accepts French
// too.
bool isLanguageInSetAccepted(const AvailableProductLanguages::LanguageSet* languages, const ProductId& productId,
                             const Language& language)
{
    if (languages == nullptr) {
        service_library::Logger::Debug(
            "The language '{}' is not accepted because the product ID '{}' does not have support for it.",
            languageNameForLog(language), productId.str());
        return false;
    }
    if (languages->empty() || fundamentals::language::containsLanguageOrNeutral(*languages, language)) {
        return true;
    }
    service_library::Logger::Debug("The language '{}' is not accepted because the list of languages for product ID "
                                   "'{}' does not have support for it or support a neutral language.",
                                   languageNameForLog(language), productId.str());
    return false;
}

// The base product is asked first and the first refusal ends the search. Without DLCs the base
// product alone decides.
bool isIdentificationAccepted(const product_management::ProductBuildIdentification& identification,
                              const std::function<bool(const ProductId&)>& accepts)
{
    if (!accepts(identification.productId)) {
        return false;
    }
    for (const ProductId& dlc : identification.dlcs) {
        if (!accepts(dlc)) {
            return false;
        }
    }
    return true;
}

}  // namespace internals

// Leaves the map empty, so each language is refused until retrieve() has succeeded.
AvailableProductLanguages::AvailableProductLanguages(ProductId baseId, Optional<unsigned long long> buildId)
    : m_baseId(std::move(baseId)), m_buildId(std::move(buildId))
{
}

AvailableProductLanguages::AvailableProductLanguages(ProductId baseId, Optional<unsigned long long> buildId,
                                                     LanguagesMap languages)
    : m_baseId(std::move(baseId)), m_buildId(std::move(buildId)), m_languages(std::move(languages))
{
}

AvailableProductLanguages::~AvailableProductLanguages() = default;

bool AvailableProductLanguages::hasLanguages(const ProductId& productId) const
{
    return m_languages.contains(productId);
}

// The product must have an entry, which hasLanguages() tells. The reference points into the map
// and does not outlast a successful retrieve(), which replaces it.
const AvailableProductLanguages::LanguageSet&
AvailableProductLanguages::productLanguages(const ProductId& productId) const
{
    return m_languages.at(productId);
}

std::set<ProductId> AvailableProductLanguages::productIds() const
{
    std::set<ProductId> ids;
    for (const auto& entry : m_languages) {
        ids.insert(entry.first);
    }
    return ids;
}

bool AvailableProductLanguages::isLanguageAccepted(const ProductId& productId, const Language& language) const
{
    const auto found = m_languages.find(productId);
    // The missing entry is passed on as a null pointer, to keep it apart from an entry with an
    // empty set.
    return internals::isLanguageInSetAccepted(found == m_languages.end() ? nullptr : &found->second, productId,
                                              language);
}

// One language is checked against the base product and all DLCs of the identification, so a single
// DLC without it makes the version unknown.
bool AvailableProductLanguages::isVersionKnown(
    const product_management::ProductBuildIdentification& identification) const
{
    return internals::isIdentificationAccepted(identification, [&](const ProductId& productId) {
        return isLanguageAccepted(productId, identification.language);
    });
}

// Treats every DLC of the family as part of the version, then asks the overload above. Only the
// product IDs and the language matter there, so no build is set.
bool AvailableProductLanguages::isVersionKnown(const Language& language,
                                               const sql_fundamentals::ProductFamily& family) const
{
    product_management::ProductBuildIdentification identification(family.base().id());
    for (const sql_fundamentals::Product& dlc : family.family()) {
        identification.dlcs.insert(dlc.id());
    }
    identification.language = language;
    return isVersionKnown(identification);
}

// The build belongs to the identity: the same languages for another build, or for none, are not
// equal.
bool AvailableProductLanguages::operator==(const AvailableProductLanguages& other) const
{
    return this == &other ||
           (m_baseId == other.m_baseId && m_buildId == other.m_buildId && m_languages == other.m_languages);
}

// One row for any product of the family is enough. With rows for a DLC only, this returns true
// while retrieve() reports MissingEntity, as that needs the base product.
bool AvailableProductLanguages::exists(DatabaseSession& session) const
{
    if (m_baseId.empty()) {
        service_library::Logger::Error("The base product ID is empty when checking if available product languages "
                                       "exist for base product '{}', returning 'false'.",
                                       m_baseId.str());
        return false;
    }
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> availableLanguagesStatement(availableLanguagesCountText, m_buildId);
    bindFamilyOfBuild(statement, m_baseId, m_buildId);
    // The statement runs at "now", and until then count keeps its 0.
    statement, Poco::Data::Keywords::into(count), sql_fundamentals::now;
    return count > 0;
}

// Reads into a local map and takes it over only when the base product is in it, so a failed call
// leaves the present languages as they were.
sql_fundamentals::DatabaseOperationOutcome AvailableProductLanguages::retrieve(DatabaseSession& session)
{
    if (m_baseId.empty()) {
        return {DatabaseOperationResult::InvalidData, "The base product ID is empty"};
    }
    // Read for every installed game a page shows: a statement compiled once per session.
    static const std::string ofBuild = availableLanguagesStatement(availableLanguagesReadText, 0ULL);
    // The 0 above only selects the text with "= :buildId"; the real build ID is bound further
    // down.
    static const std::string withoutBuild =
        availableLanguagesStatement(availableLanguagesReadText, fundamentals::nullOpt);
    auto& query = session.preparedQuery(m_buildId ? ofBuild : withoutBuild);
    // The query belongs to the session and is used again, so it has to be reset on each way out,
    // including the early return and an exception.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    // The positions start at 1. Both the product and the parent condition take the base ID.
    query.bind(1, m_baseId.asNumber()).bind(2, m_baseId.asNumber());
    if (m_buildId) {
        query.bind(3, static_cast<std::uint64_t>(*m_buildId));
    }
    LanguagesMap read;
    if (query.step()) {
        // The columns are looked up once, after the first step has shown that there is a row. That
        // row is already loaded, hence the loop that steps at its end.
        const auto productColumn = query.column("productId");
        const auto codeColumn = query.column("code");
        do {
            // The first row of a product creates its set, and further rows add to it.
            read[ProductId(query.readUInt64(productColumn))].insert(Language(query.readText(codeColumn)));
        } while (query.step());
    }
    // Languages found for DLCs alone do not count as a result.
    if (!read.contains(m_baseId)) {
        return {DatabaseOperationResult::MissingEntity, "No languages were found for base product " + m_baseId.str()};
    }
    m_languages = std::move(read);
    return {DatabaseOperationResult::Retrieved, {}};
}

// Adds what is missing and deletes nothing, so rows of languages no longer in the map stay. A
// product with an empty set writes no row, and its entry is therefore not there after a later
// retrieve().
sql_fundamentals::DatabaseOperationOutcome AvailableProductLanguages::store(DatabaseSession& session) const
{
    if (m_baseId.empty()) {
        return {DatabaseOperationResult::InvalidData, "The base product ID is empty"};
    }
    std::size_t total = 0;
    for (const auto& [productId, languages] : m_languages) {
        for (const Language& language : languages) {
            const std::string code = language.code();
            if (!m_buildId) {
                // Rows without build never collide in the unique constraint.
                std::size_t count = 0;
                sql_fundamentals::ReadStatement statement(session);
                statement >> "SELECT COUNT(al.id) FROM AvailableLanguages AS al INNER JOIN Languages AS l ON "
                             "al.languageId = l.id WHERE al.productId = :productId AND l.code = :languageCode AND "
                             "buildId IS NULL;",
                    Poco::Data::Keywords::bind(productId.asNumber()), Poco::Data::Keywords::bind(code),
                    Poco::Data::Keywords::into(count), sql_fundamentals::now;
                // The row exists already. Skipping it adds nothing to the total, so storing the
                // same languages twice ends in AlreadyUpToDate.
                if (count != 0) {
                    continue;
                }
            }
            std::size_t changes = 0;
            sql_fundamentals::WriteStatement statement(session);
            // The language ID is looked up by the insert itself, so a code that is not in
            // Languages inserts nothing. The second statement returns the number of rows just
            // inserted, 0 when the row was ignored, and fills changes.
            statement << "INSERT OR IGNORE INTO AvailableLanguages(productId, buildId, languageId) SELECT :productId, "
                         ":buildId, id FROM Languages WHERE code = :languageCode; SELECT CHANGES();",
                Poco::Data::Keywords::bind(productId.asNumber()),
                Poco::Data::Keywords::bind(sql_fundamentals::optionals::optionalUInt64ToNullable(m_buildId)),
                Poco::Data::Keywords::bind(code), Poco::Data::Keywords::into(changes), sql_fundamentals::now;
            total += changes;
        }
    }
    // One new row is enough for Inserted: with three languages of which two are stored already,
    // the total is 1.
    return {total > 0 ? DatabaseOperationResult::Inserted : DatabaseOperationResult::AlreadyUpToDate, {}};
}

// Goes by the products in the map, so an object without languages deletes nothing. For each
// product all rows of the build go, including languages that are not in its set. Unlike retrieve()
// and store(), an empty base ID is reported by an exception here.
void AvailableProductLanguages::remove(DatabaseSession& session) const
{
    if (m_baseId.empty()) {
        throw sql_fundamentals::GeneralDatabaseError(
            "The base product ID must not be empty when deleting available product languages!");
    }
    for (const auto& entry : m_languages) {
        sql_fundamentals::WriteStatement statement(session);
        // A separate statement is needed without a build, since "buildId = NULL" matches no row.
        if (m_buildId) {
            statement << "DELETE FROM AvailableLanguages WHERE productId = :productId AND buildId = :buildId;",
                Poco::Data::Keywords::bind(entry.first.asNumber()),
                Poco::Data::Keywords::bind(static_cast<std::uint64_t>(*m_buildId)), sql_fundamentals::now;
        } else {
            statement << "DELETE FROM AvailableLanguages WHERE productId = :productId AND buildId IS NULL;",
                Poco::Data::Keywords::bind(entry.first.asNumber()), sql_fundamentals::now;
        }
    }
}

// Drops the neutral language when others stand beside it: neutral with English becomes English
// alone, while neutral by itself stays. This matters for the checks above, where a neutral entry
// accepts every language.
void createAvailableLanguagesList(AvailableProductLanguages::LanguageSet& languages)
{
    if (languages.size() > 1) {
        languages.erase(Language::NeutralLanguage);
    }
}

// For base product 10 with English and a DLC 11 with an empty set the text is "base product ID=10,
// languages: 10=(en-US) 11=()". The build ID is not part of it.
std::string toText(const AvailableProductLanguages& languages)
{
    std::string text = "base product ID=" + languages.baseId().str() + ", languages:";
    for (const auto& [productId, set] : languages.languages()) {
        text += " " + productId.str() + "=(";
        bool first = true;
        for (const Language& language : set) {
            text += (first ? "" : " ") + language.code();
            first = false;
        }
        text += ")";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const AvailableProductLanguages& languages)
{
    return stream << toText(languages);
}

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::string_algorithms {
// Gives code that formats through the generic toString() the same text as the stream operator.
template <>
std::string toString<content_system::AvailableProductLanguages>(const content_system::AvailableProductLanguages& value)
{
    return content_system::toText(value);
}
}  // namespace tolvan::fundamentals::string_algorithms
