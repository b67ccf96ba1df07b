#include "product_management/AvailableOperations.h"

#include "json/FieldHelpers.h"
#include "json/Object.h"

#include <utility>

namespace tolvan::product_management {

const std::map<AvailableOperations, std::string>& availableOperationNames()
{
    static const std::map<AvailableOperations, std::string> names = [] {
        using O = AvailableOperations;
        const std::pair<O, const char*> entries[] = {
            {O::install, "install"},
            {O::update, "update"},
            {O::play, "play"},
            {O::uninstall, "uninstall"},
            {O::abortCloudSync, "abortCloudSync"},
            {O::abortInstall, "abortInstall"},
            {O::retryCloudSync, "retryCloudSync"},
            {O::abortUpdate, "abortUpdate"},
            {O::changeBuild, "changeBuild"},
            {O::changeCloudSaves, "changeCloudSaves"},
            {O::changeOverlay, "changeOverlay"},
            {O::retry, "retry"},
            {O::changeDlcs, "changeDlcs"},
            {O::changeBranch, "changeBranch"},
            {O::changeLanguage, "changeLanguage"},
            {O::addToLibrary, "addToLibrary"},
            {O::removeFromLibrary, "removeFromLibrary"},
            {O::showInstallationFolder, "showInstallationFolder"},
            {O::importFolder, "importFolder"},
            {O::verify, "verify"},
            {O::linkExecutable, "linkExecutable"},
            {O::unlinkExecutable, "unlinkExecutable"},
            {O::showScreenshotsFolder, "showScreenshotsFolder"},
            {O::togglePlayTasksSetting, "togglePlayTasksSetting"},
        };
        std::map<O, std::string> table;
        for (const auto& [operation, name] : entries) {
            table.emplace(operation, name);
        }
        return table;
    }();
    return names;
}

json::Array<std::string> toJsonArray(const AvailableOperations& operations)
{
    return json::toArray(operations, availableOperationNames());
}

std::ostream& operator<<(std::ostream& stream, const AvailableOperations& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_management

namespace tolvan::fundamentals::enum_traits {

std::string EnumTraits<tolvan::product_management::AvailableOperations>::toValueName(
    const tolvan::product_management::AvailableOperations& value)
{
    return tolvan::product_management::availableOperationNames().at(value);
}

}  // namespace tolvan::fundamentals::enum_traits
