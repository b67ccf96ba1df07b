#pragma once

#include <string>
#include <vector>

namespace tolvan::fundamentals {
class ProductId;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals
namespace tolvan::process_launching {
struct ProcessArgument;
}

// The command lines of the programs a game's installation runs. Pure functions.
namespace tolvan::product_modification::internals {

// "german", "english", "french", "brazilian", "russian" for those five languages, else the
// language's English name.
std::string installerLanguageWord(const fundamentals::language::Language& language);

// The text split at every blank, empty parts dropped.
std::vector<std::string> splitAtBlanks(const std::string& text);

// "--install", "--install-path=…", "--language=…", "--productId=…", "--version-name=…", then the
// program's own arguments; the values are not quoted.
std::vector<process_launching::ProcessArgument> installerArguments(const std::string& installationPath,
                                                                   const fundamentals::language::Language& language,
                                                                   const fundamentals::ProductId& productId,
                                                                   const std::string& versionName,
                                                                   const std::vector<std::string>& ownArguments);

// "--uninstall", then the installation path, base product id and product id each in double quotes,
// then the uninstaller's own arguments.
std::vector<process_launching::ProcessArgument> uninstallerArguments(const std::string& installationPath,
                                                                     const fundamentals::ProductId& baseProductId,
                                                                     const fundamentals::ProductId& productId,
                                                                     const std::vector<std::string>& ownArguments);

}  // namespace tolvan::product_modification::internals
