#include "content_system_base/ClientOwnFiles.h"

#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::content_system_base {
namespace {

std::string clientOwnLower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lower;
}

// The steps the kernel would walk, in lower case; false when they climb above the folder.
bool clientOwnSteps(std::string_view path, std::vector<std::string>& steps)
{
    if (!fundamentals::path_algorithms::appendResolvedSteps(path, "/\\", steps)) {
        return false;
    }
    for (std::string& step : steps) {
        step = clientOwnLower(step);
    }
    return true;
}

bool clientOwnIsDecimal(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// What a mini-manifest or build-id name puts for "*" of its pattern; none when the name is neither.
std::optional<std::string_view> clientOwnDescriptionId(std::string_view name)
{
    if (name.starts_with(".")) {
        name.remove_prefix(1);
        if (!name.ends_with(".info")) {
            return std::nullopt;
        }
    }
    if (!name.starts_with("qovgame-")) {
        return std::nullopt;
    }
    name.remove_prefix(std::string_view("qovgame-").size());
    for (const std::string_view suffix : {std::string_view(".info"), std::string_view(".id")}) {
        if (name.ends_with(suffix)) {
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return std::nullopt;
}

}  // namespace

GameFolderPlace gameFolderPlaceOf(std::string_view installPath, const fundamentals::ProductId& depotProduct,
                                  const fundamentals::ProductId& baseProduct)
{
    std::vector<std::string> steps;
    if (!clientOwnSteps(installPath, steps) || steps.empty()) {
        return GameFolderPlace::ClientOwn;
    }
    if (steps.front() == "__support" || steps.front() == "__redist") {
        return GameFolderPlace::ClientOwn;
    }
    if (steps.size() == 3 && steps[0] == "contents" && steps[1] == "resources") {
        if (const auto id = clientOwnDescriptionId(steps[2])) {
            // A build ships the mini-manifests of its products: the base game's depot carries its
            // downloadable content's too. Only a name the loader could not take for a product is
            // refused.
            (void)depotProduct;
            (void)baseProduct;
            return clientOwnIsDecimal(*id) ? GameFolderPlace::GameFile : GameFolderPlace::ClientOwn;
        }
    }
    // A step with a NUL would name another file than the text shows.
    const bool plain = std::none_of(steps.begin(), steps.end(),
                                    [](const std::string& step) { return step.find('\0') != std::string::npos; });
    return plain ? GameFolderPlace::GameFile : GameFolderPlace::ClientOwn;
}

void refuseClientOwnPath(std::string_view installPath, const fundamentals::ProductId& depotProduct,
                         const fundamentals::ProductId& baseProduct)
{
    if (gameFolderPlaceOf(installPath, depotProduct, baseProduct) != GameFolderPlace::GameFile) {
        throw ManifestParsingError(
            fmt::format("The install path '{}' of product {} names a file the client keeps for itself in the game "
                        "folder; the build is refused.",
                        fundamentals::string_algorithms::quoteOutsideText(installPath), depotProduct.str()));
    }
}

}  // namespace tolvan::content_system_base
