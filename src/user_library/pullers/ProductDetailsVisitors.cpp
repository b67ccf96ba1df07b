/*
 * Writes the contents of a product description into game pieces, with one visitor for the current
 * description and one for the older. A visitor gets its details when it is built and then process
 * walks a collection, each piece being dispatched to the visit overload of its type. The first
 * visitor may hold no details, and its overloads then set an explicit empty value, so that the
 * piece counts as answered by the store. The second always holds a details object, parsed from
 * text or handed in, and may leave the extras piece unset.
 */
#include "user_library/pullers/ProductDetailsVisitors.h"

#include "client_base/SupportedOperatingSystem.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/pullers/AnswerJson.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <utility>

namespace tolvan::user_library::internals {

using fundamentals::Optional;

namespace {

// The part of an unreadable answer an error quotes: enough to recognise it, never a whole
// document in the log.
constexpr std::size_t productDetailsQuotedBytes = 1024;

// Shared walk of both visitors. It takes the interface type, so process in the loop is the one for
// a single piece and not the collection overload that leads here. Empty pointers are skipped
// because the piece is dereferenced.
void productDetailsVisitAll(const fundamentals::AbortSignal& abortSignal, GamePiecesCollection& collection,
                            GamePieceVisitorInterface& visitor)
{
    collection.foreachPiece(abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            visitor.process(*piece);
        }
    });
}

// Either returns parsed details or throws; no half-read result gets out. A null root has its own
// message, as there is no text worth quoting. For other roots the error quotes the start of the
// text and gives its full length: an answer of 5000 bytes is cut to the first 1024 and reported
// with length 5000, a shorter one is quoted whole.
website_data_legacy::ProductDetails legacyProductDetailsOfText(const fundamentals::GameReleaseKey& key,
                                                               const std::string& text)
{
    const fundamentals::ProductId productId(key);
    const AnswerJsonRoot root = readAnswerJsonRoot(text);
    if (root.kind == AnswerJsonRoot::Kind::Null) {
        throw error_handling::TracedError(
            "Failed to deserialize response data from Product Details (root object is null).");
    }
    if (root.kind != AnswerJsonRoot::Kind::Object) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize response data from Product Details, productId: {}, raw response: {} "
                        "(response length: {})",
                        productId.str(), text.substr(0, productDetailsQuotedBytes), text.size()));
    }
    const Poco::JSON::Object::Ptr& object = root.object;
    // The language must match the one LegacyProductDetailsPuller requests, as the details are
    // labelled with it here and not from the answer.
    return website_data_legacy::ProductDetails(*object, fundamentals::language::defaultClientLanguage,
                                               std::chrono::system_clock::now());
}

}  // namespace

ProductDetailsPiecesVisitor::ProductDetailsPiecesVisitor(const fundamentals::AbortSignal& abortSignal,
                                                         Optional<website_data::ProductDetails> details,
                                                         fundamentals::language::Language clientLanguage,
                                                         unsigned long long userId)
    : m_abortSignal(abortSignal), m_details(std::move(details)), m_clientLanguage(clientLanguage), m_userId(userId)
{
}

ProductDetailsPiecesVisitor::~ProductDetailsPiecesVisitor() = default;

void ProductDetailsPiecesVisitor::process(GamePiecesCollection& collection)
{
    productDetailsVisitAll(m_abortSignal, collection, *this);
}

void ProductDetailsPiecesVisitor::visit(LocalizationsGamePiece& piece)
{
    // Without details the map is empty, the same value as for a listing that names no
    // localizations.
    piece.setValue(m_details.hasValue() ? m_details->localizations
                                        : std::map<fundamentals::language::Language, std::set<std::string>>());
}

void ProductDetailsPiecesVisitor::visit(PreferredLocalizationGamePiece& piece)
{
    // Set on every path, so the piece tells which language was looked for even when nothing was
    // found.
    piece.language = m_clientLanguage;
    Optional<std::pair<fundamentals::language::Language, std::set<std::string>>> preferred;
    if (m_details.hasValue()) {
        // Exact match, with no fallback to another language: with a client language of Polish and
        // localizations for English and German alone, the value is an empty optional.
        if (const auto found = m_details->localizations.find(m_clientLanguage);
            found != m_details->localizations.end()) {
            preferred = std::make_pair(found->first, found->second);
        }
    }
    piece.setValue(preferred);
}

void ProductDetailsPiecesVisitor::visit(ProductLinksGamePiece& piece)
{
    // The links start out default-constructed and are set as they are without details. The
    // listing's store link becomes the product card.
    ProductLinks links;
    if (m_details.hasValue()) {
        links.productCard = m_details->links.store;
        links.support = m_details->links.support;
        links.forum = m_details->links.forum;
    }
    piece.setValue(links);
}

