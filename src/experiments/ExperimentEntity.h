#pragma once

#include "experiments/Experiment.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::experiments {

// The row of table Experiments for one experiment. The experiment itself is a plain value, since
// the remote configuration carries it over the action bus, below the database layer; this entity
// moves it through a database session.
class ExperimentEntity : public sql_fundamentals::Entity {
public:
    explicit ExperimentEntity(Experiment experiment) : m_experiment(std::move(experiment)) {}
    // An entity to retrieve into: the id, a count of 2 and no final variant.
    static ExperimentEntity placeholder(ExperimentId id);
    ~ExperimentEntity() override;

    const Experiment& experiment() const { return m_experiment; }

    // MissingEntity "Experiment with ID '{}' was not found" without a row; a row replaces the
    // count and the final variant (validated as the constructor validates).
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // AlreadyUpToDate when the stored row equals the experiment, else Inserted or Updated.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    Experiment m_experiment;
};

}  // namespace tolvan::experiments

namespace tolvan::sql_fundamentals {

template <>
struct EntityTrait<experiments::Experiment> {
    static const std::string& allEntriesSql();
    // From the columns "id", "variantCount" and "finalVariant" (nullable), validated.
    static experiments::Experiment toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

}  // namespace tolvan::sql_fundamentals
