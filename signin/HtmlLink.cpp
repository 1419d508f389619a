/*
 * Builds the rich-text link, or the escaped plain text, that labels show.
 */
#include "signin/HtmlLink.h"

#include <QUrl>

QString httpsLink(QString const& address, QString const& caption)
{
    QUrl const url(address, QUrl::StrictMode);
    // StrictMode makes a malformed address invalid; an address with no host, such as a relative
    // path, falls back to plain text.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return plainAsHtml(address);
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), caption.toHtmlEscaped());
}

QString plainAsHtml(QString const& text)
{
    return text.toHtmlEscaped();
}
