/*
 * Decides whether text, once trimmed, is exactly six characters that Qt counts as digits.
 */
#include "protocol/CredentialsUtil.h"

bool CredentialsUtil::isPin(QString const& text)
{
    QString const trimmed = text.trimmed();
    if (trimmed.size() != 6)
        return false;
    for (QChar const unit : trimmed) {
        if (!unit.isDigit())
            return false;
    }
    return true;
}
