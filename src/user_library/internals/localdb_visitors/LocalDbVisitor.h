#pragma once

#include "user_library/internals/GamePieceVisitor.h"

#include <unordered_map>
#include <utility>

namespace tolvan::user_library::internals::localdb_visitors {

// A visitor that answers pieces from one table read once for a whole batch of releases: the rows
// are moved in as a map from lookup key to data, so each piece costs one hash lookup. Built, used
// and dropped on the puller thread of one batch.
template <typename K, typename D>
class LocalDbVisitor : public GamePieceVisitor {
public:
    using Key = K;
    using Data = D;
    using Map = std::unordered_map<K, D>;

    explicit LocalDbVisitor(Map data) : m_data(std::move(data)) {}
    LocalDbVisitor(const LocalDbVisitor&) = delete;
    LocalDbVisitor& operator=(const LocalDbVisitor&) = delete;
    ~LocalDbVisitor() override = default;

protected:
    // The entry of the key, or null.
    const D* find(const K& key) const
    {
        const auto found = m_data.find(key);
        return found == m_data.end() ? nullptr : &found->second;
    }

    Map m_data;
};

}  // namespace tolvan::user_library::internals::localdb_visitors
