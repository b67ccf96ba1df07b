#include "http/TokenExchanges.h"

namespace tolvan::http {

TokenExchanges::Hold::~Hold()
{
    if (m_exchanges != nullptr) {
        const std::lock_guard guard(m_exchanges->m_mutex);
        --m_exchanges->m_underWay;
    }
}

TokenExchanges::Hold TokenExchanges::begin()
{
    const std::lock_guard guard(m_mutex);
    if (m_closed) {
        return Hold(nullptr);
    }
    ++m_underWay;
    return Hold(this);
}

void TokenExchanges::close()
{
    const std::lock_guard guard(m_mutex);
    m_closed = true;
}

bool TokenExchanges::isClosed() const
{
    const std::lock_guard guard(m_mutex);
    return m_closed;
}

bool TokenExchanges::anyUnderWay() const
{
    const std::lock_guard guard(m_mutex);
    return m_underWay > 0;
}

}  // namespace tolvan::http
