#include "user_library/internals/GamePieceSynthesizer.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/GamePieceFactory.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

using service_library::Logger;

GamePieceSynthesizerInterface::~GamePieceSynthesizerInterface() = default;

GamePieceSynthesizer::GamePieceSynthesizer(Table table, GamePieceFactory& factory)
    : m_table(std::move(table)), m_factory(factory)
{
    verify();
}

void GamePieceSynthesizer::verify() const
{
    std::unordered_map<std::string, std::type_index> claimedBy;
    bool failed = false;
    for (const auto& entry : m_table) {
        for (const auto& identifier : entry.second) {
            const auto [claim, isNew] = claimedBy.emplace(identifier, entry.first);
            if (!isNew && claim->second != entry.first) {
                Logger::Error("Puller '{}' synthesizes '{}' which is already synthesized by '{}'.", entry.first.name(),
                              identifier, claim->second.name());
                failed = true;
            }
        }
    }
    if (failed) {
        throw error_handling::TracedError("GamePieceSynthesizer failed verification.");
    }
}

void GamePieceSynthesizer::synthesizeGamePieces(const std::type_index& puller, const fundamentals::GameReleaseKey& key,
                                                data_pieces::DataPieceQuerySource source,
                                                GamePiecesCollection& collection)
{
    const auto found = m_table.find(puller);
    if (found == m_table.end()) {
        throw error_handling::TracedError(fmt::format(
            "Trying to synthesize pieces for puller '{}' but it has no pieces to synthesize.", puller.name()));
    }
    std::vector<std::string> synthesized;
    std::vector<std::string> skipped;
    for (const auto& identifier : found->second) {
        const bool held = collection.anyPiece(
            [&identifier](const std::unique_ptr<GamePiece>& piece) { return piece->identifier() == identifier; });
        if (held) {
            skipped.push_back(identifier);
            continue;
        }
        synthesized.push_back(identifier);
        collection.add(synthesize(identifier, key, source));
    }
    if (Logger::IsChannelEnabled(gamePiecesChannel)) {
        Logger::ChannelDebug(gamePiecesChannel, "Synthesizing '{}' for '{}'. Source: {}.", fmt::join(synthesized, ", "),
                             key.str(), source);
        if (!skipped.empty()) {
            Logger::ChannelDebug(
                gamePiecesChannel,
                "Skipping synthesizing '{}' for '{}' because it has already been requested. Source: {}.",
                fmt::join(skipped, ", "), key.str(), source);
        }
    }
}

std::unique_ptr<GamePiece> GamePieceSynthesizer::synthesize(const std::string& identifier,
                                                            const fundamentals::GameReleaseKey& key,
                                                            data_pieces::DataPieceQuerySource source)
{
    auto piece = m_factory.createEmpty(identifier, key);
    piece->setQuerySource(source);
    piece->setSynthesized(true);
    return piece;
}

}  // namespace tolvan::user_library::internals
