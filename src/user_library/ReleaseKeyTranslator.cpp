#include "user_library/ReleaseKeyTranslator.h"

#include "fundamentals/SupportedPlatform.h"

#include <utility>

namespace tolvan::user_library {

std::vector<fundamentals::GameReleaseKey> ReleaseKeyTranslator::translate(const fundamentals::AbortSignal& /*abort*/,
                                                                          const fundamentals::PauseSignal& /*pause*/,
                                                                          const fundamentals::GameReleaseKey& key) const
{
    if (key.platform() == fundamentals::known_platform::Qov) {
        return {key};
    }
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_translations.find(key);
    return found == m_translations.end() ? std::vector<fundamentals::GameReleaseKey>{} : found->second;
}

void ReleaseKeyTranslator::setTranslation(const fundamentals::GameReleaseKey& key,
                                          std::vector<fundamentals::GameReleaseKey> translation)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_translations[key] = std::move(translation);
}

}  // namespace tolvan::user_library
