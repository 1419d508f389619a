#pragma once

#include <QString>

// Rich text for a label or a box: an anchor to the address with the caption when the address is a valid
// absolute https URL, and otherwise the address itself as plain text, so the reader still learns where to go.
// Address and caption are HTML-escaped either way, so neither can add markup.
QString httpsLink(QString const& address, QString const& caption);

// Plain text made safe for a rich-text label.
QString plainAsHtml(QString const& text);
