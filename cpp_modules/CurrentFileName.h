#pragma once

#include <QString>

class CurrentFileName {
public:
    // The path of the file that holds the running code: the shared library when this code was linked into one
    // (the PKCS#11 module inside its host), else the program's own executable. Empty when neither can be named.
    static QString getCurrentFileName();
};
