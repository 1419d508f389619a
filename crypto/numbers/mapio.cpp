// Conversion to and from bytes and text, the status texts and the configuration report.
#include "crypto/numbers/mapinternal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint32_t kDecimalChunk = 1000000000;  // 10^9, the largest power of ten in a digit
constexpr int kDecimalChunkDigits = 9;

// x := x * factor + addend in place; x needs one spare digit.
void mulAddDigit(dig* x, uint32_t factor, uint32_t addend)
{
    uint64_t carry = addend;
    for (uint32_t i = 1; i <= x[0]; ++i) {
        carry += static_cast<uint64_t>(x[i]) * factor;
        x[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0)
        x[++x[0]] = static_cast<uint32_t>(carry);
}

// x := floor(x / divisor) in place; returns the remainder.
uint32_t divideDigit(dig* x, uint32_t divisor)
{
    uint64_t rest = 0;
    for (uint32_t i = x[0]; i >= 1; --i) {
        const uint64_t cur = (rest << 32) | x[i];
        x[i] = static_cast<uint32_t>(cur / divisor);
        rest = cur % divisor;
    }
    map_normalize(x);
    return static_cast<uint32_t>(rest);
}

// Room for x's decimal digits and a NUL: a digit of 32 bits has fewer than ten decimal digits; zero has one.
size_t decimalRoom(const dig* x)
{
    return static_cast<size_t>(x[0]) * 10 + 2;
}

// Writes x's decimal digits without leading zeros ("0" for zero) and a NUL into text, which holds
// decimalRoom(x) characters. MAP_ALLOCATION when the working copy cannot be had.
map_status decimalDigits(const dig* x, char* text)
{
    MapTemporaries t{x[0] + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* rest = t[0];
    map_copy(x, rest);
    // Chunks of nine digits, least significant first, written backwards from the end of the room.
    char* end = text + decimalRoom(x) - 1;
    char* p = end;
    do {
        uint32_t chunk = divideDigit(rest, kDecimalChunk);
        for (int i = 0; i < kDecimalChunkDigits; ++i) {
            *--p = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
            if (rest[0] == 0 && chunk == 0)
                break;
        }
    } while (rest[0] != 0);
    const size_t count = static_cast<size_t>(end - p);
    std::memmove(text, p, count);
    text[count] = '\0';
    return t.release();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool hasDecimalPrefix(const char* text)
{
    return std::strncmp(text, "(10)", 4) == 0;
}

// The character count of a successful fprintf, or -1 after a failed write.
bool wrote(int result)
{
    return result >= 0;
}

} // namespace

map_status map_sreadb(int order, uint32_t count, const uint8_t* bytes, dig* x)
{
    if (order != MAP_LITTLE_ENDIAN && order != MAP_BIG_ENDIAN)
        return MAP_INVALID_PARAMETER;
    const uint32_t digits = count / 4 + (count % 4 != 0 ? 1 : 0);
    for (uint32_t i = 1; i <= digits; ++i)
        x[i] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t weight = order == MAP_LITTLE_ENDIAN ? i : count - 1 - i;
        x[1 + weight / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (weight % 4));
    }
    x[0] = digits;
    map_normalize(x);
    return MAP_OK;
}

uint32_t map_log256(const dig* x)
{
    return static_cast<uint32_t>((map_topb(x) + 8) / 8);
}

map_status map_sprintb(int order, uint8_t* buffer, const dig* x, int* length, int alignment)
{
    if ((order != MAP_LITTLE_ENDIAN && order != MAP_BIG_ENDIAN) ||
        (alignment != MAP_ALIGN_LEFT && alignment != MAP_ALIGN_RIGHT) || *length < 0)
        return MAP_INVALID_PARAMETER;
    const uint32_t significant = map_log256(x);
    const uint32_t width = static_cast<uint32_t>(*length);
    if (width != 0 && width < significant)
        return MAP_ALLOCATION;
    const uint32_t offset = width != 0 && alignment == MAP_ALIGN_RIGHT ? width - significant : 0;
    if (width != 0) {
        // The zero padding: before the number when right-aligned, after it otherwise.
        std::memset(buffer, 0, offset);
        std::memset(buffer + offset + significant, 0, width - offset - significant);
    }
    for (uint32_t i = 0; i < significant; ++i) {
        const uint32_t weight = order == MAP_LITTLE_ENDIAN ? i : significant - 1 - i;
        buffer[offset + i] = static_cast<uint8_t>(x[1 + weight / 4] >> (8 * (weight % 4)));
    }
    *length = static_cast<int>(significant);
    return MAP_OK;
}

void map_sprintx(char* text, const dig* x)
{
    const uint32_t len = x[0];
    if (len == 0) {
        std::strcpy(text, "0");
        return;
    }
    char* p = text;
    const uint32_t top = x[len];
    int shift = 28;
    while (shift > 0 && (top >> shift) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        *p++ = kHexDigits[(top >> shift) & 0xF];
    for (uint32_t i = len - 1; i >= 1; --i) {
        for (int s = 28; s >= 0; s -= 4)
            *p++ = kHexDigits[(x[i] >> s) & 0xF];
    }
    *p = '\0';
}

map_status map_sprint10(char* text, const dig* x)
{
    std::memcpy(text, "(10)", 4);
    return decimalDigits(x, text + 4);
}

map_status map_fprintx(FILE* stream, const dig* x)
{
    const uint32_t len = x[0];
    if (len == 0)
        return wrote(std::fprintf(stream, "%X", 0u)) ? MAP_OK : MAP_FILE_IO;
    if (!wrote(std::fprintf(stream, "%X", x[len])))
        return MAP_FILE_IO;
    for (uint32_t i = len - 1; i >= 1; --i) {
        if (!wrote(std::fprintf(stream, "%0*X", 8, x[i])))
            return MAP_FILE_IO;
    }
    return MAP_OK;
}

map_status map_printx(const char* prefix, const dig* x)
{
    if (!wrote(std::printf("%s", prefix)))
        return MAP_FILE_IO;
    return map_fprintx(stdout, x);
}

map_status map_fprint10(FILE* stream, const dig* x)
{
    std::unique_ptr<char[]> room(new (std::nothrow) char[decimalRoom(x)]);
    if (!room)
        return MAP_ALLOCATION;
    map_status status = decimalDigits(x, room.get());
    for (const char* p = room.get(); status == MAP_OK && *p != '\0'; ++p) {
        if (!wrote(std::fprintf(stream, "%d", *p - '0')))
            status = MAP_FILE_IO;
    }
    return status;
}

map_status map_print10(const char* prefix, const dig* x)
{
    if (!wrote(std::printf("%s", prefix)))
        return MAP_FILE_IO;
    return map_fprint10(stdout, x);
}

map_status map_sreadx(const char* text, dig* x)
{
    x[0] = 0;
    if (hasDecimalPrefix(text)) {
        for (const char* p = text + 4; *p != '\0'; ++p) {
            if (*p >= '0' && *p <= '9')
                mulAddDigit(x, 10, static_cast<uint32_t>(*p - '0'));
        }
        return MAP_OK;
    }
    // Hexadecimal: the digits map straight onto the number, last character lowest.
    uint32_t count = 0;
    for (const char* p = text; *p != '\0'; ++p)
        count += hexValue(*p) >= 0 ? 1 : 0;
    const uint32_t digits = (count + 7) / 8;
    for (uint32_t i = 1; i <= digits; ++i)
        x[i] = 0;
    uint32_t weight = count;
    for (const char* p = text; *p != '\0'; ++p) {
        const int v = hexValue(*p);
        if (v < 0)
            continue;
        --weight;
        x[1 + weight / 8] |= static_cast<uint32_t>(v) << (4 * (weight % 8));
    }
    x[0] = digits;
    map_normalize(x);
    return MAP_OK;
}

// Reads one blank-delimited token of up to 513 characters. A token that begins with "(10)" makes the number
// decimal; every other character is one digit, a character that is no digit of the base counting as 0. A
// backslash ends the token and continues the number with the next one.
map_status map_freadx(FILE* stream, dig* x)
{
    char token[514];
    if (std::fscanf(stream, "%513s", token) != 1)
        return MAP_FILE_IO;
    const bool decimal = hasDecimalPrefix(token);
    const uint32_t base = decimal ? 10 : 16;
    x[0] = 0;
    const char* p = decimal ? token + 4 : token;
    for (;;) {
        for (; *p != '\0' && *p != '\\'; ++p) {
            int v = hexValue(*p);
            if (v < 0 || static_cast<uint32_t>(v) >= base)
                v = 0;
            mulAddDigit(x, base, static_cast<uint32_t>(v));
        }
        if (*p != '\\')
            break;
        if (std::fscanf(stream, "%513s", token) != 1)
            return MAP_FILE_IO;
        p = token;
    }
    map_normalize(x);
    return MAP_OK;
}

map_status map_readx(dig* x)
{
    return map_freadx(stdin, x);
}

int map_version()
{
    static const uint32_t kByteProbe = 0x03020100;
    static const uint32_t kHalfWordProbe = 0x00010000;
    uint8_t bytes[4];
    std::memcpy(bytes, &kByteProbe, sizeof(bytes));
    uint16_t halves[2];
    std::memcpy(halves, &kHalfWordProbe, sizeof(halves));

    std::printf("\nMAP SYSTEM CONFIGURATION");
    std::printf("\nCompiler\t\t%s", __VERSION__);
    std::printf("\nArchitecture\t\t%u%u%u%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    std::printf("\nWordSize \t\t%d", 32);
    std::printf("\nCodeType \t\t%s", halves[0] == 0 ? "C++, 64-bit products, little-endian halves"
                                                    : "C++, 64-bit products, big-endian halves");
    std::printf("\nAllocation type \tSIMPLE");
    const int wipe = map_zeromem_state();
    if (wipe)
        std::printf("\nmemory handling \tZEROMEM");
    return (bytes[0] != 0 ? 1 : 0) | (wipe ? 0x20 : 0);
}

int map_error(map_status status)
{
    struct Flag {
        int bit;
        const char* text;
    };
    static const Flag kFlags[] = {
        {0x1, "[Progress Cancel]"},
        {0x2, "[Subtraction result negative]"},
        {0x4, "[Allocation problem]"},
        {0x8, "[Calculation overflow]"},
        {0x20, "[Invalid parameter]"},
        {0x40, "[Division by 0 attempted]"},
        {0x80, "[Key generation failure]"},
        {0x100, "[Signature not verified]"},
        {0x200, "[Inverse does not exist]"},
        {0x400, "[Number not prime]"},
        {0x800, "[Number probable prime]"},
        {0x1000, "[General error]"},
        {0x2000, "[File I/O error]"},
        {0x10, "[RSA random generator error]"},
        {0x8000, "[API related error]"},
    };
    constexpr size_t kFirstCounted = 6;  // from the 0x80 row on
    int result = status;
    for (size_t i = 0; i < sizeof(kFlags) / sizeof(kFlags[0]); ++i) {
        if ((status & kFlags[i].bit) == 0)
            continue;
        const int printed = std::printf("%s", kFlags[i].text);
        if (i >= kFirstCounted)
            result = printed;
    }
    return result;
}
