/*
 * Gives the puller tests a listener that records reports and helpers that build requests. The
 * listener takes the pieces out of the reported collection and keeps them, so a test can inspect
 * them after the pull, when its own collection may already be drained. Whether a piece was filled
 * is kept apart from the piece itself, since a piece can carry a value and still be reported as
 * not filled.
 */
#pragma once

#include "data_pieces/DataPieceValue.h"
#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals::local_sources_test {

// Keeps every piece a puller reports, with whether it came back filled, in report order.
class RecordingLocalSourceListener : public GamePiecesPullerListener {
public:
    struct Report {
        std::size_t pieces = 0;
        bool filled = false;
    };

    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        take(collection, puller, true);
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        take(collection, puller, false);
    }
    // Counts the call and runs the hook before the base class handles the event. Despite its name,
    // the hook runs here and not when pieces are reported; the test for emptiness is needed
    // because calling an empty std::function throws.
    void onProcessingDone(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        ++processingDoneCalls;
        if (onEachReport) {
            onEachReport();
        }
        GamePiecesCollectionListenerBase::onProcessingDone(collection, puller);
    }

    // The piece of that type and key as it was reported.
    GamePiece& piece(const std::string& identifier, const std::string& key)
    {
        return *received.groups().at(identifier).at(fundamentals::GameReleaseKey(key));
    }
    // The serialized value of that reported piece, empty without one.
    std::string valueText(const std::string& identifier, const std::string& key)
    {
        const GamePiece& reported = piece(identifier, key);
        return reported.value() == nullptr ? std::string() : reported.value()->serialized();
    }
    bool wasFilled(const std::string& identifier, const std::string& key) const
    {
        // Throws std::out_of_range for a piece that was never reported, so a forgotten piece is
        // not mistaken for an unfilled one.
        return filled.at(identifier + "/" + key);
    }

    GamePiecesCollection received;
    // Keyed by type and game key, such as "diskSize/qov_12"; a later report of the same piece
    // overwrites the earlier one.
    std::map<std::string, bool> filled;
    // One entry per report, filled or not, so a puller that reports twice appears twice.
    std::vector<std::type_index> pullers;
    int processingDoneCalls = 0;
    std::function<void()> onEachReport;

private:
    using GamePiecesCollectionListenerBase = GamePiecesPullerListener;

    void take(GamePiecesCollection& collection, const std::type_index& puller, bool wasFilled)
    {
        pullers.push_back(puller);
        // Has to come before the extraction below, which takes the pieces out of the collection
        // and would leave nothing to walk over. The signal that never aborts makes sure the walk
        // is not cut short.
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                [this, wasFilled](const std::unique_ptr<GamePiece>& piece) {
                                    filled[piece->identifier() + "/" + piece->key().str()] = wasFilled;
                                });
        // The predicate accepts every piece, so ownership of the whole report moves to the
        // listener.
        received.mergeIntoSelf(collection.extract([](const std::unique_ptr<GamePiece>&) { return true; }));
    }
};

// Empty pieces of the types for the keys, as a page request creates them.
inline GamePiecesCollection localSourceRequest(GamePieceFactory& factory, const std::vector<std::string>& keys,
                                               const std::vector<std::string>& types)
{
    GamePiecesCollection collection;
    // One piece per pair: two keys and three types give six pieces.
    for (const auto& type : types) {
        for (const auto& key : keys) {
            collection.add(factory.createEmpty(type, fundamentals::GameReleaseKey(key)));
        }
    }
    return collection;
}

// "qov_1" ... "qov_<count>".
inline std::vector<std::string> numberedOwnKeys(int count, int first = 1)
{
    // With a count of 2 and a first number of 5 this gives qov_5 and qov_6; a count of zero or
    // less gives an empty list.
    std::vector<std::string> keys;
    for (int number = first; number < first + count; ++number) {
        keys.push_back("qov_" + std::to_string(number));
    }
    return keys;
}

}  // namespace tolvan::user_library::internals::local_sources_test
