#pragma once

#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include "fundamentals/User.h"

#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals {

// The row of table Users for one user id. Rows that name a user store it first (it is idempotent);
// every id, 0 included, is accepted.
class UserSerialization : public Entity {
public:
    explicit UserSerialization(const unsigned long long& userId) : m_userId(userId) {}
    explicit UserSerialization(const fundamentals::User& user) : m_userId(user.id) {}
    ~UserSerialization() override;

    const unsigned long long& userId() const { return m_userId; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    void remove(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

    friend bool operator==(const UserSerialization& left, const UserSerialization& right)
    {
        return left.m_userId == right.m_userId;
    }

private:
    unsigned long long m_userId;
};

template <>
struct EntityTrait<UserSerialization> {
    static const std::string& allEntriesSql();
    static UserSerialization toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

}  // namespace tolvan::sql_fundamentals
