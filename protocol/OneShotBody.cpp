/*
 * Serves a fixed QByteArray through QIODevice reads that only move forward.
 */
#include "protocol/OneShotBody.h"

#include <algorithm>
#include <cstring>

OneShotBody::OneShotBody(const QByteArray& data)
    : data_(data)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool OneShotBody::seek(qint64 position)
{
    return position == offset_ && QIODevice::seek(position);
}

qint64 OneShotBody::readData(char* out, qint64 maximum)
{
    const qint64 count = std::min(maximum, data_.size() - offset_);
    if (count <= 0)
        return 0;
    std::memcpy(out, data_.constData() + offset_, size_t(count));
    // offset_ only grows, and seek accepts no other position, so no byte is handed out twice.
    offset_ += count;
    return count;
}

qint64 OneShotBody::writeData(const char*, qint64)
{
    return -1;
}
