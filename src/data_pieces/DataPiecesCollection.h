#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace tolvan::data_pieces {

// Owns the pieces of one request, grouped by identifier (ascending) and within an identifier by
// key (ascending), at most one piece per identifier and key. Collection is the derived class,
// which adds its own views. Not synchronised: one request, one thread at a time.
template <typename Collection, typename Piece>
class DataPiecesCollection {
public:
    using Key = std::remove_cvref_t<decltype(std::declval<const Piece&>().key())>;
    using Group = std::map<Key, std::unique_ptr<Piece>>;
    using Groups = std::map<std::string, Group>;
    using Function = std::function<void(std::unique_ptr<Piece>&)>;
    using ConstFunction = std::function<void(const std::unique_ptr<Piece>&)>;
    using Predicate = std::function<bool(const std::unique_ptr<Piece>&)>;

    DataPiecesCollection() = default;
    DataPiecesCollection(DataPiecesCollection&&) noexcept = default;
    DataPiecesCollection& operator=(DataPiecesCollection&&) noexcept = default;
    virtual ~DataPiecesCollection() = default;

    // Throws TracedError when the place of the piece is taken; the collection keeps the first one
    // and the given piece is destroyed.
    void add(std::unique_ptr<Piece> piece)
    {
        Group& group = m_groups[piece->identifier()];
        const auto [position, inserted] = group.try_emplace(piece->key());
        if (!inserted) {
            throw error_handling::TracedError("Attempted to add same game piece to the same collection twice.");
        }
        position->second = std::move(piece);
    }

    // Every piece, in identifier and then key order, until the signal is raised.
    virtual void foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function)
    {
        for (auto& [identifier, group] : m_groups) {
            if (abortSignal) {
                return;
            }
            for (auto& [key, piece] : group) {
                if (abortSignal) {
                    return;
                }
                function(piece);
            }
        }
    }

    virtual void foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const
    {
        for (const auto& [identifier, group] : m_groups) {
            if (abortSignal) {
                return;
            }
            for (const auto& [key, piece] : group) {
                if (abortSignal) {
                    return;
                }
                function(piece);
            }
        }
    }

    virtual bool anyPiece(const Predicate& predicate) const
    {
        for (const auto& [identifier, group] : m_groups) {
            for (const auto& [key, piece] : group) {
                if (predicate(piece)) {
                    return true;
                }
            }
        }
        return false;
    }

    std::size_t size() const
    {
        std::size_t count = 0;
        for (const auto& [identifier, group] : m_groups) {
            count += group.size();
        }
        return count;
    }
    bool empty() const { return m_groups.empty(); }
    // The identifier groups, for the views of the derived collection.
    Groups& groups() { return m_groups; }
    const Groups& groups() const { return m_groups; }

private:
    Groups m_groups;
};

}  // namespace tolvan::data_pieces
