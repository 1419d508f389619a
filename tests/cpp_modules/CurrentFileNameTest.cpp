/*
 * Checks that getCurrentFileName names the file holding the calling code. From the test program
 * this is the executable, and from a dlopen-ed library it is that library rather than its host.
 * Paths are compared after canonicalization.
 */
#include "cpp_modules/CurrentFileName.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

TEST(CurrentFileNameTest, ProgramGetsItsExecutable)
{
    const QString name = CurrentFileName::getCurrentFileName();
    EXPECT_TRUE(QFileInfo(name).isAbsolute()) << name.toStdString();
    EXPECT_EQ(canonical(name), canonical(QStringLiteral(TEST_EXECUTABLE)));
}

TEST(CurrentFileNameTest, SharedLibraryGetsItsOwnFileNotTheHosts)
{
    void* library = dlopen(PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Probe = void (*)(char*, std::size_t);
    auto probe = reinterpret_cast<Probe>(dlsym(library, "probeCurrentFileName"));
    ASSERT_NE(probe, nullptr) << dlerror();

    // The probe copies at most size - 1 bytes and always writes a terminator.
    char name[4096] = {};
    probe(name, sizeof name);
    EXPECT_EQ(canonical(QString::fromLocal8Bit(name)), canonical(QStringLiteral(PROBE_LIBRARY)));
    dlclose(library);
}

} // namespace
