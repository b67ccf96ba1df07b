#pragma once

// Header only: the ids are plain texts that the HTTP layer's request builders carry before the
// games-database records exist.

#include <fmt/core.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace tolvan::games_db_data {

// A game's id in the games database; its text form is the id.
class GameId {
public:
    GameId() = default;
    explicit GameId(std::string id) : m_id(std::move(id)) {}
    const std::string& str() const { return m_id; }
    friend auto operator<=>(const GameId&, const GameId&) = default;

private:
    std::string m_id;
};

// A release's id in the games database; its text form is the id.
class ReleaseId {
public:
    ReleaseId() = default;
    explicit ReleaseId(std::string id) : m_id(std::move(id)) {}
    const std::string& str() const { return m_id; }
    friend auto operator<=>(const ReleaseId&, const ReleaseId&) = default;

private:
    std::string m_id;
};

}  // namespace tolvan::games_db_data

template <>
struct fmt::formatter<tolvan::games_db_data::GameId> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::games_db_data::GameId& id, FormatContext& context) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(id.str()), context);
    }
};

template <>
struct fmt::formatter<tolvan::games_db_data::ReleaseId> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::games_db_data::ReleaseId& id, FormatContext& context) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(id.str()), context);
    }
};

// The standard string hash of the text form, for the unordered maps keyed by games-database ids.
template <>
struct std::hash<tolvan::games_db_data::GameId> {
    std::size_t operator()(const tolvan::games_db_data::GameId& id) const noexcept
    {
        return std::hash<std::string>{}(id.str());
    }
};

template <>
struct std::hash<tolvan::games_db_data::ReleaseId> {
    std::size_t operator()(const tolvan::games_db_data::ReleaseId& id) const noexcept
    {
        return std::hash<std::string>{}(id.str());
    }
};
