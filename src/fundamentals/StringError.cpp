#include "fundamentals/StringError.h"

namespace tolvan::fundamentals {
namespace {

constexpr const char* messageOpening = "Failed performing an operation upon the string: ";

}  // namespace

StringError::StringError(const std::string& text) : TracedError(messageOpening + text) {}

StringError::StringError(const std::string& text, const std::exception& root) : TracedError(messageOpening + text, root)
{
}

}  // namespace tolvan::fundamentals
