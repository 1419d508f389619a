/*
 * Sets the proxy of a QNetworkAccessManager for one URL in two passes. First comes the system
 * proxy that Qt reports for the URL. Then comes a custom HTTP proxy from the configuration file.
 * The custom proxy is applied last, so when it is complete it replaces the system one. When
 * neither pass finds a proxy, the manager's existing proxy is left untouched, and every decision
 * is logged.
 */
#include "protocol/ProxyHandler.h"

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/ProxyHandler.cpp");

// Largest TCP port number. The configured port must lie in 1..65535 before it can be narrowed to
// quint16.
constexpr int kHighestPort = 65535;

} // namespace

void ProxyHandler::setupProxy(const QUrl& url, QNetworkAccessManager& manager)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("setupProxy")));
    logger->Info(__LINE__, QStringLiteral("Querying for network proxy for url: %1 on tcp.").arg(url.toString()));
    logger->Info(__LINE__, "Detecting system-wide proxy settings...");

    // Qt may return several candidates, but only the first one is used.
    const QList<QNetworkProxy> detected =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url, QNetworkProxyQuery::UrlRequest));
    logger->Info(__LINE__, QStringLiteral("Number of auto-detected proxies in proxy list: %1").arg(detected.size()));
    // An empty list, or a NoProxy first entry, means a direct connection. Nothing is set, so a
    // proxy from an earlier call stays on the manager.
    if (detected.isEmpty() || detected.first().type() == QNetworkProxy::NoProxy) {
        logger->Info(__LINE__, "Could not detect any system-set proxy automatically.");
    } else {
        // The detected proxy keeps its type: a SOCKS proxy spoken to as HTTP would fail every request.
        const QNetworkProxy& system = detected.first();
        logger->Info(__LINE__, QStringLiteral("Registering auto-detected HTTP proxy at: hostname=%1, port=%2")
                                   .arg(system.hostName())
                                   .arg(system.port()));
        // Only the type, host and port are copied into the new proxy.
        manager.setProxy(QNetworkProxy(system.type(), system.hostName(), system.port()));
    }

    // The configuration is read again on every call, so a changed file takes effect at the next
    // request.
    const FileConfiguration configuration;
    if (!configuration.useCustomProxySettings())
        return;
    const QString host = configuration.proxyHostName();
    const int port = configuration.proxyPort();
    // For example, port 0 or 70000, or an empty host name, makes the custom setting incomplete.
    // The system proxy chosen above, if any, then stays.
    if (host.isEmpty() || port < 1 || port > kHighestPort) {
        logger->Info(__LINE__, "Configuration file says to use custom proxy settings, but custom proxy host name or "
                               "port has not been specified.");
        return;
    }
    logger->Info(__LINE__, QStringLiteral("Configuration file custom proxy override: Using configuration: "
                                          "hostname=%1, port=%2")
                               .arg(host)
                               .arg(port));
    // The custom proxy is always treated as HTTP. The cast cannot truncate, because the range
    // check above held.
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, static_cast<quint16>(port)));
}
