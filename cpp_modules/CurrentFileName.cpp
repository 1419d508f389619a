#include "cpp_modules/CurrentFileName.h"

#include <QFile>

#include <dlfcn.h>
#include <link.h>

namespace {

// Internal linkage: its address lies in this very file's object and cannot be interposed by a copy elsewhere.
void anchor() {}

// The loader's record of the main program.
const link_map* mainProgram()
{
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!self)
        return nullptr;
    link_map* map = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0)
        map = nullptr;
    dlclose(self);
    return map;
}

} // namespace

QString CurrentFileName::getCurrentFileName()
{
    Dl_info info{};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&anchor), &info, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) == 0 ||
        !object)
        return QString();

    // For the main program the loader reports only the name it was started by (argv[0], possibly relative or
    // a bare name from PATH); the kernel knows its real file.
    if (object == mainProgram())
        return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));

    return info.dli_fname ? QString::fromLocal8Bit(info.dli_fname) : QString();
}
