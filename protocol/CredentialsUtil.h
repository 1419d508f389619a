#pragma once

#include <QString>

class CredentialsUtil {
public:
    // True when the trimmed text is six decimal digits: a PIN code typed where the password belongs.
    static bool isPin(QString const& text);
};
