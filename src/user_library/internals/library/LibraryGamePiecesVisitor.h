#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/UserLibraryImage.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/library/LibraryObject.h"

#include <map>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {
class GamePiecesCollection;
}

namespace tolvan::user_library::internals::library {

// Fills the pieces a library entry can answer (pictures, meta data, titles, summary and the user's
// hidden flag, rating and tags) for the signed-in user; every other piece is left to other
// sources. Built, used and dropped on one puller thread.
class LibraryGamePiecesVisitor : public GamePieceVisitor {
public:
    LibraryGamePiecesVisitor(const LibraryObject& object, unsigned long long userId);
    // Throws TracedError "Failed to deserialize response data from Library backend." when the
    // text is no JSON object; the entry's own parse errors pass through.
    LibraryGamePiecesVisitor(const fundamentals::GameReleaseKey& key, const std::string& text,
                             unsigned long long userId);
    ~LibraryGamePiecesVisitor() override;

    void process(const fundamentals::AbortSignal& abortSignal, GamePiecesCollection& collection);

    void visit(ImagesGamePiece& piece) override;
    void visit(MetaGamePiece& piece) override;
    void visit(MyIsHiddenGamePiece& piece) override;
    void visit(MyRatingGamePiece& piece) override;
    void visit(MyTagsGamePiece& piece) override;
    void visit(SortingTitleGamePiece& piece) override;
    void visit(SummaryGamePiece& piece) override;
    void visit(TitleGamePiece& piece) override;

private:
    LibraryObject m_object;
    unsigned long long m_userId;
};

// The page picture types of the entry's background, vertical cover and square icon; a type met
// twice keeps its first URL.
std::map<std::string, std::string> frontendImagesOfLibraryObject(const LibraryObject& object);
// The page picture types of one picture; empty for no picture.
std::map<std::string, std::string> frontendImagesOf(const fundamentals::Optional<games_db::UserLibraryImage>& image);

}  // namespace tolvan::user_library::internals::library
