/*
 * Offers one release's stored facts as a single value that can be read, compared and printed. A
 * caller builds the entity from a key alone, and retrieve fills in the rest; EntityTrait builds
 * the same entity from a row when the table is read as a whole. Text output runs through toText
 * for both the stream operator and the fmt formatter, so the two agree.
 */
#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db_data/GamesDbIds.h"
#include "games_db_data/IsGameDlc.h"
#include "games_db_data/IsVisibleInLibrary.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::games_db_data {

// The database form of a link to no game.
extern const std::string unknownGameId;

// The three stored facts of one release at once, each empty when not stored. Read-only: store and
// remove are the entity base's, which throw.
class ReleaseProperties : public sql_fundamentals::Entity {
public:
    // Names the release to look up; the three facts stay empty until retrieve succeeds.
    explicit ReleaseProperties(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}
    ReleaseProperties(fundamentals::GameReleaseKey key, fundamentals::Optional<IsGameDlc::Value> isDlc,
                      fundamentals::Optional<IsVisibleInLibrary::Value> isVisibleInLibrary,
                      fundamentals::Optional<GameId> gameId)
        : m_key(std::move(key)), m_isDlc(isDlc), m_isVisibleInLibrary(isVisibleInLibrary), m_gameId(std::move(gameId))
    {
    }
    // Spelled out because the declared destructor would otherwise suppress the implicit moves, and
    // retrieve assigns from a temporary.
    ReleaseProperties(const ReleaseProperties&) = default;
    ReleaseProperties(ReleaseProperties&&) = default;
    ReleaseProperties& operator=(const ReleaseProperties&) = default;
    ReleaseProperties& operator=(ReleaseProperties&&) = default;
    ~ReleaseProperties() override;

    const fundamentals::GameReleaseKey& game() const { return m_key; }
    const fundamentals::Optional<IsGameDlc::Value>& isDlc() const { return m_isDlc; }
    const fundamentals::Optional<IsVisibleInLibrary::Value>& isVisibleInLibrary() const { return m_isVisibleInLibrary; }
    const fundamentals::Optional<GameId>& gameId() const { return m_gameId; }

    // On success the key too is replaced, by the one read from the row; MissingEntity and
    // InvalidData change nothing.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // An empty flag and a stored Unknown compare as different.
    friend bool operator==(const ReleaseProperties& left, const ReleaseProperties& right)
    {
        return left.m_key == right.m_key && left.m_isDlc == right.m_isDlc &&
               left.m_isVisibleInLibrary == right.m_isVisibleInLibrary && left.m_gameId == right.m_gameId;
    }

private:
    fundamentals::GameReleaseKey m_key;
    fundamentals::Optional<IsGameDlc::Value> m_isDlc;
    fundamentals::Optional<IsVisibleInLibrary::Value> m_isVisibleInLibrary;
    // Empty both for a NULL column and for a stored link to no game, so the two cannot be told
    // apart here.
    fundamentals::Optional<GameId> m_gameId;
};

// "(GRK={key}, isDlc={}, isVisibleInLibrary={}, gameId={})", an empty value as "<NULL>".
std::string toText(const ReleaseProperties& properties);
std::ostream& operator<<(std::ostream& stream, const ReleaseProperties& properties);

namespace internals {
// Empty for unknownGameId, else the id of the text.
fundamentals::Optional<GameId> gameIdFromDatabaseFormat(const std::string& text);
}  // namespace internals

}  // namespace tolvan::games_db_data

namespace tolvan::sql_fundamentals {

template <>
struct EntityTrait<games_db_data::ReleaseProperties> {
    static const std::string& allEntriesSql();
    static games_db_data::ReleaseProperties toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

}  // namespace tolvan::sql_fundamentals

// Inherits the string_view formatter's parsing, so a width or alignment applies to the whole text.
template <>
struct fmt::formatter<tolvan::games_db_data::ReleaseProperties> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::games_db_data::ReleaseProperties& properties, FormatContext& context) const
    {
        // Kept in a local because the string_view below refers to its characters.
        const std::string text = tolvan::games_db_data::toText(properties);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
