#include "product_modification/ProductState.h"

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ScopeTimer.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <stdexcept>

namespace tolvan::product_modification {

using fundamentals::ProductId;
using service_library::Logger;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

constexpr const char* emptyProductStateId = "Empty product id used for accessing product state.";

template <typename E>
E productStateFromNumber(std::uint8_t number, const char* typeName)
{
    const auto value = static_cast<E>(number);
    if (!fundamentals::enum_traits::isEnumerator(value)) {
        throw std::logic_error(fmt::format("Unrecognised {}, {}, to enumeration mapping.", typeName, number));
    }
    return value;
}

}  // namespace

ProductState::ProductState(ProductId productId) : m_productId(std::move(productId)) {}

ProductState::ProductState(ProductId productId, ProductInstallationState installation, ProductOperationState operation)
    : m_productId(std::move(productId)), m_installation(installation), m_operation(operation)
{
}

void ProductState::setInstallationState(ProductInstallationState state)
{
    Logger::Info("Changing installation state of product {} from {} to {}", m_productId.str(), m_installation, state);
    m_installation = state;
}

void ProductState::setOperationState(ProductOperationState state)
{
    Logger::Info("Changing operation state of product {} from {} to {}", m_productId.str(), m_operation, state);
    m_operation = state;
}

bool ProductState::operator<(const ProductState& other) const
{
    if (m_productId != other.m_productId) {
        return m_productId < other.m_productId;
    }
    if (m_installation != other.m_installation) {
        return toWeak(m_installation) < toWeak(other.m_installation);
    }
    return toWeak(m_operation) < toWeak(other.m_operation);
}

bool ProductState::operator==(const ProductState& other) const
{
    return m_productId == other.m_productId && m_installation == other.m_installation &&
           m_operation == other.m_operation;
}

