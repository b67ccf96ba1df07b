/*
 * Assigns users to experiment variants and keeps the assignments in the table UserExperiments. The
 * variant comes from a hash of the user and experiment ids, so the same pair and variant count
 * give the same result without any stored state. An assignment carries its whole experiment:
 * retrieve loads it from its own table, and store writes the user and the experiment before the
 * assignment. The last two functions work on all of one user's rows, one reading the assignments
 * and the other renewing them from the stored experiments.
 */
#include "experiments/UserExperiment.h"

#include "error_handling/TracedError.h"
#include "experiments/ExperimentEntity.h"
#include "hashing/Hashing.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Nullable.h>
#include <QByteArray>
#include <fmt/format.h>

#include <ostream>

namespace tolvan::experiments {

using service_library::Logger;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// Poco binds signed 64-bit integers. Writes and look-ups share this conversion, so a user id is
// searched for in the same form in which it was stored.
Poco::Int64 userExperimentStoredNumber(std::uint64_t value)
{
    return static_cast<Poco::Int64>(sql_fundamentals::unsignedToSignedInt64(value));
}

}  // namespace

// Checks nothing, so that prototype can pass an empty variant; range checking is left to
// manuallyAssigned.
UserExperiment::UserExperiment(std::uint64_t userId, Experiment experiment,
                               fundamentals::Optional<std::uint64_t> assignedVariant)
    : m_userId(userId), m_experiment(std::move(experiment)), m_assignedVariant(assignedVariant)
{
}

UserExperiment::~UserExperiment() = default;

UserExperiment UserExperiment::autoAssigned(std::uint64_t userId, Experiment experiment)
{
    // Computed in a statement of its own, before the experiment is moved from. Inside the call
    // below, the order of the arguments would be unspecified and the hash could see an emptied id.
    const std::uint64_t variant = userExperimentAssignment(userId, experiment);
    return UserExperiment(userId, std::move(experiment), variant);
}

UserExperiment UserExperiment::manuallyAssigned(std::uint64_t userId, Experiment experiment, std::uint64_t variant)
{
    // With 3 variants, 0 to 2 pass and 3 throws, naming the range [0, 2]. The count is at least 2,
    // so subtracting 1 cannot wrap.
    if (variant >= experiment.variantCount()) {
        throw error_handling::TracedError(fmt::format("The manually-assigned variant ({}) must be in the range [0, {}]",
                                                      variant, experiment.variantCount() - 1));
    }
    return UserExperiment(userId, std::move(experiment), variant);
}

UserExperiment UserExperiment::prototype(std::uint64_t userId, ExperimentId experimentId)
{
    // The placeholder entity is a temporary, but its experiment is copied into the by-value
    // parameter before the temporary ends.
    return UserExperiment(userId, ExperimentEntity::placeholder(std::move(experimentId)).experiment(),
                          fundamentals::nullOpt);
}

std::string UserExperiment::text() const
{
    return fmt::format("User ID={}, {}, assigned variant={}", m_userId, m_experiment.text(),
                       m_assignedVariant.hasValue() ? std::to_string(*m_assignedVariant) : std::string("none"));
}

std::ostream& operator<<(std::ostream& stream, const UserExperiment& userExperiment)
{
    return stream << userExperiment.text();
}

bool UserExperiment::exists(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM UserExperiments WHERE userId = :userId AND experimentId = :experimentId "
                 "LIMIT 1;",
        bind(userExperimentStoredNumber(m_userId)), bind(m_experiment.id().str()), into(count), sql_fundamentals::now;
    return count != 0;
}

