/*
 * Forwards a network reply's signals to the client's virtual methods, handing over the body in
 * pieces and then announcing the end.
 */
#include "browser/SimpleDownloadCefUrlRequestClient.h"

#include <QNetworkReply>
#include <QPointer>

namespace tolvan::browser {

void DefaultCefUrlRequestClient::attach(QNetworkReply& reply)
{
    QPointer<QNetworkReply> guarded(&reply);
    const auto readAvailable = [this, guarded] {
        if (!guarded) {
            return;
        }
        const QByteArray piece = guarded->readAll();
        if (!piece.isEmpty()) {
            OnDownloadData(*guarded, piece.constData(), static_cast<std::size_t>(piece.size()));
        }
    };
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply, readAvailable);
    QObject::connect(&reply, &QNetworkReply::finished, &reply, [this, guarded, readAvailable] {
        // Drains what is still buffered first, so subclasses have the whole body before
        // OnRequestComplete.
        readAvailable();
        if (guarded) {
            OnRequestComplete(*guarded);
        }
    });
}

}  // namespace tolvan::browser
