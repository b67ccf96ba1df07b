#include "user_library/internals/library/LibraryGamePiecesVisitor.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>

#include <memory>
#include <vector>

namespace tolvan::user_library::internals::library {

namespace {

LibraryObject libraryObjectFromText(const fundamentals::GameReleaseKey& key, const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, text) || object.isNull()) {
        throw error_handling::TracedError("Failed to deserialize response data from Library backend.");
    }
    return LibraryObject::fromJson(key, *object);
}

}  // namespace

LibraryGamePiecesVisitor::LibraryGamePiecesVisitor(const LibraryObject& object, unsigned long long userId)
    : m_object(object), m_userId(userId)
{
}

LibraryGamePiecesVisitor::LibraryGamePiecesVisitor(const fundamentals::GameReleaseKey& key, const std::string& text,
                                                   unsigned long long userId)
    : m_object(libraryObjectFromText(key, text)), m_userId(userId)
{
}

LibraryGamePiecesVisitor::~LibraryGamePiecesVisitor() = default;

void LibraryGamePiecesVisitor::process(const fundamentals::AbortSignal& abortSignal, GamePiecesCollection& collection)
{
    collection.foreachPiece(abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            GamePieceVisitorInterface::process(*piece);
        }
    });
}

void LibraryGamePiecesVisitor::visit(TitleGamePiece& piece)
{
    if (!m_object.title().hasValue()) {
        return;
    }
    piece.setUserId(m_userId);
    piece.setValue(m_object.title());
}

void LibraryGamePiecesVisitor::visit(SummaryGamePiece& piece)
{
    if (!m_object.summary().hasValue()) {
        return;
    }
    piece.setUserId(m_userId);
    piece.setValue(m_object.summary());
}

void LibraryGamePiecesVisitor::visit(SortingTitleGamePiece& piece)
{
    piece.setUserId(m_userId);
    // The title the user chose wins over the generated one, also when it is empty.
    if (m_object.mySortingTitle().hasValue()) {
        piece.setValue(SortingTitleGamePieceValue(m_object.mySortingTitle(), true));
    } else if (m_object.generatedSortingTitle().hasValue()) {
        piece.setValue(SortingTitleGamePieceValue(m_object.generatedSortingTitle(), false));
    }
}

void LibraryGamePiecesVisitor::visit(MetaGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(MetaGamePieceValue(fundamentals::nullOpt, m_object.genres(), m_object.themes(),
                                      m_object.developers(), m_object.publishers(), m_object.firstTimePublishedDate()));
}

void LibraryGamePiecesVisitor::visit(ImagesGamePiece& piece)
{
    const auto images = frontendImagesOfLibraryObject(m_object);
    piece.setUserId(m_userId);
    piece.setImagesIfNotDefinedAlready(images);
}

void LibraryGamePiecesVisitor::visit(MyIsHiddenGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(fundamentals::Optional<bool>(m_object.hidden().valueOr(false)));
}

void LibraryGamePiecesVisitor::visit(MyRatingGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(m_object.rating());
}

void LibraryGamePiecesVisitor::visit(MyTagsGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(fundamentals::Optional<std::vector<std::string>>(m_object.tags().valueOr(LibraryObject::Texts{})));
}

std::map<std::string, std::string> frontendImagesOfLibraryObject(const LibraryObject& object)
{
    std::map<std::string, std::string> result = library::frontendImagesOf(object.background());
    fundamentals::container_algorithms::mergeMap(result, library::frontendImagesOf(object.verticalCover()));
    fundamentals::container_algorithms::mergeMap(result, library::frontendImagesOf(object.squareIcon()));
    return result;
}

std::map<std::string, std::string> frontendImagesOf(const fundamentals::Optional<games_db::UserLibraryImage>& image)
{
    return games_db::frontendImagesOf(image);
}

}  // namespace tolvan::user_library::internals::library
