/*
 * Gives access to the pieces of one platform within a shared collection, without copying them. A
 * processor keeps a reference to the collection and a platform, and filters the collection's own
 * walks by the platform in each piece's release key. The extract calls go further and edit the
 * collection's groups in place, so other views of it see the pieces gone.
 */
#include "user_library/internals/GamePiecesCollection.h"

#include <set>
#include <utility>

namespace tolvan::user_library::internals {

using Processor = GamePiecesCollection::GamePiecesOfPlatformProcessor;

Processor::GamePiecesOfPlatformProcessor(GamePiecesCollection& collection, fundamentals::SupportedPlatform platform)
    : m_collection(collection), m_platform(std::move(platform))
{
}

bool Processor::isOfPlatform(const std::unique_ptr<GamePiece>& piece) const
{
    // Dereferences the piece, so a null entry must not get here.
    return piece->key().platform() == m_platform;
}

void Processor::foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function)
{
    m_collection.foreachPiece(abortSignal, [&](std::unique_ptr<GamePiece>& piece) {
        if (isOfPlatform(piece)) {
            function(piece);
        }
    });
}

void Processor::foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const
{
    // The const reference selects the const walk; m_collection is a non-const reference even
    // inside a const method.
    const GamePiecesCollection& collection = m_collection;
    collection.foreachPiece(abortSignal, [&](const std::unique_ptr<GamePiece>& piece) {
        if (isOfPlatform(piece)) {
            function(piece);
        }
    });
}

bool Processor::anyPiece(const Predicate& predicate) const
{
    const GamePiecesCollection& collection = m_collection;
    return collection.anyPiece(
        [&](const std::unique_ptr<GamePiece>& piece) { return isOfPlatform(piece) && predicate(piece); });
}

GamePiecesCollection Processor::extract(const Predicate& predicate) const
{
    GamePiecesCollection extracted;
    auto& groups = m_collection.groups();
    for (auto group = groups.begin(); group != groups.end();) {
        auto& pieces = group->second;
        for (auto entry = pieces.begin(); entry != pieces.end();) {
            if (isOfPlatform(entry->second) && predicate(entry->second)) {
                // After the move the entry no longer holds a usable piece, so it is erased at
                // once, before anything can test it again.
                extracted.add(std::move(entry->second));
                entry = pieces.erase(entry);
            } else {
                ++entry;
            }
        }
        // Both erase calls return the next position, so the iterators advance only when nothing
        // was erased.
        group = pieces.empty() ? groups.erase(group) : std::next(group);
    }
    return extracted;
}

GamePiecesCollection Processor::extract() const
{
    return extract([](const std::unique_ptr<GamePiece>&) { return true; });
}

std::unordered_map<fundamentals::SupportedPlatform, Processor> GamePiecesCollection::allPlatformProcessors()
{
    std::set<fundamentals::SupportedPlatform> platforms;
    const GamePiecesCollection& self = *this;
    // The walk cannot be aborted, so no platform is missed; the set folds repeats, so pieces on
    // platforms A, A and B give two processors.
    self.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                      [&](const std::unique_ptr<GamePiece>& piece) { platforms.insert(piece->key().platform()); });
    std::unordered_map<fundamentals::SupportedPlatform, Processor> processors;
    for (const auto& platform : platforms) {
        processors.emplace(platform, Processor(*this, platform));
    }
    return processors;
}

}  // namespace tolvan::user_library::internals
