#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "games_db_data/internals/TriboolValue.h"
#include "sql_fundamentals/Entity.h"

#include <iosfwd>

namespace tolvan::games_db_data {

// Whether a release is downloadable content: column isDlc of its ReleaseProperties row.
class IsGameDlc : public sql_fundamentals::Entity {
public:
    struct Tag;
    using Value = internals::TriboolValue<Tag>;

    IsGameDlc() = default;
    explicit IsGameDlc(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}
    IsGameDlc(fundamentals::GameReleaseKey key, Value value) : m_key(std::move(key)), m_value(value) {}
    ~IsGameDlc() override;

    const fundamentals::GameReleaseKey& grk() const { return m_key; }
    Value isDlc() const { return m_value; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Clears the column (the row stays); GeneralDatabaseError when it is not stored.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // An Unknown flag stored counts.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const IsGameDlc& left, const IsGameDlc& right)
    {
        return left.m_key == right.m_key && left.m_value == right.m_value;
    }

private:
    fundamentals::GameReleaseKey m_key;
    Value m_value;
};

// "(GRK={key}, isDlc={value})".
std::ostream& operator<<(std::ostream& stream, const IsGameDlc& entity);

}  // namespace tolvan::games_db_data
