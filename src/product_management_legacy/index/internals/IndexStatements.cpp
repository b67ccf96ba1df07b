#include "product_management_legacy/index/internals/IndexStatements.h"

#include "product_management_legacy/index/ProductIndex.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/Statement.h>

#include <exception>
#include <utility>

namespace tolvan::product_management_legacy::index::internals {

IndexTransaction::IndexTransaction(Poco::Data::Session& session) : m_session(session)
{
    m_session.begin();
}

IndexTransaction::~IndexTransaction()
{
    if (!m_open) {
        return;
    }
    try {
        m_session.rollback();
    } catch (const std::exception& error) {
        service_library::Logger::Warning("Rolling back the index transaction failed: {}", error.what());
    }
}

void IndexTransaction::commit()
{
    m_session.commit();
    m_open = false;
}

Poco::Data::Row& firstIndexRow(Poco::Data::RecordSet& records, const std::string& what)
{
    if (records.rowCount() == 0) {
        throw Poco::Data::DataException("No row of " + what);
    }
    return *records.begin();
}

fundamentals::Optional<unsigned long long> readNullableBuildId(Poco::Data::Row& row, const std::string& column)
{
    const fundamentals::Optional<Poco::UInt64> value =
        sql_fundamentals::optionals::readNullableColumn<Poco::UInt64>(row, column);
    if (!value) {
        return fundamentals::nullOpt;
    }
    return static_cast<unsigned long long>(*value);
}

fundamentals::language::Language languageFromCode(const std::string& code)
{
    return fundamentals::language::Language(code);
}

Poco::Data::RecordSet runIndexQuery(Poco::Data::Session& session, const std::string& sql,
                                    const std::vector<std::string>& values)
{
    Poco::Data::Statement statement(session);
    statement << sql;
    for (const std::string& value : values) {
        statement, Poco::Data::Keywords::bind(value);
    }
    statement, Poco::Data::Keywords::now;
    return Poco::Data::RecordSet(statement);
}

std::string readProductIdColumn(Poco::Data::Row& row, const std::string& column, std::string_view what)
{
    std::string text = sql_fundamentals::readColumn<std::string>(row, column);
    requireProductIdText(text, what);
    return text;
}

content_system::legacy::AvailableProductLanguages readLanguageData(Poco::Data::Session& session, const std::string& key,
                                                                   const std::string& productId,
                                                                   LanguageConversion language)
{
    content_system::legacy::AvailableProductLanguages::ProductsMap games;
    Poco::Data::RecordSet gameRows =
        runIndexQuery(session, "SELECT " + key + ", gameID FROM AvailableGameIDInfo WHERE " + key + "=?;", {productId});
    for (auto& gameRow : gameRows) {
        const std::string gameId = readProductIdColumn(gameRow, "gameID", "a game id");
        Poco::Data::RecordSet nameRows =
            runIndexQuery(session, "SELECT locCode, name FROM AvailableGameIDNames WHERE " + key + "=? AND gameID=?;",
                          {productId, gameId});
        auto& game = games[fundamentals::ProductId(gameId)];
        game = {sql_fundamentals::readColumn<std::string>(firstIndexRow(nameRows, "AvailableGameIDNames"), "name"), {}};
        Poco::Data::RecordSet languageRows =
            runIndexQuery(session, "SELECT language FROM AvailableLanguages WHERE " + key + "=?;", {gameId});
        for (auto& languageRow : languageRows) {
            game.second.insert(language(sql_fundamentals::readColumn<std::string>(languageRow, "language")));
        }
    }
    return content_system::legacy::AvailableProductLanguages(std::move(games));
}

}  // namespace tolvan::product_management_legacy::index::internals
