#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals::puller_test {

// What a puller reported, by piece ("steam_4 diskSize"): "filled <value>" or "unfilled", with
// " (high)" for the highest response priority; and the reporting puller of every report, in order.
class RecordingPullerListener : public GamePiecesPullerListener {
public:
    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller, true);
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller, false);
    }

    std::map<std::string, std::string> reports;
    std::vector<std::type_index> pullers;

private:
    void record(GamePiecesCollection& collection, const std::type_index& puller, bool filled)
    {
        pullers.push_back(puller);
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](const std::unique_ptr<GamePiece>& piece) {
            std::string text = filled ? "filled " + piece->value()->serialized() : std::string("unfilled");
            if (piece->responsePriority() == data_pieces::PieceResponsePriority::High) {
                text += " (high)";
            }
            reports[piece->key().str() + " " + piece->identifier()] = text;
        });
    }
};

}  // namespace tolvan::user_library::internals::puller_test
