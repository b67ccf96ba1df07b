/*
 * Moves experiments between their value type and the table Experiments. A statement is assembled
 * from SQL, bindings and targets, and runs when it reaches the closing now. Reading a row goes
 * through EntityTrait::toEntity, whose constructor call validates stored data as well, so a row
 * with an invalid count or final variant throws instead of giving a result code. Storing reads the
 * row first and writes only when something differs.
 */
#include "experiments/ExperimentEntity.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <cstdint>

namespace tolvan::experiments {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

ExperimentEntity ExperimentEntity::placeholder(ExperimentId id)
{
    // The count is the smallest the constructor accepts. It is a filler until retrieve replaces
    // it, so storing a placeholder would write a count of 2 over the real one.
    return ExperimentEntity(Experiment(std::move(id), Experiment::minimumVariantCount, fundamentals::nullOpt));
}

ExperimentEntity::~ExperimentEntity() = default;

bool ExperimentEntity::exists(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    // COUNT(*) yields one row even when nothing matches, so the target is set to 0 in that case.
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM Experiments WHERE id = :id LIMIT 1;", bind(m_experiment.id().str()), into(count),
        sql_fundamentals::now;
    return count != 0;
}

DatabaseOperationOutcome ExperimentEntity::retrieve(DatabaseSession& session)
{
    using namespace Poco::Data::Keywords;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT id, variantCount, finalVariant FROM Experiments WHERE id = :id;",
        bind(m_experiment.id().str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // Returns before the member is touched, so a missing row leaves the held experiment as it was.
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Experiment with ID '{}' was not found", m_experiment.id())};
    }
    m_experiment = sql_fundamentals::EntityTrait<Experiment>::toEntity(records.row(0), session);
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome ExperimentEntity::store(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    // Asked before the write, because after the upsert an inserted row looks the same as an
    // updated one.
    const bool existed = exists(session);
    if (existed) {
        ExperimentEntity stored = placeholder(m_experiment.id());
        if (stored.retrieve(session).first == DatabaseOperationResult::Retrieved &&
            stored.experiment() == m_experiment) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    sql_fundamentals::WriteStatement statement(session);
    // The conflict clause needs a unique id column. With (x, 2, NULL) stored, storing (x, 3, 1)
    // changes that row to count 3 and final variant 1. A missing final variant is bound as NULL
    // and so clears an earlier decision.
    statement << "INSERT INTO Experiments (id, variantCount, finalVariant) VALUES (:id, :variantCount, :finalVariant) "
                 "ON CONFLICT (id) DO UPDATE SET variantCount = excluded.variantCount, "
                 "finalVariant = excluded.finalVariant;",
        Poco::Data::Keywords::bind(m_experiment.id().str(), "id"),
        Poco::Data::Keywords::bind(
            static_cast<Poco::Int64>(sql_fundamentals::unsignedToSignedInt64(m_experiment.variantCount())),
            "variantCount"),
        sql_fundamentals::optionals::bindNullableValue(m_experiment.finalVariant(), "finalVariant"),
        sql_fundamentals::now;
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void ExperimentEntity::remove(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    sql_fundamentals::WriteStatement statement(session);
    // Deleting an id that has no row is not an error in SQL and is not reported to the caller.
    statement << "DELETE FROM Experiments WHERE id = :id;", bind(m_experiment.id().str()), sql_fundamentals::now;
}

}  // namespace tolvan::experiments

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<experiments::Experiment>::allEntriesSql()
{
    static const std::string sql = "SELECT id, variantCount, finalVariant FROM Experiments";
    return sql;
}

experiments::Experiment EntityTrait<experiments::Experiment>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    // Columns are found by name, so any query whose rows come here must produce these three names;
    // the join in UserExperiment.cpp uses aliases for that. The row holds all that is needed,
    // hence the unnamed session.
    return experiments::Experiment(experiments::ExperimentId(readColumn<std::string>(row, "id")),
                                   readColumn<std::uint64_t>(row, "variantCount"),
                                   optionals::readNullableColumn<std::uint64_t>(row, "finalVariant"));
}

}  // namespace tolvan::sql_fundamentals
