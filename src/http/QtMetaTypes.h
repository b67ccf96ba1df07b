#pragma once

// The HTTP layer's types that travel through queued Qt signals. Include after the types' own
// headers where such signals are connected or emitted.
#include "fundamentals/Optional.h"
#include "fundamentals/QtPointers.h"
#include "http/AuthenticationTokens.h"
#include "http/BytesPerSecond.h"
#include "http/internals/RequestContext.h"

#include <QMetaType>

class QNetworkReply;
class QNetworkAccessManager;

Q_DECLARE_METATYPE(tolvan::http::BytesPerSecond)
Q_DECLARE_METATYPE(tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond>)
Q_DECLARE_METATYPE(tolvan::fundamentals::SharedQtPtr<QNetworkReply>)
Q_DECLARE_METATYPE(tolvan::fundamentals::SharedQtPtr<QNetworkAccessManager>)
Q_DECLARE_METATYPE(tolvan::http::internals::RequestContext)
Q_DECLARE_METATYPE(tolvan::http::AuthenticationTokens)