bool ProductState::exists(DatabaseSession& session) const
{
    if (m_productId == ProductId::Empty) {
        throw sql_fundamentals::GeneralDatabaseError(emptyProductStateId);
    }
    // Checked for every release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT COUNT(productId) AS count FROM ProductStates WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

sql_fundamentals::DatabaseOperationOutcome ProductState::retrieve(DatabaseSession& session)
{
    if (m_productId == ProductId::Empty) {
        return {DatabaseOperationResult::InvalidData, emptyProductStateId};
    }
    // Read for every release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT installation, operation FROM ProductStates WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    if (!query.step()) {
        return {DatabaseOperationResult::MissingEntity,
                "The product state was not found for '" + m_productId.str() + "'."};
    }
    const auto installation = toProductInstallationState(query.readUInt8("installation"));
    const auto operation = toProductOperationState(query.readUInt8("operation"));
    m_installation = installation;
    m_operation = operation;
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ProductState::store(DatabaseSession& session) const
{
    if (m_productId == ProductId::Empty) {
        return {DatabaseOperationResult::InvalidData, emptyProductStateId};
    }
    if (exists(session)) {
        ProductState stored(m_productId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_product_state");
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Products\n\t\t(id)\n\t\tVALUES (:productId);", bind(m_productId.asNumber()),
            sql_fundamentals::now;
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO ProductStates\n\t(productId, installation, operation) \n\tVALUES "
                     "(:productId, :installation, :operation);",
            bind(m_productId.asNumber()), bind(toWeak(m_installation)), bind(toWeak(m_operation)),
            sql_fundamentals::now;
    }
    savepoint.release();
    Logger::Info("Storing new ProductState for product {} => operation state: {}, installation state: {}.",
                 m_productId.str(), m_operation, m_installation);
    return {DatabaseOperationResult::Inserted, {}};
}

void ProductState::remove(DatabaseSession& session) const
{
    if (m_productId == ProductId::Empty) {
        throw sql_fundamentals::GeneralDatabaseError(emptyProductStateId);
    }
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE\n\tFROM ProductStates\n\tWHERE productId = :productId;\nSELECT CHANGES();",
        bind(m_productId.asNumber()), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to remove '" + m_productId.str() + "'.");
    }
    Logger::Info("Removed {} product state entry matching {}.", changes, toText(*this));
}

std::function<void()> ProductState::changeAnnouncement() const
{
    return [key = fundamentals::GameReleaseKey(m_productId)] {
        communication::message_queues::pushProductChangedForGrk(key);
    };
}

bool isEmpty(ProductInstallationState state)
{
    return state == ProductInstallationState::None;
}

bool isInstalled(ProductInstallationState state)
{
    return state != ProductInstallationState::None;
}

bool isOffline(ProductInstallationState state)
{
    return state == ProductInstallationState::OfflineUnplayable || state == ProductInstallationState::Offline;
}

bool isPlayable(ProductInstallationState state)
{
    return state == ProductInstallationState::Offline || state == ProductInstallationState::Installed ||
           state == ProductInstallationState::InstalledUpdatedOutsideClient;
}

bool isSyncable(ProductInstallationState state)
{
    return state != ProductInstallationState::OfflineUnplayable;
}

bool isUpdatedOutsideClient(ProductInstallationState state)
{
    return state == ProductInstallationState::InstalledUpdatedOutsideClient;
}

bool isBeingModified(ProductOperationState state)
{
    return state != ProductOperationState::Nothing;
}

bool isInstalling(ProductOperationState state)
{
    return state == ProductOperationState::InstallPending || state == ProductOperationState::Installing;
}

bool isUpdating(ProductOperationState state)
{
    return state == ProductOperationState::Updating || state == ProductOperationState::OfflineGameProcessing ||
           state == ProductOperationState::Repairing || state == ProductOperationState::DlcChange ||
           state == ProductOperationState::LanguageChange;
}

bool isInstallingOrRepairing(ProductOperationState state)
{
    return isInstalling(state) || state == ProductOperationState::Repairing;
}

bool isInstallingOrUpdating(ProductOperationState state)
{
    return isInstalling(state) || isUpdating(state);
}

bool isUninstalling(ProductOperationState state)
{
    return state == ProductOperationState::Uninstalling;
}

bool isExpectedInstalled(const ProductState& state)
{
    return state.installationState() != ProductInstallationState::None ||
           isInstallingOrUpdating(state.operationState());
}

ProductInstallationState toProductInstallationState(std::uint8_t number)
{
    return productStateFromNumber<ProductInstallationState>(number, "ProductInstallationState");
}

ProductOperationState toProductOperationState(std::uint8_t number)
{
    return productStateFromNumber<ProductOperationState>(number, "ProductOperationState");
}

std::uint8_t toWeak(ProductInstallationState state)
{
    return static_cast<std::uint8_t>(fundamentals::enum_traits::toWeakChecked(state));
}

std::uint8_t toWeak(ProductOperationState state)
{
    return static_cast<std::uint8_t>(fundamentals::enum_traits::toWeakChecked(state));
}

// Read at every start and by the checks of the whole library: the compiled query's rows are read
// in place, as the entity reader would convert them, without a record set of converted values.
std::unordered_map<ProductId, ProductState> allProductStatesByProductId(DatabaseSession& session)
{
    const fundamentals::ScopeTimer timer("allEntries (" + sql_fundamentals::typeName(typeid(ProductState)) + ")");
    auto& query = session.preparedQuery(sql_fundamentals::EntityTrait<ProductState>::allEntriesSql());
    const sql_fundamentals::internals::QueryResetGuard done(query);
    const auto productId = query.column("productId");
    const auto installation = query.column("installation");
    const auto operation = query.column("operation");
    std::unordered_map<ProductId, ProductState> states;
    while (query.step()) {
        ProductState state(ProductId(query.readText(productId)),
                           toProductInstallationState(query.readUInt8(installation)),
                           toProductOperationState(query.readUInt8(operation)));
        const ProductId key = state.productId();
        states.emplace(key, std::move(state));
    }
    return states;
}

std::string toText(const ProductState& state)
{
    return fmt::format("{} ({}, {:r})", state.productId().str(), state.installationState(), state.operationState());
}

std::ostream& operator<<(std::ostream& stream, const ProductState& state)
{
    return stream << toText(state);
}

}  // namespace tolvan::product_modification

const std::string& tolvan::sql_fundamentals::EntityTrait<tolvan::product_modification::ProductState>::allEntriesSql()
{
    static const std::string sql = "SELECT productId, installation, operation FROM ProductStates";
    return sql;
}

tolvan::product_modification::ProductState
tolvan::sql_fundamentals::EntityTrait<tolvan::product_modification::ProductState>::toEntity(Poco::Data::Row& row,
                                                                                            DatabaseSession&)
{
    using namespace tolvan::product_modification;
    return ProductState(fundamentals::ProductId(readColumn<std::string>(row, "productId")),
                        toProductInstallationState(readColumn<std::uint8_t>(row, "installation")),
                        toProductOperationState(readColumn<std::uint8_t>(row, "operation")));
}

fmt::format_context::iterator fmt::formatter<tolvan::product_modification::ProductState>::format(
    const tolvan::product_modification::ProductState& state, fmt::format_context& context) const
{
    const std::string text = tolvan::product_modification::toText(state);
    return std::copy(text.begin(), text.end(), context.out());
}
