#pragma once

#include "localization/LocalizationItem.h"

#include <string>
#include <utility>
#include <vector>

namespace tolvan::fundamentals::language {
class Language;
}

// The client's own texts in a language, read anew on every call from the pages' native translation
// file, with named variables (%name%) replaced. A missing file or entry gives the built-in English
// text and an Error line; nothing is thrown. Any thread may translate.
namespace tolvan::localization {

using TranslationArguments = std::vector<std::pair<std::string, std::string>>;

// "native.json": the file name of a language's translations below <resources>/web/locales/<code>.
extern const std::string jsonFileName;

// The address of the support site named in the renderer-failure text.
extern const std::string supportSiteAddress;

std::string translationFor(LocalizationItem item, const fundamentals::language::Language& language,
                           const TranslationArguments& arguments);
std::string translationFor(LocalizationItem item, const std::string& filePath, const TranslationArguments& arguments);
std::string translationFor(LocalizationItem item, const fundamentals::language::Language& language,
                           const std::pair<std::string, std::string>& argument);

// The path of a language's native translation file.
std::string translationFilePath(const fundamentals::language::Language& language);

}  // namespace tolvan::localization
