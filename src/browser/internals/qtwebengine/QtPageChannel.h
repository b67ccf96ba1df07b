#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tolvan::browser::internals::qtwebengine {

// The one object a page's bridge sees, in the page's isolated world only: the page posts calls of
// three texts (kind and two payloads), the client delivers the same shape back. Main thread.
class QtPageChannel : public QObject {
    Q_OBJECT

public:
    using PostHandler = std::function<void(const QString& kind, const QString& first, const QString& second)>;

    explicit QtPageChannel(PostHandler handler) : m_handler(std::move(handler)) {}

    Q_INVOKABLE void post(const QString& kind, const QString& first, const QString& second)
    {
        if (m_handler) {
            m_handler(kind, first, second);
        }
    }

signals:
    void deliver(const QString& kind, const QString& first, const QString& second);

private:
    PostHandler m_handler;
};

}  // namespace tolvan::browser::internals::qtwebengine
