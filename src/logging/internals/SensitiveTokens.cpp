#include "logging/internals/SensitiveTokens.h"

namespace tolvan::logging::obfuscation::internals {

const QSet<QString>& sensitiveTokens()
{
    static const QSet<QString> tokens{
        QStringLiteral("authorization"),
        QStringLiteral("refresh_token"),
        QStringLiteral("access_token"),
        QStringLiteral("accesstoken"),
        QStringLiteral("token"),
        QStringLiteral("_token"),
        QStringLiteral("hw_token"),
        QStringLiteral("email"),
        QStringLiteral("client_secret"),
        QStringLiteral("client_id"),
        QStringLiteral("password"),
        QStringLiteral("login"),
        QStringLiteral("loginuser"),
        QStringLiteral("user_id_token"),
        QStringLiteral("code"),
        QStringLiteral("login_token"),
        // A library entry's ownership certificate proves the purchase to the content service.
        QStringLiteral("certificate"),
        // The same certificate on its way to the games database, as a request header.
        QStringLiteral("x-qov-library-cert"),
        // What the backend keeps of a linked account of another platform: that platform's tokens.
        QStringLiteral("auth_data"),
    };
    return tokens;
}

}  // namespace tolvan::logging::obfuscation::internals