void ProductDetailsPiecesVisitor::visit(StoreFeaturesGamePiece& piece)
{
    piece.language = m_clientLanguage;
    piece.setValue(m_details.hasValue() ? m_details->features : std::vector<website_data::ProductDetails::Feature>());
}

void ProductDetailsPiecesVisitor::visit(StoreImagesGamePiece& piece)
{
    // Logo and cover are both passed as empty; with details either may come from the listing
    // independently of the other.
    if (!m_details.hasValue()) {
        piece.setValue(fundamentals::nullOpt, fundamentals::nullOpt);
        return;
    }
    piece.setValue(m_details->links.logo, m_details->horizontalCover);
}

void ProductDetailsPiecesVisitor::visit(StoreMediaGamePiece& piece)
{
    MediaValue media;
    // Set before the details are looked at, so media that is empty for lack of a listing is still
    // marked as coming from this source.
    media.isFromProductsApi = true;
    if (m_details.hasValue()) {
        media.screenshots = m_details->media.screenshots;
        media.videos = m_details->media.videos;
    }
    piece.setValue(media);
}

void ProductDetailsPiecesVisitor::visit(StoreOsCompatibilityGamePiece& piece)
{
    // A listing that names no system is treated like a missing one. Both give an empty optional
    // and not an empty set, which would read as "runs on nothing".
    if (!m_details.hasValue() || m_details->supportedOperatingSystems.empty()) {
        piece.setValue(Optional<std::set<client_base::SupportedOperatingSystem>>());
        return;
    }
    std::set<client_base::SupportedOperatingSystem> systems;
    for (const website_data::ProductDetails::SupportedOs& system : m_details->supportedOperatingSystems) {
        // The set orders the systems and drops an entry that compares equivalent to an earlier
        // one, so the listing's order and repeats are lost.
        systems.emplace(system.os, system.versions);
    }
    piece.setValue(Optional<std::set<client_base::SupportedOperatingSystem>>(std::move(systems)));
}

void ProductDetailsPiecesVisitor::visit(StoreProductStateGamePiece& piece)
{
    // An empty optional keeps "no listing" apart from every real store state.
    piece.setValue(m_details.hasValue() ? Optional<website_data::StoreProductState>(m_details->state)
                                        : Optional<website_data::StoreProductState>());
}

void ProductDetailsPiecesVisitor::visit(StoreTagsGamePiece& piece)
{
    piece.language = m_clientLanguage;
    piece.setValue(m_details.hasValue() ? m_details->tags : std::vector<website_data::ProductDetails::Tag>());
}

LegacyProductDetailsPiecesVisitor::LegacyProductDetailsPiecesVisitor(const fundamentals::AbortSignal& abortSignal,
                                                                     website_data_legacy::ProductDetails details)
    : m_abortSignal(abortSignal), m_details(std::move(details))
{
}

// Parsing happens in the initializer list, so text that is no JSON object throws out of the
// constructor and no visitor comes into being. The abort signal is kept by reference, as in the
// other constructor, and must outlive the visitor.
LegacyProductDetailsPiecesVisitor::LegacyProductDetailsPiecesVisitor(const fundamentals::GameReleaseKey& key,
                                                                     const std::string& text,
                                                                     const fundamentals::AbortSignal& abortSignal)
    : m_abortSignal(abortSignal), m_details(legacyProductDetailsOfText(key, text))
{
}

LegacyProductDetailsPiecesVisitor::~LegacyProductDetailsPiecesVisitor() = default;

void LegacyProductDetailsPiecesVisitor::process(GamePiecesCollection& collection)
{
    productDetailsVisitAll(m_abortSignal, collection, *this);
}

void LegacyProductDetailsPiecesVisitor::visit(ChangelogGamePiece& piece)
{
    // Set without asking whether the details are empty, unlike the extras below.
    piece.setValue(m_details.changelog);
}

void LegacyProductDetailsPiecesVisitor::visit(GoodiesGamePiece& piece)
{
    // A product the store does not describe has no extras to show: the piece stays without a value.
    if (m_details.empty()) {
        return;
    }
    // A failure here is logged and goes no further, so the walk in productDetailsVisitAll
    // continues with the next piece.
    try {
        piece.setValue(Optional<website_data_legacy::ProductDetails>(m_details));
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failure during visiting 'GoodiesGamePiece' for '{}'. {}", piece.key().str(),
                                       error.what());
    }
}

}  // namespace tolvan::user_library::internals
