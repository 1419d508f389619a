#pragma once

#include <string>

// Decimal, pointer and hexadecimal formatting and parsing for log texts and messages.

// Formats like std::sprintf into buffer, writing at most size bytes including the terminating zero.
// Returns what std::snprintf returns.
int sprintf_s(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

std::string tostring(long value);               // "%li"
std::string tostring(unsigned long value);      // "%lu"
std::string tostring(double value);             // "%.16g"
std::string tostring(const void* pointer);      // "0x%p", as printf renders it
std::string tostring(const char* text);         // a copy of the zero-terminated text
// The other integer widths, so that no call is ambiguous between the forms above.
std::string tostring(int value);
std::string tostring(unsigned int value);
std::string tostring(long long value);
std::string tostring(unsigned long long value);

// The leading decimal digits of text (strtol); throws bad_parameter "Not an integer: <text>" unless text
// begins with a digit and the value fits an int.
int toint(const std::string& text);

// Two upper-case digits, high half first.
std::string byteToHex(unsigned char byte);
// The value as unsigned 32 bits in upper-case hexadecimal, whole bytes, no leading zero bytes: 0 is "00",
// 256 is "0100", -1 is "FFFFFFFF".
std::string intToHex(int value);
// 0 to 15 for 0-9, a-f, A-F; anything else throws bad_parameter "Non-hex char found".
int hexchartoint(char c);
// Up to 8 hexadecimal digits, most significant first, as the int those 32 bits make; "" is 0. More than
// 8 characters throw bad_parameter "Hex string is too large"; a non-digit throws as hexchartoint does.
int hextoint(const std::string& text);
// Every character a hexadecimal digit, and the letters not of both cases.
bool lookslikehex(const std::string& text);
