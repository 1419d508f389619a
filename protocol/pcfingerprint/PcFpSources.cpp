/*
 * Builds the default MachineSources: fixed procfs paths for host name and disk data, plus
 * callables that read uname, CPUID leaves 0 and 1, and the real user id. The uname and CPUID
 * readers return false on failure, which the collectors turn into an empty value and thus a
 * slot-number hash.
 */
#include "protocol/pcfingerprint/PcFpSources.h"

#include <sys/utsname.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace PcFp {

namespace {

bool readUname(std::string (&fields)[5])
{
    struct utsname record;
    if (uname(&record) != 0)
        return false;
    fields[0] = record.sysname;
    fields[1] = record.nodename;
    fields[2] = record.release;
    fields[3] = record.version;
    fields[4] = record.machine;
    return true;
}

bool readCpuId(std::string& vendor, unsigned int& signature)
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return false;
    char text[12];
    // The vendor text is EBX, EDX, ECX in that order, each register's low byte first; it has no
    // terminator.
    for (int i = 0; i < 4; ++i) {
        text[i] = static_cast<char>(ebx >> (8 * i));
        text[4 + i] = static_cast<char>(edx >> (8 * i));
        text[8 + i] = static_cast<char>(ecx >> (8 * i));
    }
    vendor.assign(text, sizeof text);
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    signature = eax;
    return true;
#else
    (void)vendor;
    (void)signature;
    return false;
#endif
}

} // namespace

MachineSources MachineSources::system()
{
    MachineSources sources;
    sources.hostNameFile = "/proc/sys/kernel/hostname";
    sources.diskFiles = {"/proc/ide/hda/geometry", "/proc/ide0/hda/geometry", "/proc/scsi/scsi"};
    sources.systemName = readUname;
    sources.cpuId = readCpuId;
    sources.userId = [] { return static_cast<unsigned long>(getuid()); };
    return sources;
}

} // namespace PcFp
