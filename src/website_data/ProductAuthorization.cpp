#include "website_data/ProductAuthorization.h"

#include "fundamentals/StringAlgorithms.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>

#include <ostream>
#include <string_view>
#include <tuple>

namespace tolvan::website_data {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using sql_fundamentals::key_value_storage::internals::CredentialProtection;

namespace {

constexpr std::chrono::seconds authorizationLifetime(604800);

// The protected secret is bound to its product, so a stored value cannot be moved to another
// product's row.
std::string authorizationSecretKey(const ProductId& productId)
{
    return "ProductAuthorizations/" + productId.str();
}

std::string storedAuthorizationSecret(const ProductId& productId, const std::string& secret)
{
    return CredentialProtection::protectAsText(authorizationSecretKey(productId), secret);
}

// A value without the protected form's prefix was written in plain text by an earlier version; a
// protected value that does not match the credentials key throws TracedError.
std::string readAuthorizationSecret(const ProductId& productId, const std::string& stored)
{
    return CredentialProtection::unprotectText(authorizationSecretKey(productId), stored);
}

}  // namespace

ProductAuthorization::ProductAuthorization(ProductId productId)
    : ProductAuthorization(std::move(productId), {}, {}, std::chrono::system_clock::now())
{
}

ProductAuthorization::ProductAuthorization(ProductId productId, std::string clientId, std::string clientSecret,
                                           const std::chrono::system_clock::time_point& createdAt)
    : m_productId(std::move(productId)), m_clientId(std::move(clientId)), m_clientSecret(std::move(clientSecret)),
      m_createdAt(std::chrono::time_point_cast<std::chrono::microseconds>(createdAt))
{
}

bool ProductAuthorization::isExpired() const
{
    return std::chrono::system_clock::now() - m_createdAt > authorizationLifetime;
}

sql_fundamentals::DatabaseOperationOutcome ProductAuthorization::retrieve(DatabaseSession& session)
{
    const bool isProduction = service_library::EnvironmentSettings::IsProduction();
    // Read before every request a product signs: a statement compiled once per session.
    static const std::string sql =
        "SELECT clientId, clientSecret, CAST(STRFTIME('%s', createdAt) AS INTEGER) AS createdAt FROM "
        "ProductAuthorizations WHERE productId = ? AND isProduction = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber()).bind(2, isProduction);
    if (query.step()) {
        const auto createdColumn = query.column("createdAt");
        if (query.isNull(createdColumn)) {
            sql_fundamentals::internals::throwColumnReadError(
                "Reading time-point", "createdAt", Poco::InvalidAccessException("Can not convert empty value."));
        }
        const auto createdAt = sql_fundamentals::internals::timePointFromCount<TimePoint, std::chrono::seconds>(
            query.readInt64(createdColumn));
        m_clientId = query.readText("clientId");
        m_clientSecret = readAuthorizationSecret(m_productId, query.readText("clientSecret"));
        m_createdAt = createdAt;
    }
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ProductAuthorization::store(DatabaseSession& session) const
{
    const bool isProduction = service_library::EnvironmentSettings::IsProduction();
    session << sql_fundamentals::Product(m_productId);
    const bool existed = exists(session);
    const std::string protectedSecret = storedAuthorizationSecret(m_productId, m_clientSecret);
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    if (existed) {
        statement << "\nUPDATE ProductAuthorizations\n\tSET isProduction = :isProduction, \n\t\tclientId = "
                     ":clientId, \n\t\tclientSecret = :clientSecret, \n\t\tcreatedAt = DATETIME(:createdAt, "
                     "'UNIXEPOCH')\n\tWHERE productId = :productId;\nSELECT CHANGES();\n\t\t",
            Poco::Data::Keywords::bind(isProduction), Poco::Data::Keywords::bind(m_clientId),
            Poco::Data::Keywords::bind(protectedSecret),
            sql_fundamentals::bindTimePoint<TimePoint, std::chrono::seconds>(m_createdAt, "createdAt"),
            Poco::Data::Keywords::bind(m_productId.asNumber()), Poco::Data::Keywords::into(changes),
            sql_fundamentals::now;
    } else {
        statement << "\nINSERT\n\tINTO ProductAuthorizations\n\t(\n\t\tproductId, \n\t\tisProduction, "
                     "\n\t\tclientId, \n\t\tclientSecret, \n\t\tcreatedAt\n\t)\n\tVALUES\n\t(\n\t\t?,\n\t\t?,\n\t\t?,"
                     "\n\t\t?,\n\t\tDATETIME(?, 'UNIXEPOCH')\n\t);\nSELECT CHANGES();\n\t\t",
            Poco::Data::Keywords::bind(m_productId.asNumber()), Poco::Data::Keywords::bind(isProduction),
            Poco::Data::Keywords::bind(m_clientId), Poco::Data::Keywords::bind(protectedSecret),
            sql_fundamentals::bindTimePoint<TimePoint, std::chrono::seconds>(m_createdAt, "createdAt"),
            Poco::Data::Keywords::into(changes), sql_fundamentals::now;
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                "No records were modified when storing product authorisations '" + m_productId.str() + "'."};
    }
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

bool ProductAuthorization::exists(DatabaseSession& session) const
{
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT\n\tCOUNT(*)\n\tFROM ProductAuthorizations\n\tWHERE productId = :prodId;\n\t\t",
        Poco::Data::Keywords::bind(m_productId.asNumber()), Poco::Data::Keywords::into(count), sql_fundamentals::now;
    return count != 0;
}

bool operator==(const ProductAuthorization& left, const ProductAuthorization& right)
{
    return left.m_productId == right.m_productId && left.m_clientId == right.m_clientId &&
           left.m_clientSecret == right.m_clientSecret;
}

bool operator<(const ProductAuthorization& left, const ProductAuthorization& right)
{
    return std::forward_as_tuple(left.m_productId.str(), left.m_clientId, left.m_clientSecret) <
           std::forward_as_tuple(right.m_productId.str(), right.m_clientId, right.m_clientSecret);
}

std::string toText(const ProductAuthorization& authorization)
{
    return "product ID=" + authorization.productId().str() + ", client ID=" + authorization.clientId();
}

std::ostream& operator<<(std::ostream& stream, const ProductAuthorization& authorization)
{
    return stream << toText(authorization);
}

fundamentals::Optional<ProductAuthorization> tryLoadAuthorisedProduct(DatabaseSession& session,
                                                                      const ProductId& productId)
{
    try {
        ProductAuthorization authorization(productId);
        session >> authorization;
        if (!authorization.clientId().empty() && !authorization.clientSecret().empty()) {
            service_library::Logger::Info("Retrieved valid product authorisation for '{}' from the database.",
                                          productId.str());
            return authorization;
        }
        service_library::Logger::Info("There is not any authorisation values for '{}' in the database.",
                                      productId.str());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failure while loading the product authorisation for '{}'. {}", productId.str(),
                                       error.what());
    }
    return {};
}

}  // namespace tolvan::website_data
