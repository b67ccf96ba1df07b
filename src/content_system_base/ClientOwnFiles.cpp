#include "content_system_base/ClientOwnFiles.h"

#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::content_system_base {
namespace {

// The name as a volume that ignores case compares it: ASCII in lower case, the two other letters
// whose case folds into ASCII (LATIN SMALL LETTER LONG S, KELVIN SIGN) as the ASCII letter, and
// the code points such a volume ignores in names (joiners, direction marks, the byte order mark)
// dropped, so that "__\u017Fupport" or "__sup\u200Cport" is "__support" there. Matched as their
// UTF-8 bytes, which no other text contains.
std::string clientOwnLower(std::string_view text)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    std::string lower;
    lower.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (at + 1 < text.size() && byte(at) == 0xC5 && byte(at + 1) == 0xBF) {
            lower.push_back('s');
            at += 2;
            continue;
        }
        if (at + 2 < text.size()) {
            const unsigned char first = byte(at);
            const unsigned char second = byte(at + 1);
            const unsigned char third = byte(at + 2);
            const bool ignored = (first == 0xE2 && second == 0x80 &&
                                  ((third >= 0x8C && third <= 0x8F) || (third >= 0xAA && third <= 0xAE))) ||
                                 (first == 0xE2 && second == 0x81 && third >= 0xAA && third <= 0xAF) ||
                                 (first == 0xEF && second == 0xBB && third == 0xBF);
            if (ignored || (first == 0xE2 && second == 0x84 && third == 0xAA)) {
                if (!ignored) {
                    lower.push_back('k');
                }
                at += 3;
                continue;
            }
        }
        lower.push_back(static_cast<char>(std::tolower(byte(at))));
        ++at;
    }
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

GameFolderPlace gameFolderPlaceOf(std::string_view installPath)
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
            return clientOwnIsDecimal(*id) ? GameFolderPlace::GameFile : GameFolderPlace::ClientOwn;
        }
    }
    // A step with a NUL would name another file than the text shows.
    const bool plain = std::none_of(steps.begin(), steps.end(),
                                    [](const std::string& step) { return step.find('\0') != std::string::npos; });
    return plain ? GameFolderPlace::GameFile : GameFolderPlace::ClientOwn;
}

void refuseClientOwnPath(std::string_view installPath, const fundamentals::ProductId& depotProduct)
{
    if (installPath.find('\0') != std::string_view::npos) {
        // No file of any folder has such a name: the build's fault, named as it is.
        throw ManifestParsingError(
            fmt::format("The install path '{}' of product {} holds a NUL byte, which no file name may hold; the "
                        "build is refused.",
                        fundamentals::string_algorithms::quoteOutsideText(installPath), depotProduct.str()));
    }
    if (gameFolderPlaceOf(installPath) != GameFolderPlace::GameFile) {
        throw ManifestParsingError(
            fmt::format("The install path '{}' of product {} names a file the client keeps for itself in the game "
                        "folder; the build is refused.",
                        fundamentals::string_algorithms::quoteOutsideText(installPath), depotProduct.str()));
    }
}

void refuseFolderNamedAsFile(const ProductContentFile& file, std::string_view owner, std::string_view refused)
{
    // Entry paths use "/" alone by now: the entry's constructor turned any backslash into it.
    const std::string& path = file.installPathFileName();
    const std::string_view lastStep = std::string_view(path).substr(path.find_last_of('/') + 1);
    if (dynamic_cast<const Directory*>(&file) == nullptr && (lastStep.empty() || lastStep == ".")) {
        throw ManifestParsingError(fmt::format("The install path '{}' of {} names a folder, not a file; {} is refused.",
                                               fundamentals::string_algorithms::quoteOutsideText(path), owner,
                                               refused));
    }
}

void refuseClientOwnFile(const ProductContentFile& file, const fundamentals::ProductId& depotProduct)
{
    const std::string& path = file.installPathFileName();
    refuseFolderNamedAsFile(file, "product " + depotProduct.str(), "the build");
    refuseClientOwnPath(path, depotProduct);
    if (const auto* patch = dynamic_cast<const DiffPatchFile*>(&file)) {
        refuseClientOwnPath(patch->targetFilePath(), depotProduct);
    } else if (const auto* link = dynamic_cast<const SymbolicLink*>(&file)) {
        const std::size_t separator = path.find_last_of("/\\");
        const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
        refuseClientOwnPath(folder + link->targetPath, depotProduct);
    }
}

}  // namespace tolvan::content_system_base
