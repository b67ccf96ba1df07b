#pragma once

#include <QNetworkAccessManager>

namespace tolvan::ui::internals {

// The network access of the store-locale requests: main thread only, trusting the process's
// configured roots.
class StoreLocaleNetwork {
public:
    QNetworkAccessManager manager;
};

}  // namespace tolvan::ui::internals