DatabaseOperationOutcome UserExperiment::retrieve(DatabaseSession& session)
{
    using namespace Poco::Data::Keywords;
    // Loaded into a local, so this object still holds its old experiment if the assignment turns
    // out to be missing.
    ExperimentEntity experiment = ExperimentEntity::placeholder(m_experiment.id());
    session >> experiment;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT assignedVariant FROM UserExperiments WHERE userId = :userId AND experimentId = :experimentId;",
        bind(userExperimentStoredNumber(m_userId)), bind(m_experiment.id().str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Experiment '{}' for user {} was not found", m_experiment.id(), m_userId)};
    }
    m_experiment = experiment.experiment();
    m_assignedVariant = sql_fundamentals::readColumn<std::uint64_t>(records.row(0), "assignedVariant");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome UserExperiment::store(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    // Both checks come before any database access and answer with a result code, while the free
    // functions below throw for user 0. The second one also makes the dereference in the binding
    // further down valid.
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData, "The user ID cannot be empty"};
    }
    if (!m_assignedVariant.hasValue()) {
        return {DatabaseOperationResult::InvalidData, "The assigned variant must have a value"};
    }
    const bool existed = exists(session);
    if (existed) {
        UserExperiment stored = prototype(m_userId, m_experiment.id());
        // The comparison includes the experiment. If its count went from 2 to 3 and the variant
        // stayed 1, this is not up to date: the rows are written and the result is Updated.
        if (stored.retrieve(session).first == DatabaseOperationResult::Retrieved && stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    // The rows the assignment refers to go first. Without its experiment row, an assignment would
    // not appear in the join of allUserExperimentsFor.
    session << sql_fundamentals::UserSerialization(m_userId) << ExperimentEntity(m_experiment);
    sql_fundamentals::WriteStatement statement(session);
    // Needs a unique pair of user and experiment. On a conflict only the variant changes, as the
    // pair is the key.
    statement << "INSERT INTO UserExperiments (userId, experimentId, assignedVariant) "
                 "VALUES (:userId, :experimentId, :assignedVariant) ON CONFLICT (userId, experimentId) "
                 "DO UPDATE SET assignedVariant = excluded.assignedVariant;",
        Poco::Data::Keywords::bind(userExperimentStoredNumber(m_userId), "userId"),
        Poco::Data::Keywords::bind(m_experiment.id().str(), "experimentId"),
        Poco::Data::Keywords::bind(userExperimentStoredNumber(*m_assignedVariant), "assignedVariant"),
        sql_fundamentals::now;
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void UserExperiment::remove(DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    sql_fundamentals::WriteStatement statement(session);
    // Removes the assignment alone; the user and the experiment keep their rows.
    statement << "DELETE FROM UserExperiments WHERE userId = :userId AND experimentId = :experimentId;",
        bind(userExperimentStoredNumber(m_userId)), bind(m_experiment.id().str()), sql_fundamentals::now;
}

std::uint64_t userExperimentAssignment(std::uint64_t userId, const Experiment& experiment)
{
    if (userId == 0) {
        throw error_handling::TracedError("Cannot assign user experiment for an empty user");
    }
    // User 42 and experiment "abc" give "42_abc". The user part is digits only, so the first
    // underscore ends it and two different pairs cannot give the same text: 1 with "23" is "1_23",
    // 12 with "3" is "12_3".
    const QByteArray digest = hashing::rawMd5(fmt::format("{}_{}", userId, experiment.id()));
    std::uint64_t value = 0;
    for (int index = 8; index < 16; ++index) {
        // Bytes 8 to 15 of the 16-byte digest fill the 64 bits exactly; bytes 1 and 2 in the last
        // two places, after zeros, would give 1 * 256 + 2 = 258. The cast matters because char may
        // be signed: 0xFF would extend to all ones and overwrite the bytes gathered so far.
        value = (value << 8U) | static_cast<std::uint8_t>(digest.at(index));
    }
    // 258 with 4 variants gives variant 2. The count cannot be zero. A change to the count, the
    // hashed text or the byte order moves users to other variants.
    return value % experiment.variantCount();
}

std::vector<UserExperiment> allUserExperimentsFor(DatabaseSession& session, std::uint64_t userId)
{
    using namespace Poco::Data::Keywords;
    if (userId == 0) {
        throw error_handling::TracedError("Cannot retrieve all user experiments for an empty user");
    }
    // Extracted column by column: a record set costs several times the select itself, and every
    // page's start reads these.
    std::vector<std::string> ids;
    // Nullable, so that NULL can be told from 0, which is a valid variant. The four vectors run in
    // parallel: one index is one row.
    std::vector<Poco::Nullable<Poco::Int64>> variantCounts;
    std::vector<Poco::Nullable<Poco::Int64>> finalVariants;
    std::vector<Poco::Nullable<Poco::Int64>> assignedVariants;
    sql_fundamentals::ReadStatement statement(session);
    // The into targets below are filled by position, so they must keep the order of the selected
    // columns. The inner join leaves out assignments whose experiment has no row.
    statement >> "SELECT Experiments.id AS id, Experiments.variantCount AS variantCount, "
                 "Experiments.finalVariant AS finalVariant, UserExperiments.assignedVariant AS assignedVariant "
                 "FROM UserExperiments JOIN Experiments ON Experiments.id = UserExperiments.experimentId "
                 "WHERE UserExperiments.userId = :userId;",
        bind(userExperimentStoredNumber(userId)), into(ids), into(variantCounts), into(finalVariants),
        into(assignedVariants), sql_fundamentals::now;
    // A stored number is never negative nor absent where a value is required.
    const auto required = [](const Poco::Nullable<Poco::Int64>& value, const char* column) {
        // The null test has to come first, since value() throws its own exception on a null.
        // Without the sign test, -1 would turn into a huge unsigned number.
        if (value.isNull() || value.value() < 0) {
            throw error_handling::TracedError(fmt::format("The column '{}' holds no unsigned number.", column));
        }
        return static_cast<std::uint64_t>(value.value());
    };
    std::vector<UserExperiment> result;
    result.reserve(ids.size());
    for (std::size_t row = 0; row < ids.size(); ++row) {
        // Inside the loop, so that one bad row costs only itself and the others are still
        // returned.
        try {
            // NULL is a normal value here and means undecided; only a number that is present has
            // to pass the check.
            const fundamentals::Optional<std::uint64_t> finalVariant =
                finalVariants[row].isNull()
                    ? fundamentals::Optional<std::uint64_t>()
                    : fundamentals::Optional<std::uint64_t>(required(finalVariants[row], "finalVariant"));
            Experiment experiment(ExperimentId(ids[row]), required(variantCounts[row], "variantCount"), finalVariant);
            // Built through manuallyAssigned for its range check: a stored variant 3 of an
            // experiment that now has 3 variants throws and is skipped.
            result.push_back(UserExperiment::manuallyAssigned(userId, std::move(experiment),
                                                              required(assignedVariants[row], "assignedVariant")));
        } catch (const std::exception& error) {
            Logger::Error("Failed to retrieve a user experiment for user {}: {}", userId, error.what());
        }
    }
    return result;
}

void insertOrUpdateAutoAssignedUserExperiments(DatabaseSession& session, std::uint64_t userId)
{
    using namespace Poco::Data::Keywords;
    if (userId == 0) {
        throw error_handling::TracedError("Cannot insert or update user experiments for an empty user");
    }
    Logger::Info("Inserting or updating auto-assigned experiments for user {}.", userId);
    sql_fundamentals::ReadStatement statement(session);
    // The left join keeps experiments the user has no assignment for, so new ones are assigned as
    // well. The user condition stands in ON because in WHERE it would drop exactly those rows.
    statement >> "SELECT Experiments.id AS id, Experiments.variantCount AS variantCount, "
                 "Experiments.finalVariant AS finalVariant FROM Experiments LEFT JOIN UserExperiments "
                 "ON UserExperiments.experimentId = Experiments.id AND UserExperiments.userId = :userId;",
        bind(userExperimentStoredNumber(userId)), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // Kept in a named local so that the guard lasts until the function returns and covers every
    // store in the loop.
    const auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        "insertOrUpdateAutoAssignedUserExperiments", session);
    for (auto& row : records) {
        // The variant is computed from the hash again and the stored one is not consulted, so a
        // different variant assigned by hand is replaced. Nothing is caught here: a row that fails
        // validation ends the loop with an exception.
        const UserExperiment userExperiment =
            UserExperiment::autoAssigned(userId, sql_fundamentals::EntityTrait<Experiment>::toEntity(row, session));
        Logger::Debug("Inserting or updating user experiment: {}", userExperiment.text());
        session << userExperiment;
    }
    // Counts the experiments read, including those whose assignment was already up to date.
    Logger::Info("Inserted or updated {} user experiment(s) for user {}.", records.rowCount(), userId);
}

}  // namespace tolvan::experiments
