#include "product_modification/internals/InstallerCommandLines.h"

#include "fundamentals/Language.h"

#include <gtest/gtest.h>

namespace tolvan::product_modification::internals {
namespace {

TEST(InstallerCommandLinesTest, LanguageWordsAndBlankSeparatedArguments)
{
    const std::vector<std::pair<const char*, const char*>> words{
        {"de-DE", "german"},    {"en-US", "english"}, {"fr-FR", "french"},
        {"pt-BR", "brazilian"}, {"ru-RU", "russian"}, {"pl-PL", "Polish"},
    };
    for (const auto& [code, word] : words) {
        EXPECT_EQ(installerLanguageWord(fundamentals::language::Language(code)), word) << code;
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> splits{
        {"a  b", {"a", "b"}}, {"", {}}, {"  /quiet ", {"/quiet"}}, {"-x\t-y", {"-x\t-y"}}};
    for (const auto& [text, parts] : splits) {
        EXPECT_EQ(splitAtBlanks(text), parts) << text;
    }
}

}  // namespace
}  // namespace tolvan::product_modification::internals
