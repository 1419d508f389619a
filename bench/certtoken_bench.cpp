// The certificate token as a host sees it. Enumeration (C_FindObjectsInit with an empty template,
// C_FindObjects, and C_GetAttributeValue of CKA_CLASS, CKA_LABEL, CKA_ID and CKA_VALUE for every object) over
// the system's root certificates, through our module and through p11-kit's trust module reading the same
// files; the same enumeration over 100, 1,000 and 10,000 stored certificates, first load and unchanged store,
// per certificate; a host's listing of the certificates (a find of CKO_CERTIFICATE, then CKA_VALUE of each)
// over 100, 1,000 and 10,000 stored certificates, beside p11-kit's trust module reading the same files; and
// C_Sign through the module with a stand-in RSA program beside it, against starting that stand-in directly
// with the same arguments.
#include "Pkcs11Module.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pkcs11/framework/pkcs11.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

std::string hex(const unsigned char* bytes, size_t length, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

Bytes derOf(X509* x)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509(x, &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

std::string storeName(const Bytes& der)
{
    unsigned char hash[32];
    SHA256(der.data(), der.size(), hash);
    return hex(hash, 32, false) + ".cer";
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A store under its own HOME: root certificates in ~/.kelvo/root_certificates, whose files p11-kit's trust
// module reads too.
struct Store {
    std::string home;
    std::string roots;
    size_t count = 0;

    explicit Store(const std::string& directory) : home(directory), roots(directory + "/.kelvo/root_certificates")
    {
        fs::create_directories(roots);
        fs::create_directories(home + "/.kelvo/user_certificates");
        fs::create_directories(home + "/.kelvo/intermediate_certificates");
    }
    void add(const Bytes& der)
    {
        writeFile(roots + "/" + storeName(der), der);
        ++count;
    }
};

// The system's certificate authorities, as DER.
std::vector<Bytes> systemRoots()
{
    std::vector<Bytes> roots;
    FILE* file = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r");
    if (file == nullptr)
        return roots;
    while (X509* x = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        roots.push_back(derOf(x));
        X509_free(x);
    }
    std::fclose(file);
    return roots;
}

// A certificate of the key signed by itself, valid for a year from now.
Bytes selfSigned(EVP_PKEY* key, long serial, const std::string& commonName)
{
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, name);
    X509_NAME_free(name);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    Bytes der = derOf(x);
    X509_free(x);
    return der;
}

// `count` self-signed CA certificates of one key, told apart by subject and serial.
std::vector<Bytes> madeRoots(size_t count)
{
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    std::vector<Bytes> roots;
    for (size_t i = 0; i < count; ++i)
        roots.push_back(selfSigned(key, static_cast<long>(i + 1), "Bench Root " + std::to_string(i)));
    return roots;
}

// The module copied beside the stand-in RSA program, a test key for the stand-in, and the stores.
struct Bench {
    std::string directory;
    std::string module;
    std::string program;
    CK_FUNCTION_LIST* ours = nullptr;
    CK_FUNCTION_LIST* p11kit = nullptr;
    std::map<size_t, std::unique_ptr<Store>> scaled;

    // A store of n made roots, made when first asked for.
    const Store& scaledStore(size_t n)
    {
        std::unique_ptr<Store>& store = scaled[n];
        if (!store) {
            store = std::make_unique<Store>(directory + "/scaled" + std::to_string(n));
            for (const Bytes& der : madeRoots(n))
                store->add(der);
            // The module takes a store changed in the last two seconds as possibly still changing.
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        }
        return *store;
    }
    std::unique_ptr<Store> system;
    std::unique_ptr<Store> signing;
    Bytes userDer;

    Bench()
    {
        char pattern[] = "/tmp/torvi-bench-XXXXXX";
        directory = mkdtemp(pattern);
        fs::create_directories(directory + "/lib");
        module = directory + "/lib/libTorvi_PKCS11.so";
        program = directory + "/lib/KelvoPerformRsa";
        fs::copy_file(TORVI_PKCS11_MODULE, module);
        fs::copy_file(TORVI_STAND_IN_RSA, program);
        ours = benchsupport::loadModule(module.c_str());
        p11kit = benchsupport::loadModule(P11KIT_TRUST_MODULE);

        system = std::make_unique<Store>(directory + "/system");
        for (const Bytes& der : systemRoots())
            system->add(der);

        // The signing key: the stand-in reads it; its certificate is the store's one user certificate.
        signing = std::make_unique<Store>(directory + "/signing");
        EVP_PKEY* key = EVP_RSA_gen(2048);
        FILE* file = std::fopen((directory + "/key.pem").c_str(), "w");
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        setenv("TORVI_FAKE_RSA_KEY", (directory + "/key.pem").c_str(), 1);
        userDer = selfSigned(key, 7, "Bench User");
        EVP_PKEY_free(key);
        writeFile(signing->home + "/.kelvo/user_certificates/_" + storeName(userDer), userDer);
        // The module takes a store changed in the last two seconds as possibly still changing.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    ~Bench() { fs::remove_all(directory); }
};

Bench& bench()
{
    static Bench b;
    return b;
}

// Our module reads the store of $HOME; p11-kit's takes its directory from C_Initialize.
CK_SESSION_HANDLE start(CK_FUNCTION_LIST* p11, const Store& store, bool isOurs)
{
    setenv("HOME", store.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (store.home + "/.config").c_str(), 1);
    std::string reserved = "paths=" + store.roots;
    CK_C_INITIALIZE_ARGS args = benchsupport::osLocking(isOurs ? nullptr : reserved.data());
    benchsupport::initializeModule(p11, &args, isOurs ? "our module" : "p11-kit's trust module");
    return benchsupport::openSession(p11, benchsupport::firstTokenSlot(p11), CKF_SERIAL_SESSION);
}

// The handles of one whole find.
std::vector<CK_OBJECT_HANDLE> findAll(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ,
                                      CK_ULONG count)
{
    std::vector<CK_OBJECT_HANDLE> handles;
    p11->C_FindObjectsInit(session, templ, count);
    CK_OBJECT_HANDLE batch[256];
    CK_ULONG found = 0;
    do {
        p11->C_FindObjects(session, batch, 256, &found);
        handles.insert(handles.end(), batch, batch + found);
    } while (found > 0);
    p11->C_FindObjectsFinal(session);
    return handles;
}

// The enumeration of one find; the count of objects.
size_t enumerate(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session)
{
    const std::vector<CK_OBJECT_HANDLE> handles = findAll(p11, session, nullptr, 0);
    std::vector<unsigned char> buffer(16384);
    for (CK_OBJECT_HANDLE h : handles) {
        CK_ATTRIBUTE attributes[4] = {{CKA_CLASS, nullptr, 0}, {CKA_LABEL, nullptr, 0}, {CKA_ID, nullptr, 0},
                                      {CKA_VALUE, nullptr, 0}};
        p11->C_GetAttributeValue(session, h, attributes, 4);
        size_t offset = 0;
        for (CK_ATTRIBUTE& a : attributes) {
            if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || offset + a.ulValueLen > buffer.size())
                a.ulValueLen = 0;
            a.pValue = buffer.data() + offset;
            offset += a.ulValueLen;
        }
        p11->C_GetAttributeValue(session, h, attributes, 4);
        benchmark::DoNotOptimize(buffer.data());
    }
    return handles.size();
}

void enumerateSystem(benchmark::State& state, bool isOurs)
{
    CK_FUNCTION_LIST* p11 = isOurs ? bench().ours : bench().p11kit;
    const CK_SESSION_HANDLE session = start(p11, *bench().system, isOurs);
    size_t objects = 0;
    for (auto _ : state)
        objects = enumerate(p11, session);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["certificates"] = static_cast<double>(bench().system->count);
    p11->C_Finalize(nullptr);
}
void EnumerateOurs(benchmark::State& state) { enumerateSystem(state, true); }
void EnumerateP11Kit(benchmark::State& state) { enumerateSystem(state, false); }

// Per certificate: the first enumeration after C_Initialize (every object made), or a later one over the
// unchanged store.
void scaledEnumeration(benchmark::State& state, bool first, size_t certificates)
{
    const Store& store = bench().scaledStore(certificates);
    CK_FUNCTION_LIST* p11 = bench().ours;
    CK_SESSION_HANDLE session = first ? 0 : start(p11, store, true);
    if (!first)
        enumerate(p11, session);
    for (auto _ : state) {
        const auto begin = Clock::now();
        if (first)
            session = start(p11, store, true);
        enumerate(p11, session);
        const std::chrono::duration<double> elapsed = Clock::now() - begin;
        state.SetIterationTime(elapsed.count() / static_cast<double>(store.count));
        if (first)
            p11->C_Finalize(nullptr);
    }
    if (!first)
        p11->C_Finalize(nullptr);
}
void FirstLoadPerCertificate(benchmark::State& state, size_t certificates)
{
    scaledEnumeration(state, true, certificates);
}
void UnchangedFindPerCertificate(benchmark::State& state, size_t certificates)
{
    scaledEnumeration(state, false, certificates);
}

// A host listing the token's certificates: a find of every CKO_CERTIFICATE, then CKA_VALUE of each, its
// length first and then its bytes; the count of certificates read.
size_t readCertificates(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, Bytes* value)
{
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE templ{CKA_CLASS, &certificateClass, sizeof certificateClass};
    size_t read = 0;
    for (CK_OBJECT_HANDLE h : findAll(p11, session, &templ, 1)) {
        CK_ATTRIBUTE attribute{CKA_VALUE, nullptr, 0};
        if (p11->C_GetAttributeValue(session, h, &attribute, 1) != CKR_OK)
            continue;
        value->resize(attribute.ulValueLen);
        attribute.pValue = value->data();
        read += p11->C_GetAttributeValue(session, h, &attribute, 1) == CKR_OK;
        benchmark::DoNotOptimize(value->data());
    }
    return read;
}

// The listing over a store of n certificates that has settled since the first find, through our module or
// p11-kit's trust module.
void certificateValues(benchmark::State& state, bool isOurs, size_t certificates)
{
    const Store& store = bench().scaledStore(certificates);
    CK_FUNCTION_LIST* p11 = isOurs ? bench().ours : bench().p11kit;
    const CK_SESSION_HANDLE session = start(p11, store, isOurs);
    Bytes value;
    size_t read = readCertificates(p11, session, &value);
    for (auto _ : state)
        read = readCertificates(p11, session, &value);
    if (read != store.count)
        state.SkipWithError("not every certificate was read");
    state.counters["certificates"] = static_cast<double>(read);
    p11->C_Finalize(nullptr);
}
void CertificateValuesOurs(benchmark::State& state, size_t certificates)
{
    certificateValues(state, true, certificates);
}
void CertificateValuesP11Kit(benchmark::State& state, size_t certificates)
{
    certificateValues(state, false, certificates);
}

// C_Sign with CKM_RSA_X_509 (the program's work alone); the data change every time, so the result cache
// never answers.
void SignThroughModule(benchmark::State& state)
{
    CK_FUNCTION_LIST* p11 = bench().ours;
    const CK_SESSION_HANDLE session = start(p11, *bench().signing, true);
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE templ{CKA_CLASS, &keyClass, sizeof keyClass};
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG found = 0;
    p11->C_FindObjectsInit(session, &templ, 1);
    p11->C_FindObjects(session, &key, 1, &found);
    p11->C_FindObjectsFinal(session);
    Bytes data(256);
    RAND_bytes(data.data(), 256);
    data[0] = 0;
    Bytes signature(256);
    for (auto _ : state) {
        ++data[255];
        data[254] += data[255] == 0;
        CK_MECHANISM mechanism{CKM_RSA_X_509, nullptr, 0};
        CK_ULONG length = 256;
        p11->C_SignInit(session, &mechanism, key);
        if (p11->C_Sign(session, data.data(), 256, signature.data(), &length) != CKR_OK)
            state.SkipWithError("C_Sign failed");
    }
    p11->C_Finalize(nullptr);
}

// The stand-in started as the module starts it, with the arguments of a signature: its output read to its
// end, then waited for.
void StartStandInDirectly(benchmark::State& state)
{
    unsigned char id[32];
    SHA256(bench().userDer.data(), bench().userDer.size(), id);
    Bytes data(256);
    RAND_bytes(data.data(), 256);
    data[0] = 0;
    const std::string idText = hex(id, 32, true);
    for (auto _ : state) {
        ++data[255];
        data[254] += data[255] == 0;
        const std::string dataText = hex(data.data(), data.size(), true);
        std::string empty;
        char* argv[] = {bench().program.data(), empty.data(), const_cast<char*>(idText.c_str()),
                        const_cast<char*>(dataText.c_str()), nullptr};
        int fds[2];
        if (pipe(fds) != 0)
            state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t child = 0;
        posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char buffer[4096];
        while (read(fds[0], buffer, sizeof buffer) > 0) {
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
}

} // namespace

BENCHMARK(EnumerateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(EnumerateP11Kit)->Unit(benchmark::kMillisecond);
// Fixed iteration counts: the time per certificate is small, so Google Benchmark would otherwise run the large
// stores for many minutes.
BENCHMARK_CAPTURE(FirstLoadPerCertificate, 100, 100)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstLoadPerCertificate, 1000, 1000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstLoadPerCertificate, 10000, 10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UnchangedFindPerCertificate, 10000, 10000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CertificateValuesOurs, 100, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CertificateValuesP11Kit, 100, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CertificateValuesOurs, 1000, 1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CertificateValuesP11Kit, 1000, 1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CertificateValuesOurs, 10000, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CertificateValuesP11Kit, 10000, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SignThroughModule)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartStandInDirectly)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench(); // stores and modules before any timing
    return benchsupport::runWithRatios(
        argc, argv, "Certificate token",
        {
            {"enumeration of the system's roots, ours / p11-kit trust", "EnumerateOurs", "EnumerateP11Kit"},
            {"first load per certificate, 10,000 / 100", "FirstLoadPerCertificate/10000",
             "FirstLoadPerCertificate/100", true},
            {"first load per certificate, 1,000 / 100", "FirstLoadPerCertificate/1000", "FirstLoadPerCertificate/100",
             true},
            {"unchanged find / first load, 10,000 certificates", "UnchangedFindPerCertificate/10000",
             "FirstLoadPerCertificate/10000", true},
            {"certificates found and read, 100, ours / p11-kit trust", "CertificateValuesOurs/100",
             "CertificateValuesP11Kit/100"},
            {"certificates found and read, 1,000, ours / p11-kit trust", "CertificateValuesOurs/1000",
             "CertificateValuesP11Kit/1000"},
            {"certificates found and read, 10,000, ours / p11-kit trust", "CertificateValuesOurs/10000",
             "CertificateValuesP11Kit/10000"},
            {"C_Sign through the module / the stand-in started directly", "SignThroughModule", "StartStandInDirectly",
             true},
        });
}
