/*
 * Declares a database entity that ties a release key to a visibility flag. An object is built
 * either from a key alone, to be filled by retrieve, or from a key and a value, ready for store.
 * Streams and fmt both accept it for logging.
 */
#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "games_db_data/internals/TriboolValue.h"
#include "sql_fundamentals/Entity.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>

namespace tolvan::games_db_data {

// Whether a release may show in a user's library: column isVisibleInLibrary of its
// ReleaseProperties row. Not removable.
class IsVisibleInLibrary : public sql_fundamentals::Entity {
public:
    // Declared but not defined here; it only makes this Value a different type from the one in
    // IsGameDlc, which uses the same template.
    struct Tag;
    using Value = internals::TriboolValue<Tag>;

    explicit IsVisibleInLibrary(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}
    IsVisibleInLibrary(fundamentals::GameReleaseKey key, Value value) : m_key(std::move(key)), m_value(value) {}
    ~IsVisibleInLibrary() override;

    const fundamentals::GameReleaseKey& game() const { return m_key; }
    Value isVisibleInLibrary() const { return m_value; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const IsVisibleInLibrary& left, const IsVisibleInLibrary& right)
    {
        return left.m_key == right.m_key && left.m_value == right.m_value;
    }

private:
    fundamentals::GameReleaseKey m_key;
    // Default-constructed when only a key is given.
    Value m_value;
};

// "(GRK={key}, isVisibleInLibrary={value})".
std::string toText(const IsVisibleInLibrary& entity);
std::ostream& operator<<(std::ostream& stream, const IsVisibleInLibrary& entity);

}  // namespace tolvan::games_db_data

// Inherits the string_view parser, so width and alignment apply to the whole text and not to its
// parts.
template <>
struct fmt::formatter<tolvan::games_db_data::IsVisibleInLibrary> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::games_db_data::IsVisibleInLibrary& entity, FormatContext& context) const
    {
        // Kept in a named local because the string_view below does not own its characters.
        const std::string text = tolvan::games_db_data::toText(entity);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
