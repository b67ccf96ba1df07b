#pragma once

#include "fundamentals/Optional.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

// How the product details' sections, kept as text, are turned back into JSON, the same way for the
// record's own JSON form and for the searches through it.
namespace tolvan::website_data_legacy::internals {

// The value as text: a string gives its plain text, an object or array its compact JSON text, a
// number or boolean its text form. Throws the JSON library's error for null and for what has no text.
std::string jsonValueText(const Poco::Dynamic::Var& value);

// The section as a JSON object, or as a JSON array: null when the section has no value, does not
// begin with "{" (or "[") or does not parse as that kind.
Poco::JSON::Object::Ptr parseSectionObject(const fundamentals::Optional<std::string>& section);
Poco::JSON::Array::Ptr parseSectionArray(const fundamentals::Optional<std::string>& section);

}  // namespace tolvan::website_data_legacy::internals
