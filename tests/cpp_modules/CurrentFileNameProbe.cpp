// A shared library that asks, from inside itself, which file holds its code.
#include "cpp_modules/CurrentFileName.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) void probeCurrentFileName(char* out, std::size_t size)
{
    const QByteArray name = CurrentFileName::getCurrentFileName().toLocal8Bit();
    std::strncpy(out, name.constData(), size - 1);
    out[size - 1] = '\0';
}
