#pragma once
// Overwriting secrets (keys, credential temporaries) before their storage is released, in a way the compiler
// may not drop as a dead store.

#include "cpp_modules/ByteArray.h"

#include <QByteArray>
#include <QString>

void wipe(ByteArray& bytes);
// Both detach first, so only this object's copy of the text is overwritten.
void wipe(QByteArray& bytes);
void wipe(QString& text);

// Wipes the named buffer when the scope ends, on every way out.
class WipeOnExit {
public:
    explicit WipeOnExit(ByteArray& bytes)
        : bytes(bytes)
    {
    }
    ~WipeOnExit() { wipe(bytes); }
    WipeOnExit(WipeOnExit const&) = delete;
    WipeOnExit& operator=(WipeOnExit const&) = delete;

private:
    ByteArray& bytes;
};
