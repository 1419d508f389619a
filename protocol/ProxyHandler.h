#pragma once

#include <QUrl>

class QNetworkAccessManager;

// Chooses the proxy for one request: the system's, overridden by a complete custom proxy from the
// configuration. Finding none leaves the manager's proxy as it was.
class ProxyHandler {
public:
    void setupProxy(const QUrl& url, QNetworkAccessManager& manager);
};
