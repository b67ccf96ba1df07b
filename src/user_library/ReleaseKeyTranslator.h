#pragma once

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Translates release keys of other platforms into the store's own; nothing asks it yet.
class ReleaseKeyTranslator {
public:
    explicit ReleaseKeyTranslator(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

private:
    http::AuthenticatedRequestSender& m_sender;
};

}  // namespace tolvan::user_library
