#pragma once

#include <QString>

// Rich text for a label: an anchor to the address with the text as its caption when the address is a valid
// absolute https URL, and otherwise the text alone. Address and text are HTML-escaped either way, so neither
// a server's text nor an address can add markup.
QString httpsLink(QString const& address, QString const& text);

// Plain text made safe for a rich-text label.
QString plainAsHtml(QString const& text);
