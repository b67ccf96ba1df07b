#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "website_data/ProductDetails.h"
#include "website_data_legacy/ProductDetails.h"

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

class GamePiecesCollection;

// Fills the store pieces of one release from the store's product listing. Without a listing (the
// store does not know the product) every piece gets the value of a product without data. Built,
// used and dropped on one puller thread.
class ProductDetailsPiecesVisitor : public GamePieceVisitor {
public:
    ProductDetailsPiecesVisitor(const fundamentals::AbortSignal& abortSignal,
                                fundamentals::Optional<website_data::ProductDetails> details,
                                fundamentals::language::Language clientLanguage, unsigned long long userId);
    ~ProductDetailsPiecesVisitor() override;

    void process(GamePiecesCollection& collection);

    void visit(LocalizationsGamePiece& piece) override;
    void visit(PreferredLocalizationGamePiece& piece) override;
    void visit(ProductLinksGamePiece& piece) override;
    void visit(StoreFeaturesGamePiece& piece) override;
    void visit(StoreImagesGamePiece& piece) override;
    void visit(StoreMediaGamePiece& piece) override;
    void visit(StoreOsCompatibilityGamePiece& piece) override;
    void visit(StoreProductStateGamePiece& piece) override;
    void visit(StoreTagsGamePiece& piece) override;

    const fundamentals::Optional<website_data::ProductDetails>& details() const { return m_details; }
    unsigned long long userId() const { return m_userId; }

private:
    const fundamentals::AbortSignal& m_abortSignal;
    fundamentals::Optional<website_data::ProductDetails> m_details;
    fundamentals::language::Language m_clientLanguage;
    unsigned long long m_userId;
};

// Fills the change log and the extras of one release from the store's older product description.
class LegacyProductDetailsPiecesVisitor : public GamePieceVisitor {
public:
    LegacyProductDetailsPiecesVisitor(const fundamentals::AbortSignal& abortSignal,
                                      website_data_legacy::ProductDetails details);
    // Reads the store's answer for the release's product in the default client language. Throws
    // TracedError when the text is no JSON object; the error quotes the start of the text only.
    LegacyProductDetailsPiecesVisitor(const fundamentals::GameReleaseKey& key, const std::string& text,
                                      const fundamentals::AbortSignal& abortSignal);
    ~LegacyProductDetailsPiecesVisitor() override;

    void process(GamePiecesCollection& collection);

    void visit(ChangelogGamePiece& piece) override;
    void visit(GoodiesGamePiece& piece) override;

    const website_data_legacy::ProductDetails& details() const { return m_details; }

private:
    const fundamentals::AbortSignal& m_abortSignal;
    website_data_legacy::ProductDetails m_details;
};

}  // namespace tolvan::user_library::internals
