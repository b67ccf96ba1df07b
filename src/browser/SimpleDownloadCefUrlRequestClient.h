#pragma once

#include <cstddef>
#include <string>

class QNetworkReply;

namespace tolvan::browser {

// A URL request's client: told of the pieces of the response body as they come and of the
// request's end. By default nothing is done, and credentials are never given. Main thread (the
// thread of the reply).
class DefaultCefUrlRequestClient {
public:
    virtual ~DefaultCefUrlRequestClient() = default;

    // Follows the reply's data and end; the reply must outlive this client or be deleted with it.
    void attach(QNetworkReply& reply);

    virtual void OnRequestComplete(QNetworkReply&) {}
    virtual void OnDownloadData(QNetworkReply&, const char*, std::size_t) {}
    virtual bool GetAuthCredentials() { return false; }
};

// Collects the response body in memory; subclasses read it when the request completes.
class SimpleDownloadCefUrlRequestClient : public DefaultCefUrlRequestClient {
public:
    void OnDownloadData(QNetworkReply&, const char* data, std::size_t length) override
    {
        m_downloadedData.append(data, length);
    }
    const std::string& downloadedData() const { return m_downloadedData; }

protected:
    std::string m_downloadedData;
};

}  // namespace tolvan::browser
