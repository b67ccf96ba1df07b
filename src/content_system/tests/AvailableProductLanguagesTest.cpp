/*
 * Tests the available languages of products in both forms. The store tests write to and read from
 * a database filled with one base product and two DLCs, and check that builds are kept apart and
 * how missing or invalid ids are reported. The rules tests need no database: they check which
 * languages and versions are accepted, how the neutral language is treated and what the legacy
 * form returns.
 */
#include "content_system/AvailableProductLanguages.h"
#include "content_system/legacy/AvailableProductLanguages.h"

#include "product_management/ProductBuildIdentification.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ProductFamily.h"

#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

namespace tolvan::content_system {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;

const ProductId languagesBase("1207658924");
const ProductId languagesDlc("1207658925");
const ProductId languagesOtherDlc("1207658926");
const Language languagesEnglish("en-US");
const Language languagesGerman("de-DE");
const Language languagesFrench("fr-FR");

class AvailableProductLanguagesStoreTest : public test_support::MainDatabaseTest {
protected:
    void SetUp() override
    {
        // The base product goes in first, as the two others name it as their base.
        session() << sql_fundamentals::Product(languagesBase, std::string("Base"))
                  << sql_fundamentals::Product(languagesDlc, std::string("Dlc"), languagesBase)
                  << sql_fundamentals::Product(languagesOtherDlc, std::string("Other"), languagesBase);
    }
};

// The build is part of what identifies a stored object, and a missing build is a case of its own
// beside the numbered ones.
TEST_F(AvailableProductLanguagesStoreTest, StoresOncePerBuildAndReadsOnlyThatBuild)
{
    const AvailableProductLanguages withoutBuild(
        languagesBase, {}, {{languagesBase, {languagesEnglish, languagesGerman}}, {languagesDlc, {languagesEnglish}}});
    EXPECT_EQ(storeLocked(withoutBuild), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(withoutBuild), DatabaseOperationResult::AlreadyUpToDate);
    // Two languages for the base and one for the DLC make three rows; the second store added none.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM AvailableLanguages;"), std::vector<std::string>{"3"});

    const AvailableProductLanguages build7(languagesBase, 7ULL, {{languagesBase, {languagesFrench}}});
    // Inserted, not updated: build 7 has the same base product but does not touch the languages
    // stored without a build.
    EXPECT_EQ(storeLocked(build7), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(build7), DatabaseOperationResult::AlreadyUpToDate);

    // Only the base product and the build are given; the languages have to come from the database.
    AvailableProductLanguages readBuild(languagesBase, 7ULL);
    EXPECT_TRUE(readBuild.exists(session()));
    session() >> readBuild;
    EXPECT_EQ(readBuild, build7);

    AvailableProductLanguages readWithout(languagesBase, {});
    session() >> readWithout;
    // The French of build 7 must not show up in the object read without a build.
    EXPECT_EQ(readWithout, withoutBuild);
    // The text follows the order of the sets, not the order of the initializer: German was listed
    // second and comes out first.
    EXPECT_EQ(toText(readWithout),
              "base product ID=1207658924, languages: 1207658924=(de-DE en-US) 1207658925=(en-US)");

    AvailableProductLanguages unknownBuild(languagesBase, 8ULL);
    EXPECT_FALSE(unknownBuild.exists(session()));

    withoutBuild.remove(session());
    EXPECT_FALSE(AvailableProductLanguages(languagesBase, {}).exists(session()));
    // Removing the languages without a build leaves those of build 7 in place.
    EXPECT_TRUE(readBuild.exists(session()));
}

// Covers a build with rows for a DLC but none for its base product, then an object whose base
// product id is empty.
TEST_F(AvailableProductLanguagesStoreTest, MissingBaseRowsKeepTheObjectAndEmptyIdsAreRefused)
{
    session() << AvailableProductLanguages(languagesBase, 3ULL, {{languagesDlc, {languagesGerman}}});
    const AvailableProductLanguages::LanguagesMap before{{languagesBase, {languagesFrench}}};
    AvailableProductLanguages read(languagesBase, 3ULL, before);
    const auto outcome = read.retrieve(session());
    // A DLC's row is not enough for a read: without languages of the base product itself the
    // outcome is MissingEntity.
    EXPECT_EQ(outcome.first, DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(outcome.second, "No languages were found for base product 1207658924");
    // A failed read leaves the languages the object held before, here French, instead of clearing
    // them or taking over the DLC's German.
    EXPECT_EQ(read.languages(), before);
    // The existence check is wider than the read: the DLC's row under this base product and build
    // suffices.
    EXPECT_TRUE(read.exists(session()));

    AvailableProductLanguages empty(ProductId::Empty, {}, before);
    // The operations report an empty id differently: reading and storing return InvalidData, the
    // existence check logs and answers false, and removing throws.
    EXPECT_EQ(empty.retrieve(session()), sql_fundamentals::DatabaseOperationOutcome(
                                             DatabaseOperationResult::InvalidData, "The base product ID is empty"));
    EXPECT_EQ(storeLocked(empty), DatabaseOperationResult::InvalidData);
    // Capturing starts before the call whose message is looked for.
    service_library::LogCapture logs;
    EXPECT_FALSE(empty.exists(session()));
    EXPECT_TRUE(logs.contains("The base product ID is empty when checking if available product languages exist"));
    EXPECT_THROW(empty.remove(session()), sql_fundamentals::GeneralDatabaseError);
}

TEST(AvailableProductLanguagesRulesTest, AcceptedLanguages)
{
    // Three kinds of entry: a list of languages, an empty list and the neutral language alone.
    const AvailableProductLanguages languages(languagesBase, 1ULL,
                                              {{languagesBase, {languagesEnglish, languagesGerman}},
                                               {languagesDlc, {}},
                                               {languagesOtherDlc, {Language::NeutralLanguage}}});
    service_library::LogCapture logs;
    EXPECT_TRUE(languages.isLanguageAccepted(languagesBase, languagesGerman));
    // An empty list sets no limit, so French is accepted although it is not named; the neutral
    // language has the same effect for the other DLC.
    EXPECT_TRUE(languages.isLanguageAccepted(languagesDlc, languagesFrench));
    EXPECT_TRUE(languages.isLanguageAccepted(languagesOtherDlc, languagesFrench));
    EXPECT_FALSE(languages.isLanguageAccepted(languagesBase, languagesFrench));
    EXPECT_TRUE(logs.contains("The language 'French' is not accepted because the list of languages for product ID "
                              "'1207658924' does not have support for it or support a neutral language."));
    // A product without entry is refused, unlike one with an empty list, and the log gives a
    // reason of its own.
    EXPECT_FALSE(languages.isLanguageAccepted(ProductId("5"), languagesEnglish));
    EXPECT_TRUE(logs.contains(
        "The language 'English' is not accepted because the product ID '5' does not have support for it."));
    EXPECT_THROW(languages.productLanguages(ProductId("5")), std::out_of_range);
}

TEST(AvailableProductLanguagesRulesTest, KnownVersionNeedsEveryDlcToAcceptTheLanguage)
{
    const AvailableProductLanguages languages(
        languagesBase, 1ULL,
        {{languagesBase, {languagesEnglish, languagesGerman}}, {languagesDlc, {languagesEnglish}}});
    product_management::ProductBuildIdentification identification(languagesBase);
    identification.language = languagesGerman;
    // With no DLCs in the identification only the base product has to accept German.
    EXPECT_TRUE(languages.isVersionKnown(identification));
    identification.dlcs = {languagesDlc};
    // German is still fine for the base product, but the DLC lists English alone, and one refusal
    // is enough.
    EXPECT_FALSE(languages.isVersionKnown(identification));
    identification.language = languagesEnglish;
    EXPECT_TRUE(languages.isVersionKnown(identification));

    const sql_fundamentals::ProductFamily family(sql_fundamentals::Product(languagesBase),
                                                 std::set<ProductId>{languagesDlc, languagesOtherDlc});
    // English suits the base product and the first DLC; the family fails because its second DLC
    // has no entry at all.
    EXPECT_FALSE(languages.isVersionKnown(languagesEnglish, family));

    const legacy::AvailableProductLanguages legacyLanguages(
        {{languagesBase, {"Base", {languagesEnglish}}}, {languagesDlc, {"Dlc", {languagesGerman}}}});
    // The identification still asks for English with the first DLC, which has only German in this
    // legacy object.
    EXPECT_FALSE(legacyLanguages.isVersionKnown(identification));
    identification.dlcs.clear();
    // Without the DLC only the base product's English counts, so the same object now accepts the
    // version.
    EXPECT_TRUE(legacyLanguages.isVersionKnown(identification));
}

// The list is changed in place. The neutral language stays when it stands alone, so the list does
// not become empty, and goes as soon as a real language is beside it.
TEST(AvailableProductLanguagesRulesTest, NeutralLanguageIsDroppedBesideOthers)
{
    AvailableProductLanguages::LanguageSet neutralOnly{Language::NeutralLanguage};
    createAvailableLanguagesList(neutralOnly);
    EXPECT_EQ(neutralOnly, AvailableProductLanguages::LanguageSet{Language::NeutralLanguage});
    AvailableProductLanguages::LanguageSet mixed{Language::NeutralLanguage, languagesEnglish};
    createAvailableLanguagesList(mixed);
    EXPECT_EQ(mixed, AvailableProductLanguages::LanguageSet{languagesEnglish});
}

TEST(AvailableProductLanguagesRulesTest, LegacyFormDebugTextAndLookUps)
{
    legacy::AvailableProductLanguages languages({{languagesBase, {"The Game", {languagesEnglish, languagesGerman}}}});
    // German precedes English by the order of the set, and the separator after the last language
    // is part of the expected text.
    EXPECT_EQ(languages.debugString(), "The Game in languages: [German, English, ]; ");
    EXPECT_EQ(legacy::AvailableProductLanguages().debugString(), "");
    EXPECT_EQ(languages.productName(languagesBase), "The Game");
    EXPECT_THROW(languages.getLanguagesForProductId(languagesDlc), std::out_of_range);
    legacy::AvailableProductLanguages copy;
    // Assigns to an object that already exists, so the hand-written assignment operator runs and
    // not the copy constructor. The two differ at this point, which makes it copy the map.
    copy = languages;
    EXPECT_EQ(copy, languages);
    EXPECT_EQ(copy.productIds(), std::set<ProductId>{languagesBase});
}

}  // namespace
}  // namespace tolvan::content_system
