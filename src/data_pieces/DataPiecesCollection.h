#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "data_pieces/DataPiecesProcessor.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tolvan::data_pieces {

// Owns the pieces of one request, grouped by identifier (ascending) and within an identifier by
// key (ascending), at most one piece per identifier and key. Collection is the derived class,
// which adds its own views. Not synchronised: one request, one thread at a time.
template <typename Collection, typename Piece>
class DataPiecesCollection : public DataPiecesProcessor<Piece> {
public:
    using PieceType = Piece;
    using Key = std::remove_cvref_t<decltype(std::declval<const Piece&>().key())>;
    using Group = std::map<Key, std::unique_ptr<Piece>>;
    using Groups = std::map<std::string, Group>;
    using Function = std::function<void(std::unique_ptr<Piece>&)>;
    using ConstFunction = std::function<void(const std::unique_ptr<Piece>&)>;
    using Predicate = std::function<bool(const std::unique_ptr<Piece>&)>;

    // The pieces of one key of a collection of game pieces; refers to the collection and must not
    // outlive it.
    class DataPiecesOfKeyProcessor : public DataPiecesProcessor<Piece> {
    public:
        DataPiecesOfKeyProcessor(Key key, DataPiecesCollection& collection)
            : m_key(std::move(key)), m_collection(collection)
        {
        }

        const Key& key() const { return m_key; }

        void foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function) override
        {
            for (auto& [identifier, group] : m_collection.m_groups) {
                if (abortSignal) {
                    return;
                }
                const auto found = group.find(m_key);
                if (found != group.end()) {
                    function(found->second);
                }
            }
        }

        void foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const override
        {
            for (const auto& [identifier, group] : m_collection.m_groups) {
                if (abortSignal) {
                    return;
                }
                const auto found = group.find(m_key);
                if (found != group.end()) {
                    function(found->second);
                }
            }
        }

        bool anyPiece(const Predicate& predicate) const override
        {
            for (const auto& [identifier, group] : m_collection.m_groups) {
                const auto found = group.find(m_key);
                if (found != group.end() && predicate(found->second)) {
                    return true;
                }
            }
            return false;
        }

        // Moves the key's pieces that the predicate accepts into a new collection; identifier
        // groups left empty leave the viewed collection.
        Collection extract(const Predicate& predicate)
        {
            Collection extracted;
            auto& groups = m_collection.m_groups;
            for (auto group = groups.begin(); group != groups.end();) {
                auto& pieces = group->second;
                const auto found = pieces.find(m_key);
                if (found != pieces.end() && predicate(found->second)) {
                    extracted.add(std::move(found->second));
                    pieces.erase(found);
                }
                group = pieces.empty() ? groups.erase(group) : std::next(group);
            }
            return extracted;
        }

        Collection extract()
        {
            return extract([](const std::unique_ptr<Piece>&) { return true; });
        }

    private:
        Key m_key;
        DataPiecesCollection& m_collection;
    };

    DataPiecesCollection() = default;
    DataPiecesCollection(DataPiecesCollection&&) noexcept = default;
    DataPiecesCollection& operator=(DataPiecesCollection&&) noexcept = default;
    ~DataPiecesCollection() override = default;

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
    void foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function) override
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

    void foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const override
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

    bool anyPiece(const Predicate& predicate) const override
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

    // Moves the pieces that the predicate accepts into a new collection; identifier groups left
    // empty leave this one.
    Collection extract(const Predicate& predicate)
    {
        Collection extracted;
        std::vector<std::pair<std::string, Key>> taken;
        foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](std::unique_ptr<Piece>& piece) {
            if (predicate(piece)) {
                taken.emplace_back(piece->identifier(), piece->key());
                extracted.add(std::move(piece));
            }
        });
        for (const auto& [identifier, key] : taken) {
            Group& group = m_groups.at(identifier);
            group.erase(key);
            if (group.empty()) {
                m_groups.erase(identifier);
            }
        }
        return extracted;
    }

    // The pieces that hold a value.
    Collection extractFilled()
    {
        return extract([](const std::unique_ptr<Piece>& piece) { return piece->hasValue(); });
    }

    // Whole identifier groups, moved as they are; identifiers this collection lacks are skipped.
    Collection extractTypes(const std::set<std::string>& identifiers)
    {
        Collection extracted;
        for (const auto& identifier : identifiers) {
            auto found = m_groups.find(identifier);
            if (found != m_groups.end()) {
                extracted.m_groups.emplace(identifier, std::move(found->second));
                m_groups.erase(found);
            }
        }
        return extracted;
    }

    // Takes every piece of the other collection; a piece of the same identifier and key as one
    // held here replaces it.
    void mergeIntoSelf(Collection other)
    {
        other.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](std::unique_ptr<Piece>& piece) {
            std::unique_ptr<Piece>& slot = m_groups[piece->identifier()][piece->key()];
            slot = std::move(piece);
        });
    }

    // As mergeIntoSelf, except that a held piece younger than the other's (a higher data id) stays
    // and the other's is dropped: what is held never becomes older.
    void mergeYoungerIntoSelf(Collection other)
    {
        other.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](std::unique_ptr<Piece>& piece) {
            std::unique_ptr<Piece>& slot = m_groups[piece->identifier()][piece->key()];
            if (!slot || slot->serialNumber() <= piece->serialNumber()) {
                slot = std::move(piece);
            }
        });
    }

    std::set<Key> allKeys() const
    {
        std::set<Key> keys;
        for (const auto& [identifier, group] : m_groups) {
            for (const auto& [key, piece] : group) {
                keys.insert(key);
            }
        }
        return keys;
    }

    // One view per key, in key order. Only collections of game pieces have such views: any other
    // throws std::bad_cast.
    std::map<Key, DataPiecesOfKeyProcessor> allKeyProcessors()
    {
        if constexpr (!std::is_same_v<Key, fundamentals::GameReleaseKey>) {
            throw std::bad_cast();
        } else {
            std::map<Key, DataPiecesOfKeyProcessor> processors;
            for (auto& key : allKeys()) {
                processors.emplace(key, DataPiecesOfKeyProcessor(key, *this));
            }
            return processors;
        }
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
    // The source of the first piece (first identifier, its first key); Unknown when empty.
    DataPieceQuerySource firstPieceSource() const
    {
        if (m_groups.empty() || m_groups.begin()->second.empty()) {
            return DataPieceQuerySource::Unknown;
        }
        return m_groups.begin()->second.begin()->second->querySource();
    }
    // The identifier groups, for the views of the derived collection.
    Groups& groups() { return m_groups; }
    const Groups& groups() const { return m_groups; }

private:
    Groups m_groups;
};

}  // namespace tolvan::data_pieces
