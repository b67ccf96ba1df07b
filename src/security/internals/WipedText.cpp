#include "security/internals/WipedText.h"

#include "security/RsaKeys.h"

namespace tolvan::security::internals {

WipedText::WipedText(WipedText&& other) noexcept : m_text(std::move(other.m_text))
{
    other.m_text.clear();
}

WipedText& WipedText::operator=(const WipedText& other)
{
    if (this != &other) {
        wipe(m_text);
        m_text = other.m_text;
    }
    return *this;
}

WipedText& WipedText::operator=(WipedText&& other) noexcept
{
    if (this != &other) {
        wipe(m_text);
        m_text = std::move(other.m_text);
        other.m_text.clear();
    }
    return *this;
}

WipedText::~WipedText()
{
    wipe(m_text);
}

}  // namespace tolvan::security::internals
