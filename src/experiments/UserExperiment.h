#pragma once

#include "experiments/Experiment.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tolvan::experiments {

// One user's variant of one experiment: the row of table UserExperiments. The variant a user sees
// is the experiment's final variant when it has one, else the assigned one.
class UserExperiment : public sql_fundamentals::Entity {
public:
    UserExperiment(std::uint64_t userId, Experiment experiment, fundamentals::Optional<std::uint64_t> assignedVariant);
    ~UserExperiment() override;

    // The variant of the hash assignment.
    static UserExperiment autoAssigned(std::uint64_t userId, Experiment experiment);
    // Throws TracedError "The manually-assigned variant ({}) must be in the range [0, {}]" for a
    // variant not below the count.
    static UserExperiment manuallyAssigned(std::uint64_t userId, Experiment experiment, std::uint64_t variant);
    // A user experiment to retrieve into: a placeholder experiment with the id, no variant.
    static UserExperiment prototype(std::uint64_t userId, ExperimentId experimentId);

    std::uint64_t userId() const { return m_userId; }
    const Experiment& experiment() const { return m_experiment; }
    const fundamentals::Optional<std::uint64_t>& assignedVariant() const { return m_assignedVariant; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // InvalidData for user 0 and for a missing variant; also stores the user's row and the experiment.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const UserExperiment& left, const UserExperiment& right)
    {
        return left.m_userId == right.m_userId && left.m_experiment == right.m_experiment &&
               left.m_assignedVariant == right.m_assignedVariant;
    }

    // "User ID={}, {experiment}, assigned variant={}" with "none" for a missing variant.
    std::string text() const;

private:
    std::uint64_t m_userId;
    Experiment m_experiment;
    fundamentals::Optional<std::uint64_t> m_assignedVariant;
};

std::ostream& operator<<(std::ostream& stream, const UserExperiment& userExperiment);

// The variant of the experiment for the user: the last eight bytes of the MD5 digest of
// "{user}_{experiment id}", read most significant byte first, modulo the variant count. The
// final variant plays no part. Throws TracedError for user 0.
std::uint64_t userExperimentAssignment(std::uint64_t userId, const Experiment& experiment);

// The stored user experiments of the user, in row order; a row that no longer fits its experiment
// is logged and skipped. Throws TracedError for user 0.
std::vector<UserExperiment> allUserExperimentsFor(sql_fundamentals::DatabaseSession& session, std::uint64_t userId);

// Stores the hash assignment of every stored experiment for the user, under the session's write
// lock (taken unless the session holds it already). Throws TracedError for user 0.
void insertOrUpdateAutoAssignedUserExperiments(sql_fundamentals::DatabaseSession& session, std::uint64_t userId);

}  // namespace tolvan::experiments
