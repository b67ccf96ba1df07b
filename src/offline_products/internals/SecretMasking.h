#pragma once

#include <string>

namespace tolvan::offline_products::internals {

// The text of a mini-manifest with the values of the members "clientId" and "clientSecret"
// replaced by a mask; everything else stays byte for byte. Works on text that is no valid JSON
// too (that is when it is reported): a member name written with escapes is recognised, and a value
// that is cut off is masked to the end of the text.
std::string maskMiniManifestSecrets(const std::string& text);

}  // namespace tolvan::offline_products::internals
