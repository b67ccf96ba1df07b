#pragma once

#include "content_system/BuildsList.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "fundamentals/Optional.h"
#include "product_management/ProductSettings.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

#include <cstdint>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace TolvanClient::ContentSystem::Tasks {

// What an installation of the product would be, for the install dialog: title, icon, the build's
// version and simple-path need, sizes per language, languages, downloadable contents and licence
// locations. Blocking, on a worker thread; the failures it expects (build selection, content
// system, no matching depots, abort) end in the data's result, with what was filled before them.
// Images that do not parse, or an icon that is no address, give an empty icon and a warning. The
// manifest is read and filled in place; `generation` receives the selected build's generation.
tolvan::website_data::InstallationData
fetchInstallationData(tolvan::http::AuthenticatedRequestSender& sender, const tolvan::fundamentals::AbortSignal& abort,
                      const tolvan::product_management::ProductSettings& settings,
                      const tolvan::website_data_legacy::ProductDetails& details,
                      const tolvan::content_system::BuildsList& buildsList,
                      tolvan::content_system::RepositoryManifest& manifest, std::uint8_t& generation);

// The same, also telling why a build selection failed (empty unless the result is BuildSelectionError).
tolvan::website_data::InstallationData
fetchInstallationData(tolvan::http::AuthenticatedRequestSender& sender, const tolvan::fundamentals::AbortSignal& abort,
                      const tolvan::product_management::ProductSettings& settings,
                      const tolvan::website_data_legacy::ProductDetails& details,
                      const tolvan::content_system::BuildsList& buildsList,
                      tolvan::content_system::RepositoryManifest& manifest, std::uint8_t& generation,
                      tolvan::fundamentals::Optional<tolvan::content_system::build_selection::RemoteManifestStatus>&
                          buildSelectionStatus);

}  // namespace TolvanClient::ContentSystem::Tasks
