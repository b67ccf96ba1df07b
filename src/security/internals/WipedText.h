#pragma once

#include <string>

namespace tolvan::security::internals {

// A secret text that is overwritten (wipe) before its memory is released or replaced. Copies own
// their own text.
class WipedText {
public:
    explicit WipedText(std::string text) : m_text(std::move(text)) {}
    WipedText(const WipedText& other) = default;
    WipedText(WipedText&& other) noexcept;
    WipedText& operator=(const WipedText& other);
    WipedText& operator=(WipedText&& other) noexcept;
    ~WipedText();

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace tolvan::security::internals
