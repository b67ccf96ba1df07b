#pragma once

namespace tolvan::browser::internals::engine {

// Whether a per-browser feature is switched on, off, or left to the engine.
enum class FeatureState {
    Default,
    Enabled,
    Disabled,
};

// The settings of one browser (page), filled before it is created.
struct BrowserSettings {
    FeatureState javascriptCloseWindows = FeatureState::Default;
    FeatureState universalAccessFromFileUrls = FeatureState::Default;
    FeatureState localStorage = FeatureState::Default;
    FeatureState applicationCache = FeatureState::Default;
    FeatureState webgl = FeatureState::Default;
};

}  // namespace tolvan::browser::internals::engine
