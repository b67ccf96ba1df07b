#pragma once

#include "ui/ProductPresentationData.h"

#include <memory>
#include <vector>

namespace TolvanClient::presentation_data {

// The presentation data of every installed product, in the order of the installed products: one
// main-database session for all states and one per product for its languages, family and
// cloud-save record, and its mini-manifest (from the process-wide cache when there). Names the
// family's unnamed contents from the mini-manifest for later reads. Never fetches; a product whose
// rows or mini-manifest cannot be read is logged and presented with what was read.
std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> installedPresentationData();

}  // namespace TolvanClient::presentation_data
