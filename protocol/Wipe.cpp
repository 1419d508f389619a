/*
 * Each overload zeroes the object's bytes in place with explicit_bzero; a QString's byte count is
 * its QChar count times sizeof(QChar).
 */
#include "protocol/Wipe.h"

#include <string.h>

void wipe(ByteArray& bytes)
{
    if (bytes.size() != 0)
        explicit_bzero(bytes.data(), bytes.size());
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

void wipe(QString& text)
{
    if (!text.isEmpty())
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
}
