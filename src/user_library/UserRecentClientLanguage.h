#pragma once

#include "fundamentals/Language.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <fmt/core.h>

#include <chrono>
#include <iosfwd>
#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::user_library {

// When one user last used one client language. Storing it registers the language; removing the
// last user's entry of a language unregisters it, which drops its cached localised rows.
class UserRecentClientLanguage : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    // Both throw a traced error for an unsupported client language or user id 0; the second takes
    // the current second.
    UserRecentClientLanguage(fundamentals::language::Language language, unsigned long long userId, TimePoint lastUsed);
    UserRecentClientLanguage(fundamentals::language::Language language, unsigned long long userId);
    ~UserRecentClientLanguage() override;

    const fundamentals::language::Language& language() const { return m_language; }
    unsigned long long userId() const { return m_userId; }
    TimePoint lastUsed() const { return m_lastUsed; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::language::Language m_language;
    unsigned long long m_userId;
    TimePoint m_lastUsed;
};

// "language={}, user ID={}, last used=({})".
std::string toString(const UserRecentClientLanguage& entry);
std::ostream& operator<<(std::ostream& stream, const UserRecentClientLanguage& entry);

}  // namespace tolvan::user_library

namespace tolvan::sql_fundamentals {

template <>
struct EntityTrait<user_library::UserRecentClientLanguage> {
    static const std::string& allEntriesSql();
    // Throws for a row whose code names no language, or one the entity refuses.
    static user_library::UserRecentClientLanguage toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

}  // namespace tolvan::sql_fundamentals

// Takes no format specification; writes the text of operator<<.
template <>
struct fmt::formatter<tolvan::user_library::UserRecentClientLanguage> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <typename FormatContext>
    auto format(const tolvan::user_library::UserRecentClientLanguage& entry, FormatContext& context) const
    {
        const std::string text = tolvan::user_library::toString(entry);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
