#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>
#include <string>

namespace tolvan::test_support::run_acceptance {

// A text as a script's string literal.
inline std::string pagesLiteral(const std::string& text)
{
    std::ostringstream literal;
    Poco::JSON::Stringifier::stringify(Poco::Dynamic::Var(text), literal);
    return literal.str();
}

// A script that delivers a text to the page as the client's bridge does.
inline std::string pagesDeliver(const std::string& text)
{
    return "document.dispatchEvent(new CustomEvent('tolvan-bridge-deliver', {detail: JSON.stringify(['sendToJS', " +
           pagesLiteral(text) + "])}))";
}

}  // namespace tolvan::test_support::run_acceptance
