#include "product_modification/internals/InstallerCommandLines.h"

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "process_launching/ProcessArgument.h"

#include <array>
#include <utility>

namespace tolvan::product_modification::internals {

std::string installerLanguageWord(const fundamentals::language::Language& language)
{
    static constexpr std::array<std::pair<const char*, const char*>, 5> words{{
        {"de-DE", "german"},
        {"en-US", "english"},
        {"fr-FR", "french"},
        {"pt-BR", "brazilian"},
        {"ru-RU", "russian"},
    }};
    if (language != fundamentals::language::Language::NeutralLanguage) {
        for (const auto& [code, word] : words) {
            if (language.code() == code) {
                return word;
            }
        }
    }
    return language.englishName();
}

std::vector<std::string> splitAtBlanks(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char character : text) {
        if (character == ' ') {
            if (!part.empty()) {
                parts.push_back(std::move(part));
                part.clear();
            }
        } else {
            part.push_back(character);
        }
    }
    if (!part.empty()) {
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<process_launching::ProcessArgument> installerArguments(const std::string& installationPath,
                                                                   const fundamentals::language::Language& language,
                                                                   const fundamentals::ProductId& productId,
                                                                   const std::string& versionName,
                                                                   const std::vector<std::string>& ownArguments)
{
    std::vector<process_launching::ProcessArgument> arguments{
        {"--install"},
        {"--install-path=" + installationPath},
        {"--language=" + installerLanguageWord(language)},
        {"--productId=" + productId.str()},
        {"--version-name=" + versionName},
    };
    arguments.insert(arguments.end(), ownArguments.begin(), ownArguments.end());
    return arguments;
}

std::vector<process_launching::ProcessArgument> uninstallerArguments(const std::string& installationPath,
                                                                     const fundamentals::ProductId& baseProductId,
                                                                     const fundamentals::ProductId& productId,
                                                                     const std::vector<std::string>& ownArguments)
{
    std::vector<process_launching::ProcessArgument> arguments{
        {"--uninstall"},
        {"--install-path=\"" + installationPath + "\""},
        {"--base-productId=\"" + baseProductId.str() + "\""},
        {"--productId=\"" + productId.str() + "\""},
    };
    arguments.insert(arguments.end(), ownArguments.begin(), ownArguments.end());
    return arguments;
}

}  // namespace tolvan::product_modification::internals
